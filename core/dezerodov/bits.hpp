// The board as a 56-bit cell mask (bit row * 8 + col), the form the dealing search and
// the fit tests work on: one AND tests a placement, a few shifts find every full line.
// Internal to the rules; the public queries in shapes.hpp take the cell board.
#pragma once

#include "core/dezerodov/shapes.hpp"

#include <bit>
#include <cstdint>

namespace core::dezerodov::bits {

using Mask = std::uint64_t;

inline constexpr Mask ALL = (Mask{1} << 56) - 1;
inline constexpr Mask ROW0 = 0xFF;                // the cells of row 0
inline constexpr Mask COL0 = 0x01010101010101ull; // the cells of column 0

inline Mask of(const Grid& grid) {
    Mask m = 0;
    for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLS; ++c)
            if (grid[r][c] != 0) m |= Mask{1} << (r * COLS + c);
    return m;
}

// The number of filled cells in each byte (each row) of a mask, one count per byte.
// Written out because the portable build has no population-count instruction.
inline Mask row_counts(Mask m) {
    m -= (m >> 1) & 0x5555555555555555ull;
    m = (m & 0x3333333333333333ull) + ((m >> 2) & 0x3333333333333333ull);
    return (m + (m >> 4)) & 0x0F0F0F0F0F0F0F0Full;
}

inline int count(Mask m) {
    return static_cast<int>((row_counts(m) * 0x0101010101010101ull) >> 56);
}

// The filled cells of one column: its seven bits summed into byte 6 of the product.
inline int col_count(Mask m, int col) {
    return static_cast<int>(((((m >> col) & COL0) * COL0) >> 48) & 0xFF);
}

// Every origin at which a table shape fits the board, as a mask; ascending bit order
// is the search order of positions (rows outermost, then columns).
inline Mask origins(Mask board, const Shape& s) {
    Mask free = ~board & ALL;
    Mask o = s.inside;
    for (const Cell& c : s.cells)
        o &= free >> (c.row * COLS + c.col);
    return o;
}

// The cells of a shape placed at origin bit `at`.
inline Mask placed(const Shape& s, int at) {
    return s.bits << at;
}

// The cells of every full row and every full column of a board.
inline Mask full_lines(Mask b) {
    Mask h = b & (b >> 1);
    h &= h >> 2;
    h &= h >> 4;
    h &= COL0; // bit 8r set when row r is full
    Mask v = b & (b >> 8);
    v &= v >> 16;
    v &= v >> 24;
    v &= ROW0; // bit c set when column c is full
    return (h * ROW0) | (v * COL0);
}

// The board after the cells are filled and the full lines emptied.
inline Mask place_and_clear(Mask b, Mask cells) {
    Mask after = b | cells;
    return after & ~full_lines(after);
}

// With the cells filled, a full row or column passes through one of them.
inline bool clears_line(Mask b, Mask cells) {
    return (full_lines(b | cells) & cells) != 0;
}

} // namespace core::dezerodov::bits
