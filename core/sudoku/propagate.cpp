// A small complete solver for the uniqueness test: candidates kept as one bit
// board per digit, naked and hidden singles filled after every guess, guesses
// on the cell with the fewest candidates. Only whether a completion exists is
// asked, never which.
//
// A board is three 27-bit words, one per band of three rows: cell c is bit
// c % 27 of word c / 27, so a row is a 9-bit field of one word, a box three
// 3-bit groups of one word, and a column one bit of each field of every word.
// Each question is then a few word operations over all cells at once.
#include "core/sudoku/propagate.hpp"

#include <array>
#include <bit>
#include <cstring>

namespace core::sudoku::detail {

namespace {

// Longer cycles make sets too large to be emptied whole often enough to pay.
constexpr int MAX_CYCLE = 4;

constexpr std::uint32_t FIELD = 0x1FF;    // one row of a band
constexpr std::uint32_t BOX = 0x1C0E07;   // the first box of a band
constexpr std::uint32_t COLUMN = 0x40201; // the first column of a band

// The peers of each cell as a board.
constexpr auto PEER_BANDS = [] {
    std::array<Bands, 81> t{};
    for (int c = 0; c < 81; ++c)
        for (auto p : PEERS[c])
            t[c][p / 27] |= 1u << (p % 27);
    return t;
}();

// Over a 9-bit field read as three 3-bit groups (the columns of three boxes):
// the groups holding exactly one bit, and the groups holding any.
constexpr auto GROUPS_ONE = [] {
    std::array<std::uint8_t, 512> t{};
    for (unsigned m = 0; m < 512; ++m)
        for (int g = 0; g < 3; ++g) {
            const unsigned x = (m >> (3 * g)) & 7;
            if (x != 0 && (x & (x - 1)) == 0) t[m] = static_cast<std::uint8_t>(t[m] | (1u << g));
        }
    return t;
}();
constexpr auto GROUPS_ANY = [] {
    std::array<std::uint8_t, 512> t{};
    for (unsigned m = 0; m < 512; ++m)
        for (int g = 0; g < 3; ++g)
            if ((m >> (3 * g)) & 7) t[m] = static_cast<std::uint8_t>(t[m] | (1u << g));
    return t;
}();

bool one_bit(std::uint32_t x) {
    return x != 0 && (x & (x - 1)) == 0;
}

struct Board {
    std::array<Bands, 10> cand{};   // cand[d]: the empty cells that can still take digit d; cand[0] is empty
    std::array<Bands, 10> placed{}; // placed[d]: the cells holding digit d
    Bands open{};                   // the empty cells
    int empty = 0;

    explicit Board(const Clues& clues) : placed(clues.placed), open(clues.placed[0]), empty(clues.empty) {
        placed[0] = {};
        for (int d = 1; d <= 9; ++d)
            for (int w = 0; w < 3; ++w)
                cand[d][w] = open[w] & ~clues.seen[d][w];
    }

    bool filled(int cell) const { return (open[cell / 27] >> (cell % 27) & 1u) == 0; }

    // The candidates of a cell as a digit mask (bit d for digit d).
    unsigned digits(int cell) const {
        unsigned m = 0;
        for (int d = 1; d <= 9; ++d)
            m |= (cand[d][cell / 27] >> (cell % 27) & 1u) << d;
        return m;
    }

    // Whether the digit is the only one left for an empty cell, or the cell
    // the only place left for it in one of the cell's units.
    bool single_at(int cell, int digit) const {
        if (digits(cell) == 1u << digit) return true;
        const int w = cell / 27, i = cell % 27;
        const std::uint32_t bit = 1u << i;
        const auto& x = cand[digit];
        if ((x[w] & bit) == 0) return false;
        if ((x[w] & (FIELD << (i / 9 * 9))) == bit || (x[w] & (BOX << (i % 9 / 3 * 3))) == bit) return true;
        const std::uint32_t column = COLUMN << (i % 9);
        for (int v = 0; v < 3; ++v)
            if ((x[v] & column) != (v == w ? bit : 0u)) return false;
        return true;
    }

    // Puts a candidate digit into an empty cell.
    void assign(int cell, int digit) {
        const int w = cell / 27, d = digit;
        const std::uint32_t bit = 1u << (cell % 27);
        for (int e = 1; e <= 9; ++e)
            cand[e][w] &= ~bit;
        for (int i = 0; i < 3; ++i)
            cand[d][i] &= ~PEER_BANDS[cell][i];
        placed[d][w] |= bit;
        open[w] &= ~bit;
        --empty;
    }

    // Fills every naked single; false when a cell has no candidate left, or
    // loses its last one to another single filled here. Sets `progress`.
    bool naked_singles(bool& progress) {
        std::uint32_t o0 = 0, o1 = 0, o2 = 0, t0 = 0, t1 = 0, t2 = 0; // once, twice per band
        for (int d = 1; d <= 9; ++d) {
            const auto& x = cand[d];
            t0 |= o0 & x[0];
            t1 |= o1 & x[1];
            t2 |= o2 & x[2];
            o0 |= x[0];
            o1 |= x[1];
            o2 |= x[2];
        }
        if ((open[0] & ~o0) | (open[1] & ~o1) | (open[2] & ~o2)) return false;
        const Bands single = {o0 & ~t0, o1 & ~t1, o2 & ~t2};
        if ((single[0] | single[1] | single[2]) == 0) return true;
        // A single spoilt by another filled here just drops out; the next
        // sweep finds its cell without candidates.
        for (int d = 1; d <= 9; ++d)
            for (int w = 0; w < 3; ++w)
                for (std::uint32_t at; (at = single[w] & cand[d][w]) != 0;)
                    assign(27 * w + std::countr_zero(at), d);
        progress = true;
        return true;
    }

    // Fills hidden singles of every unit, digit by digit; false when a digit
    // has no place left in some unit. Sets `progress`.
    bool hidden_singles(bool& progress) {
        for (int d = 1; d <= 9; ++d) {
            // Per band, the columns with the digit in one row (once3) and in
            // more than one (twice3); the same over the whole board for columns.
            std::uint32_t col_once = 0, col_twice = 0, reach_cols = 0;
            std::array<std::uint32_t, 3> once3{}, twice3{};
            for (int w = 0; w < 3; ++w) {
                const std::uint32_t x = cand[d][w], q = x | placed[d][w];
                const std::uint32_t r0 = x & FIELD, r1 = (x >> 9) & FIELD, r2 = x >> 18;
                const std::uint32_t q0 = q & FIELD, q1 = (q >> 9) & FIELD, q2 = q >> 18;
                if (q0 == 0 || q1 == 0 || q2 == 0 || GROUPS_ANY[q0 | q1 | q2] != 7) return false;
                reach_cols |= q0 | q1 | q2;
                once3[w] = r0 | r1 | r2;
                twice3[w] = (r0 & r1) | (r0 & r2) | (r1 & r2);
                col_twice |= twice3[w] | (col_once & once3[w]);
                col_once |= once3[w];
            }
            if (reach_cols != FIELD) return false;
            for (int w = 0; w < 3; ++w) {
                // Rows, then boxes, of this band.
                for (int r = 0; r < 3; ++r) {
                    const std::uint32_t row = (cand[d][w] >> (9 * r)) & FIELD;
                    if (one_bit(row)) {
                        assign(27 * w + 9 * r + std::countr_zero(row), d);
                        progress = true;
                    }
                }
                for (unsigned boxes = GROUPS_ONE[once3[w]] & ~GROUPS_ANY[twice3[w]]; boxes;
                     boxes &= boxes - 1) {
                    const std::uint32_t at = cand[d][w] & (BOX << (3 * std::countr_zero(boxes)));
                    if (at == 0) continue; // filled by a row single just now
                    assign(27 * w + std::countr_zero(at), d);
                    progress = true;
                }
            }
            for (std::uint32_t cols = col_once & ~col_twice; cols; cols &= cols - 1) {
                const int k = std::countr_zero(cols);
                for (int w = 0; w < 3; ++w) {
                    const std::uint32_t at = cand[d][w] & (COLUMN << k);
                    if (at == 0) continue;
                    assign(27 * w + std::countr_zero(at), d);
                    progress = true;
                    break;
                }
            }
        }
        return true;
    }

    // Fills naked and hidden singles until none is left, or only until cells a
    // and b are both filled when they are given; false on a contradiction.
    // Singles found in one sweep may spoil each other; the next sweep sees it.
    bool propagate(int a = -1, int b = -1) {
        for (bool progress = true; progress;) {
            progress = false;
            if (!naked_singles(progress)) return false;
            if (a >= 0 && filled(a) && filled(b)) return true;
            if (progress) continue;
            if (!hidden_singles(progress)) return false;
            if (a >= 0 && filled(a) && filled(b)) return true;
        }
        return true;
    }

    // The empty cell to guess on: the first with the fewest candidates.
    int choose() const {
        Bands one{}, two{}, three{};
        for (int d = 1; d <= 9; ++d)
            for (int w = 0; w < 3; ++w) {
                three[w] |= two[w] & cand[d][w];
                two[w] |= one[w] & cand[d][w];
                one[w] |= cand[d][w];
            }
        for (int w = 0; w < 3; ++w)
            if (const std::uint32_t pair = two[w] & ~three[w]) return 27 * w + std::countr_zero(pair);
        int cell = -1, least = 10;
        for (int c = 0; c < 81; ++c) {
            if (filled(c)) continue;
            const int n = bit_count(digits(c));
            if (n < least) {
                least = n;
                cell = c;
            }
        }
        return cell;
    }

    // Whether the board has a completion. Guesses try the solution's digit
    // first: a second completion mostly agrees with the first outside a few
    // cells, so this walks straight to it when there is one.
    bool completes(const Grid& solution) {
        if (!propagate()) return false;
        if (empty == 0) return true;
        const int cell = choose();
        if (digits(cell) & (1u << solution[cell])) {
            Board next = *this;
            next.assign(cell, solution[cell]);
            if (next.completes(solution)) return true;
        }
        return completes_without(cell, solution[cell], solution);
    }

    // Whether some completion holds another digit than `digit` in the cell.
    bool completes_without(int cell, int digit, const Grid& solution) const {
        for (unsigned m = digits(cell) & ~(1u << digit); m; m &= m - 1) {
            Board next = *this;
            next.assign(cell, std::countr_zero(m));
            if (next.completes(solution)) return true;
        }
        return false;
    }
};

// Whether singles give back the two cells at once, one after the other; the
// board keeps what was filled.
bool singles_refill(Board& board, const Grid& solution, int a, int b) {
    if (!board.single_at(a, solution[a])) std::swap(a, b);
    if (!board.single_at(a, solution[a])) return false;
    board.assign(a, solution[a]);
    return a == b || board.single_at(b, solution[b]);
}

} // namespace

Clues::Clues() {
    placed[0] = {(1u << 27) - 1, (1u << 27) - 1, (1u << 27) - 1};
}

void Clues::update(const Grid& puzzle) {
    // Eight cells at a time: mostly all of them agree.
    for (int at = 0; at < 81; at += 8) {
        const int n = at + 8 <= 81 ? 8 : 81 - at;
        if (n == 8 && std::memcmp(grid.data() + at, puzzle.data() + at, 8) == 0) continue;
        for (int c = at; c < at + n; ++c)
            if (grid[c] != puzzle[c]) change(c, puzzle[c]);
    }
}

void Clues::change(int cell, int now) {
    const int was = grid[cell], w = cell / 27;
    const std::uint32_t bit = 1u << (cell % 27);
    grid[cell] = static_cast<std::uint8_t>(now);
    placed[was][w] &= ~bit;
    placed[now][w] |= bit;
    empty += (now == 0) - (was == 0);
    if (now != 0)
        for (int i = 0; i < 3; ++i)
            seen[now][i] |= PEER_BANDS[cell][i];
    if (was == 0) return;
    // The cells the emptied one ruled `was` out of may still see it elsewhere.
    seen[was] = {};
    for (int v = 0; v < 3; ++v)
        for (std::uint32_t m = placed[was][v]; m; m &= m - 1)
            for (int i = 0; i < 3; ++i)
                seen[was][i] |= PEER_BANDS[27 * v + std::countr_zero(m)][i];
}

RemovalJudge::RemovalJudge(const Grid& solution) : solution_(solution) {
    last_.update(solution);
    // Cycles are at least two places long: at most four on each of 18 pairs.
    unavoidable_.reserve(72);
    // Line k of a kind: row k (cell k * 9 + i) or column k (cell i * 9 + k).
    for (bool rows : {true, false}) {
        const auto at = [rows](int line, int i) { return rows ? line * 9 + i : i * 9 + line; };
        for (int l1 = 0; l1 < 9; ++l1)
            for (int l2 = l1 + 1; l2 < 9 && l2 / 3 == l1 / 3; ++l2) {
                // step[i]: the place on l1 of the digit that l2 holds at place i.
                std::array<int, 10> place{};
                for (int j = 0; j < 9; ++j)
                    place[solution[at(l1, j)]] = j;
                std::array<int, 9> step{};
                for (int i = 0; i < 9; ++i)
                    step[i] = place[solution[at(l2, i)]];
                // Each cycle of places holds the same digits on both lines.
                std::array<bool, 9> seen{};
                for (int i = 0; i < 9; ++i) {
                    if (seen[i]) continue;
                    Bands set{};
                    int length = 0;
                    for (int j = i; !seen[j]; j = step[j], ++length) {
                        seen[j] = true;
                        for (int c : {at(l1, j), at(l2, j)})
                            set[c / 27] |= 1u << (c % 27);
                    }
                    if (length <= MAX_CYCLE) unavoidable_.push_back(set);
                }
            }
    }
}

Removal RemovalJudge::judge(const Grid& puzzle, int a, int b, bool singles_before) {
    const Grid& solution = solution_;
    last_.update(puzzle);
    Board base(last_);
    for (const auto& set : unavoidable_)
        if ((set[0] & ~base.open[0]) == 0 && (set[1] & ~base.open[1]) == 0 && (set[2] & ~base.open[2]) == 0)
            return Removal::Ambiguous;
    // Singles reach the same grid whatever order they are taken in, so when
    // they fill the two cells back in they go on as they did before.
    if (singles_before && singles_refill(base, solution, a, b)) return Removal::Singles;
    // Singles are forced in every completion, so they are filled first; mostly
    // they complete the grid, and once they reach both cells nothing can differ.
    // When singles completed the puzzle before, they complete it again as soon
    // as they have filled the two cells back in, so they may stop there.
    if (!base.propagate(singles_before ? a : -1, b))
        return Removal::Ambiguous; // cannot happen: the solution fits
    if (base.empty == 0 || (singles_before && base.filled(a) && base.filled(b))) return Removal::Singles;
    // Any second completion differs from the solution in a or, failing that, in b.
    if (base.completes_without(a, solution[a], solution)) return Removal::Ambiguous;
    if (a != b && !base.filled(b)) {
        if (!base.filled(a)) base.assign(a, solution[a]);
        if (base.completes_without(b, solution[b], solution)) return Removal::Ambiguous;
    }
    return Removal::Unique;
}

} // namespace core::sudoku::detail
