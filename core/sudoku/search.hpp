// The backtracking search under the solution counter and the random fill. The
// free digits of each empty cell are kept up to date as digits are placed and
// taken back, so choosing a cell is one pass over 81 counts read eight at a time.
#pragma once

#include "core/random.hpp"
#include "core/sudoku/solver.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace core::sudoku::detail {

struct Search {
    static constexpr std::uint8_t FILLED = 10; // the count of a filled cell
    static constexpr int WORDS = 11;           // 88 count bytes, the last 7 FILLED
    static constexpr std::uint64_t ONES = 0x0101010101010101ull;
    static constexpr std::uint64_t HIGH = 0x8080808080808080ull;

    Grid& work;
    Masks free{}; // free digits of the empty cells, 0 for filled ones
    alignas(8) std::array<std::uint8_t, 8 * WORDS> n{};

    // `used` must be the used masks of `work`.
    Search(Grid& w, const Used& used) : work(w) {
        n.fill(FILLED);
        for (int i = 0; i < 81; ++i) {
            if (work[i] != 0) continue;
            free[i] = free_digits(used, i);
            n[i] = static_cast<std::uint8_t>(bit_count(free[i]));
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
            if (t) return 8 * w + std::countr_zero(t) / 8;
        }
        return -1;
    }

    // Scanning cells 0 to 80, the first empty cell with the fewest free digits,
    // where a cell with 0 or 1 ends the scan at once; -1 when every cell is filled.
    int choose() const {
        int cell = first_below(2);
        if (cell >= 0) return cell;
        unsigned least = FILLED;
        for (int c = 0; c < 81; ++c)
            least = std::min<unsigned>(least, n[c]);
        return least == FILLED ? -1 : first_below(least + 1);
    }

    // Puts digit d in the chosen (already taken) cell; `had` records which peers
    // lost the digit, for take_back.
    void put(int cell, int d, std::array<std::uint8_t, 20>& had) {
        work[cell] = static_cast<std::uint8_t>(d);
        const auto clear = static_cast<std::uint16_t>(~(1u << d));
        const auto& peers = PEERS[cell];
        for (int i = 0; i < 20; ++i) {
            const auto p = peers[i];
            had[i] = static_cast<std::uint8_t>((free[p] >> d) & 1u);
            free[p] = static_cast<std::uint16_t>(free[p] & clear);
            n[p] = static_cast<std::uint8_t>(n[p] - had[i]);
        }
    }

    void take_back(int cell, int d, const std::array<std::uint8_t, 20>& had) {
        const auto& peers = PEERS[cell];
        for (int i = 0; i < 20; ++i) {
            const auto p = peers[i];
            free[p] = static_cast<std::uint16_t>(free[p] | (had[i] << d));
            n[p] = static_cast<std::uint8_t>(n[p] + had[i]);
        }
        work[cell] = 0;
    }

    // Counts completions, digits ascending, stopping once the counter is 2; the
    // first complete grid goes into *first when given and empty.
    void count(std::uint32_t& counter, std::optional<Grid>* first) {
        const int cell = choose();
        if (cell < 0) {
            ++counter;
            if (first && !first->has_value()) *first = work;
            return;
        }
        const std::uint16_t digits = free[cell];
        const std::uint8_t was = n[cell];
        free[cell] = 0;
        n[cell] = FILLED;
        std::array<std::uint8_t, 20> had;
        for (unsigned b = digits; b; b &= b - 1) {
            const int d = std::countr_zero(b);
            put(cell, d, had);
            count(counter, first);
            take_back(cell, d, had);
            if (counter >= 2) break;
        }
        free[cell] = digits;
        n[cell] = was;
    }

    // Fills every empty cell with a random completion: the chosen cell's digits,
    // ascending, are shuffled from the end with one draw per swap (a single digit
    // takes no draw). On failure everything is as it was; on success the digits
    // stay in `work`.
    bool fill(core::SplitMix64& rng) {
        const int cell = choose();
        if (cell < 0) return true;
        const std::uint16_t digits = free[cell];
        std::array<std::uint8_t, 9> order{};
        int k = 0;
        for (unsigned b = digits; b; b &= b - 1)
            order[k++] = static_cast<std::uint8_t>(std::countr_zero(b));
        if (k == 0) return false;
        for (int i = k - 1; i >= 1; --i) {
            auto j = rng.below(static_cast<std::uint64_t>(i + 1));
            std::swap(order[i], order[j]);
        }
        const std::uint8_t was = n[cell];
        free[cell] = 0;
        n[cell] = FILLED;
        std::array<std::uint8_t, 20> had;
        for (int i = 0; i < k; ++i) {
            put(cell, order[i], had);
            if (fill(rng)) return true;
            take_back(cell, order[i], had);
        }
        free[cell] = digits;
        n[cell] = was;
        return false;
    }
};

} // namespace core::sudoku::detail
