// The saved form of an unfinished Roduze Dizuz run: every field of a Glide but
// its terrain, which is rebuilt from the seed. The keep store holds it as a
// generic JSON value, so its members are written in ascending key order.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>

namespace core::roduzedizuz {

struct Vec2 {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const Vec2&) const = default;
};

// Field for field the first 19 fields of a Glide (see glide.hpp for their
// meaning). Equality is field by field, f64 fields by floating-point equality:
// 0.0 equals -0.0 and a NaN never equals anything.
struct Run {
    std::uint64_t seed = 0;
    // push, coin value, top speed, as given at creation (used clamped to 5)
    std::array<std::uint8_t, 3> levels{};
    Vec2 pos;
    Vec2 vel;
    // x of the ground contact point while rolling; none while in the air
    std::optional<double> ground;
    double speed = 0.0;
    double time = 0.0;
    double night_x = 0.0;
    double score = 0.0;
    std::uint32_t mult = 1;
    std::uint32_t best_mult = 1;
    std::uint32_t smooth = 0;
    std::uint32_t coins = 0;
    std::uint32_t coin_value = 1;
    std::set<std::uint64_t> collected;
    double air = 0.0;
    bool sky_done = false;
    double spin = 0.0;
    bool over = false;

    bool operator==(const Run&) const = default;

    // The levels packed as push | coin value << 8 | top speed << 16, the form
    // Progress::levels gives and Glide takes.
    std::uint32_t packed_levels() const;
    // Takes the packed levels, and with them the coin value: 1 + the coin value
    // level, used clamped to 5.
    void set_levels(std::uint32_t packed);
    // The wallet coins the run has earned so far: coins picked up times their value.
    std::uint64_t earned_coins() const { return std::uint64_t(coins) * std::uint64_t(coin_value); }

    // The keep store's equality; two absent records are equal.
    static bool eq(const Run& a, const Run& b) { return a == b; }
    static bool eq(const std::optional<Run>& a, const std::optional<Run>& b) { return a == b; }

    // The record as a generic JSON object (members sorted by key; floats dump as
    // the shortest text that reads back to the same f64; the seed stays an
    // exact unsigned integer).
    nlohmann::json to_json() const;
    // Strict reading: every one of the 19 members must be there with its kind
    // and in its range; other members are ignored. Nothing when refused.
    static std::optional<Run> from_json(const nlohmann::json& value);
};

// How far from the start a saved position may lie, and how fast a saved marble
// may move. A run would need days of play to get near either; a record beyond
// them (or with a non-finite number) is refused, because continuing it would
// build terrain without end.
inline constexpr double MAX_REACH = 1e9;
inline constexpr double MAX_SPEED = 1e6;

} // namespace core::roduzedizuz
