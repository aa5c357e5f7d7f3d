// Small helpers shared by the Dezerodov rules tests: boards drawn as text, a random
// player that produces seeded boards, and exhaustive checks of what a tray can do.
#pragma once

#include "core/dezerodov/bits.hpp"
#include "core/dezerodov/state.hpp"
#include "core/random.hpp"

#include <initializer_list>
#include <string_view>
#include <vector>

namespace dezerodov_test {

using namespace core::dezerodov;

// A board from 7 rows of 8 characters: "." is empty, a digit is that colour, any other
// character colour 1.
inline Grid board(std::initializer_list<std::string_view> rows) {
    Grid g{};
    int r = 0;
    for (std::string_view row : rows) {
        for (int c = 0; c < COLS && c < static_cast<int>(row.size()); ++c) {
            char ch = row[static_cast<std::size_t>(c)];
            if (ch == '.') continue;
            g[r][c] = (ch >= '1' && ch <= '7') ? static_cast<std::uint8_t>(ch - '0') : 1;
        }
        ++r;
    }
    return g;
}

inline Grid checkerboard() {
    Grid g{};
    for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLS; ++c)
            g[r][c] = (r + c) % 2 == 0 ? 3 : 0;
    return g;
}

// Plays `games` games with a player that picks a random slot and a random fitting cell
// (taking the second chance once), and returns the state before every move.
inline std::vector<State> seeded_play(int games, std::uint64_t seed) {
    core::SplitMix64 pick{seed};
    std::vector<State> seen;
    for (int g = 0; g < games; ++g) {
        State s = State::new_game(static_cast<std::uint32_t>(pick.next()));
        for (int moves = 0; moves < 400; ++moves) {
            seen.push_back(s);
            if (s.over) {
                if (!s.use_second_chance()) break;
                continue;
            }
            std::vector<std::pair<std::size_t, At>> options;
            for (std::size_t slot = 0; slot < 3; ++slot) {
                if (!s.tray[slot]) continue;
                for (int r = 0; r < ROWS; ++r)
                    for (int c = 0; c < COLS; ++c)
                        if (fits_at(s.grid, *s.tray[slot]->shape, r, c)) options.push_back({slot, At{r, c}});
            }
            auto [slot, at] = options[pick.below(options.size())];
            s.place(slot, at.row, at.col);
        }
    }
    return seen;
}

// A board of `filled` random cells without a full row or column.
inline Grid random_board(core::SplitMix64& pick, int filled) {
    Grid g{};
    int n = 0;
    while (n < filled) {
        int r = static_cast<int>(pick.below(ROWS));
        int c = static_cast<int>(pick.below(COLS));
        if (g[r][c] != 0 || row_fill(g, r) == COLS - 1 || col_fill(g, c) == ROWS - 1) continue;
        g[r][c] = 1;
        ++n;
    }
    return g;
}

// A board of one to three full lines with up to three shape-shaped holes carved out of
// them: the kind of board a clear plan can empty.
inline Grid carved_board(core::SplitMix64& pick) {
    Grid g{};
    const int lines = 1 + static_cast<int>(pick.below(3));
    for (int i = 0; i < lines; ++i) {
        if (pick.below(2) != 0) {
            g[pick.below(ROWS)].fill(1);
        } else {
            const std::size_t c = pick.below(COLS);
            for (auto& row : g)
                row[c] = 1;
        }
    }
    for (int hole = 0; hole < 3; ++hole) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const Shape& s = SHAPES[pick.below(SHAPES.size())];
            const int r = static_cast<int>(pick.below(ROWS));
            const int c = static_cast<int>(pick.below(COLS));
            bool inside = r + s.height <= ROWS && c + s.width <= COLS;
            for (const Cell& cell : s.cells)
                inside = inside && g[r + cell.row][c + cell.col] != 0;
            if (!inside) continue;
            for (const Cell& cell : s.cells)
                g[r + cell.row][c + cell.col] = 0;
            break;
        }
    }
    return g;
}

// Whether the shapes can be placed in some order so that each placement clears a line.
inline bool each_can_clear(bits::Mask b, std::vector<const Shape*> shapes) {
    if (shapes.empty()) return true;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        std::vector<const Shape*> rest = shapes;
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
        for (bits::Mask o = bits::origins(b, *shapes[i]); o; o &= o - 1) {
            bits::Mask cells = bits::placed(*shapes[i], std::countr_zero(o));
            if (bits::clears_line(b, cells) && each_can_clear(bits::place_and_clear(b, cells), rest))
                return true;
        }
    }
    return false;
}

// Whether some of the shapes (at least one), placed in some order, leave the board empty.
inline bool can_empty(bits::Mask b, std::vector<const Shape*> shapes) {
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        std::vector<const Shape*> rest = shapes;
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
        for (bits::Mask o = bits::origins(b, *shapes[i]); o; o &= o - 1) {
            bits::Mask after = bits::place_and_clear(b, bits::placed(*shapes[i], std::countr_zero(o)));
            if (after == 0 || can_empty(after, rest)) return true;
        }
    }
    return false;
}

inline std::vector<const Shape*> shapes_of(const State& s) {
    std::vector<const Shape*> out;
    for (const auto& slot : s.tray)
        if (slot) out.push_back(slot->shape);
    return out;
}

} // namespace dezerodov_test
