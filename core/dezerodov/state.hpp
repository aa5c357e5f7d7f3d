// The rules state of one Dezerodov game and its moves: placing a shape from the tray,
// the one second chance, and dealing a new tray. Pure values, no input or output.
// All counters add in wrapping unsigned 32-bit arithmetic.
#pragma once

#include "core/dezerodov/shapes.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace core::dezerodov {

struct Saved;

// What a successful placement did.
struct Placed {
    std::vector<int> rows;    // rows filled and cleared, ascending
    std::vector<int> cols;    // columns filled and cleared, ascending
    std::uint32_t points = 0; // added to the score, a Perfect bonus included
    std::uint32_t combo = 0;  // the combo after the placement
    bool emptied = false;     // lines were cleared and the board is now empty
    bool perfect = false;     // the third shape of a plan tray whose every shape cleared a line
    bool cross = false;       // at least one row and at least one column were cleared
    friend bool operator==(const Placed&, const Placed&) = default;
};

// One game. Invariants kept by the moves: every tray piece refers into SHAPES with a
// colour 1..7, and `over` says that no tray shape fits anywhere on `grid`.
// `plan`, `clear_plan`, `plan_hits` and `plan_broken` describe the current tray only.
struct State {
    std::array<std::optional<Piece>, 3> tray{};
    std::uint32_t rng = 0;   // Mulberry32 state word
    std::uint64_t draws = 0; // values drawn so far
    Grid grid{};
    std::uint32_t score = 0;
    std::uint32_t combo = 0; // consecutive placements that cleared a line
    std::uint32_t lines = 0; // rows plus columns cleared
    std::uint32_t placed = 0;
    std::uint32_t best_combo = 0;
    std::uint32_t plan_hits = 0; // placements from the current plan tray that cleared a line
    std::uint32_t perfects = 0;
    std::uint32_t seed = 0; // the seed the game started from, kept for saving
    bool over = false;
    bool second_chance = false; // used in this game
    bool plan = false;          // every shape of the tray can clear a line
    bool clear_plan = false;    // the tray came from the clear-plan search
    bool plan_broken = false;   // a plan shape was placed without clearing a line

    friend bool operator==(const State&, const State&) = default;

    // A new game from a seed: empty board, counters 0, flags false, then one deal.
    static State new_game(std::uint32_t seed);

    // The state's generator over its `rng` and `draws`.
    Generator generator() { return Generator{rng, draws}; }

    // Places the shape of tray slot `slot` with its pattern's top-left corner at
    // (row, col). Refused, with nothing changed, for a slot above 2, an empty slot,
    // a game that is over, or a position where the shape does not fit.
    std::optional<Placed> place(std::size_t slot, int row, int col);

    // Once per game, when it is over: empties the two fullest rows and the two fullest
    // columns and deals a new tray. Refused, with nothing changed, otherwise.
    std::optional<ClearedLines> use_second_chance();

    // Fills all three tray slots: a clear plan, else a plan, else a checked random tray,
    // else a fallback tray; sets the four plan fields.
    void deal();

    // No filled tray slot holds a shape that fits anywhere on the board.
    bool stuck() const;

    Saved to_saved() const;
    static std::optional<State> from_saved(const Saved& saved);
};

// ---- The searches of dealing, on a board and a generator -------------------------------

// A clear plan: three pieces that can empty the board, and whether every one of them
// clears a line (only for plans of three shapes before padding).
struct ClearPlan {
    std::array<Piece, 3> pieces;
    bool all_clear = false;
};

// Looks for up to three shapes that empty a board holding 1 to 20 filled cells.
std::optional<ClearPlan> find_clear_plan(const Grid& grid, Generator& gen);
// Looks for three shapes each of which clears a line, placed one after the other.
std::optional<std::array<Piece, 3>> find_plan(const Grid& grid, Generator& gen);
// The origins, rows outermost then columns, where the shape fits and clears a line.
std::vector<At> placements(const Grid& grid, const Shape& shape);
// Whether the pieces can all be placed one after the other, line clears between them
// included, starting with the one at index `first`.
bool can_place_all(const Grid& grid, std::span<const Piece> pieces, std::size_t first);

} // namespace core::dezerodov
