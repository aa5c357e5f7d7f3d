// The endless seeded hill line of Roduze Dizuz: key points made on demand ahead
// of the marble, a cosine-eased height between them with its first and second
// derivatives, and coins computed from the keys and the seed whenever asked for.
// x grows to the right, y upward; the marble's radius is 18 world units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace core::roduzedizuz {

// One key point: the ground height y at x.
struct Key {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const Key&) const = default;
};

// One coin. Its id is 8 × segment + k for coin k of that segment, so ids are
// unique within a course and tell the segment they belong to.
struct Coin {
    std::uint64_t id = 0;
    double x = 0.0;
    double y = 0.0;
    bool operator==(const Coin&) const = default;
};

// Invariants: `keys` holds at least the two start keys (-900, 30) and (0, 260),
// is strictly increasing in x and never shrinks. Every key depends only on the
// key before it, its index and the seed, so the list is the same however the
// calls to `ensure` are spaced. Segment a runs from key a to key a + 1.
struct Terrain {
    std::vector<Key> keys;
    std::uint64_t seed = 0;

    // The two start keys with this seed; the owner then calls ensure(0).
    explicit Terrain(std::uint64_t seed);

    // Appends keys until the last one lies at least 3000 beyond x. A NaN x adds
    // nothing; the caller keeps x finite and within the reach of a run.
    void ensure(double x);

    double height(double x) const;
    // dy/dx; exactly 0 at key points and outside the keys.
    double slope(double x) const;
    // d²y/dx²; exactly 0 at key points and outside the keys.
    double bend(double x) const;

    // Every coin with x0 ≤ coin.x ≤ x1, by segment and then by coin order.
    // Only segments that already exist carry coins: this never adds keys.
    std::vector<Coin> coins_in(double x0, double x1) const;

    // The coin with this id, when the course has it.
    std::optional<Coin> coin(std::uint64_t id) const;

    // The segment that serves x: before key 0 segment 0, at or beyond the last
    // key the last segment.
    std::size_t segment(double x) const;
    // The coins of segment a in coin order (none without an end key).
    std::vector<Coin> segment_coins(std::size_t a) const;
};

// The unit random number of a 64-bit value: the SplitMix64 output function,
// then the top 53 bits as an f64 in [0, 1).
double unit_random(std::uint64_t z);

} // namespace core::roduzedizuz
