// The two published seeded generators the games use. Rules never read a clock
// or a global: randomness comes in as one of these, so a seed replays a game.
#pragma once

#include <cstdint>

namespace core {

// The SplitMix64 increment.
inline constexpr std::uint64_t SPLITMIX64_GAMMA = 0x9E3779B97F4A7C15ull;

// The SplitMix64 output function of one 64-bit value (no state change).
constexpr std::uint64_t splitmix64_mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// SplitMix64 with a 64-bit state: each draw adds the increment, then mixes.
struct SplitMix64 {
    std::uint64_t state = 0;

    constexpr std::uint64_t next() {
        state += SPLITMIX64_GAMMA;
        return splitmix64_mix(state);
    }
    // The 64-bit output reduced with the remainder operator (no rejection).
    constexpr std::uint64_t below(std::uint64_t n) { return next() % n; }
};

// The Mulberry32 output of one state word that has already been advanced.
constexpr std::uint32_t mulberry32_mix(std::uint32_t s) {
    std::uint32_t t = (s ^ (s >> 15)) * (s | 1u);
    t ^= t + (t ^ (t >> 7)) * (t | 61u);
    return t ^ (t >> 14);
}

// One Mulberry32 draw: advances the state word and returns a value in [0, 1).
constexpr double mulberry32_next(std::uint32_t& state) {
    state += 0x6D2B79F5u;
    return static_cast<double>(mulberry32_mix(state)) / 4294967296.0;
}

} // namespace core
