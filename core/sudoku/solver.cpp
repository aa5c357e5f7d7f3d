// Candidate masks, the logical solver (singles, then locked candidates, then
// subsets, always back to the singles after a change) and the solution counter.
#include "core/sudoku/solver.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace core::sudoku {

namespace {

int popcount(unsigned v) {
    return detail::bit_count(v);
}
int lowest_bit(unsigned v) {
    return __builtin_ctz(v);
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

    // Naked and hidden pairs and triples, one sweep over every unit.
    bool subsets() {
        bool changed = false;
        std::array<std::uint16_t, 10> pos;
        for (int u = 0; u < 27; ++u) {
            const auto& cells = UNITS[u];
            unsigned empty = 0;
            for (int k = 0; k < 9; ++k)
                if (grid[cells[k]] == 0) empty |= 1u << k;
            bool stale = true; // pos must be recomputed before its next use
            for (std::uint16_t s : SUBSETS) {
                const int size = popcount(s);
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
                    stale = false;
                }
                unsigned in = 0;
                bool every = true;
                for (unsigned b = s; b; b &= b - 1) {
                    unsigned p = pos[lowest_bit(b) + 1];
                    if (p == 0) {
                        every = false;
                        break;
                    }
                    in |= p;
                }
                if (!every || popcount(in) != size) continue;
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

// The solution search. The free digits of each empty cell are kept up to date as
// digits are placed and taken back, so choosing a cell is a pass over 81 counts
// read eight at a time; the choice, the digit order and the stop at two are the
// plain ones.
struct Search {
    static constexpr std::uint8_t FILLED = 10; // the count of a filled cell
    static constexpr int WORDS = 11;           // 88 count bytes, the last 7 FILLED
    static constexpr std::uint64_t ONES = 0x0101010101010101ull;
    static constexpr std::uint64_t HIGH = 0x8080808080808080ull;

    Grid& work;
    std::uint32_t& counter;
    std::optional<Grid>* first;
    Masks free{}; // free digits of the empty cells, 0 for filled ones
    alignas(8) std::array<std::uint8_t, 8 * WORDS> n{};

    Search(Grid& w, const Used& used, std::uint32_t& c, std::optional<Grid>* f)
        : work(w), counter(c), first(f) {
        n.fill(FILLED);
        for (int i = 0; i < 81; ++i) {
            if (work[i] != 0) continue;
            free[i] = detail::free_digits(used, i);
            n[i] = static_cast<std::uint8_t>(popcount(free[i]));
        }
    }

    std::uint64_t word(int w) const {
        std::uint64_t x;
        std::memcpy(&x, n.data() + 8 * w, 8);
        if constexpr (std::endian::native == std::endian::big) x = std::byteswap(x);
        return x; // byte k of the word is cell 8 * w + k
    }

    // The first cell whose count is below k (k <= 11), or -1. Counts are below
    // 128, so the lowest flagged byte of each word is exact.
    int first_below(unsigned k) const {
        for (int w = 0; w < WORDS; ++w) {
            std::uint64_t x = word(w);
            std::uint64_t t = (x - k * ONES) & ~x & HIGH;
            if (t) return 8 * w + __builtin_ctzll(t) / 8;
        }
        return -1;
    }

    // The first empty cell with the fewest free digits, where a cell with 0 or 1
    // ends the scan at once; -1 when every cell is filled.
    int choose() const {
        int cell = first_below(2);
        if (cell >= 0) return cell;
        unsigned least = FILLED;
        for (int c = 0; c < 81; ++c)
            least = std::min<unsigned>(least, n[c]);
        return least == FILLED ? -1 : first_below(least + 1);
    }

    void run() {
        const int cell = choose();
        if (cell < 0) {
            ++counter;
            if (first && !first->has_value()) *first = work;
            return;
        }
        const std::uint16_t digits = free[cell];
        const std::uint8_t count = n[cell];
        free[cell] = 0;
        n[cell] = FILLED;
        const auto& peers = PEERS[cell];
        for (unsigned b = digits; b; b &= b - 1) {
            const int d = lowest_bit(b);
            const auto bit = static_cast<std::uint16_t>(1u << d);
            work[cell] = static_cast<std::uint8_t>(d);
            std::array<std::uint8_t, 20> had;
            for (int i = 0; i < 20; ++i) {
                const auto p = peers[i];
                had[i] = static_cast<std::uint8_t>((free[p] >> d) & 1u);
                free[p] = static_cast<std::uint16_t>(free[p] & ~bit);
                n[p] = static_cast<std::uint8_t>(n[p] - had[i]);
            }
            run();
            for (int i = 0; i < 20; ++i) {
                const auto p = peers[i];
                free[p] = static_cast<std::uint16_t>(free[p] | (had[i] << d));
                n[p] = static_cast<std::uint8_t>(n[p] + had[i]);
            }
            work[cell] = 0;
            if (counter >= 2) break;
        }
        free[cell] = digits;
        n[cell] = count;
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
    Search(work, used, counter, first).run();
    return true;
}

} // namespace core::sudoku
