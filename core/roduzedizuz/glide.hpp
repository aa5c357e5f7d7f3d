// One Roduze Dizuz run: a marble of radius 18 rolling right over the seeded
// hills, flying off crests, landing, picking up coins and racing the night that
// follows from behind. Advanced in fixed steps of 1/120 s; pure state, no clock.
#pragma once

#include "core/roduzedizuz/run.hpp"
#include "core/roduzedizuz/terrain.hpp"

#include <cstdint>
#include <variant>
#include <vector>

namespace core::roduzedizuz {

inline constexpr double STEP = 1.0 / 120.0;
inline constexpr double RADIUS = 18.0;

enum class Landing : std::uint8_t { Smooth = 1, Plain = 2, Rough = 3 };

// A landing after at least 0.3 s in the air; mult is the multiplier after it.
struct Landed {
    Landing kind = Landing::Plain;
    std::uint32_t mult = 1;
    bool operator==(const Landed&) const = default;
};
struct CoinTaken {
    std::uint64_t id = 0;
    double x = 0.0;
    double y = 0.0;
    bool operator==(const CoinTaken&) const = default;
};
// The marble's bottom rose above the sky line; points is the bonus paid.
struct SkyHigh {
    std::uint64_t points = 0;
    bool operator==(const SkyHigh&) const = default;
};
// The night front reached the marble: the run is over.
struct NightFell {
    bool operator==(const NightFell&) const = default;
};

using Event = std::variant<Landed, CoinTaken, SkyHigh, NightFell>;

// The saved fields (Run) plus the terrain. Meaning of the fields:
//   pos, vel     marble centre and velocity
//   ground       x of the contact point while rolling, none while flying
//   speed        speed along the ground while rolling
//   time, air    seconds run, seconds since the last take-off (both grow by
//                repeated addition of STEP, so a resumed run adds identically)
//   night_x      x of the night front
//   score        points so far; mult 1 to 10, best_mult the highest this run
//   smooth       smooth landings; coins picked up; coin_value coins earned each
//   collected    ids of coins picked up, pruned behind the marble
//   sky_done     the sky bonus was paid in this flight
//   spin         rolling angle in radians (decreases as the marble rolls right)
//   over         night caught the marble; nothing changes any more
// Invariant: while `ground` is set, `pos` lies 18 from the contact point along
// the ground normal and `vel` is `speed` along the ground tangent.
struct Glide : Run {
    Terrain terrain;

    // A fresh run. levels packs push (bits 0-7), coin value (8-15) and top
    // speed (16-23), as Progress::levels gives them.
    Glide(std::uint64_t seed, std::uint32_t levels);

    // Continues a saved run: the terrain is rebuilt from the seed, every saved
    // field is taken over unchanged.
    static Glide resume(Run run);

    // The saved form (every field but the terrain).
    Run run() const { return static_cast<const Run&>(*this); }

    // One step of 1/120 s. Events come in the order Landed, SkyHigh, CoinTaken
    // (in coin order), NightFell; nothing happens once the run is over.
    std::vector<Event> step(bool press);

  private:
    explicit Glide(Run run);
    void settle_on_ground(double gx);
};

} // namespace core::roduzedizuz
