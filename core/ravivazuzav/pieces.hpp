// Raviva Zuzav pieces: the seven kinds with their cells in four rotations, the kick
// offsets tried when a piece turns, the seeded bag sequence and the gravity by level.
// Kinds are 0..6 (bar, square, T, S, Z, J, L); rows grow downwards.
#pragma once

#include <array>
#include <cstdint>

namespace core::ravivazuzav {

// The well is 10 columns by 22 rows; rows 0 and 1 are hidden above the visible field.
inline constexpr std::int32_t WIDTH = 10;
inline constexpr std::int32_t HEIGHT = 22;
inline constexpr std::size_t CELLS = 220;
inline constexpr std::uint8_t KINDS = 7;

// The box corner spawns here (column 3; row 1, or row 0 when row 1 is blocked).
inline constexpr std::int32_t SPAWN_X = 3;
// Time a resting piece waits before it locks, and how often moving it may restart that wait.
inline constexpr double LOCK_DELAY_MS = 500.0;
inline constexpr std::uint32_t MAX_LOCK_RESETS = 15;
// Soft drop never lets a row take longer than this.
inline constexpr double SOFT_DROP_MS = 33.0;

// One cell of the well, or an offset inside a piece's box.
struct Block {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Block&, const Block&) = default;
};

// The cells of each kind in each rotation, as offsets inside the piece's box. Turning
// clockwise maps the i-th cell (cx, cy) to the i-th cell (s - 1 - cy, cx) of the next
// rotation, s being the box size (4 for the bar, 3 for the others).
inline constexpr std::array<std::array<std::array<Block, 4>, 4>, KINDS> SHAPES{{
    // bar
    {{{{{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
      {{{2, 0}, {2, 1}, {2, 2}, {2, 3}}},
      {{{3, 2}, {2, 2}, {1, 2}, {0, 2}}},
      {{{1, 3}, {1, 2}, {1, 1}, {1, 0}}}}},
    // square: the same in every rotation
    {{{{{1, 0}, {2, 0}, {1, 1}, {2, 1}}},
      {{{1, 0}, {2, 0}, {1, 1}, {2, 1}}},
      {{{1, 0}, {2, 0}, {1, 1}, {2, 1}}},
      {{{1, 0}, {2, 0}, {1, 1}, {2, 1}}}}},
    // T
    {{{{{1, 0}, {0, 1}, {1, 1}, {2, 1}}},
      {{{2, 1}, {1, 0}, {1, 1}, {1, 2}}},
      {{{1, 2}, {2, 1}, {1, 1}, {0, 1}}},
      {{{0, 1}, {1, 2}, {1, 1}, {1, 0}}}}},
    // S
    {{{{{1, 0}, {2, 0}, {0, 1}, {1, 1}}},
      {{{2, 1}, {2, 2}, {1, 0}, {1, 1}}},
      {{{1, 2}, {0, 2}, {2, 1}, {1, 1}}},
      {{{0, 1}, {0, 0}, {1, 2}, {1, 1}}}}},
    // Z
    {{{{{0, 0}, {1, 0}, {1, 1}, {2, 1}}},
      {{{2, 0}, {2, 1}, {1, 1}, {1, 2}}},
      {{{2, 2}, {1, 2}, {1, 1}, {0, 1}}},
      {{{0, 2}, {0, 1}, {1, 1}, {1, 0}}}}},
    // J
    {{{{{0, 0}, {0, 1}, {1, 1}, {2, 1}}},
      {{{2, 0}, {1, 0}, {1, 1}, {1, 2}}},
      {{{2, 2}, {2, 1}, {1, 1}, {0, 1}}},
      {{{0, 2}, {1, 2}, {1, 1}, {1, 0}}}}},
    // L
    {{{{{2, 0}, {0, 1}, {1, 1}, {2, 1}}},
      {{{2, 2}, {1, 0}, {1, 1}, {1, 2}}},
      {{{0, 2}, {2, 1}, {1, 1}, {0, 1}}},
      {{{0, 0}, {1, 2}, {1, 1}, {1, 0}}}}},
}};

// The bar's kind number and the square's.
inline constexpr std::uint8_t BAR = 0;
inline constexpr std::uint8_t SQUARE = 1;

// Box size of a kind: 4 for the bar, 3 for the others (the square uses columns 1-2, rows 0-1).
constexpr std::int32_t box_size(std::uint8_t kind) {
    return kind == BAR ? 4 : 3;
}

// The four offsets (dx, dy; dy positive is down) tried after the turn in place, for the turn
// from `from` clockwise ([from][0], to from + 1) or anticlockwise ([from][1], to from + 3).
using Kicks = std::array<Block, 4>;
extern const std::array<std::array<Kicks, 2>, 4> KICKS_JLSTZ;
extern const std::array<std::array<Kicks, 2>, 4> KICKS_BAR;
const Kicks& kicks(std::uint8_t kind, std::uint8_t from, bool left);

// The kind of the n-th piece (n from 0) of the sequence of a seed. Bag n / 7 is a shuffle of
// the seven kinds that depends only on the seed and the bag number, so no generator state
// is kept anywhere.
std::uint8_t piece_at(std::uint32_t seed, std::uint32_t n);

// The seven kinds of bag b in order (piece_at(seed, 7 b + i) is element i).
std::array<std::uint8_t, KINDS> bag(std::uint32_t seed, std::uint32_t b);

// Frames of the 60.0988 Hz clock one row of fall takes at a level (level 0 counts as 1).
std::uint32_t frames_per_row(std::uint32_t level);

// Milliseconds one row of fall takes at a level: frames × 1000 / 60.0988.
double ms_per_row(std::uint32_t level);

} // namespace core::ravivazuzav
