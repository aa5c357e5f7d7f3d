// Helpers shared by the Sudoku tests: grids from text, and a brute-force
// solution counter written independently of the library's search.
#pragma once

#include "core/sudoku/solver.hpp"

#include <string>
#include <string_view>

namespace sudoku_test {

using core::sudoku::Grid;

// 81 characters; '.' and '0' are empty cells.
inline Grid grid(std::string_view text) {
    Grid g{};
    int n = 0;
    for (char ch : text) {
        if (ch == '.' || ch == '0')
            g[n++] = 0;
        else if (ch >= '1' && ch <= '9')
            g[n++] = static_cast<std::uint8_t>(ch - '0');
    }
    return g;
}

inline std::string text(const Grid& g) {
    std::string s;
    for (auto v : g)
        s += v == 0 ? '.' : static_cast<char>('0' + v);
    return s;
}

// Whether digit d can go into cell c by looking at every other cell directly.
inline bool fits(const Grid& g, int c, int d) {
    int r = c / 9, col = c % 9;
    for (int o = 0; o < 81; ++o) {
        if (o == c || g[o] != d) continue;
        int orow = o / 9, ocol = o % 9;
        if (orow == r || ocol == col || (orow / 3 == r / 3 && ocol / 3 == col / 3)) return false;
    }
    return true;
}

// Counts completions, giving up at `limit`; it branches on the empty cell with
// the fewest fitting digits, found by looking at every cell directly.
inline int brute_count(Grid& g, int limit = 2) {
    int best = -1, fewest = 10;
    for (int c = 0; c < 81 && fewest > 0; ++c) {
        if (g[c] != 0) continue;
        int n = 0;
        for (int d = 1; d <= 9; ++d)
            n += fits(g, c, d);
        if (n < fewest) fewest = n, best = c;
    }
    if (best < 0) return 1;
    int found = 0;
    for (int d = 1; d <= 9 && found < limit; ++d) {
        if (!fits(g, best, d)) continue;
        g[best] = static_cast<std::uint8_t>(d);
        found += brute_count(g, limit - found);
        g[best] = 0;
    }
    return found;
}

// A complete grid is valid when every unit holds each digit once.
inline bool valid_complete(const Grid& g) {
    for (int c = 0; c < 81; ++c)
        if (g[c] < 1 || g[c] > 9 || !fits(g, c, g[c])) return false;
    return true;
}

} // namespace sudoku_test
