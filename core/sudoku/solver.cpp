// Candidate masks, the logical solver (singles, then locked candidates, then
// subsets, always back to the singles after a change) and the solution counter.
#include "core/sudoku/solver.hpp"

#include "core/sudoku/search.hpp"

#include <bit>

namespace core::sudoku {

namespace {

int popcount(unsigned v) {
    return detail::bit_count(v);
}
int lowest_bit(unsigned v) {
    return std::countr_zero(v);
}

// Whether a cell lies in unit u.
bool in_unit(int cell, int u) {
    const auto& cu = detail::CELL_UNITS[cell];
    return cu[0] == u || cu[1] == u || cu[2] == u;
}

// The solver's working state: its own grid and the candidates of every cell.
struct Work {
    Grid grid;
    Masks masks;

    void place(int cell, int digit) {
        grid[cell] = static_cast<std::uint8_t>(digit);
        masks[cell] = 0;
        const auto clear = static_cast<std::uint16_t>(~(1u << digit));
        for (auto p : PEERS[cell])
            masks[p] &= clear;
    }

    // Naked singles always come before hidden singles.
    std::optional<Single> next_single() const {
        if (auto s = find_naked_single(masks)) return s;
        return find_hidden_single(masks);
    }

    // Positions of unit u whose cells have each digit as a candidate.
    void digit_positions(int u, std::array<std::uint16_t, 10>& pos) const {
        pos.fill(0);
        for (int k = 0; k < 9; ++k) {
            unsigned m = masks[UNITS[u][k]];
            while (m) {
                int d = lowest_bit(m);
                m &= m - 1;
                pos[d] = static_cast<std::uint16_t>(pos[d] | (1u << k));
            }
        }
    }

    // Pointing and claiming, one sweep over every unit and digit.
    bool locked_candidates() {
        bool changed = false;
        std::array<std::uint16_t, 10> pos;
        for (int u = 0; u < 27; ++u) {
            // Removals only touch cells outside u, so u's positions stay valid.
            digit_positions(u, pos);
            for (int d = 1; d <= 9; ++d) {
                unsigned p = pos[d];
                if (popcount(p) < 2) continue;
                const auto bit = static_cast<std::uint16_t>(1u << d);
                for (const auto& [v, m] : INTERSECTIONS[u]) {
                    if ((p & ~unsigned{m}) != 0) continue;
                    for (auto cell : UNITS[v]) {
                        if (in_unit(cell, u) || (masks[cell] & bit) == 0) continue;
                        masks[cell] = static_cast<std::uint16_t>(masks[cell] & ~bit);
                        changed = true;
                    }
                }
            }
        }
        return changed;
    }

    // Naked and hidden pairs and triples, one sweep over every unit. A subset as
    // large as the unit's empty cells changes nothing (its cells are all of
    // them, holding exactly the missing digits), so only smaller ones are tried.
    bool subsets() {
        bool changed = false;
        std::array<std::uint16_t, 10> pos;
        for (int u = 0; u < 27; ++u) {
            const auto& cells = UNITS[u];
            unsigned empty = 0;
            for (int k = 0; k < 9; ++k)
                if (grid[cells[k]] == 0) empty |= 1u << k;
            const int open = popcount(empty);
            if (open < 3) continue;
            bool stale = true;      // pos must be recomputed before its next use
            unsigned placeable = 0; // subset digits (bit k for digit k + 1) with a position
            for (std::uint16_t s : SUBSETS) {
                const int size = popcount(s);
                if (size >= open) continue;
                if ((s & ~empty) == 0) {
                    unsigned uni = 0;
                    for (unsigned b = s; b; b &= b - 1)
                        uni |= masks[cells[lowest_bit(b)]];
                    if (popcount(uni) == size) {
                        for (unsigned b = empty & ~unsigned{s}; b; b &= b - 1) {
                            auto& m = masks[cells[lowest_bit(b)]];
                            if (m & uni) {
                                m = static_cast<std::uint16_t>(m & ~uni);
                                changed = true;
                                stale = true;
                            }
                        }
                    }
                }
                if (stale) {
                    digit_positions(u, pos);
                    placeable = 0;
                    for (int d = 1; d <= 9; ++d)
                        placeable |= unsigned{pos[d] != 0} << (d - 1);
                    stale = false;
                }
                if ((s & ~placeable) != 0) continue; // some digit has no position
                unsigned in = 0;
                for (unsigned b = s; b; b &= b - 1)
                    in |= pos[lowest_bit(b) + 1];
                if (popcount(in) != size) continue;
                const auto keep = static_cast<std::uint16_t>(s << 1);
                for (unsigned b = in; b; b &= b - 1) {
                    auto& m = masks[cells[lowest_bit(b)]];
                    if (m & ~keep) {
                        m = static_cast<std::uint16_t>(m & keep);
                        changed = true;
                        stale = true;
                    }
                }
            }
        }
        return changed;
    }
};

} // namespace

std::optional<Used> used_masks(const Grid& grid) {
    Used used{};
    for (int c = 0; c < 81; ++c) {
        unsigned v = grid[c];
        if (v == 0) continue;
        if (v > 9) return std::nullopt;
        auto bit = static_cast<std::uint16_t>(1u << v);
        for (auto u : detail::CELL_UNITS[c]) {
            if (used[u] & bit) return std::nullopt;
            used[u] = static_cast<std::uint16_t>(used[u] | bit);
        }
    }
    return used;
}

std::optional<Masks> candidate_masks(const Grid& grid) {
    auto used = used_masks(grid);
    if (!used) return std::nullopt;
    Masks masks{};
    for (int c = 0; c < 81; ++c)
        masks[c] = grid[c] == 0 ? detail::free_digits(*used, c) : 0;
    return masks;
}

std::optional<Single> find_naked_single(const Masks& masks) {
    for (int c = 0; c < 81; ++c) {
        unsigned m = masks[c] & ALL_DIGITS;
        if (m != 0 && (m & (m - 1)) == 0)
            return Single{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(lowest_bit(m))};
    }
    return std::nullopt;
}

std::optional<Single> find_hidden_single(const Masks& masks) {
    for (int u = 0; u < 27; ++u) {
        unsigned once = 0, twice = 0;
        for (auto c : UNITS[u]) {
            unsigned m = masks[c] & ALL_DIGITS;
            twice |= once & m;
            once |= m;
        }
        unsigned exactly = once & ~twice;
        if (exactly == 0) continue;
        int d = lowest_bit(exactly);
        for (auto c : UNITS[u])
            if (masks[c] & (1u << d)) return Single{c, static_cast<std::uint8_t>(d)};
    }
    return std::nullopt;
}

std::uint8_t logic_solve(const Grid& grid, bool further) {
    auto masks = candidate_masks(grid);
    if (!masks) return NOT_SOLVED;
    Work w{grid, *masks};
    bool further_used = false;
    for (;;) {
        while (auto s = w.next_single())
            w.place(s->cell, s->digit);
        if (!further) break;
        if (w.locked_candidates() || w.subsets()) {
            further_used = true;
            continue;
        }
        break;
    }
    for (auto v : w.grid)
        if (v == 0) return NOT_SOLVED;
    return further_used ? SOLVED_WITH_FURTHER : SOLVED_BY_SINGLES;
}

bool count_solutions(Grid& work, Used& used, std::uint32_t& counter, std::optional<Grid>* first) {
    auto expected = used_masks(work);
    if (!expected || *expected != used) return false;
    // The used masks are read once; the search keeps its own free digits and
    // leaves `used` as it was, as it must be on return.
    detail::Search(work, used).count(counter, first);
    return true;
}

} // namespace core::sudoku
