// The generator's removal judge against the independent brute-force counter: on
// thinned-out copies of random solutions, every pair removal it calls ambiguous
// has a second completion, and every one it keeps has one; what it calls
// "singles" the singles-only logic really completes.
#include "core/random.hpp"
#include "core/sudoku/generator.hpp"
#include "core/sudoku/propagate.hpp"
#include "tests/core/sudoku/grids.hpp"

#include <array>
#include <gtest/gtest.h>
#include <utility>

namespace {

using namespace core::sudoku;
using detail::Removal;

TEST(SudokuRemovalJudge, AgreesWithABruteForceCountOnThinnedSolutions) {
    int judged[3] = {0, 0, 0};
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        core::SplitMix64 rng{seed};
        Grid solution{};
        Used used{};
        ASSERT_TRUE(fill_solution(solution, used, rng));
        detail::RemovalJudge judge(solution);
        Grid puzzle = solution;
        bool singles = true;
        // Every pair once, in a random order, as the generator goes.
        std::array<int, 41> order{};
        for (int i = 0; i < 41; ++i)
            order[i] = i;
        for (int i = 40; i >= 1; --i)
            std::swap(order[i], order[rng.below(static_cast<std::uint64_t>(i + 1))]);
        for (int step = 0; step < 41; ++step) {
            const int a = order[step], b = 80 - a;
            puzzle[a] = puzzle[b] = 0;
            const Removal got = judge.judge(puzzle, a, b, singles);
            ++judged[static_cast<int>(got)];
            Grid work = puzzle;
            const int count = sudoku_test::brute_count(work);
            SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step);
            if (got == Removal::Ambiguous) {
                EXPECT_GT(count, 1);
                puzzle[a] = solution[a];
                puzzle[b] = solution[b];
                continue;
            }
            EXPECT_EQ(count, 1);
            EXPECT_EQ(got == Removal::Singles, logic_solve(puzzle, false) == SOLVED_BY_SINGLES);
            singles = got == Removal::Singles;
        }
    }
    // Every answer came up, so each path of the judge was compared.
    for (int n : judged)
        EXPECT_GT(n, 0) << judged[0] << " " << judged[1] << " " << judged[2];
}

} // namespace
