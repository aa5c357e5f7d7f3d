// Puzzle making and rating: a seeded random solution, symmetric removal of cell
// pairs while the puzzle stays solvable (or unique), and the grade of any grid.
// The same seed and difficulty always give the same puzzle.
#pragma once

#include "core/random.hpp"
#include "core/sudoku/solver.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace core::sudoku {

enum class Difficulty : std::uint8_t { Easy = 0, Medium = 1, Hard = 2, Expert = 3 };

inline constexpr std::array<Difficulty, 4> ALL_DIFFICULTIES = {Difficulty::Easy, Difficulty::Medium,
                                                               Difficulty::Hard, Difficulty::Expert};

// "Easy", "Medium", "Hard", "Expert".
std::string_view difficulty_name(Difficulty d);
// The lower-case name: the level's key in saved records and the best-results file.
std::string_view difficulty_key(Difficulty d);
// The level whose name equals the text ignoring ASCII letter case; nothing for
// any other text (surrounding spaces included).
std::optional<Difficulty> difficulty_from_name(std::string_view text);

// A generated puzzle: the givens agree with the solution in every given cell.
struct Puzzle {
    std::uint64_t seed = 0;
    Grid givens{};
    Grid solution{};
    Difficulty level = Difficulty::Easy;
    friend bool operator==(const Puzzle&, const Puzzle&) = default;
};

// Fills every empty cell with a random valid completion by randomised
// backtracking; `used` follows the grid and the generator advances with each
// draw. On failure the grid and masks are as they were. Like count_solutions it
// refuses (false, nothing changed, no draw) a grid whose masks do not match.
bool fill_solution(Grid& work, Used& used, core::SplitMix64& rng);

// A puzzle with exactly one solution whose grade is the requested difficulty.
Puzzle generate(std::uint64_t seed, Difficulty difficulty);

// How much logic a grid needs; nothing when it is not a proper puzzle (invalid,
// unsolvable or with more than one solution).
std::optional<Difficulty> grade(const Grid& grid);

} // namespace core::sudoku
