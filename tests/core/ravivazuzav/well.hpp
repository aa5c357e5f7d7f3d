// Test helpers for Raviva Zuzav: draw rows of a well from short strings and place a
// falling piece by hand.
#pragma once

#include "core/ravivazuzav/stack.hpp"

#include <string_view>

namespace rz_test {

using core::ravivazuzav::Active;
using core::ravivazuzav::Stack;

// Writes one row from ten characters: '.' empty, a digit that cell value, any other mark 7.
inline void row(Stack& s, int y, std::string_view cells) {
    for (int x = 0; x < 10 && x < static_cast<int>(cells.size()); ++x) {
        const char c = cells[static_cast<std::size_t>(x)];
        s.board[static_cast<std::size_t>(y * 10 + x)] =
            c == '.' ? 0 : (c >= '0' && c <= '9' ? static_cast<std::uint8_t>(c - '0') : 7);
    }
}

inline std::uint8_t& cell(Stack& s, int x, int y) {
    return s.board[static_cast<std::size_t>(y * 10 + x)];
}

// Puts a piece in the well as if it had just spawned there.
inline void put(Stack& s, std::uint8_t kind, std::uint8_t rot, int x, int y) {
    s.active = Active{x, y, rot, kind};
    s.fall_ms = 0.0;
    s.lock_ms = 0.0;
    s.lock_resets = 0;
    s.lowest_y = y;
}

} // namespace rz_test
