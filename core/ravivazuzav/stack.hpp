// Raviva Zuzav game state: the well, the falling piece and the moves on it, gravity and
// the lock delay, locking with row clears and scoring. Plain data and pure operations: the
// only source of variety is the seed, and time comes in as an argument of `Stack::tick`.
#pragma once

#include "core/ravivazuzav/pieces.hpp"
#include "core/ravivazuzav/saved.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace core::ravivazuzav {

using Board = std::array<std::uint8_t, CELLS>;

// The falling piece: the top-left corner of its box, its rotation (0 as it spawns, each +1
// a quarter turn clockwise) and its kind. A position that is only being tested may lie
// outside the well.
struct Active {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t rot = 0;
    std::uint8_t kind = 0;

    // The four well cells of the piece, in the order of the shape table.
    std::array<Block, 4> blocks() const;
    friend bool operator==(const Active&, const Active&) = default;
};

// What one lock did.
struct LockResult {
    std::vector<std::uint32_t> rows; // complete rows, ascending, numbered before removal
    Board board{};                   // the well with the piece written in, before removal
    std::uint32_t cleared = 0;       // rows cleared at once
    std::int32_t combo = -1;         // the combo after this lock
    std::uint32_t points = 0;        // points of the row clear (drops not included)
    bool perfect = false;            // rows were cleared and the well is empty now
    bool level_up = false;           // the level rose
    friend bool operator==(const LockResult&, const LockResult&) = default;
};

// One game. Invariants kept by the operations: `level` = `lines` / 10 + 1 after every lock
// and tick; `over` never goes back to false; while not over, every lock places the next
// piece; `next` and `pieces` rise together. Counters saturate rather than wrap.
struct Stack {
    Board board{};                    // cell (x, y) at y * 10 + x; 0 empty, else kind + 1
    std::optional<Active> active;     // the falling piece
    std::optional<std::uint8_t> hold; // the held kind
    bool hold_used = false;           // one hold per piece, cleared by a lock
    std::uint32_t seed = 0;           // seed of the bag sequence
    std::uint32_t next = 0;           // index of the next piece to take from the sequence
    std::uint32_t lines = 0;          // rows cleared
    std::uint32_t score = 0;          // points
    std::int32_t combo = -1;          // -1 after a lock that cleared nothing
    bool b2b = false;                 // the last clearing lock cleared four rows
    std::uint32_t level = 1;          // lines / 10 + 1
    std::uint32_t pieces = 0;         // pieces taken from the sequence
    double fall_ms = 0.0;             // gravity time since the piece last moved down
    double lock_ms = 0.0;             // lock-delay time gathered while resting
    std::uint32_t lock_resets = 0;    // lock-delay resets since the last new lowest row
    std::int32_t lowest_y = 0;        // lowest box row the piece has reached
    bool over = false;                // the game has ended

    // A fresh game with no piece placed yet.
    static Stack new_game(std::uint32_t seed);

    // Whether a piece fits with its box corner at (x, y): every cell inside columns 0..9, not
    // below row 21 and on an empty cell; cells above the top (negative rows) are free.
    bool fits(std::uint8_t kind, std::uint8_t rot, std::int32_t x, std::int32_t y) const;
    bool fits(const Active& piece) const { return fits(piece.kind, piece.rot, piece.x, piece.y); }

    // Places a new falling piece (the next of the sequence when no kind is given); ends the
    // game and returns false when the spawn position is blocked.
    bool spawn(std::optional<std::uint8_t> kind = std::nullopt);
    // Moves the falling piece dx columns; true when it moved.
    bool shift(std::int32_t dx);
    // Turns the falling piece a quarter turn (anticlockwise when `left`), trying the kicks;
    // true when it turned. The square always "turns" and nothing changes.
    bool rotate(bool left);
    // Swaps the falling piece with the hold slot, once per piece; true when it did.
    bool hold_piece();
    // Drops the piece to the floor (2 points a row) and locks it; nothing when there is no piece.
    std::optional<LockResult> hard_drop();
    // Advances gravity and the lock delay by dt_ms of game time; a result when the piece locked.
    std::optional<LockResult> tick(bool soft, double dt_ms);

    // The saved record of this game (`over` is not part of it).
    Saved to_saved() const;
    // The game of a saved record, or nothing when the record fails a check.
    static std::optional<Stack> from_saved(const Saved& saved);

    friend bool operator==(const Stack&, const Stack&) = default;
};

// Locks the falling piece now: writes it into the well, removes complete rows, scores, and
// places the next piece unless the game ends. Calling it without a falling piece is a
// programming error: it throws std::logic_error("lock needs a piece").
LockResult lock_piece(Stack& stack);

// Base points of a clear by rows cleared at once (more than four counts as four).
std::uint32_t base_points(std::uint32_t rows);

} // namespace core::ravivazuzav
