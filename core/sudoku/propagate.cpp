// A small complete solver for the uniqueness test: candidates kept per cell,
// naked and hidden singles filled after every guess, guesses on the cell with
// the fewest candidates. Only whether a completion exists is asked, never which.
#include "core/sudoku/propagate.hpp"

#include <array>
#include <bit>

namespace core::sudoku::detail {

namespace {

// Longer cycles make sets too large to be emptied whole often enough to pay.
constexpr int MAX_CYCLE = 4;

struct Board {
    Grid value{};
    Masks cand{};                         // candidates of the empty cells, 0 for filled ones
    std::array<std::uint8_t, 82> queue{}; // every empty cell with one candidate is in here; one spare
    int queued = 0;
    int empty = 0;

    Board(const Grid& puzzle, const Used& used) : value(puzzle) {
        for (int c = 0; c < 81; ++c) {
            if (puzzle[c] != 0) continue;
            ++empty;
            const unsigned m = cand[c] = free_digits(used, c);
            if ((m & (m - 1)) == 0) queue[queued++] = static_cast<std::uint8_t>(c);
        }
    }

    // Puts a candidate digit into an empty cell; false when a peer is left
    // without candidates. Peers left with one candidate are queued.
    bool assign(int cell, int digit) {
        value[cell] = static_cast<std::uint8_t>(digit);
        cand[cell] = 0;
        --empty;
        const unsigned bit = 1u << digit;
        unsigned dead = 0;
        for (auto p : PEERS[cell]) {
            const unsigned m = cand[p];
            const unsigned left = m & ~bit;
            const unsigned hit = (m & bit) >> digit;
            cand[p] = static_cast<std::uint16_t>(left);
            dead |= hit & (left == 0);
            queue[queued] = p;
            queued += static_cast<int>(hit & ((left & (left - 1)) == 0) & (left != 0));
        }
        return dead == 0;
    }

    // Fills the queued naked singles; false on a contradiction. A queued cell
    // may have been filled, or emptied of candidates, since it was queued.
    bool drain() {
        while (queued > 0) {
            const int c = queue[--queued];
            if (value[c] != 0) continue;
            const unsigned m = cand[c];
            if (m == 0 || !assign(c, std::countr_zero(m))) return false;
        }
        return true;
    }

    // Fills naked and hidden singles until none is left; false on a contradiction.
    bool propagate() {
        for (bool progress = true; progress;) {
            if (!drain()) return false;
            progress = false;
            for (const auto& cells : UNITS) {
                unsigned once = 0, twice = 0, placed = 0;
                for (auto c : cells) {
                    const unsigned m = cand[c];
                    twice |= once & m;
                    once |= m;
                    placed |= 1u << value[c];
                }
                if (((once | placed) & ALL_DIGITS) != ALL_DIGITS) return false; // a digit with no place left
                for (unsigned only = once & ~twice; only; only &= only - 1) {
                    const int d = std::countr_zero(only);
                    int at = -1;
                    bool placed_since = false;
                    for (auto c : cells) {
                        if (cand[c] & (1u << d)) at = c;
                        placed_since = placed_since || value[c] == d;
                    }
                    // The singles filled since the count may have put the digit
                    // in its cell, or taken that cell for another digit.
                    if (placed_since) continue;
                    if (at < 0 || !assign(at, d) || !drain()) return false;
                    progress = true;
                }
            }
        }
        return true;
    }

    // Whether the board has a completion. Guesses try the solution's digit
    // first: a second completion mostly agrees with the first outside a few
    // cells, so this walks straight to it when there is one.
    bool completes(const Grid& solution) {
        if (!propagate()) return false;
        if (empty == 0) return true;
        int cell = -1, least = 10;
        for (int c = 0; c < 81 && least > 2; ++c) {
            const int n = bit_count(cand[c]);
            if (n != 0 && n < least) {
                least = n;
                cell = c;
            }
        }
        const unsigned first = 1u << solution[cell];
        if (cand[cell] & first) {
            Board next = *this;
            if (next.assign(cell, solution[cell]) && next.completes(solution)) return true;
        }
        return completes_without(cell, solution[cell], solution);
    }

    // Whether some completion holds another digit than `digit` in the cell.
    bool completes_without(int cell, int digit, const Grid& solution) const {
        for (unsigned m = cand[cell] & ~(1u << digit); m; m &= m - 1) {
            Board next = *this;
            if (next.assign(cell, std::countr_zero(m)) && next.completes(solution)) return true;
        }
        return false;
    }
};

// Whether the digit of an empty cell is a naked single, or a hidden single of
// one of its units, in the grid with these used masks.
bool single_at(const Grid& grid, const Used& used, int cell, int digit) {
    const unsigned bit = 1u << digit;
    if (free_digits(used, cell) == bit) return true;
    for (auto u : CELL_UNITS[cell]) {
        bool elsewhere = false;
        for (auto o : UNITS[u])
            elsewhere = elsewhere || (o != cell && grid[o] == 0 && (free_digits(used, o) & bit) != 0);
        if (!elsewhere) return true;
    }
    return false;
}

void put(Grid& grid, Used& used, int cell, int digit) {
    grid[cell] = static_cast<std::uint8_t>(digit);
    for (auto u : CELL_UNITS[cell])
        used[u] = static_cast<std::uint16_t>(used[u] | (1u << digit));
}

// Whether singles give back the two cells at once, one after the other.
bool singles_refill(Grid grid, Used used, const Grid& solution, int a, int b) {
    if (!single_at(grid, used, a, solution[a])) std::swap(a, b);
    if (!single_at(grid, used, a, solution[a])) return false;
    if (a == b) return true;
    put(grid, used, a, solution[a]);
    return single_at(grid, used, b, solution[b]);
}

} // namespace

RemovalJudge::RemovalJudge(const Grid& solution) : solution_(solution) {
    // Line k of a kind: row k (cell k * 9 + i) or column k (cell i * 9 + k).
    for (bool rows : {true, false}) {
        const auto at = [rows](int line, int i) { return rows ? line * 9 + i : i * 9 + line; };
        for (int l1 = 0; l1 < 9; ++l1)
            for (int l2 = l1 + 1; l2 < 9 && l2 / 3 == l1 / 3; ++l2) {
                // step[i]: the place on l1 of the digit that l2 holds at place i.
                std::array<int, 9> step{};
                for (int i = 0; i < 9; ++i)
                    for (int j = 0; j < 9; ++j)
                        if (solution[at(l1, j)] == solution[at(l2, i)]) step[i] = j;
                // Each cycle of places holds the same digits on both lines.
                std::array<bool, 9> seen{};
                for (int i = 0; i < 9; ++i) {
                    if (seen[i]) continue;
                    Cells set{};
                    int length = 0;
                    for (int j = i; !seen[j]; j = step[j], ++length) {
                        seen[j] = true;
                        for (int c : {at(l1, j), at(l2, j)})
                            set[c / 64] |= std::uint64_t{1} << (c % 64);
                    }
                    if (length <= MAX_CYCLE) unavoidable_.push_back(set);
                }
            }
    }
}

Removal RemovalJudge::judge(const Grid& puzzle, int a, int b, bool singles_before) const {
    const Grid& solution = solution_;
    Cells clues{};
    for (int c = 0; c < 81; ++c)
        clues[c / 64] |= std::uint64_t{puzzle[c] != 0} << (c % 64);
    for (const auto& set : unavoidable_)
        if ((set[0] & clues[0]) == 0 && (set[1] & clues[1]) == 0) return Removal::Ambiguous;
    Used used{};
    for (int c = 0; c < 81; ++c)
        for (auto u : CELL_UNITS[c])
            used[u] = static_cast<std::uint16_t>(used[u] | ((1u << puzzle[c]) & ALL_DIGITS));
    // Singles reach the same grid whatever order they are taken in, so when
    // they fill the two cells back in they go on as they did before.
    if (singles_before && singles_refill(puzzle, used, solution, a, b)) return Removal::Singles;
    Board base(puzzle, used);
    // Singles are forced in every completion, so they are filled first; mostly
    // they complete the grid, and once they reach both cells nothing can differ.
    if (!base.propagate()) return Removal::Ambiguous; // cannot happen: the solution fits
    if (base.empty == 0) return Removal::Singles;
    // Any second completion differs from the solution in a or, failing that, in b.
    if (base.completes_without(a, solution[a], solution)) return Removal::Ambiguous;
    if (a != b && base.value[b] == 0) {
        if (base.value[a] == 0 && !base.assign(a, solution[a])) return Removal::Ambiguous;
        if (base.completes_without(b, solution[b], solution)) return Removal::Ambiguous;
    }
    return Removal::Unique;
}

} // namespace core::sudoku::detail
