// Dealing: draw order and counts, the clear-plan and plan searches over many seeded
// boards, the checked random trays and the fallback trays.
#include "tests/core/dezerodov/fixtures.hpp"

#include <gtest/gtest.h>

namespace {

using namespace dezerodov_test;

std::vector<const Shape*> table_shapes() {
    std::vector<const Shape*> all;
    for (const Shape& s : SHAPES)
        all.push_back(&s);
    return all;
}

bool playable(const Grid& g, const std::array<Piece, 3>& tray) {
    for (std::size_t first = 0; first < 3; ++first)
        if (can_place_all(g, tray, first)) return true;
    return false;
}

std::array<std::optional<Piece>, 3> tray_of(const std::array<Piece, 3>& p) {
    return {p[0], p[1], p[2]};
}

TEST(DezerodovDeal, NewGameGetsAWeightedRandomTrayAfterThirtySixDraws) {
    // The empty board skips the clear-plan search without a draw; the plan search
    // shuffles the table once (36 draws) and finds nothing that clears a line; the
    // first random tray (6 draws) always fits an empty board.
    for (std::uint32_t seed : {0u, 1u, 42u, 0xDEADBEEFu}) {
        State s = State::new_game(seed);
        EXPECT_EQ(s.draws, 42u) << seed;
        EXPECT_EQ(s.seed, seed);
        EXPECT_FALSE(s.plan);
        EXPECT_FALSE(s.clear_plan);
        EXPECT_FALSE(s.over);
        EXPECT_TRUE(board_empty(s.grid));

        std::uint32_t rng = seed;
        std::uint64_t draws = 0;
        Generator gen{rng, draws};
        (void)shuffle(gen, table_shapes());
        std::array<Piece, 3> expected{random_piece(gen), random_piece(gen), random_piece(gen)};
        EXPECT_EQ(s.tray, tray_of(expected)) << seed;
        EXPECT_EQ(s.rng, rng);
    }
}

TEST(DezerodovDeal, SameBoardAndGeneratorGiveTheSameTray) {
    for (const State& seen : seeded_play(6, 11)) {
        State a = seen;
        State b = seen;
        a.deal();
        b.deal();
        ASSERT_EQ(a, b);
        EXPECT_GT(a.draws, seen.draws);
    }
}

TEST(DezerodovDeal, OnlyBoardsWithOneToTwentyFilledCellsAreSearchedForAClearPlan) {
    core::SplitMix64 pick{2024};
    for (int filled : {0, 21, 22, 30, 40}) {
        for (int n = 0; n < 20; ++n) {
            Grid g = random_board(pick, filled);
            std::uint32_t rng = static_cast<std::uint32_t>(pick.next());
            std::uint64_t draws = 0;
            Generator gen{rng, draws};
            EXPECT_FALSE(find_clear_plan(g, gen)) << filled;
            EXPECT_EQ(draws, 0u) << "no draw for a board that is not searched";
            State s;
            s.grid = g;
            s.rng = rng;
            s.deal();
            EXPECT_FALSE(s.clear_plan) << filled;
        }
    }
}

// What every deal promises, checked exhaustively on the dealt tray.
struct Tally {
    int clear_plans = 0, full_clear_plans = 0, plans = 0, random = 0;
};

void check_deal(const State& before, Tally& tally) {
    State s = before;
    s.deal();
    const bits::Mask b = bits::of(s.grid);
    const std::vector<const Shape*> shapes = shapes_of(s);
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_EQ(s.plan_hits, 0u);
    EXPECT_FALSE(s.plan_broken);
    for (const auto& slot : s.tray)
        EXPECT_TRUE(slot->color >= 1 && slot->color <= 7);
    const int filled = filled_count(s.grid);
    if (s.clear_plan) {
        ++tally.clear_plans;
        EXPECT_TRUE(filled >= 1 && filled <= 20) << filled;
        EXPECT_TRUE(can_empty(b, shapes)) << "a clear plan can empty the board";
        if (s.plan) {
            ++tally.full_clear_plans;
            EXPECT_TRUE(each_can_clear(b, shapes)) << "every shape of a full clear plan clears a line";
        }
    } else if (s.plan) {
        ++tally.plans;
        EXPECT_TRUE(each_can_clear(b, shapes)) << "every shape of a plan clears a line";
    } else {
        ++tally.random;
        const std::array<Piece, 3> tray{*s.tray[0], *s.tray[1], *s.tray[2]};
        const bool dots = shapes[0]->name == "dot" && shapes[1]->name == "dot" && shapes[2]->name == "dot";
        EXPECT_TRUE(playable(s.grid, tray) || dots) << "a random tray can be placed whole";
    }
}

TEST(DezerodovDeal, TraysFromSeededPlayKeepTheirPromises) {
    Tally tally;
    for (const State& seen : seeded_play(12, 5))
        check_deal(seen, tally);
    EXPECT_GT(tally.plans, 10);
    EXPECT_GT(tally.random, 10);
}

TEST(DezerodovDeal, TraysOnNearlyEmptyBoardsKeepTheirPromises) {
    core::SplitMix64 pick{99};
    Tally tally;
    for (int n = 0; n < 240; ++n) {
        State s;
        // Boards carved out of full lines, and scattered cells.
        s.grid = n % 4 == 0 ? random_board(pick, 1 + static_cast<int>(pick.below(24))) : carved_board(pick);
        s.rng = static_cast<std::uint32_t>(pick.next());
        check_deal(s, tally);
    }
    EXPECT_GT(tally.clear_plans, 100);
    EXPECT_GT(tally.full_clear_plans, 3);
}

TEST(DezerodovDeal, OneShapeClearPlanIsPaddedAndIsNoPlan) {
    // A dot at (0, 7) empties the board: the search ends at depth 1 on the empty board.
    // Draws: the depth-0 shuffle (36), two uniform padding shapes, the tray shuffle (2)
    // and three colours.
    State s;
    s.rng = 8;
    s.grid = board({"#######."});
    s.deal();
    EXPECT_TRUE(s.clear_plan);
    EXPECT_FALSE(s.plan);
    EXPECT_EQ(s.draws, 36u + 2 + 2 + 3);
    int dots = 0;
    for (const auto& slot : s.tray)
        dots += slot->shape->name == "dot";
    EXPECT_GE(dots, 1);
}

// Replays the draws of a deal on a board where no clear plan is searched and nothing
// clears a line, up to the end of the 40 random tries, which must all be unplayable.
// Returns false when one of them would have been kept.
bool replay_failed_tries(const Grid& g, Generator& gen) {
    (void)shuffle(gen, table_shapes());
    for (int i = 0; i < 40; ++i) {
        std::array<Piece, 3> tray{random_piece(gen), random_piece(gen), random_piece(gen)};
        if (playable(g, tray)) return false;
    }
    return true;
}

TEST(DezerodovDeal, FallbackToThreeDotsDrawsThreeFurtherColours) {
    // Only dots fit a checkerboard. The small fallback tray gets its three colours before
    // it is found unplayable; the three dots then draw three more:
    // 36 (plan search) + 240 (random tries) + 3 + 3.
    const Grid g = checkerboard();
    std::uint32_t seed = 1;
    for (;; ++seed) {
        std::uint32_t rng = seed;
        std::uint64_t draws = 0;
        Generator gen{rng, draws};
        if (replay_failed_tries(g, gen)) break;
    }
    State s;
    s.grid = g;
    s.rng = seed;
    s.deal();
    EXPECT_EQ(s.draws, 282u);
    EXPECT_FALSE(s.over);

    std::uint32_t rng = seed;
    std::uint64_t draws = 0;
    Generator gen{rng, draws};
    ASSERT_TRUE(replay_failed_tries(g, gen));
    for (int i = 0; i < 3; ++i)
        (void)draw_color(gen);
    std::array<Piece, 3> dots{make_piece("dot", draw_color(gen)), make_piece("dot", draw_color(gen)),
                              make_piece("dot", draw_color(gen))};
    EXPECT_EQ(s.tray, tray_of(dots));
    EXPECT_EQ(s.rng, rng);
}

TEST(DezerodovDeal, FallbackSmallTrayWhenItFits) {
    // Two horizontal and one vertical domino slot, the rest single holes, and no line
    // that one placement could complete: 39 filled cells, no plan.
    const Grid g =
        board({"..##..##", "##.####.", "###.##.#", ".#####.#", "#.###.##", "###.###.", "##.#.#.#"});
    ASSERT_EQ(filled_count(g), 39);
    std::uint32_t seed = 1;
    for (;; ++seed) {
        std::uint32_t rng = seed;
        std::uint64_t draws = 0;
        Generator gen{rng, draws};
        if (replay_failed_tries(g, gen)) break;
    }
    State s;
    s.grid = g;
    s.rng = seed;
    s.deal();
    EXPECT_EQ(s.draws, 279u);

    std::uint32_t rng = seed;
    std::uint64_t draws = 0;
    Generator gen{rng, draws};
    ASSERT_TRUE(replay_failed_tries(g, gen));
    std::array<Piece, 3> small{make_piece("two-h", draw_color(gen)), make_piece("dot", draw_color(gen)),
                               make_piece("two-v", draw_color(gen))};
    EXPECT_EQ(s.tray, tray_of(small));
    EXPECT_FALSE(s.plan || s.clear_plan);
}

TEST(DezerodovDeal, FallbackDotsOnABoardWithoutRoomEndTheGame) {
    Grid full;
    for (auto& row : full)
        row.fill(1);
    State s;
    s.grid = full;
    s.tray[0] = make_piece("dot", 1);
    s.over = true;
    ASSERT_TRUE(s.use_second_chance());
    // The second chance empties two rows and two columns, so the game goes on.
    EXPECT_FALSE(s.over);

    State stuck;
    stuck.grid = full;
    stuck.deal();
    EXPECT_EQ(stuck.draws, 282u);
    for (const auto& slot : stuck.tray)
        EXPECT_EQ(slot->shape->name, "dot");
    EXPECT_TRUE(stuck.stuck());
}

TEST(DezerodovDeal, PlacementsListClearingCellsInReadingOrder) {
    const Grid g = board({".#######", "", ".#######", "", "", "", ""});
    EXPECT_EQ(placements(g, *find_shape("dot")), (std::vector<At>{{0, 0}, {2, 0}}));
    EXPECT_EQ(placements(g, *find_shape("three-v")), (std::vector<At>{{0, 0}, {1, 0}, {2, 0}}));
    EXPECT_EQ(placements(g, *find_shape("two-h")), std::vector<At>{});
}

TEST(DezerodovDeal, CanPlaceAllCountsClearsBetweenShapes) {
    // No 3 x 3 hole until a dot fills (0, 7) and clears row 0.
    const Grid g = board({"#######.", "", "", ".#######", ".#######", ".#######", ".#######"});
    const std::array<Piece, 2> pieces{make_piece("square-3", 1), make_piece("dot", 1)};
    EXPECT_FALSE(can_place_all(g, pieces, 0));
    EXPECT_TRUE(can_place_all(g, pieces, 1));
    const std::array<Piece, 1> square{pieces[0]};
    EXPECT_FALSE(can_place_all(g, square, 0));
}

} // namespace
