// Dezerodov's ground floor: the 7 x 8 board, the table of 37 weighted shapes, the
// queries the rules and the screen ask of a board, and the seeded generator's three uses.
// Conventions: row 0 is the top row, column 0 the left column; a cell is 0 when empty.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core::dezerodov {

inline constexpr int ROWS = 7;
inline constexpr int COLS = 8;

// The board, row by row: 0 is an empty cell, 1..7 the colour of the shape that filled it.
using Grid = std::array<std::array<std::uint8_t, COLS>, ROWS>;

// One cell offset of a shape, relative to the top-left corner of its pattern box.
struct Cell {
    std::uint8_t row = 0;
    std::uint8_t col = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// A board cell given by signed coordinates (the origin of a placement).
struct At {
    int row = 0;
    int col = 0;
    friend bool operator==(const At&, const At&) = default;
};

// One shape: its cells in reading order, its unique name and its weight in random draws.
// Derived from `cells` by `parse`: `height` and `width` bound the cells; `bits` is the
// shape at the board's top-left corner as a cell mask (bit row * 8 + col); `inside` is
// the mask of origins at which the pattern box lies on the board. The masks serve the
// dealing search, which places table shapes only (each has a cell in its first row and
// in its first column, so no origin outside the board can fit).
struct Shape {
    std::vector<Cell> cells;
    std::string name;
    std::uint32_t weight = 0;
    int height = 0;
    int width = 0;
    std::uint64_t bits = 0;
    std::uint64_t inside = 0;
};

// A tray entry: a shape of the table with a colour 1..7. Two pieces are equal when they
// refer to the same table entry with the same colour.
struct Piece {
    const Shape* shape = nullptr;
    std::uint8_t color = 0;
    friend bool operator==(const Piece&, const Piece&) = default;
};

// The full rows and full columns of a board, each list ascending.
struct ClearedLines {
    std::vector<int> rows;
    std::vector<int> cols;
    friend bool operator==(const ClearedLines&, const ClearedLines&) = default;
};

// Builds a shape from pattern rows: each "#" at (row r, character c) adds the cell (r, c).
Shape parse(std::string_view name, std::uint32_t weight, std::initializer_list<std::string_view> rows);

// The built-in table of 37 shapes, built once on first use (safe from several threads)
// and read-only afterwards, so references into it stay valid for the whole run. Its order
// fixes the outcome of every seeded draw.
struct ShapeTable {
    static constexpr std::size_t COUNT = 37;
    const Shape& operator[](std::size_t i) const;
    const Shape* begin() const;
    const Shape* end() const;
    constexpr std::size_t size() const { return COUNT; }
    // The index of a shape of this table in it.
    std::size_t index_of(const Shape& shape) const { return static_cast<std::size_t>(&shape - begin()); }
};
inline constexpr ShapeTable SHAPES{};

// The table's shape of exactly this name, or none.
const Shape* find_shape(std::string_view name);

// The table's shape of this name with the given colour (not checked). An unknown name is
// a programming error: the program stops with "no shape {name}".
Piece make_piece(std::string_view name, std::uint8_t color);

// ---- Board queries -------------------------------------------------------------------

// Non-zero cells, 0..56.
int filled_count(const Grid& grid);
// All 56 cells are 0.
bool board_empty(const Grid& grid);
// Filled cells of one row (row < 7) or one column (col < 8).
int row_fill(const Grid& grid, int row);
int col_fill(const Grid& grid, int col);

// The fit rule used everywhere: every target (row + r, col + c), formed in 32 bits and
// compared as unsigned, is on the board and empty. A negative target never fits.
bool fits_at(const Grid& grid, const Shape& shape, int row, int col);
// The first position, rows outermost then columns, where the shape fits.
std::optional<At> first_fit(const Grid& grid, const Shape& shape);
bool fits_anywhere(const Grid& grid, const Shape& shape);

// The rows and columns that would be full with the shape placed at (row, col); the shape
// must fit there.
ClearedLines lines_after(const Grid& grid, const Shape& shape, int row, int col);
// A copy with 1 written into the shape's cells and then the full rows and columns emptied.
Grid place_and_clear(const Grid& grid, const Shape& shape, int row, int col);
// With the shape placed, the row or the column of one of its cells is full.
bool clears_line(const Grid& grid, const Shape& shape, int row, int col);

// ---- The generator --------------------------------------------------------------------

// Mulberry32 over the game state's two generator fields: `rng`, the state word, and
// `draws`, the number of values drawn so far (counted, never used in the arithmetic).
struct Generator {
    std::uint32_t& rng;
    std::uint64_t& draws;
    // One value in [0, 1).
    double next();
};

// One draw turned into a colour 1..7.
std::uint8_t draw_color(Generator& gen);
// A shape drawn by weight, then a colour: exactly two draws.
Piece random_piece(Generator& gen);

// A shuffled copy: for i from n - 1 down to 1, swap i with j = min(floor(x * (i + 1)), i).
// Uses n - 1 draws (none for 0 or 1 element).
template <typename T> std::vector<T> shuffle(Generator& gen, std::vector<T> list) {
    for (std::size_t i = list.size(); i-- > 1;) {
        double x = gen.next();
        auto j = static_cast<std::size_t>(x * static_cast<double>(i + 1));
        if (j > i) j = i;
        std::swap(list[i], list[j]);
    }
    return list;
}

} // namespace core::dezerodov
