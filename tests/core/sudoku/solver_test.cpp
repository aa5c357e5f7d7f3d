/*
 * Checks the solver from its tables upwards: units, peers, intersections and subsets first, then
 * candidate masks, singles, logical solving and the counting of solutions. Later layers rest on
 * the earlier ones, so when several tests fail the first is the best place to start. Expected
 * values come from plain loops or grids small enough to follow by hand. Masks hold digit d at bit
 * d, while the masks of positions within a unit start at bit 0.
 */
#include "core/random.hpp"
#include "core/sudoku/solver.hpp"
#include "tests/core/sudoku/grids.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace core::sudoku;
using sudoku_test::grid;

// A complete valid grid (a shifted pattern).
const char* const SOLVED = "123456789"
                           "456789123"
                           "789123456"
                           "234567891"
                           "567891234"
                           "891234567"
                           "345678912"
                           "678912345"
                           "912345678";

// Units 0 to 8 are rows, 9 to 17 columns and 18 to 26 boxes. Unit 22 is box 4, the centre, whose
// first cell is row 3, column 3, which is 30.
TEST(SudokuTables, UnitsListRowsColumnsThenBoxesInReadingOrder) {
    for (int r = 0; r < 9; ++r)
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(UNITS[r][k], r * 9 + k);
    for (int c = 0; c < 9; ++c)
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(UNITS[9 + c][k], c + 9 * k);
    EXPECT_EQ(UNITS[18], (std::array<std::uint8_t, 9>{0, 1, 2, 9, 10, 11, 18, 19, 20}));
    EXPECT_EQ(UNITS[22], (std::array<std::uint8_t, 9>{30, 31, 32, 39, 40, 41, 48, 49, 50}));
    EXPECT_EQ(UNITS[26], (std::array<std::uint8_t, 9>{60, 61, 62, 69, 70, 71, 78, 79, 80}));
    for (int b = 0; b < 9; ++b)
        for (auto c : UNITS[18 + b])
            EXPECT_EQ(box_of(c), b);
}

// A cell has 8 others in its row, 8 in its column and 4 in its box that are in neither, which
// makes 20.
TEST(SudokuTables, PeersAreTheTwentyCellsSharingAUnitAscending) {
    EXPECT_EQ(PEERS[0], (std::array<std::uint8_t, 20>{1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                      11, 18, 19, 20, 27, 36, 45, 54, 63, 72}));
    EXPECT_EQ(PEERS[40], (std::array<std::uint8_t, 20>{4,  13, 22, 30, 31, 32, 36, 37, 38, 39,
                                                       41, 42, 43, 44, 48, 49, 50, 58, 67, 76}));
    for (int c = 0; c < 81; ++c) {
        std::vector<int> expected;
        // Walking the cells upwards builds the list in ascending order, so the comparison checks
        // the order as well as the members.
        for (int o = 0; o < 81; ++o)
            if (o != c && (o / 9 == c / 9 || o % 9 == c % 9 || box_of(o) == box_of(c))) expected.push_back(o);
        ASSERT_EQ(expected.size(), 20u);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), PEERS[c].begin())) << "cell " << c;
    }
}

TEST(SudokuTables, IntersectionsPairEachUnitWithTheUnitsSharingThreeCells) {
    // Copies into a vector, so that the three entries of a row or column and the six of a box can
    // be compared in the same way.
    auto list = [](int u) {
        return std::vector<Intersection>(INTERSECTIONS[u].begin(), INTERSECTIONS[u].end());
    };
    using V = std::vector<Intersection>;
    // Each entry is a unit and a mask of positions within the unit asked about, not of cells. Row
    // 0 shares its positions 0 to 2 with box 0, so unit 18 comes with binary 111, which is 7; the
    // next threes are 56 and 448.
    EXPECT_EQ(list(0), (V{{18, 7}, {19, 56}, {20, 448}}));
    EXPECT_EQ(list(9), (V{{18, 7}, {21, 56}, {24, 448}}));
    EXPECT_EQ(list(18), (V{{0, 7}, {1, 56}, {2, 448}, {9, 73}, {10, 146}, {11, 292}}));
    for (int r = 0; r < 9; ++r) {
        V want;
        for (int i = 0; i < 3; ++i)
            want.push_back({std::uint8_t(18 + (r / 3) * 3 + i), std::uint16_t(7 << (3 * i))});
        EXPECT_EQ(list(r), want) << "row " << r;
    }
    for (int c = 0; c < 9; ++c) {
        V want;
        for (int i = 0; i < 3; ++i)
            want.push_back({std::uint8_t(18 + c / 3 + 3 * i), std::uint16_t(7 << (3 * i))});
        EXPECT_EQ(list(9 + c), want) << "column " << c;
    }
    // A box lists its rows first, then its columns. Box 4 meets rows 3, 4, 5 and units 12, 13, 14.
    // Its rows are three neighbouring positions, but a column takes every third one: 73 is bits 0,
    // 3 and 6, and shifting it gives 146 and 292.
    for (int b = 0; b < 9; ++b) {
        V want;
        for (int i = 0; i < 3; ++i)
            want.push_back({std::uint8_t((b / 3) * 3 + i), std::uint16_t(7 << (3 * i))});
        for (int i = 0; i < 3; ++i)
            want.push_back({std::uint8_t(9 + (b % 3) * 3 + i), std::uint16_t(73 << i)});
        EXPECT_EQ(list(18 + b), want) << "box " << b;
    }
}

TEST(SudokuTables, SubsetsAreAllPairsAndTriplesAscending) {
    // Nine positions give 36 pairs and 84 triples. The count, the strictly rising order and the
    // bit counts checked below together leave no room for a missing or repeated subset.
    ASSERT_EQ(SUBSETS.size(), 120u);
    // 8 and 16 are skipped as single bits and 15 as a set of four.
    EXPECT_EQ((std::vector<int>(SUBSETS.begin(), SUBSETS.begin() + 11)),
              (std::vector<int>{3, 5, 6, 7, 9, 10, 11, 12, 13, 14, 17}));
    EXPECT_EQ(SUBSETS.back(), 448);
    int pairs = 0;
    for (std::size_t i = 0; i < SUBSETS.size(); ++i) {
        int bits = __builtin_popcount(SUBSETS[i]);
        EXPECT_TRUE(bits == 2 || bits == 3);
        EXPECT_LT(SUBSETS[i], 512);
        if (i > 0) {
            EXPECT_LT(SUBSETS[i - 1], SUBSETS[i]);
        }
        pairs += bits == 2;
    }
    EXPECT_EQ(pairs, 36);
}

TEST(SudokuCandidates, MasksExcludeTheDigitsOfRowColumnAndBox) {
    Grid g{};
    g[1] = 5;  // row 0
    g[36] = 7; // column 0
    g[20] = 9; // box 0
    auto m = candidate_masks(g);
    ASSERT_TRUE(m);
    // Cell 0 sees one digit through each of its three units, which leaves 1, 2, 3, 4, 6 and 8.
    EXPECT_EQ((*m)[0], ALL_DIGITS & ~((1 << 5) | (1 << 7) | (1 << 9)));
    // A mask of 0 stands for a filled cell as well as for an empty cell with no candidate, so the
    // grid is needed to tell them apart.
    EXPECT_EQ((*m)[1], 0); // filled
    EXPECT_EQ((*m)[80], ALL_DIGITS);
}

TEST(SudokuCandidates, InvalidGridsGiveNothing) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> cells;
    };
    // Each repeat breaks one kind of unit alone: cells 0 and 20, for example, share box 0 but no
    // row or column.
    const Case cases[] = {
        {"value 10", {{5, 10}}},
        {"value 255", {{80, 255}}},
        {"repeat in a row", {{0, 3}, {8, 3}}},
        {"repeat in a column", {{4, 6}, {76, 6}}},
        {"repeat in a box", {{0, 2}, {20, 2}}},
    };
    for (const auto& c : cases) {
        Grid g{};
        for (auto [cell, v] : c.cells)
            g[cell] = static_cast<std::uint8_t>(v);
        EXPECT_FALSE(candidate_masks(g)) << c.what;
        EXPECT_FALSE(used_masks(g)) << c.what;
        // An invalid grid gives the same verdict as one the logic cannot finish.
        EXPECT_EQ(logic_solve(g, false), NOT_SOLVED) << c.what;
        EXPECT_EQ(logic_solve(g, true), NOT_SOLVED) << c.what;
    }
}

// Masks where every cell has the two candidates 1 and 2 except those set here.
Masks open_masks(std::initializer_list<std::pair<int, std::uint16_t>> cells) {
    Masks m;
    // Bits 1 and 2 in each cell make a background without singles: each cell has two candidates,
    // and both digits appear nine times in each unit. What a test sets on top is then the sole
    // source of singles.
    m.fill(0b110);
    for (auto [c, v] : cells)
        m[c] = v;
    return m;
}

TEST(SudokuSingles, NakedSingleOfTheLowestCellComesFirst) {
    // Cell 40 and cell 70 are naked singles; a hidden 3 sits in row 0.
    auto m = open_masks({{5, 0b1110}, {40, 1 << 4}, {70, 1 << 8}});
    EXPECT_EQ(find_naked_single(m), (Single{40, 4}));
    // The 4 in cell 40 and the 8 in cell 70 are hidden singles too, as no other cell has them. Row
    // 0 is searched before their rows, so the 3 in cell 5 wins.
    EXPECT_EQ(find_hidden_single(m), (Single{5, 3}));
}

TEST(SudokuSingles, HiddenSinglesTakeRowsThenColumnsThenBoxesAndTheLowestDigit) {
    constexpr std::uint16_t base = 0b110, five = base | 1 << 5, seven = base | 1 << 7;
    // 5 only at cells 0, 4, 36, 40: every row and column has two, box 0 has one (cell 0).
    // 7 only at cells 75 and 77: row 8 and box 7 have two, column 3 has one (cell 75).
    auto m = open_masks({{0, five}, {4, five}, {36, five}, {40, five}});
    EXPECT_EQ(find_hidden_single(m), (Single{0, 5}));
    m[75] = m[77] = seven;
    EXPECT_EQ(find_hidden_single(m), (Single{75, 7})); // columns before boxes
    // Cell 30 lies in row 3, and rows are searched before the column that gave the 7.
    m[30] = base | 1 << 9;
    EXPECT_EQ(find_hidden_single(m), (Single{30, 9})); // rows before columns
    // Both lie in row 1, ahead of row 3. The 6 in cell 14 beats the 8 in cell 10, so within a unit
    // the digit decides and not the cell.
    m[14] = base | 1 << 6;
    m[10] = base | 1 << 8;
    EXPECT_EQ(find_hidden_single(m), (Single{14, 6})); // the lower digit of the first unit
    EXPECT_FALSE(find_hidden_single(open_masks({})));
    EXPECT_FALSE(find_naked_single(open_masks({})));
}

TEST(SudokuSingles, HiddenSingleAgreesWithAPlainReadingOnRandomMasks) {
    core::SplitMix64 rng{99};
    for (int round = 0; round < 300; ++round) {
        Masks m{};
        // Two draws joined by AND leave each bit set with a chance of one in four, about two
        // candidates a cell, so digits with no place, one place or several all turn up. The masks
        // need not come from a real grid.
        for (auto& v : m)
            v = static_cast<std::uint16_t>(rng.next() & rng.next() & ALL_DIGITS);
        std::optional<Single> want;
        // Stops at the first hit, units outside and digits inside, which is the order
        // find_hidden_single has to follow.
        for (int u = 0; u < 27 && !want; ++u)
            for (int d = 1; d <= 9 && !want; ++d) {
                int count = 0, at = -1;
                for (auto c : UNITS[u])
                    if (m[c] >> d & 1) ++count, at = c;
                // With a count of one, at is the cell that holds the digit.
                if (count == 1) want = Single{std::uint8_t(at), std::uint8_t(d)};
            }
        EXPECT_EQ(find_hidden_single(m), want) << "round " << round;
    }
}

TEST(SudokuLogic, CompleteAndEmptyGrids) {
    // A grid with nothing left to fill counts as solved by singles, even when further techniques
    // are allowed.
    auto done = grid(SOLVED);
    EXPECT_EQ(logic_solve(done, false), SOLVED_BY_SINGLES);
    EXPECT_EQ(logic_solve(done, true), SOLVED_BY_SINGLES);
    Grid empty{};
    EXPECT_EQ(logic_solve(empty, false), NOT_SOLVED);
    EXPECT_EQ(logic_solve(empty, true), NOT_SOLVED);
}

TEST(SudokuLogic, SinglesFinishAGridWithHolesAndLeaveTheCallersGridAlone) {
    auto g = grid(SOLVED);
    for (int c : {0, 10, 20, 40, 41, 42, 60, 79, 80})
        g[c] = 0;
    const Grid before = g;
    EXPECT_EQ(logic_solve(g, false), SOLVED_BY_SINGLES);
    EXPECT_EQ(g, before);
}

TEST(SudokuLogic, ContradictionsAreNotSolved) {
    // Cell 0 has no candidate: row 0 holds 1-8 and its column holds 9.
    Grid dead{};
    for (int k = 1; k <= 8; ++k)
        dead[k] = static_cast<std::uint8_t>(k);
    dead[27] = 9;
    // The grid is valid as far as repeats go; the dead end shows in the mask of cell 0.
    ASSERT_TRUE(candidate_masks(dead));
    EXPECT_EQ((*candidate_masks(dead))[0], 0);
    EXPECT_EQ(logic_solve(dead, false), NOT_SOLVED);
    EXPECT_EQ(logic_solve(dead, true), NOT_SOLVED);
    std::uint32_t n = 0;
    auto used = *used_masks(dead);
    // The return value says that the input was accepted, not that a solution exists; the answer is
    // in n.
    EXPECT_TRUE(count_solutions(dead, used, n));
    EXPECT_EQ(n, 0u);

    // Cells 0 and 1 are both naked singles for 1 (row 0 holds 3-9, both columns hold 2):
    // the lower cell takes the 1 and the other is left without a candidate.
    Grid twin{};
    // Cells 2 to 8 take 3 to 9, so row 0 lacks 1 and 2, and the two 2s below leave 1 for both open
    // cells.
    for (int k = 2; k <= 8; ++k)
        twin[k] = static_cast<std::uint8_t>(k + 1);
    twin[27] = 2; // column 0
    twin[64] = 2; // column 1
    auto masks = *candidate_masks(twin);
    EXPECT_EQ(masks[0], 1 << 1);
    EXPECT_EQ(masks[1], 1 << 1);
    EXPECT_EQ(logic_solve(twin, false), NOT_SOLVED);
    EXPECT_EQ(logic_solve(twin, true), NOT_SOLVED);
}

TEST(SudokuCount, CountsStopAtTwoAndKeepTheFirstSolution) {
    Grid empty{};
    Used used{};
    std::uint32_t n = 0;
    std::optional<Grid> first;
    EXPECT_TRUE(count_solutions(empty, used, n, &first));
    // An empty grid has far more solutions; the search stops as soon as it knows there is more
    // than one.
    EXPECT_EQ(n, 2u);
    // The search works in the caller's grid and masks, so both have to be back as they were even
    // when it stops early.
    EXPECT_EQ(empty, Grid{});
    EXPECT_EQ(used, Used{});
    ASSERT_TRUE(first);
    EXPECT_TRUE(sudoku_test::valid_complete(*first));

    auto done = grid(SOLVED);
    auto done_used = *used_masks(done);
    // Cleared before the next call, so that the count and the solution checked below can come from
    // that call alone.
    n = 0;
    first.reset();
    EXPECT_TRUE(count_solutions(done, done_used, n, &first));
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(first, done);

    // With a hole the search restores the grid and its masks.
    auto holed = done;
    // Each hole is in a row of its own, so its digit is forced and the one completion is the
    // solved grid.
    for (int c : {3, 30, 57, 77})
        holed[c] = 0;
    auto holed_used = *used_masks(holed);
    const auto g0 = holed;
    const auto u0 = holed_used;
    n = 0;
    first.reset();
    EXPECT_TRUE(count_solutions(holed, holed_used, n, &first));
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(first, done);
    EXPECT_EQ(holed, g0);
    EXPECT_EQ(holed_used, u0);
}

TEST(SudokuCount, RefusesInputsThatDoNotMatch) {
    Grid g{};
    Used used{};
    std::uint32_t n = 0;
    g[10] = 12; // out of range: would shift past the mask
    EXPECT_FALSE(count_solutions(g, used, n));
    g[10] = 4; // masks do not show the 4
    EXPECT_FALSE(count_solutions(g, used, n));
    // Matching masks first, so that the stray bits set next are the one thing wrong.
    used = *used_masks(g);
    used[26] = 0xFFFF; // stray bits
    EXPECT_FALSE(count_solutions(g, used, n));
    g[11] = 4; // repeated in row and box
    EXPECT_FALSE(count_solutions(g, used, n));
    // None of the refused calls may touch the count.
    EXPECT_EQ(n, 0u);
}

} // namespace
