// The 9 by 9 grid, its candidate masks and unit tables, the logical solver and the
// solution counter. Cells are row * 9 + column; rows, columns and boxes are the 27
// units, numbered 0-8 (rows), 9-17 (columns) and 18-26 (boxes, row by row).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace core::sudoku {

// 81 cells, 0 for empty, 1-9 for a digit.
using Grid = std::array<std::uint8_t, 81>;
// One candidate mask per cell: bit d set means digit d (1-9) is still possible.
// Bit 0 and bits 10-15 are never set; a filled cell has mask 0.
using Masks = std::array<std::uint16_t, 81>;
// Placed digits per unit: 9 row masks, 9 column masks, 9 box masks.
using Used = std::array<std::uint16_t, 27>;

inline constexpr std::uint16_t ALL_DIGITS = 0x3FE;

constexpr int box_of(int cell) {
    return (cell / 27) * 3 + (cell % 9) / 3;
}

// One entry of an intersection list: another unit and the positions of the
// first unit whose cells lie in it (bit k is position k in the unit's order).
struct Intersection {
    std::uint8_t unit;
    std::uint16_t positions;
    friend bool operator==(const Intersection&, const Intersection&) = default;
};

// Up to six intersections of one unit: 3 for a row or a column, 6 for a box.
struct IntersectionList {
    std::array<Intersection, 6> entries{};
    std::uint8_t count = 0;
    const Intersection* begin() const { return entries.data(); }
    const Intersection* end() const { return entries.data() + count; }
};

namespace detail {

constexpr std::array<std::array<std::uint8_t, 9>, 27> make_units() {
    std::array<std::array<std::uint8_t, 9>, 27> u{};
    for (int r = 0; r < 9; ++r)
        for (int k = 0; k < 9; ++k)
            u[r][k] = static_cast<std::uint8_t>(r * 9 + k);
    for (int c = 0; c < 9; ++c)
        for (int k = 0; k < 9; ++k)
            u[9 + c][k] = static_cast<std::uint8_t>(c + 9 * k);
    for (int b = 0; b < 9; ++b) {
        int s = (b / 3) * 27 + (b % 3) * 3;
        for (int k = 0; k < 9; ++k)
            u[18 + b][k] = static_cast<std::uint8_t>(s + (k / 3) * 9 + k % 3);
    }
    return u;
}

constexpr std::array<std::array<std::uint8_t, 20>, 81> make_peers() {
    std::array<std::array<std::uint8_t, 20>, 81> p{};
    for (int c = 0; c < 81; ++c) {
        int n = 0;
        for (int o = 0; o < 81; ++o) {
            if (o == c) continue;
            if (o / 9 == c / 9 || o % 9 == c % 9 || box_of(o) == box_of(c))
                p[c][n++] = static_cast<std::uint8_t>(o);
        }
    }
    return p;
}

constexpr std::array<IntersectionList, 27> make_intersections() {
    constexpr auto units = make_units();
    std::array<IntersectionList, 27> out{};
    for (int u = 0; u < 27; ++u) {
        for (int v = 0; v < 27; ++v) {
            if (v == u) continue;
            std::uint16_t mask = 0;
            int shared = 0;
            for (int k = 0; k < 9; ++k)
                for (int j = 0; j < 9; ++j)
                    if (units[u][k] == units[v][j]) {
                        mask = static_cast<std::uint16_t>(mask | (1u << k));
                        ++shared;
                    }
            if (shared == 3) out[u].entries[out[u].count++] = {static_cast<std::uint8_t>(v), mask};
        }
    }
    return out;
}

constexpr std::array<std::uint16_t, 120> make_subsets() {
    std::array<std::uint16_t, 120> s{};
    int n = 0;
    for (int m = 0; m < 512; ++m) {
        int bits = 0;
        for (int b = 0; b < 9; ++b)
            bits += (m >> b) & 1;
        if (bits == 2 || bits == 3) s[n++] = static_cast<std::uint16_t>(m);
    }
    return s;
}

} // namespace detail

// The four tables are constant data computed by the compiler, so they exist
// before any thread asks for them and never change.

// Unit u's nine cells: a row left to right, a column top to bottom, a box row by row.
inline constexpr auto UNITS = detail::make_units();
// For each cell, the 20 other cells of its row, column and box, ascending.
inline constexpr auto PEERS = detail::make_peers();
// For each unit, the units sharing exactly 3 cells with it, ascending, with the
// positions (in the first unit) of the shared cells.
inline constexpr auto INTERSECTIONS = detail::make_intersections();
// Every 9-bit mask with exactly 2 or 3 bits set, ascending.
inline constexpr auto SUBSETS = detail::make_subsets();

// One deduced placement.
struct Single {
    std::uint8_t cell;
    std::uint8_t digit;
    friend bool operator==(const Single&, const Single&) = default;
};

// The candidates of every cell, or nothing when the grid is invalid (a value
// above 9, or a digit repeated in a unit). Filled cells get 0.
std::optional<Masks> candidate_masks(const Grid& grid);

// The used masks of a grid, or nothing when the grid is invalid as above.
std::optional<Used> used_masks(const Grid& grid);

// The naked single of the lowest cell: a mask with exactly one bit set.
std::optional<Single> find_naked_single(const Masks& masks);

// The first hidden single: units 0-26 in order, digits 1-9 within a unit; the
// first digit that is a candidate of exactly one of the unit's cells.
std::optional<Single> find_hidden_single(const Masks& masks);

// Result codes of logic_solve.
inline constexpr std::uint8_t SOLVED_BY_SINGLES = 0;
inline constexpr std::uint8_t SOLVED_WITH_FURTHER = 1;
inline constexpr std::uint8_t NOT_SOLVED = 2;

// Tries to complete a copy of the grid by singles and, with `further`, by locked
// candidates and naked and hidden subsets. 0: completed by singles alone;
// 1: completed and a further technique was needed; 2: not completed (stuck,
// contradictory or invalid). The grid itself is never changed.
std::uint8_t logic_solve(const Grid& grid, bool further);

// Counts the completions of `work`, stopping once the counter reaches 2. `work`
// and `used` are changed during the search and restored before it returns. The
// first complete grid found goes into *first when that is given and empty.
// `used` must be exactly the used masks of `work` and `work` must be valid;
// otherwise nothing is searched, nothing changes and false is returned.
bool count_solutions(Grid& work, Used& used, std::uint32_t& counter, std::optional<Grid>* first = nullptr);

namespace detail {

// Bits set in a mask of up to 16 bits, from a table: the build does not assume a
// population-count instruction, and the library call made without one is slow.
inline constexpr auto BIT_COUNTS = [] {
    std::array<std::uint8_t, 1024> t{};
    for (unsigned m = 0; m < t.size(); ++m)
        for (unsigned v = m; v; v &= v - 1)
            ++t[m];
    return t;
}();
inline int bit_count(unsigned mask) {
    return BIT_COUNTS[mask & 0x3FF] + BIT_COUNTS[(mask >> 10) & 0x3F];
}

// The three unit indices of each cell: row, 9 + column, 18 + box.
inline constexpr auto CELL_UNITS = [] {
    std::array<std::array<std::uint8_t, 3>, 81> t{};
    for (int c = 0; c < 81; ++c)
        t[c] = {static_cast<std::uint8_t>(c / 9), static_cast<std::uint8_t>(9 + c % 9),
                static_cast<std::uint8_t>(18 + box_of(c))};
    return t;
}();

inline std::uint16_t free_digits(const Used& used, int cell) {
    const auto& u = CELL_UNITS[cell];
    return static_cast<std::uint16_t>(ALL_DIGITS & ~(used[u[0]] | used[u[1]] | used[u[2]]));
}

} // namespace detail

} // namespace core::sudoku
