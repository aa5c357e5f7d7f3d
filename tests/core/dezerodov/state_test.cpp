// Placing shapes (scoring, clears, combos, bonuses, refusals) and the second chance.
#include "tests/core/dezerodov/fixtures.hpp"

#include <gtest/gtest.h>

namespace {

using namespace dezerodov_test;

// A state on the given board whose tray holds the named shapes (colour 5), plus a
// spare dot in every other slot so that no placement empties the tray and deals.
State with_tray(const Grid& g, std::vector<std::string_view> names) {
    State s;
    s.rng = 4242;
    s.grid = g;
    for (std::size_t i = 0; i < 3; ++i)
        s.tray[i] = make_piece(i < names.size() ? names[i] : "dot", 5);
    return s;
}

TEST(DezerodovPlace, ScoringTable) {
    struct Case {
        const char* what;
        Grid grid;
        const char* shape;
        At at;
        std::uint32_t combo_before;
        std::uint32_t points;
        std::vector<int> rows, cols;
        bool cross, emptied;
    };
    const std::vector<Case> cases = {
        {"three cells, nothing cleared", Grid{}, "three-h", {3, 2}, 4, 3, {}, {}, false, false},
        {"first clear of a run",
         board({"1", "", "", "", "", "", "####...."}),
         "four-h",
         {6, 4},
         0,
         4 + 10,
         {6},
         {},
         false,
         false},
        {"row and column at combo 2",
         board({"..######", "", "#", "#", "#", "#", "#"}),
         "square-2",
         {0, 0},
         1,
         4 + 10 * 4 * 2 + 300,
         {0},
         {0},
         true,
         false},
        {"row and column emptying the board",
         board({"..######", "", "#", "#", "#", "#", "#"}),
         "corner-a",
         {0, 0},
         0,
         3 + 10 * 4 * 1 + 300 + 450,
         {0},
         {0},
         true,
         true},
        {"two rows and a column emptying the board",
         board({".#######", ".#######", "#", "#", "#", "#", "#"}),
         "two-v",
         {0, 0},
         2,
         2 + 10 * 9 * 3 + 300 + 450,
         {0, 1},
         {0},
         true,
         true},
        {"two rows, board left with cells",
         board({".#######", ".#######", "", "", "", "", "...#"}),
         "two-v",
         {0, 0},
         0,
         2 + 10 * 4 * 1,
         {0, 1},
         {},
         false,
         false},
    };
    for (const Case& c : cases) {
        State s = with_tray(c.grid, {c.shape});
        s.combo = c.combo_before;
        s.score = 1000;
        auto placed = s.place(0, c.at.row, c.at.col);
        ASSERT_TRUE(placed) << c.what;
        const std::uint32_t combo = c.rows.empty() && c.cols.empty() ? 0 : c.combo_before + 1;
        EXPECT_EQ(*placed, (Placed{c.rows, c.cols, c.points, combo, c.emptied, false, c.cross})) << c.what;
        EXPECT_EQ(s.score, 1000 + c.points) << c.what;
        EXPECT_EQ(s.combo, combo) << c.what;
        EXPECT_EQ(s.lines, c.rows.size() + c.cols.size()) << c.what;
        EXPECT_EQ(s.placed, 1u) << c.what;
        EXPECT_FALSE(s.tray[0]) << c.what;
        EXPECT_EQ(board_empty(s.grid), c.emptied) << c.what;
    }
}

TEST(DezerodovPlace, WritesThePieceColourAndClearsRowsThenColumns) {
    State s = with_tray(board({".#######", "", "", "", "", "", ""}), {"corner-c"});
    s.tray[0]->color = 6;
    ASSERT_TRUE(s.place(0, 0, 0));
    // corner-c ("#.", "##") at (0, 0): (0, 0) completes row 0; (1, 0) and (1, 1) stay.
    EXPECT_EQ(s.grid, board({"", "66......", "", "", "", "", ""}));
}

TEST(DezerodovPlace, RefusalsChangeNothing) {
    State base = with_tray(board({"", "", "", "", "", "", ".......#"}), {"two-h", "dot", "dot"});
    base.tray[1].reset();
    struct Case {
        const char* what;
        std::size_t slot;
        int row, col;
        bool over;
    };
    for (Case c : {Case{"slot 3", 3, 0, 0, false}, Case{"empty slot", 1, 0, 0, false},
                   Case{"overlapping a filled cell", 0, 6, 6, false},
                   Case{"off the right edge", 0, 0, 7, false}, Case{"above the board", 0, -1, 0, false},
                   Case{"below the board", 0, 7, 0, false}, Case{"game over", 0, 0, 0, true}}) {
        State s = base;
        s.over = c.over;
        const State before = s;
        EXPECT_FALSE(s.place(c.slot, c.row, c.col)) << c.what;
        EXPECT_EQ(s, before) << c.what;
    }
}

TEST(DezerodovPlace, CombosCountRunsOfClearingPlacements) {
    State s = with_tray(board({".#######", ".#######", ".#######", "", "", "", ""}), {"dot", "dot", "dot"});
    ASSERT_EQ(s.place(0, 0, 0)->combo, 1u);
    s.tray[0] = make_piece("dot", 2);
    ASSERT_EQ(s.place(0, 1, 0)->combo, 2u);
    s.tray[0] = make_piece("dot", 2);
    auto quiet = s.place(0, 5, 5);
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->combo, 0u);
    EXPECT_EQ(quiet->points, 1u);
    s.tray[0] = make_piece("dot", 2);
    auto again = s.place(0, 2, 0);
    EXPECT_EQ(again->combo, 1u);
    EXPECT_EQ(again->points, 1u + 10);
    EXPECT_EQ(s.best_combo, 2u);
    EXPECT_EQ(s.lines, 3u);
    EXPECT_EQ(s.placed, 4u);
}

TEST(DezerodovPlace, PerfectPaysOnTheThirdShapeOfAPlanWhoseEveryShapeCleared) {
    const Grid g = board({".#######", ".#######", ".#######", "", "", "", ""});
    for (bool break_plan : {false, true}) {
        State s = with_tray(g, {"dot", "dot", "dot"});
        s.plan = true;
        ASSERT_TRUE(s.place(0, 0, 0));
        ASSERT_TRUE(break_plan ? s.place(1, 5, 5) : s.place(1, 1, 0));
        EXPECT_EQ(s.plan_broken, break_plan);
        EXPECT_EQ(s.plan_hits, break_plan ? 1u : 2u);
        const std::uint32_t score_before = s.score;
        auto last = s.place(2, 2, 0);
        ASSERT_TRUE(last);
        EXPECT_EQ(last->perfect, !break_plan);
        EXPECT_EQ(s.perfects, break_plan ? 0u : 1u);
        // The second row's clear reached combo 2 unless the plan was broken in between.
        const std::uint32_t combo = break_plan ? 1 : 3;
        const std::uint32_t emptied = break_plan ? 0 : 450;
        const std::uint32_t bonus = break_plan ? 0 : 100;
        EXPECT_EQ(last->points, 1 + 10 * combo + emptied + bonus);
        EXPECT_EQ(s.score, score_before + last->points);
        // The tray was dealt again, which resets the plan bookkeeping.
        EXPECT_TRUE(s.tray[0] && s.tray[1] && s.tray[2]);
        EXPECT_FALSE(s.plan_broken);
        EXPECT_EQ(s.plan_hits, 0u);
    }
}

TEST(DezerodovPlace, PlanBookkeepingOnlyWhilePlanIsSet) {
    State s = with_tray(board({".#######", "", "", "", "", "", ""}), {"dot", "dot", "dot"});
    ASSERT_TRUE(s.place(0, 0, 0));
    ASSERT_TRUE(s.place(1, 4, 4));
    EXPECT_EQ(s.plan_hits, 0u);
    EXPECT_FALSE(s.plan_broken);
}

TEST(DezerodovPlace, TheThirdPlacementDealsBeforeGameOverIsDecided) {
    // Only (0, 0) is free; the dot fills it, clears row 0 and column 0, and the
    // game goes on with a new tray although the old one is now empty.
    Grid g;
    for (auto& row : g)
        row.fill(4);
    g[0][0] = 0;
    State s;
    s.rng = 5;
    s.grid = g;
    s.tray[0] = make_piece("dot", 1);
    const std::uint64_t draws_before = s.draws;
    auto placed = s.place(0, 0, 0);
    ASSERT_TRUE(placed);
    EXPECT_TRUE(placed->cross);
    EXPECT_GT(s.draws, draws_before);
    EXPECT_TRUE(s.tray[0] && s.tray[1] && s.tray[2]);
    EXPECT_FALSE(s.over);
    EXPECT_EQ(s.over, s.stuck());
}

TEST(DezerodovPlace, GameIsOverWhenNoTrayShapeFitsAnyMore) {
    // On a checkerboard only a dot fits; once it is placed the dominoes are stuck.
    State s = with_tray(checkerboard(), {"dot", "two-h", "two-v"});
    ASSERT_FALSE(s.stuck());
    ASSERT_TRUE(s.place(0, 0, 1));
    EXPECT_TRUE(s.over);
    const State before = s;
    EXPECT_FALSE(s.place(1, 0, 3));
    EXPECT_EQ(s, before);
}

TEST(DezerodovSecondChance, RefusedUnlessOverAndUnused) {
    State s = State::new_game(3);
    State before = s;
    EXPECT_FALSE(s.use_second_chance());
    EXPECT_EQ(s, before);
    s.second_chance = true;
    s.over = true;
    before = s;
    EXPECT_FALSE(s.use_second_chance());
    EXPECT_EQ(s, before);
}

TEST(DezerodovSecondChance, ClearsTheTwoFullestRowsAndColumnsAndDeals) {
    // A checkerboard with only dominoes in the tray: nothing fits. Every row holds 4
    // cells (rows 0 and 1 win the tie); columns 0, 2, 4, 6 hold 4 (columns 0 and 2 win).
    State s = with_tray(checkerboard(), {"two-h", "two-v", "two-h"});
    s.over = s.stuck();
    ASSERT_TRUE(s.over);
    s.combo = 3;
    s.score = 77;
    s.lines = 9;
    s.placed = 12;
    auto cleared = s.use_second_chance();
    ASSERT_TRUE(cleared);
    EXPECT_EQ(*cleared, (ClearedLines{{0, 1}, {0, 2}}));
    Grid expected = checkerboard();
    for (int c = 0; c < COLS; ++c)
        expected[0][c] = expected[1][c] = 0;
    for (int r = 0; r < ROWS; ++r)
        expected[r][0] = expected[r][2] = 0;
    EXPECT_EQ(s.grid, expected);
    EXPECT_TRUE(s.second_chance);
    EXPECT_EQ(s.combo, 0u);
    EXPECT_EQ(s.score, 77u);
    EXPECT_EQ(s.lines, 9u);
    EXPECT_EQ(s.placed, 12u);
    EXPECT_TRUE(s.tray[0] && s.tray[1] && s.tray[2]);
    EXPECT_EQ(s.over, s.stuck());
    EXPECT_FALSE(s.use_second_chance());
}

TEST(DezerodovSecondChance, RanksRowsAndColumnsIndependently) {
    struct Case {
        Grid grid;
        ClearedLines cleared;
    };
    const std::vector<Case> cases = {
        // Row 5 is fullest, rows 2 and 6 tie (2 wins); column 3 is fullest, columns 1 and 7 tie (1 wins).
        {board({"", "", ".#.#....", "", "", "########", "...#...#"}), {{2, 5}, {1, 3}}},
        // Only one row holds cells: the empty row 0 is the second choice.
        {board({"", "", "", "###....."}), {{0, 3}, {0, 1}}},
    };
    for (const Case& c : cases) {
        State s = with_tray(c.grid, {"square-3", "square-3", "square-3"});
        s.over = true; // the ranking does not depend on why the game is over
        auto cleared = s.use_second_chance();
        ASSERT_TRUE(cleared);
        EXPECT_EQ(*cleared, c.cleared);
    }
}

} // namespace
