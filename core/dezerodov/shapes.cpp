// The shape table, the board queries and the generator's draws of Dezerodov.
// The public queries take the cell board and go through the cell mask of bits.hpp, so
// the screen, the play rules and the dealing search share one fit and line rule.
#include "core/dezerodov/shapes.hpp"

#include "core/dezerodov/bits.hpp"
#include "core/random.hpp"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>

namespace core::dezerodov {

// Patterns become cell lists and masks once, and board questions are then answered from either
// form. A placement must pass `fits_at` before it goes to `lines_after`, `place_and_clear` or
// `clears_line`, which judge lines on the board's mask joined with the shape's. No query alters
// the caller's grid; `place_and_clear` works on a copy. The draws do change the caller's state,
// through the references in `Generator`, so adding, dropping or reordering one changes the pieces
// that follow from a seed.
Shape parse(std::string_view name, std::uint32_t weight, std::initializer_list<std::string_view> rows) {
    Shape s;
    s.name = std::string(name);
    s.weight = weight;
    std::size_t r = 0;
    for (std::string_view row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (row[c] != '#') continue;
            s.cells.push_back(Cell{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(c)});
            // Only "#" cells stretch the box: the rows "#.." and "#.." measure 2 high by 1 wide,
            // because trailing dots add nothing.
            s.height = std::max(s.height, static_cast<int>(r) + 1);
            s.width = std::max(s.width, static_cast<int>(c) + 1);
        }
        ++r;
    }
    // A pattern wider or taller than the board has no mask: it never fits anyway.
    if (s.cells.empty() || s.height > ROWS || s.width > COLS) return s;
    for (const Cell& c : s.cells)
        s.bits |= bits::Mask{1} << (c.row * COLS + c.col);
    // For a width of 3 the shift leaves origin columns 0..5; with a height of 3 the loop below
    // repeats them in rows 0..4, which makes 30 origins.
    bits::Mask cols = bits::ROW0 >> (s.width - 1); // origin columns 0 .. 8 - width
    for (int r = 0; r + s.height <= ROWS; ++r)
        s.inside |= cols << (r * COLS);
    return s;
}

namespace {

// The weights add up to 73, so a weight of 1 is a chance of 1 in 73. Adding or removing an entry
// also means changing `COUNT`, and any change of weight shifts the ranges of the entries after it.
std::array<Shape, ShapeTable::COUNT> build_table() {
    return {
        parse("dot", 2, {"#"}),
        parse("two-h", 3, {"##"}),
        parse("two-v", 3, {"#", "#"}),
        parse("three-h", 3, {"###"}),
        parse("three-v", 3, {"#", "#", "#"}),
        parse("four-h", 2, {"####"}),
        parse("four-v", 2, {"#", "#", "#", "#"}),
        parse("five-h", 1, {"#####"}),
        parse("five-v", 1, {"#", "#", "#", "#", "#"}),
        parse("square-2", 4, {"##", "##"}),
        parse("square-3", 1, {"###", "###", "###"}),
        parse("rect-h", 2, {"###", "###"}),
        parse("rect-v", 2, {"##", "##", "##"}),
        parse("corner-a", 2, {"##", "#."}),
        parse("corner-b", 2, {"##", ".#"}),
        parse("corner-c", 2, {"#.", "##"}),
        parse("corner-d", 2, {".#", "##"}),
        parse("l-a", 2, {"#.", "#.", "##"}),
        parse("l-b", 2, {".#", ".#", "##"}),
        parse("l-c", 2, {"###", "#.."}),
        parse("l-d", 2, {"###", "..#"}),
        parse("l-e", 2, {"##", "#.", "#."}),
        parse("l-f", 2, {"##", ".#", ".#"}),
        parse("l-g", 2, {"#..", "###"}),
        parse("l-h", 2, {"..#", "###"}),
        parse("t-down", 2, {"###", ".#."}),
        parse("t-up", 2, {".#.", "###"}),
        parse("t-right", 2, {"#.", "##", "#."}),
        parse("t-left", 2, {".#", "##", ".#"}),
        parse("zig-h", 2, {"##.", ".##"}),
        parse("zag-h", 2, {".##", "##."}),
        parse("zig-v", 2, {".#", "##", "#."}),
        parse("zag-v", 2, {"#.", "##", ".#"}),
        parse("big-corner-a", 1, {"###", "#..", "#.."}),
        parse("big-corner-b", 1, {"###", "..#", "..#"}),
        parse("big-corner-c", 1, {"#..", "#..", "###"}),
        parse("big-corner-d", 1, {"..#", "..#", "###"}),
    };
}

const std::array<Shape, ShapeTable::COUNT>& table() {
    static const std::array<Shape, ShapeTable::COUNT> t = build_table();
    return t;
}

// The cells of a fitting placement as a mask.
bits::Mask placed_cells(const Shape& shape, int row, int col) {
    // Testing against an empty grid checks the bounds alone; overlap with filled cells is left to
    // the caller. The bounds matter because the shift below needs a bit number from 0 to 55.
    assert(fits_at(Grid{}, shape, row, col) && "placement outside the board");
    bits::Mask m = 0;
    for (const Cell& c : shape.cells)
        m |= bits::Mask{1} << ((row + c.row) * COLS + col + c.col);
    return m;
}

} // namespace

// The index is not checked and must be below `COUNT`.
const Shape& ShapeTable::operator[](std::size_t i) const {
    return table()[i];
}
const Shape* ShapeTable::begin() const {
    return table().data();
}
const Shape* ShapeTable::end() const {
    return table().data() + COUNT;
}

const Shape* find_shape(std::string_view name) {
    for (const Shape& s : SHAPES)
        if (s.name == name) return &s;
    return nullptr;
}

Piece make_piece(std::string_view name, std::uint8_t color) {
    const Shape* s = find_shape(name);
    if (s == nullptr) {
        // The precision argument limits the print to the view's length, as a string_view need not
        // end in a null character.
        std::fprintf(stderr, "no shape %.*s\n", static_cast<int>(name.size()), name.data());
        std::abort();
    }
    return Piece{s, color};
}

int filled_count(const Grid& grid) {
    return bits::count(bits::of(grid));
}

bool board_empty(const Grid& grid) {
    return bits::of(grid) == 0;
}

int row_fill(const Grid& grid, int row) {
    assert(row >= 0 && row < ROWS);
    int n = 0;
    for (std::uint8_t v : grid[row])
        n += v != 0;
    return n;
}

int col_fill(const Grid& grid, int col) {
    assert(col >= 0 && col < COLS);
    int n = 0;
    for (const auto& row : grid)
        n += row[col] != 0;
    return n;
}

// Colours play no part, and a shape without cells fits everywhere because the loop finds nothing
// to refuse.
bool fits_at(const Grid& grid, const Shape& shape, int row, int col) {
    for (const Cell& c : shape.cells) {
        // Sums wrap in 32 bits and compare as unsigned, so a negative target is never on the board.
        std::uint32_t r = static_cast<std::uint32_t>(row) + c.row;
        // Column -1 with offset 1 wraps to 0, which is on the board; the refusal comes from a cell
        // with offset 0, whose target becomes 4294967295.
        std::uint32_t k = static_cast<std::uint32_t>(col) + c.col;
        // This test has to come before the grid is read, since it is what keeps both indices in
        // range.
        if (r >= static_cast<std::uint32_t>(ROWS) || k >= static_cast<std::uint32_t>(COLS)) return false;
        if (grid[r][k] != 0) return false;
    }
    return true;
}

std::optional<At> first_fit(const Grid& grid, const Shape& shape) {
    for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLS; ++c)
            if (fits_at(grid, shape, r, c)) return At{r, c};
    return std::nullopt;
}

bool fits_anywhere(const Grid& grid, const Shape& shape) {
    return first_fit(grid, shape).has_value();
}

// Rows and columns are judged on the same filled board, before anything is emptied, so a cell
// where a full row and a full column cross counts for both.
ClearedLines lines_after(const Grid& grid, const Shape& shape, int row, int col) {
    bits::Mask full = bits::full_lines(bits::of(grid) | placed_cells(shape, row, col));
    ClearedLines lines;
    // A row is listed only when all eight of its bits are set, so bits that belong to a full
    // column alone do not make it one.
    for (int r = 0; r < ROWS; ++r)
        if (((full >> (r * COLS)) & bits::ROW0) == bits::ROW0) lines.rows.push_back(r);
    for (int c = 0; c < COLS; ++c)
        if (((full >> c) & bits::COL0) == bits::COL0) lines.cols.push_back(c);
    return lines;
}

Grid place_and_clear(const Grid& grid, const Shape& shape, int row, int col) {
    ClearedLines lines = lines_after(grid, shape, row, col);
    Grid out = grid;
    for (const Cell& c : shape.cells)
        out[row + c.row][col + c.col] = 1;
    // Both lists were fixed before the first cell is emptied, so clearing a row cannot undo a full
    // column that crosses it. One full row and one full column empty 8 + 7 - 1 = 14 cells.
    for (int r : lines.rows)
        out[r].fill(0);
    for (int c : lines.cols)
        for (auto& cells : out)
            cells[c] = 0;
    return out;
}

bool clears_line(const Grid& grid, const Shape& shape, int row, int col) {
    return bits::clears_line(bits::of(grid), placed_cells(shape, row, col));
}

double Generator::next() {
    ++draws;
    return core::mulberry32_next(rng);
}

// A draw of 0.5 gives 3.5, cut to 3, hence colour 4. The largest draw stays just under 7, so the
// limit of 6 is only a bound.
std::uint8_t draw_color(Generator& gen) {
    auto k = static_cast<std::uint32_t>(gen.next() * 7.0);
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(k, 6) + 1);
}

Piece random_piece(Generator& gen) {
    std::uint32_t total = 0;
    for (const Shape& s : SHAPES)
        total += s.weight;
    double target = static_cast<double>(total) * gen.next();
    // Remains the choice only if no subtraction brings the target below zero, so the pointer is
    // never null.
    const Shape* chosen = &SHAPES[SHAPES.size() - 1];
    for (const Shape& s : SHAPES) {
        target -= static_cast<double>(s.weight);
        // The comparison is strict so that each shape owns exactly its weight: a target of 2
        // leaves 0 after "dot" and passes on to "two-h".
        if (target < 0.0) {
            chosen = &s;
            break;
        }
    }
    // The colour is drawn after the shape; swapping the two draws would change every seeded game.
    return Piece{chosen, draw_color(gen)};
}

} // namespace core::dezerodov
