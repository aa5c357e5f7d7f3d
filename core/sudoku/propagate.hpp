// The generator's uniqueness test. A puzzle being thinned out always has exactly
// one solution, which the generator knows; emptying one more pair of cells keeps
// it unique exactly when no completion differs from that solution in one of the
// two emptied cells. Each such completion is looked for by a search that fills
// naked and hidden singles after every guess, so most wrong guesses die at once.
#pragma once

#include "core/sudoku/solver.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace core::sudoku::detail {

// Cells as a bit set: cell c is bit c % 27 of word c / 27, one word per band of
// three rows.
using Bands = std::array<std::uint32_t, 3>;

// The clues of a puzzle as bit boards, with the cells each digit rules out.
// Starts as the empty grid.
struct Clues {
    Grid grid{};
    std::array<Bands, 10> placed{}; // placed[d]: the cells holding d; placed[0]: the empty cells
    std::array<Bands, 10> seen{};   // seen[d]: the cells sharing a unit with a cell holding d
    int empty = 81;

    Clues();
    // Brings these to `puzzle`, working only on the cells that differ.
    void update(const Grid& puzzle);

  private:
    void change(int cell, int digit);
};

// What emptying a pair of cells left of a puzzle that had one solution.
enum class Removal : std::uint8_t {
    Ambiguous, // a second completion exists
    Singles,   // naked and hidden singles alone complete the grid
    Unique,    // still one completion, but singles alone do not reach it
};

// Judges the removals from one solution as the generator thins out a copy of it.
class RemovalJudge {
  public:
    explicit RemovalJudge(const Grid& solution);

    // Judges `puzzle`, which agrees with the solution in every filled cell and
    // had it as its only completion before cells a and b (a may equal b) were
    // emptied. `singles_before` tells that singles alone completed it then.
    // The puzzles judged one after another mostly differ in a few cells, so
    // the judge keeps the clues of the last one and brings them up to date.
    Removal judge(const Grid& puzzle, int a, int b, bool singles_before);

  private:
    Grid solution_;
    // Sets of cells that every puzzle of this solution keeps a clue in: two
    // rows of one band (or two columns of one stack) whose digits in some of
    // their columns (rows) are the same digits shuffled; swapping the two lines
    // there gives another completion once all those cells are empty.
    std::vector<Bands> unavoidable_;
    Clues last_;
};

} // namespace core::sudoku::detail
