/*
 * Checks the puzzle generator from its parts up to the whole: grading, the names of the levels,
 * the random fill, then generate. Fixed puzzles tie the verdicts of logic_solve to the grade, with
 * brute_count as a separate judge that each has one solution. The fill is replayed by hand from
 * the same SplitMix64 state, so a changed draw shows up there and again in the pinned puzzles. The
 * last suite takes a range of seeds through the levels and checks the properties a puzzle must
 * keep whatever digits it holds.
 */
#include "core/sudoku/generator.hpp"
#include "tests/core/sudoku/grids.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace core::sudoku;
using sudoku_test::grid;
using sudoku_test::text;

// The verdicts expected for one puzzle: singles_only with the flag of logic_solve off,
// with_further with it on. A puzzle that singles finish reports SOLVED_BY_SINGLES both times, so
// the second verdict tells what was needed, not what was allowed.
struct Fixture {
    const char* what;
    const char* givens;
    std::uint8_t singles_only;
    std::uint8_t with_further;
    std::optional<Difficulty> grade;
};

// Puzzles chosen because each needs one kind of further technique: singles
// alone get stuck, and the named technique is the one that unlocks them.
const Fixture FIXTURES[] = {
    {"locked candidates", "040006090200801006600000501060000200000070000007000010908000005100708003030200040",
     NOT_SOLVED, SOLVED_WITH_FURTHER, Difficulty::Hard},
    {"naked subset", "000090000000600004605001098064000000501203906000000710210300807300005000000070000",
     NOT_SOLVED, SOLVED_WITH_FURTHER, Difficulty::Hard},
    {"naked subset too", "002009781000800506000000024000764005003502100700381000360000000905006000487200600",
     NOT_SOLVED, SOLVED_WITH_FURTHER, Difficulty::Hard},
    {"hidden subset", "070041050005600000800002030509007026000000000360900501050300004000009800020710060",
     NOT_SOLVED, SOLVED_WITH_FURTHER, Difficulty::Hard},
    {"beyond the techniques",
     "000600003009002706000040090070300840100070002098004010080060000906200500300007000", NOT_SOLVED,
     NOT_SOLVED, Difficulty::Expert},
    {"singles, many clues",
     "027034006105008000004106200001860094000407000840053700002309400000600802600240910", SOLVED_BY_SINGLES,
     SOLVED_BY_SINGLES, Difficulty::Easy},
    {"singles, few clues",
     "000036004000200600390000210002007349800000002947100800019000037005004000400760000", SOLVED_BY_SINGLES,
     SOLVED_BY_SINGLES, Difficulty::Medium},
};

TEST(SudokuGrade, FixturesNeedTheirTechniqueAndGradeByIt) {
    for (const auto& f : FIXTURES) {
        // A mutable copy, because brute_count takes its grid by reference and fills cells while it
        // searches; it empties them again before it returns.
        auto g = grid(f.givens);
        EXPECT_EQ(logic_solve(g, false), f.singles_only) << f.what;
        EXPECT_EQ(logic_solve(g, true), f.with_further) << f.what;
        EXPECT_EQ(grade(g), f.grade) << f.what;
        EXPECT_EQ(sudoku_test::brute_count(g), 1) << f.what;
    }
}

TEST(SudokuGrade, ImproperGridsHaveNoGrade) {
    auto complete = grid("927534186165728349384196275731862594259417638846953721512389467493671852678245913");
    EXPECT_EQ(grade(complete), Difficulty::Easy);
    EXPECT_EQ(grade(Grid{}), std::nullopt); // many solutions
    auto repeat = complete;
    // Cell 10 is row 1, column 1, so it shares box 0 with cell 0 but neither its row nor its
    // column.
    repeat[10] = repeat[0]; // the 9 twice in box 0
    EXPECT_EQ(grade(repeat), std::nullopt);
    auto out_of_range = complete;
    out_of_range[40] = 11;
    EXPECT_EQ(grade(out_of_range), std::nullopt);
    // Cells 1 to 8 hold 1 to 8 and cell 27, in column 0, holds 9. No digit repeats, so the refusal
    // has to come from the missing solution and not from the check for repeats.
    Grid dead{}; // cell 0 has no candidate
    for (int k = 1; k <= 8; ++k)
        dead[k] = static_cast<std::uint8_t>(k);
    dead[27] = 9;
    EXPECT_EQ(grade(dead), std::nullopt);
}

// The whole text has to match: a space at either end, a longer word or an empty text gives
// nullopt.
TEST(SudokuNames, FromNameIgnoresLetterCaseOnly) {
    struct Case {
        const char* text;
        std::optional<Difficulty> want;
    };
    const Case cases[] = {
        {"Expert", Difficulty::Expert}, {"expert", Difficulty::Expert}, {"EXPERT", Difficulty::Expert},
        {"eAsY", Difficulty::Easy},     {"medium", Difficulty::Medium}, {"Hard", Difficulty::Hard},
        {"expert ", std::nullopt},      {" hard", std::nullopt},        {"", std::nullopt},
        {"expertise", std::nullopt},    {"extreme", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(difficulty_from_name(c.text), c.want) << '"' << c.text << '"';
    // Both spellings of a level, the capitalised name and the lower-case key, must lead back to
    // the same level.
    for (auto d : ALL_DIFFICULTIES) {
        EXPECT_EQ(difficulty_from_name(difficulty_name(d)), d);
        EXPECT_EQ(difficulty_from_name(difficulty_key(d)), d);
    }
    EXPECT_EQ(difficulty_key(Difficulty::Medium), "medium");
    EXPECT_EQ(difficulty_name(Difficulty::Medium), "Medium");
}

// The first row of a fill from an empty grid, worked out by hand: cell k is the
// first cell with the fewest candidates (9 - k), and its candidates, ascending,
// are shuffled from the end with one draw per swap.
std::vector<int> first_row_by_hand(std::uint64_t state) {
    core::SplitMix64 rng{state};
    std::vector<int> left = {1, 2, 3, 4, 5, 6, 7, 8, 9}, row;
    for (int k = 0; k < 9; ++k) {
        std::vector<int> order = left;
        // With nine candidates i runs from 8 down to 1, which is eight draws; the last cell has
        // one candidate and draws nothing. The row takes 8 + 7 + ... + 0 = 36 draws in all, so one
        // draw too many or too few in the fill shifts what follows.
        for (int i = static_cast<int>(order.size()) - 1; i >= 1; --i) {
            auto j = rng.next() % static_cast<std::uint64_t>(i + 1);
            std::swap(order[i], order[j]);
        }
        // The front of the shuffled copy is the digit tried first. The shuffle works on a copy,
        // and erase keeps the order, so left is still ascending for the next cell as the fill
        // expects.
        row.push_back(order[0]);
        left.erase(std::find(left.begin(), left.end(), order[0]));
    }
    return row;
}

TEST(SudokuFill, DrawsShuffleCandidatesFromTheEnd) {
    EXPECT_EQ(core::SplitMix64{0}.next(), 0xE220A8397B1DCDAFull); // the published first output
    for (std::uint64_t state : {0ull, 1ull, 0xDEADBEEFull}) {
        Grid g{};
        // All-zero masks match the empty grid; the fill refuses masks that disagree with the
        // cells.
        Used used{};
        core::SplitMix64 rng{state};
        ASSERT_TRUE(fill_solution(g, used, rng));
        EXPECT_TRUE(sudoku_test::valid_complete(g));
        // The fill must keep the masks in step with the cells it sets. used_masks gives an
        // optional, so this also fails if the finished grid is invalid.
        EXPECT_EQ(used_masks(g), used);
        EXPECT_EQ(std::vector<int>(g.begin(), g.begin() + 9), first_row_by_hand(state)) << state;
    }
}

TEST(SudokuFill, FailureLeavesTheGridAndRefusesMismatchedMasks) {
    Grid dead{}; // cell 0 has no candidate, so no completion exists
    for (int k = 1; k <= 8; ++k)
        dead[k] = static_cast<std::uint8_t>(k);
    dead[27] = 9;
    auto used = *used_masks(dead);
    // Copies from before the call, to show that a failed search takes back each digit and mask bit
    // it set.
    const auto g0 = dead;
    const auto u0 = used;
    core::SplitMix64 rng{5};
    EXPECT_FALSE(fill_solution(dead, used, rng));
    EXPECT_EQ(dead, g0);
    EXPECT_EQ(used, u0);

    Grid g{};
    // 14 is no digit, and the zero masks do not describe it either. The state still being 5
    // afterwards shows that the refusal comes before the first draw.
    g[3] = 14;
    Used none{};
    core::SplitMix64 untouched{5};
    EXPECT_FALSE(fill_solution(g, none, untouched));
    EXPECT_EQ(untouched.state, 5u);
}

TEST(SudokuGenerate, PinnedPuzzlesOfOneSeed) {
    // Any change in the order or number of draws changes these.
    const char* const want[] = {
        "027034006105008000004106200001860094000407000840053700002309400000600802600240910",
        "000036004000200600390000210002007349800000002947100800019000037005004000400760000",
        "908006300000000009530900086000590020009080700020037000270009041400000000001200807",
        "600030170000000540007009000040007001070391080100600050000900600063000000085010007",
    };
    // The level's numeric value picks the string, so the list above has to stay in the order of
    // the enumerators.
    for (auto d : ALL_DIFFICULTIES) {
        auto p = generate(20261221ull, d);
        EXPECT_EQ(p.givens, grid(want[static_cast<int>(d)])) << difficulty_name(d);
    }
}

// Holds no state of its own; it exists to hand a seed to the parameterised test.
class SudokuGenerateSeeds : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(SudokuGenerateSeeds, EveryDifficultyGivesAProperPuzzleOfItsGrade) {
    const std::uint64_t seed = GetParam();
    std::vector<Grid> seen;
    for (auto d : ALL_DIFFICULTIES) {
        SCOPED_TRACE(difficulty_name(d));
        const Puzzle p = generate(seed, d);
        EXPECT_EQ(p.seed, seed);
        EXPECT_EQ(p.level, d);
        EXPECT_TRUE(sudoku_test::valid_complete(p.solution));
        int clues = 0;
        for (int c = 0; c < 81; ++c) {
            if (p.givens[c] != 0) {
                ++clues;
                EXPECT_EQ(p.givens[c], p.solution[c]) << "cell " << c;
            }
            // Givens are symmetric about the centre: cell c and cell 80 - c are both given or both
            // empty, such as 0 with 80. Cell 40 is its own partner.
            EXPECT_EQ(p.givens[c] != 0, p.givens[80 - c] != 0) << "cell " << c;
        }
        Grid work = p.givens;
        EXPECT_EQ(sudoku_test::brute_count(work), 1);
        EXPECT_EQ(grade(p.givens), d);
        // Singles solve both of the lower levels, and the number of clues separates them: 36 or
        // more is Easy, 35 or fewer is Medium. The clue count is not checked for the harder
        // levels.
        if (d == Difficulty::Easy) {
            EXPECT_GE(clues, 36);
        } else if (d == Difficulty::Medium) {
            EXPECT_LT(clues, 36);
        }
        EXPECT_EQ(generate(seed, d), p) << "same seed, same puzzle";
        // Compares with the solutions of the levels already done for this seed, so each pair of
        // levels is compared once.
        for (const auto& other : seen)
            EXPECT_NE(other, p.solution) << "the level is mixed into the seed";
        seen.push_back(p.solution);
    }
}

// The seeds include both ends of the 64-bit range, the top bit alone, and 2^53 + 1, the first
// whole number a double cannot hold, so a seed that passed through a narrower or floating type
// would show.
INSTANTIATE_TEST_SUITE_P(Seeds, SudokuGenerateSeeds,
                         ::testing::Values(0ull, 1ull, 2ull, 42ull, 1000003ull, (1ull << 53) + 1,
                                           0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull,
                                           0x0123456789ABCDEFull, 20261221ull));

} // namespace
