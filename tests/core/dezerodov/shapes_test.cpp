// The shape table, the fit rule, the line queries and the generator's draws.
#include "tests/core/dezerodov/fixtures.hpp"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numeric>
#include <set>

namespace {

using namespace dezerodov_test;

// Other code relies on these positions and totals: the reference dealer picks padding shapes by
// index up to 36, and the weight test expects 73 shares. Duplicate names would collapse in the set
// and make it smaller than 37.
TEST(DezerodovShapes, TableHoldsThirtySevenUniqueShapesWeighingSeventyThree) {
    ASSERT_EQ(SHAPES.size(), 37u);
    std::set<std::string> names;
    std::uint32_t total = 0;
    for (const Shape& s : SHAPES) {
        names.insert(s.name);
        total += s.weight;
        EXPECT_LE(s.height, 5) << s.name;
        EXPECT_LE(s.width, 5) << s.name;
    }
    EXPECT_EQ(names.size(), 37u);
    EXPECT_EQ(total, 73u);
    EXPECT_EQ(SHAPES[0].name, "dot");
    EXPECT_EQ(SHAPES[9].name, "square-2");
    EXPECT_EQ(SHAPES[9].weight, 4u);
    EXPECT_EQ(SHAPES[36].name, "big-corner-d");
}

TEST(DezerodovShapes, CellCountsFollowTheTable) {
    // The counts are listed by table index. The largest is 9, at index 10.
    const std::vector<std::size_t> cells = {1, 2, 2, 3, 3, 4, 4, 5, 5, 4, 9, 6, 6, 3, 3, 3, 3, 4, 4,
                                            4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5};
    for (std::size_t i = 0; i < SHAPES.size(); ++i)
        EXPECT_EQ(SHAPES[i].cells.size(), cells[i]) << SHAPES[i].name;
}

TEST(DezerodovShapes, ParseReadsCellsInReadingOrder) {
    Shape s = parse("t-up", 2, {".#.", "###"});
    EXPECT_EQ(s.name, "t-up");
    EXPECT_EQ(s.weight, 2u);
    // Vectors compare in order, so this checks the sequence of the cells as well as the set: top
    // row first, then left to right.
    EXPECT_EQ(s.cells, (std::vector<Cell>{{0, 1}, {1, 0}, {1, 1}, {1, 2}}));
    EXPECT_EQ(SHAPES[26].cells, s.cells);
    // Any character other than "#" is a gap.
    EXPECT_EQ(parse("odd", 1, {"x#", " #"}).cells, (std::vector<Cell>{{0, 1}, {1, 1}}));
}

TEST(DezerodovShapes, MakePieceFindsByExactName) {
    Piece p = make_piece("square-2", 4);
    // Comparing addresses shows that a piece points at the table entry itself, not at a copy of
    // it.
    EXPECT_EQ(p.shape, &SHAPES[9]);
    EXPECT_EQ(p.color, 4);
    EXPECT_EQ(find_shape("Square-2"), nullptr);
    EXPECT_EQ(find_shape("square"), nullptr);
}

// An unknown name ends the process here, whereas loading a record with such a name just fails.
// GoogleTest runs the call in a child process and matches the message it prints.
TEST(DezerodovShapesDeathTest, MakePieceStopsOnAnUnknownName) {
    EXPECT_DEATH(make_piece("hexomino", 1), "no shape hexomino");
}

TEST(DezerodovBoard, FitRuleKeepsEveryCellOnTheBoardAndEmpty) {
    const Shape& t = *find_shape("t-down");
    Grid empty{};
    Grid after = place_and_clear(empty, t, 0, 0);
    EXPECT_EQ(after, board({"###.....", ".#......"}));
    struct Case {
        int row, col;
        bool fits;
    };
    // The shape is 2 rows high and 3 wide, so (5, 5) is the last origin that fits on a board of 7
    // by 8. The two extreme rows check that adding a cell's offset cannot overflow into a false
    // fit.
    for (Case c :
         {Case{0, 0, true}, Case{5, 5, true}, Case{5, 6, false}, Case{6, 0, false}, Case{-1, 0, false},
          Case{0, -1, false}, Case{-2147483647 - 1, 0, false}, Case{2147483647, 0, false}}) {
        EXPECT_EQ(fits_at(empty, t, c.row, c.col), c.fits) << c.row << "," << c.col;
    }
    // The filled cell lies under the stem when the shape is at (0, 0). One column to the right the
    // stem lands on (1, 2), which is free.
    Grid blocked = board({"", ".1"});
    EXPECT_FALSE(fits_at(blocked, t, 0, 0));
    EXPECT_TRUE(fits_at(blocked, t, 0, 1));
    // A pattern with a gap in its first row may hang over the top edge.
    Shape hanging = parse("hanging", 1, {".", "#"});
    // The one filled cell of the pattern sits at row -1 + 1 = 0, so it is on the board.
    EXPECT_TRUE(fits_at(empty, hanging, -1, 0));
}

TEST(DezerodovBoard, FitsAnywhereOnEmptyAndFullBoards) {
    Grid empty{};
    Grid full;
    for (auto& row : full)
        row.fill(2);
    for (const Shape& s : SHAPES) {
        EXPECT_EQ(first_fit(empty, s), (At{0, 0})) << s.name;
        EXPECT_FALSE(fits_anywhere(full, s)) << s.name;
    }
    // Rows are searched first, top row first, then columns from the left.
    Grid g = board({"########", "####.###", "#######."});
    EXPECT_EQ(first_fit(g, *find_shape("dot")), (At{1, 4}));
    // No two empty cells of a checkerboard touch side by side.
    EXPECT_FALSE(fits_anywhere(checkerboard(), *find_shape("two-h")));
}

TEST(DezerodovBoard, CountsAndFills) {
    Grid g = board({"12......", ".3......", "", "", "", "", "7......7"});
    EXPECT_EQ(filled_count(g), 5);
    EXPECT_FALSE(board_empty(g));
    EXPECT_TRUE(board_empty(Grid{}));
    EXPECT_EQ(row_fill(g, 0), 2);
    EXPECT_EQ(row_fill(g, 6), 2);
    EXPECT_EQ(col_fill(g, 1), 2);
    EXPECT_EQ(col_fill(g, 7), 1);
}

TEST(DezerodovBoard, RowAndColumnCompletedTogetherAreBothCleared) {
    // corner-a at (0, 0) completes row 0 and column 0; their shared cell is cleared once.
    Grid g = board({"..######", ".4......", "#.......", "#.......", "#.......", "#.......", "#......5"});
    const Shape& corner = *find_shape("corner-a");
    ClearedLines lines = lines_after(g, corner, 0, 0);
    EXPECT_EQ(lines.rows, std::vector<int>{0});
    EXPECT_EQ(lines.cols, std::vector<int>{0});
    EXPECT_TRUE(clears_line(g, corner, 0, 0));
    // The queries above must leave the board as it was.
    EXPECT_EQ(g, board({"..######", ".4......", "#.......", "#.......", "#.......", "#.......", "#......5"}));
    EXPECT_EQ(place_and_clear(g, corner, 0, 0), board({"", ".4......", "", "", "", "", ".......5"}));
}

TEST(DezerodovBoard, LinesAfterListsAscendingAndNothingWhenNothingCompletes) {
    // The bar at (0, 0) fills the single gap of rows 0 and 1, while at (2, 0) it completes
    // nothing.
    Grid g = board({".#######", ".#######", "", "", "", "", ""});
    const Shape& bar = *find_shape("two-v");
    EXPECT_EQ(lines_after(g, bar, 0, 0), (ClearedLines{{0, 1}, {}}));
    EXPECT_EQ(lines_after(g, bar, 2, 0), (ClearedLines{}));
    EXPECT_FALSE(clears_line(g, bar, 2, 0));
    // A full line the shape does not touch counts for lines_after, not for clears_line.
    Grid full_row = board({"########", "", "", "", "", "", ""});
    EXPECT_EQ(lines_after(full_row, bar, 3, 3), (ClearedLines{{0}, {}}));
    EXPECT_FALSE(clears_line(full_row, bar, 3, 3));
}

TEST(DezerodovBoard, MaskQueriesAgreeWithCellByCellRules) {
    // The search works on masks; every fit and clear it finds must be the cell rules' own.
    core::SplitMix64 pick{77};
    for (int n = 0; n < 300; ++n) {
        Grid g{};
        // About 60 cells in 100 are filled, which leaves room for small shapes and still lets some
        // placements complete a line.
        for (auto& row : g)
            for (auto& v : row)
                v = pick.below(100) < 60 ? 1 : 0;
        bits::Mask b = bits::of(g);
        for (const Shape& s : SHAPES) {
            bits::Mask o = bits::origins(b, s);
            for (int r = 0; r < ROWS; ++r) {
                for (int c = 0; c < COLS; ++c) {
                    bool fit = fits_at(g, s, r, c);
                    // Cell (r, c) is bit r * COLS + c, so (2, 3) is bit 19. A set bit in `o` means
                    // the shape fits with its origin there.
                    ASSERT_EQ(fit, ((o >> (r * COLS + c)) & 1) != 0) << s.name;
                    // Placing is defined for fitting origins, so the rest are skipped once both
                    // sides agree that they do not fit.
                    if (!fit) continue;
                    bits::Mask cells = bits::placed(s, r * COLS + c);
                    ASSERT_EQ(bits::of(place_and_clear(g, s, r, c)), bits::place_and_clear(b, cells));
                    ASSERT_EQ(clears_line(g, s, r, c), bits::clears_line(b, cells));
                }
            }
        }
    }
}

// The exact values pin the random sequence, since a saved game continues from its `rng` and a
// change would alter its later deals.
TEST(DezerodovGenerator, FirstDrawsFromStateZero) {
    std::uint32_t rng = 0;
    std::uint64_t draws = 0;
    Generator gen{rng, draws};
    EXPECT_EQ(gen.next(), 0.26642920868471265);
    EXPECT_EQ(rng, 0x6D2B79F5u);
    EXPECT_EQ(draws, 1u);

    // The generator holds references to both variables, so setting them to 0 rewinds it.
    rng = 0;
    draws = 0;
    // The first draw, 0.266, lies between 1/7 and 2/7, so it gives the second colour.
    EXPECT_EQ(draw_color(gen), 2);

    rng = 0;
    draws = 0;
    Piece p = random_piece(gen);
    EXPECT_EQ(p.shape->name, "five-v");
    EXPECT_EQ(p.color, 1);
    // A piece takes two draws, and each one moves the state on by the same constant.
    EXPECT_EQ(rng, 2u * 0x6D2B79F5u);
    EXPECT_EQ(draws, 2u);
}

TEST(DezerodovGenerator, DrawJustBelowOneIsColourSeven) {
    // Find a state whose next draw is within 2^-24 of 1.
    std::uint32_t s = 0;
    // The constant is added here because the generator advances its state before mixing it. A
    // mixed value of at least 0xFFFFFF00 out of 2^32 is a draw of at least 1 - 256/2^32, or 1 -
    // 2^-24. Rounding such a draw up would give colour 8.
    while (core::mulberry32_mix(s + 0x6D2B79F5u) < 0xFFFFFF00u)
        ++s;
    std::uint32_t rng = s;
    std::uint64_t draws = 0;
    Generator gen{rng, draws};
    EXPECT_EQ(draw_color(gen), 7);
    rng = s;
    EXPECT_GE(gen.next(), 1.0 - 1.0 / 16777216.0);
}

TEST(DezerodovGenerator, RandomPieceFollowsTheWeights) {
    std::uint32_t rng = 12345;
    std::uint64_t draws = 0;
    Generator gen{rng, draws};
    std::vector<int> seen(SHAPES.size());
    // Colours run from 1 to 7; slot 0 is there to catch a colour that must not occur.
    std::vector<int> colours(8);
    // The weights add up to 73, so 73000 pieces give 1000 expected hits for each unit of weight.
    const int n = 73000;
    for (int i = 0; i < n; ++i) {
        Piece p = random_piece(gen);
        ++seen[SHAPES.index_of(*p.shape)];
        ++colours[p.color];
    }
    EXPECT_EQ(draws, 2u * n);
    for (std::size_t i = 0; i < SHAPES.size(); ++i) {
        double expected = SHAPES[i].weight * 1000.0;
        // The margin is about five standard deviations: weight 4 expects 4000 hits, give or take
        // 316. The fixed seed makes the outcome the same on each run.
        EXPECT_NEAR(seen[i], expected, 5 * std::sqrt(expected)) << SHAPES[i].name;
    }
    EXPECT_EQ(colours[0], 0);
    for (int c = 1; c <= 7; ++c)
        EXPECT_NEAR(colours[c], n / 7.0, 600) << c;
}

TEST(DezerodovGenerator, ShuffleUsesOneDrawFewerThanItsLength) {
    std::uint32_t rng = 99;
    std::uint64_t draws = 0;
    Generator gen{rng, draws};
    // Lists of one or no elements have nothing to swap, so they must leave the generator
    // untouched.
    EXPECT_EQ(shuffle(gen, std::vector<int>{5}), std::vector<int>{5});
    EXPECT_EQ(shuffle(gen, std::vector<int>{}), std::vector<int>{});
    EXPECT_EQ(draws, 0u);
    EXPECT_EQ(rng, 99u);

    std::vector<int> list(37);
    std::iota(list.begin(), list.end(), 0);
    std::vector<int> out = shuffle(gen, list);
    EXPECT_EQ(draws, 36u);
    EXPECT_NE(out, list);
    // Sorting the result back into the original list shows that no element was lost or repeated.
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, list);

    // Two elements, one draw: a draw below one half swaps them.
    rng = 0; // first draw 0.266...
    EXPECT_EQ(shuffle(gen, std::vector<int>{1, 2}), (std::vector<int>{2, 1}));
}

} // namespace
