// One Sudoku being played: the puzzle, the player's digits and pencil marks,
// hinted cells, mistake and hint counts and an unbounded undo history. Every move
// either changes the game and records exactly one undo step, or changes nothing.
#pragma once

#include "core/sudoku/generator.hpp"
#include "core/sudoku/saved.hpp"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace core::sudoku {

// A cell's state before a change.
struct Before {
    std::uint8_t cell = 0;
    std::uint16_t notes = 0;
    std::uint8_t value = 0;
    bool hinted = false;
    friend bool operator==(const Before&, const Before&) = default;
};

// One undo entry: the states to restore (in recorded order) and the move's cell.
struct Step {
    std::vector<Before> before;
    std::uint8_t cell = 0;
    friend bool operator==(const Step&, const Step&) = default;
};

// Invariants kept by the moves: a given or hinted cell holds its solution digit
// and no move changes it; a cell holding its solution digit changes only through
// undo; placing a digit clears the cell's notes. Cells passed in are 0-80; a move
// on any other index is refused.
struct Game {
    std::uint64_t seed = 0;
    Difficulty level = Difficulty::Easy;
    Grid givens{};
    Grid solution{};
    Grid values{};
    std::array<std::uint16_t, 81> notes{};
    std::array<bool, 81> hinted{};
    std::uint32_t mistakes = 0;
    std::uint32_t hints = 0;
    std::vector<Step> history; // the undo history, most recent last

    // A fresh game of a generated puzzle: values are the givens, nothing else set.
    static Game start(const Puzzle& puzzle);

    // Writes the player's digit (1-9); false when refused.
    bool enter(std::uint8_t cell, std::uint8_t digit);
    // Clears a wrong digit, or the pencil marks of an empty cell.
    bool erase(std::uint8_t cell);
    // Flips one pencil mark of an empty cell.
    bool toggle_note(std::uint8_t cell, std::uint8_t digit);
    // Takes back the last move and gives its cell; the counts stay as they are.
    std::optional<std::uint8_t> undo();
    // Reveals one solution digit, in the selected cell when it is empty or wrong,
    // else in hint_cell(); gives the cell, or nothing when nothing can be hinted.
    std::optional<std::uint8_t> hint(std::optional<std::uint8_t> selected);
    // The cell a hint without a usable selection fills: the lowest naked single
    // of the correct digits, else the first hidden single, else the first cell
    // with the fewest candidates.
    std::optional<std::uint8_t> hint_cell() const;
    // Whether every cell whose solution is the digit holds it (wrong copies of
    // the digit elsewhere do not matter).
    bool digit_done(std::uint8_t digit) const;
    // Puts a digit in a cell and gives the undo step; the caller records it.
    Step place(std::uint8_t cell, std::uint8_t digit, bool by_hint);
    // Whether every cell holds its solution digit.
    bool solved() const { return values == solution; }

    // The saved record of the game with the given play-clock seconds.
    Saved to_saved(double secs) const;
    // The game and its seconds, or nothing when the record fails a check.
    static std::optional<std::pair<Game, double>> from_saved(const Saved& record);

    friend bool operator==(const Game&, const Game&) = default;
};

} // namespace core::sudoku
