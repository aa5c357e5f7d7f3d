// Random solutions, symmetric pair removal and grading. Every draw of the
// generator is part of the puzzle's identity: changing their order or number
// changes the puzzle a seed gives.
#include "core/sudoku/generator.hpp"

#include "core/sudoku/propagate.hpp"
#include "core/sudoku/search.hpp"

#include <utility>

namespace core::sudoku {

namespace {

constexpr std::uint64_t LEVEL_MIX = 0xA24BAED4963EE407ull;
constexpr int EASY_MIN_CLUES = 36;
constexpr std::uint8_t NOT_ASKED = 0xFF; // no logic_solve result yet

int clues(const Grid& g) {
    int n = 0;
    for (auto v : g)
        n += v != 0;
    return n;
}

// The grade of a grid from what logic_solve with the further techniques made
// of it; nothing when it did not complete the grid.
std::optional<Difficulty> grade_by_logic(const Grid& grid, std::uint8_t logic) {
    switch (logic) {
    case SOLVED_BY_SINGLES:
        return clues(grid) >= EASY_MIN_CLUES ? Difficulty::Easy : Difficulty::Medium;
    case SOLVED_WITH_FURTHER:
        return Difficulty::Hard;
    default:
        return std::nullopt;
    }
}

} // namespace

std::string_view difficulty_name(Difficulty d) {
    switch (d) {
    case Difficulty::Easy:
        return "Easy";
    case Difficulty::Medium:
        return "Medium";
    case Difficulty::Hard:
        return "Hard";
    case Difficulty::Expert:
        return "Expert";
    }
    return "Easy";
}

std::string_view difficulty_key(Difficulty d) {
    switch (d) {
    case Difficulty::Easy:
        return "easy";
    case Difficulty::Medium:
        return "medium";
    case Difficulty::Hard:
        return "hard";
    case Difficulty::Expert:
        return "expert";
    }
    return "easy";
}

std::optional<Difficulty> difficulty_from_name(std::string_view text) {
    for (auto d : ALL_DIFFICULTIES) {
        auto key = difficulty_key(d);
        if (key.size() != text.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < key.size() && same; ++i) {
            char c = text[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == key[i];
        }
        if (same) return d;
    }
    return std::nullopt;
}

bool fill_solution(Grid& work, Used& used, core::SplitMix64& rng) {
    auto expected = used_masks(work);
    if (!expected || *expected != used) return false;
    if (!detail::Search(work, used).fill(rng)) return false;
    used = *used_masks(work);
    return true;
}

Puzzle generate(std::uint64_t seed, Difficulty difficulty) {
    const auto level = static_cast<std::uint64_t>(difficulty);
    core::SplitMix64 rng{seed ^ ((level + 1) * LEVEL_MIX)};
    for (;;) {
        Grid solution{};
        detail::Search(solution, Used{}).fill(rng); // an empty grid always completes
        Grid puzzle = solution;
        detail::RemovalJudge judge(solution);

        int target = 0;
        if (difficulty == Difficulty::Easy) target = EASY_MIN_CLUES + static_cast<int>(rng.below(5));

        std::array<std::uint8_t, 41> pairs{};
        for (int i = 0; i < 41; ++i)
            pairs[i] = static_cast<std::uint8_t>(i);
        for (int i = 40; i >= 1; --i) {
            auto j = rng.below(static_cast<std::uint64_t>(i + 1));
            std::swap(pairs[i], pairs[j]);
        }

        int count = 81;
        bool hard_out_of_reach = false;
        bool by_singles = true; // singles alone complete the puzzle
        // logic_solve(puzzle, true) of the puzzle as it stands, once asked.
        std::uint8_t logic = NOT_ASKED;
        for (auto k : pairs) {
            if (count <= target) continue;
            const int a = k, b = 80 - k;
            const int removed = a == b ? 1 : 2;
            if (difficulty == Difficulty::Easy && count - removed < EASY_MIN_CLUES) continue;
            puzzle[a] = 0;
            puzzle[b] = 0;
            bool keep = false;
            if (difficulty == Difficulty::Easy || difficulty == Difficulty::Medium) {
                keep = logic_solve(puzzle, false) != NOT_SOLVED;
            } else {
                const auto judged = judge.judge(puzzle, a, b, by_singles);
                keep = judged != detail::Removal::Ambiguous;
                by_singles = by_singles && judged != detail::Removal::Unique;
                // Fewer clues never let the logic get further, so a Hard attempt
                // whose puzzle the logic cannot finish will grade Expert. The rest
                // of the pass draws nothing, so the next attempt is the same
                // whether the pass is finished or not.
                if (difficulty == Difficulty::Hard && judged == detail::Removal::Unique) {
                    logic = logic_solve(puzzle, true);
                    hard_out_of_reach = logic == NOT_SOLVED;
                    if (hard_out_of_reach) break;
                } else if (keep) {
                    logic = NOT_ASKED;
                }
            }
            if (keep) {
                count -= removed;
            } else {
                puzzle[a] = solution[a];
                puzzle[b] = solution[b];
            }
        }

        if (hard_out_of_reach) continue;
        // Every kept removal left one solution, so the count of grade() is known.
        // While every kept removal is one that singles fill back in (at the two
        // easy levels, all of them), singles alone solve the puzzle.
        if (by_singles) logic = SOLVED_BY_SINGLES;
        if (logic == NOT_ASKED) logic = logic_solve(puzzle, true);
        if (grade_by_logic(puzzle, logic).value_or(Difficulty::Expert) == difficulty)
            return Puzzle{seed, puzzle, solution, difficulty};
    }
}

std::optional<Difficulty> grade(const Grid& grid) {
    if (auto by_logic = grade_by_logic(grid, logic_solve(grid, true))) return by_logic;
    auto used = used_masks(grid);
    if (!used) return std::nullopt;
    Grid work = grid;
    std::uint32_t count = 0;
    count_solutions(work, *used, count);
    if (count == 1) return Difficulty::Expert;
    return std::nullopt;
}

} // namespace core::sudoku
