// The two moves of a Dezerodov game: placing a tray shape (scoring, line clears, combos,
// the cross, empty-board and Perfect bonuses, the refill of an empty tray) and the one
// second chance. Both check everything before changing anything, so a refusal leaves
// the whole state, the generator included, as it was.
#include "core/dezerodov/state.hpp"

#include <algorithm>

namespace core::dezerodov {

State State::new_game(std::uint32_t seed) {
    State s;
    s.rng = seed;
    s.seed = seed;
    s.deal();
    return s;
}

bool State::stuck() const {
    for (const auto& slot : tray)
        if (slot && fits_anywhere(grid, *slot->shape)) return false;
    return true;
}

std::optional<Placed> State::place(std::size_t slot, int row, int col) {
    if (slot > 2 || !tray[slot] || over) return std::nullopt;
    const Piece piece = *tray[slot];
    const Shape& shape = *piece.shape;
    if (!fits_at(grid, shape, row, col)) return std::nullopt;

    ClearedLines full = lines_after(grid, shape, row, col);
    for (const Cell& c : shape.cells)
        grid[row + c.row][col + c.col] = piece.color;
    for (int r : full.rows)
        grid[r].fill(0);
    for (int c : full.cols)
        for (auto& cells : grid)
            cells[c] = 0;

    const auto n = static_cast<std::uint32_t>(full.rows.size() + full.cols.size());
    const auto cells = static_cast<std::uint32_t>(shape.cells.size());
    const bool cross = !full.rows.empty() && !full.cols.empty();
    const bool emptied = n > 0 && board_empty(grid);
    combo = n > 0 ? combo + 1 : 0;
    std::uint32_t points = cells;
    if (n > 0) points += 10u * n * n * combo + (cross ? 300u : 0u) + (emptied ? 450u : 0u);

    score += points;
    lines += n;
    placed += 1;
    best_combo = std::max(best_combo, combo);
    tray[slot].reset();

    if (plan) {
        if (n > 0)
            plan_hits += 1;
        else
            plan_broken = true;
    }

    bool perfect = false;
    if (!tray[0] && !tray[1] && !tray[2]) {
        if (plan && !plan_broken && plan_hits == 3) {
            score += 100;
            perfects += 1;
            points += 100;
            perfect = true;
        }
        deal();
    }
    over = stuck();

    return Placed{std::move(full.rows), std::move(full.cols), points, combo, emptied, perfect, cross};
}

namespace {

// The two indices with the most filled cells, ties to the lower index, ascending.
template <typename Fill> std::vector<int> two_fullest(int count, Fill fill) {
    std::vector<int> order(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        order[static_cast<std::size_t>(i)] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return fill(a) > fill(b); });
    std::vector<int> two{order[0], order[1]};
    std::sort(two.begin(), two.end());
    return two;
}

} // namespace

std::optional<ClearedLines> State::use_second_chance() {
    if (!over || second_chance) return std::nullopt;
    ClearedLines cleared;
    cleared.rows = two_fullest(ROWS, [&](int r) { return row_fill(grid, r); });
    cleared.cols = two_fullest(COLS, [&](int c) { return col_fill(grid, c); });
    for (int r : cleared.rows)
        grid[r].fill(0);
    for (int c : cleared.cols)
        for (auto& cells : grid)
            cells[c] = 0;
    second_chance = true;
    combo = 0;
    deal();
    over = stuck();
    return cleared;
}

} // namespace core::dezerodov
