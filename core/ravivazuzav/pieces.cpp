// Raviva Zuzav pieces: kick tables, the bag sequence and gravity by level.

#include "core/ravivazuzav/pieces.hpp"

#include "core/random.hpp"

namespace core::ravivazuzav {

// Rows are [from rotation][clockwise, anticlockwise]; offsets are (dx, dy), dy down.
const std::array<std::array<Kicks, 2>, 4> KICKS_JLSTZ{{
    {{{{{-1, 0}, {-1, -1}, {0, 2}, {-1, 2}}}, {{{1, 0}, {1, -1}, {0, 2}, {1, 2}}}}},      // 0->1, 0->3
    {{{{{1, 0}, {1, 1}, {0, -2}, {1, -2}}}, {{{1, 0}, {1, 1}, {0, -2}, {1, -2}}}}},       // 1->2, 1->0
    {{{{{1, 0}, {1, -1}, {0, 2}, {1, 2}}}, {{{-1, 0}, {-1, -1}, {0, 2}, {-1, 2}}}}},      // 2->3, 2->1
    {{{{{-1, 0}, {-1, 1}, {0, -2}, {-1, -2}}}, {{{-1, 0}, {-1, 1}, {0, -2}, {-1, -2}}}}}, // 3->0, 3->2
}};

// Each turn's offsets are those of the opposite turn with both signs reversed: 0->1 starts with
// (-2, 0) and 1->0 with (2, 0). Change such pairs together.
const std::array<std::array<Kicks, 2>, 4> KICKS_BAR{{
    {{{{{-2, 0}, {1, 0}, {-2, 1}, {1, -2}}}, {{{-1, 0}, {2, 0}, {-1, -2}, {2, 1}}}}}, // 0->1, 0->3
    {{{{{-1, 0}, {2, 0}, {-1, -2}, {2, 1}}}, {{{2, 0}, {-1, 0}, {2, -1}, {-1, 2}}}}}, // 1->2, 1->0
    {{{{{2, 0}, {-1, 0}, {2, -1}, {-1, 2}}}, {{{1, 0}, {-2, 0}, {1, 2}, {-2, -1}}}}}, // 2->3, 2->1
    {{{{{1, 0}, {-2, 0}, {1, 2}, {-2, -1}}}, {{{-2, 0}, {1, 0}, {-2, 1}, {1, -2}}}}}, // 3->0, 3->2
}};

// Every kind but the bar, the square included, reads the JLSTZ table. The remainder keeps the
// index in range, so rotation 4 counts as 0.
const Kicks& kicks(std::uint8_t kind, std::uint8_t from, bool left) {
    const auto& table = kind == BAR ? KICKS_BAR : KICKS_JLSTZ;
    return table[from % 4][left ? 1 : 0];
}

// Using b + 1 keeps bag 0 from starting at the bare seed. The swaps only reorder the list, so each
// kind appears exactly once.
std::array<std::uint8_t, KINDS> bag(std::uint32_t seed, std::uint32_t b) {
    // The bag number is mixed in with the 32-bit golden ratio; the product wraps.
    std::uint32_t s = seed ^ ((b + 1u) * 0x9E3779B1u);
    std::array<std::uint8_t, KINDS> list{0, 1, 2, 3, 4, 5, 6};
    for (std::uint32_t i = KINDS - 1; i >= 1; --i) {
        const double r = core::mulberry32_next(s);
        // The draw is below 1, so j is at most i: with i = 6, a draw of 0.99 gives 6.93, cut to 6.
        const auto j = static_cast<std::uint32_t>(r * static_cast<double>(i + 1));
        std::swap(list[i], list[j]);
    }
    return list;
}

// Piece 16 is element 2 of bag 2. The whole bag is shuffled again on each call, so pieces can be
// asked for in any order.
std::uint8_t piece_at(std::uint32_t seed, std::uint32_t n) {
    return bag(seed, n / KINDS)[n % KINDS];
}

std::uint32_t frames_per_row(std::uint32_t level) {
    static constexpr std::array<std::uint32_t, 10> FIRST_TEN{43, 38, 33, 28, 23, 18, 13, 8, 6, 5};
    // Levels 0 and 1 both read the first entry; without the special case, level 0 would wrap to a
    // huge index.
    if (level <= 10) return FIRST_TEN[level == 0 ? 0 : level - 1];
    if (level <= 12) return 5;
    if (level <= 15) return 4;
    if (level <= 18) return 3;
    if (level <= 28) return 2;
    return 1;
}

// Level 1 gives 43 frames, about 715.5 ms; from level 29 on it is one frame, about 16.6 ms.
double ms_per_row(std::uint32_t level) {
    return static_cast<double>(frames_per_row(level)) * 1000.0 / 60.0988;
}

} // namespace core::ravivazuzav
