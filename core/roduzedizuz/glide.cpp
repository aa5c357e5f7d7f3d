// The fixed-step physics of a run. Each formula keeps its written order of
// operations and the build never contracts them, so a resumed run repeats the
// steps of the run it was saved from bit for bit.
#include "core/roduzedizuz/glide.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace core::roduzedizuz {

namespace {

constexpr double MIN_SPEED = 140.0;
constexpr double SKY_LINE = 950.0;
constexpr double COIN_REACH = 33.0;
constexpr double COIN_REACH_SQUARED = 1089.0;
constexpr double DEGREES_PER_RADIAN = 57.29577951308232;
constexpr std::size_t PRUNE_ABOVE = 64;
constexpr double OUT_OF_REACH = 2000.0;

std::uint32_t add_one(std::uint32_t n) {
    return n == std::numeric_limits<std::uint32_t>::max() ? n : n + 1;
}

double normal_scale(double s) {
    return 1.0 / std::sqrt(s * s + 1.0);
}

} // namespace

Glide::Glide(std::uint64_t seed_, std::uint32_t packed) : terrain(seed_) {
    terrain.ensure(0.0);
    seed = seed_;
    set_levels(packed);
    // The marble stands on the ground with its contact point at x = 20.
    const double s = terrain.slope(20.0);
    const double c = normal_scale(s);
    ground = 20.0;
    pos = {20.0 - RADIUS * s * c, terrain.height(20.0) + RADIUS * c};
    speed = 220.0;
    vel = {220.0 * c, 220.0 * s * c};
    time = 0.0;
    night_x = -1500.0;
    score = 0.0;
    collected.clear();
    air = 0.0;
    spin = 0.0;
    mult = 1;
    best_mult = 1;
    smooth = 0;
    coins = 0;
    sky_done = false;
    over = false;
}

Glide::Glide(Run saved) : Run(std::move(saved)), terrain(seed) {
    terrain.ensure(0.0);
    terrain.ensure(pos.x);
}

Glide Glide::resume(Run saved) {
    return Glide(std::move(saved));
}

void Glide::settle_on_ground(double gx) {
    const double s = terrain.slope(gx);
    const double c = normal_scale(s);
    ground = gx;
    pos = {gx - RADIUS * s * c, terrain.height(gx) + RADIUS * c};
    vel = {speed * c, speed * s * c};
}

std::vector<Event> Glide::step(bool press) {
    std::vector<Event> events;
    if (over) return events;
    const double h = STEP;
    const double x_before = pos.x;
    terrain.ensure(pos.x);

    const double p = press ? 1.2 + 0.25 * static_cast<double>(std::min<std::uint8_t>(levels[0], 5)) : 0.0;
    const double g = (p + 1.0) * 900.0;
    const double top = 950.0 + 110.0 * static_cast<double>(std::min<std::uint8_t>(levels[2], 5));

    if (ground) {
        const double gx = *ground;
        const double s = terrain.slope(gx);
        const double c = normal_scale(s);
        const double b = terrain.bend(gx);
        double a = -0.03 * speed - s * g * c;
        if (speed > top) a += -2.5 * (speed - top);
        speed = std::max(speed + a * h, MIN_SPEED);
        spin = spin - speed * h / RADIUS;
        // The ground curves away faster than gravity can hold the marble.
        if (-b * (c * c * c) * (speed * speed) > g * c) {
            ground.reset();
            air = 0.0;
            sky_done = false;
            vel = {c * speed, s * c * speed};
            pos = {pos.x + vel.x * h, pos.y + vel.y * h};
        } else {
            settle_on_ground(gx + c * speed * h);
        }
    } else {
        vel.y = vel.y - (press ? g * h : 4.125);
        pos = {pos.x + vel.x * h, pos.y + vel.y * h};
        const double v = std::sqrt(vel.x * vel.x + vel.y * vel.y);
        air = air + h;
        spin = spin - 0.6 * v * h / RADIUS;
        const double s = terrain.slope(pos.x);
        const double c = normal_scale(s);
        if (pos.y - RADIUS / c <= terrain.height(pos.x)) {
            const double w = vel.x * c + vel.y * s * c;
            // 36 steps of h sum to 0.3000000000000001 and count as a flight.
            if (air < 0.3) {
                speed = std::max(w, MIN_SPEED);
                best_mult = std::max(best_mult, mult);
            } else {
                Landing kind = Landing::Plain;
                if (v * v != 0.0) {
                    const double angle = std::acos(std::clamp(w / v, -1.0, 1.0)) * DEGREES_PER_RADIAN;
                    if (s < -0.06 && angle <= 22.0)
                        kind = Landing::Smooth;
                    else if (angle >= 38.0 || (s > 0.06 && angle > 12.0))
                        kind = Landing::Rough;
                }
                switch (kind) {
                case Landing::Smooth:
                    speed = std::max(w + 60.0, MIN_SPEED);
                    mult = std::min<std::uint32_t>(add_one(mult), 10);
                    best_mult = std::max(best_mult, mult);
                    smooth = add_one(smooth);
                    score = score + 100.0 * static_cast<double>(mult);
                    break;
                case Landing::Rough:
                    speed = std::max(0.55 * w, MIN_SPEED);
                    mult = 1;
                    best_mult = std::max<std::uint32_t>(best_mult, 1);
                    break;
                case Landing::Plain:
                    speed = std::max(w, MIN_SPEED);
                    best_mult = std::max(best_mult, mult);
                    break;
                }
                events.emplace_back(Landed{kind, mult});
            }
            // Back on the ground, hops too, at the contact point under the centre.
            settle_on_ground(pos.x + RADIUS * s * c);
        }
    }

    time = time + h;
    score = score + std::max(pos.x - x_before, 0.0) * 0.1 * static_cast<double>(mult);

    // Paid at most once per flight: sky_done is cleared only at take-off.
    if (!ground && !sky_done && pos.y - RADIUS > SKY_LINE) {
        sky_done = true;
        const std::uint64_t points = 500 * static_cast<std::uint64_t>(mult);
        score = score + static_cast<double>(points);
        events.emplace_back(SkyHigh{points});
    }

    for (const Coin& coin : terrain.coins_in(pos.x - COIN_REACH, pos.x + COIN_REACH)) {
        const double dx = coin.x - pos.x;
        const double dy = coin.y - pos.y;
        if (dx * dx + dy * dy <= COIN_REACH_SQUARED && collected.insert(coin.id).second) {
            coins = add_one(coins);
            events.emplace_back(CoinTaken{coin.id, coin.x, coin.y});
        }
    }

    // Coins 2000 or more behind the marble can no longer be reached: drop the
    // ids of every coin that coins_in(lowest, limit) would list. Looking each
    // collected id up gives exactly that set (segments up to segment(limit),
    // coins at or before limit) without walking the whole course behind.
    if (collected.size() > PRUNE_ABOVE) {
        const double limit = pos.x - OUT_OF_REACH;
        const std::size_t last = terrain.segment(limit);
        std::erase_if(collected, [&](std::uint64_t id) {
            const auto coin = terrain.coin(id);
            return coin && id / 8 <= last && coin->x <= limit;
        });
    }

    night_x = night_x + std::min(300.0 + 8.0 * time, 1400.0) * h;
    if (night_x >= pos.x) {
        over = true;
        events.emplace_back(NightFell{});
    }
    return events;
}

} // namespace core::roduzedizuz
