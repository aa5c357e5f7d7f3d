/*
 * Runs a marble game step by step from states placed by hand and compares the events, counters and
 * positions that result. The helpers build on each other: one lays a course of known slopes, one
 * lifts the marble into the air, and one uses both the course and the lift to set up a landing at
 * a chosen angle, so the course must be laid before the marble is placed. Each step returns a list
 * of events, which a small filter narrows to one type. Scenarios that must outlast the night first
 * push it far behind the marble.
 */
#include "core/roduzedizuz/glide.hpp"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <set>

namespace {

using namespace core::roduzedizuz;
// Inside a test body a bare Run names the test's own member function.
using Saved = core::roduzedizuz::Run;

// Length of one step in seconds. Expected values are built from this same constant so that they
// round as the stepped values do.
constexpr double H = 1.0 / 120.0;

// Replaces the course ahead of key 1 by hand-placed keys, evenly spaced.
void lay(Glide& g, double from, double gap, std::initializer_list<double> heights, int repeat) {
    // Two keys are kept, so the first one laid has index 2 and segment 2 starts there. The start x
    // must lie beyond key 1 to keep the keys in ascending order.
    g.terrain.keys.resize(2);
    double x = from;
    // x keeps growing across repeats: from 400 with gap 1000 and heights 800 and 100, the keys are
    // (400, 800), (1400, 100), (2400, 800) and so on.
    for (int r = 0; r < repeat; ++r)
        for (double y : heights) {
            g.terrain.keys.push_back({x, y});
            x += gap;
        }
}

// Puts the marble in the air, centre at (x, y), with the given velocity.
void fly(Glide& g, double x, double y, Vec2 vel, double air) {
    // An empty ground is what marks the marble as flying; otherwise it holds the x of the contact
    // point.
    g.ground.reset();
    g.pos = {x, y};
    g.vel = vel;
    g.air = air;
    // Keeps the night from catching the marble and ending the run mid-scenario.
    g.night_x = -1e9;
}

// The marble just above the ground at x, about to land moving at speed v,
// `into` degrees steeper than the ground.
void about_to_land(Glide& g, double x, double v, double into) {
    const double s = g.terrain.slope(x);
    // Cosine of the ground's angle. Dividing RADIUS by it turns the distance square to the slope
    // into a vertical one, so that the marble would just touch straight ground.
    const double c = 1 / std::sqrt(s * s + 1);
    const double a = std::atan(s) - into * std::numbers::pi / 180;
    // The 0.25 gap is small enough to close in one step: at speed 300 and 10 degrees into flat
    // ground the marble sinks about 0.43 a step. An air time of 1 s is well past the 0.3 s that a
    // landing needs to be reported.
    fly(g, x, g.terrain.height(x) + RADIUS / c + 0.25, {v * std::cos(a), v * std::sin(a)}, 1.0);
}

// Returns copies of the events of one type in their original order, and an empty list when there
// are none.
template <typename E> std::vector<E> only(const std::vector<Event>& events) {
    std::vector<E> out;
    for (const Event& e : events)
        if (auto* p = std::get_if<E>(&e)) out.push_back(*p);
    return out;
}

TEST(Glide, NewRunRestsOnTheGroundAtX20) {
    Glide g(1234, 0);
    EXPECT_EQ(g.coin_value, 1u);
    EXPECT_EQ(g.mult, 1u);
    EXPECT_EQ(g.best_mult, 1u);
    EXPECT_EQ(g.speed, 220.0);
    EXPECT_EQ(g.night_x, -1500.0);
    ASSERT_TRUE(g.ground);
    EXPECT_EQ(*g.ground, 20.0);
    EXPECT_GE(g.terrain.keys.back().x, 3000);
    // The centre lies RADIUS from the contact point, square to the ground rather than straight
    // above it, so both offsets go into the distance.
    const double dx = g.pos.x - 20, dy = g.pos.y - g.terrain.height(20);
    EXPECT_NEAR(std::hypot(dx, dy), RADIUS, 1e-9);
    EXPECT_NEAR(std::hypot(g.vel.x, g.vel.y), 220, 1e-9);
    // Contact at 20 and night at -1500 are 1520 apart; the tolerance allows for the centre leaning
    // sideways on a slope.
    EXPECT_NEAR(g.pos.x - g.night_x, 1520, 20);
}

TEST(Glide, LevelsAboveFiveActAsFiveAndAreKeptAsGiven) {
    // Levels are packed one per byte, from the lowest up. Both runs get the same presses for 600
    // steps, or 5 s, so any difference in effect would show in the saved run.
    Glide nine(77, 9 | 9 << 8 | 9 << 16), five(77, 5 | 5 << 8 | 5 << 16);
    EXPECT_EQ(nine.levels, (std::array<std::uint8_t, 3>{9, 9, 9}));
    EXPECT_EQ(nine.coin_value, 6u);
    EXPECT_EQ(five.coin_value, 6u);
    for (int i = 0; i < 600; ++i) {
        nine.step(i % 50 < 30);
        five.step(i % 50 < 30);
    }
    Saved a = nine.run(), b = five.run();
    // The given levels are stored uncut, 9 against 5, and have to be evened out before the rest
    // can be compared.
    b.levels = a.levels;
    EXPECT_TRUE(Saved::eq(a, b));
}

TEST(Glide, LevelsPackAndSetTheCoinValue) {
    // The coin value is the middle byte capped at 5, plus one: 3 gives 4, while 5 and 255 both
    // give 6.
    const struct {
        std::uint32_t packed;
        std::uint32_t coin_value;
    } cases[] = {{0, 1}, {2 | 3 << 8 | 4 << 16, 4}, {5 << 8, 6}, {255 << 8 | 255, 6}};
    for (const auto& c : cases) {
        Glide g(3, 0);
        g.set_levels(c.packed);
        EXPECT_EQ(g.packed_levels(), c.packed);
        EXPECT_EQ(g.coin_value, c.coin_value) << c.packed;
        EXPECT_EQ(Glide(3, c.packed).run(), g.run()) << c.packed;
        g.coins = 7;
        EXPECT_EQ(g.earned_coins(), 7u * c.coin_value);
    }
}

TEST(Glide, PressingPullsHarderInTheAir) {
    struct Case {
        std::uint32_t push;
        bool press;
        double drop; // fall of vel.y in one step
    };
    // Without a press the pull is 4.125 * 120 = 495 per second squared. Pressed it is 1980 plus
    // 225 a level, so level 2 gives 2430 and level 5 gives 3105, where level 9 stays too.
    const Case cases[] = {{0, false, 4.125},
                          {0, true, 1980 * H},
                          {2, true, 2430 * H},
                          {5, true, 3105 * H},
                          {9, true, 3105 * H}};
    for (const Case& c : cases) {
        Glide g(5, c.push);
        fly(g, 1000, 2000, {300, 0}, 0);
        g.step(c.press);
        EXPECT_DOUBLE_EQ(-g.vel.y, c.drop) << c.push << c.press;
    }
}

TEST(Glide, RollingSpeedNeverDropsBelow140) {
    Glide g(5, 0);
    // Rises 2000 over 400 from x 400 to 800, so one pressed step at 600 would take 141 below the
    // minimum.
    lay(g, 400, 400, {0, 2000}, 40); // walls of a climb
    const double x = 600;            // mid climb, steepest
    g.ground = x;
    g.speed = 141;
    g.night_x = -1e9;
    g.step(true);
    EXPECT_EQ(g.speed, 140.0);
    ASSERT_TRUE(g.ground);
    EXPECT_GT(*g.ground, x);
}

TEST(Glide, ShortHopsLandWithoutAnEvent) {
    // 35 steps in the air sum to less than 0.3 s, 36 to 0.3000000000000001.
    for (int steps : {35, 36}) {
        Glide g(5, 0);
        lay(g, 400, 500, {100}, 80);
        double air = 0;
        // Adds H repeatedly, as the run does, because a single multiplication could round to the
        // other side of 0.3. One step is left out since the landing step adds it.
        for (int i = 0; i < steps - 1; ++i)
            air += H;
        about_to_land(g, 3000, 300, 10);
        // Replaces the 1 s set by about_to_land.
        g.air = air;
        g.mult = 4;
        auto events = g.step(false);
        ASSERT_TRUE(g.ground) << steps;
        EXPECT_EQ(g.mult, 4u);
        EXPECT_EQ(only<Landed>(events).size(), steps == 36 ? 1u : 0u) << steps;
    }
}

TEST(Glide, LandingsAreClassedBySlopeAndAngle) {
    struct Case {
        const char* ground;
        double into; // degrees steeper than the ground
        Landing kind;
        std::uint32_t mult_after;
    };
    // The same angle is judged by the slope under it: 8 degrees is smooth downhill but plain on
    // the flat, and 20 is rough uphill while 30 is still plain downhill. Starting from 3, smooth
    // gives 4, plain keeps 3 and rough drops to 1.
    const Case cases[] = {
        {"down", 8, Landing::Smooth, 4}, {"down", 30, Landing::Plain, 3}, {"down", 45, Landing::Rough, 1},
        {"up", 5, Landing::Plain, 3},    {"up", 20, Landing::Rough, 1},   {"flat", 8, Landing::Plain, 3},
        {"flat", 30, Landing::Plain, 3}, {"flat", 50, Landing::Rough, 1},
    };
    for (const Case& c : cases) {
        Glide g(5, 0);
        const std::string kind = c.ground;
        if (kind == "flat")
            lay(g, 400, 500, {100}, 80);
        else
            lay(g, 400, 1000, {800, 100}, 20); // segment 2 falls, segment 3 rises
        // Both are segment midpoints: 900 between 400 and 1400 going down, 1900 between 1400 and
        // 2400 going up.
        const double x = kind == "up" ? 1900 : 900;
        about_to_land(g, x, 700, c.into);
        g.mult = 3;
        g.best_mult = 7;
        const double score = g.score;
        auto landed = only<Landed>(g.step(false));
        ASSERT_EQ(landed.size(), 1u) << c.ground << c.into;
        EXPECT_EQ(landed[0].kind, c.kind) << c.ground << c.into;
        EXPECT_EQ(landed[0].mult, c.mult_after);
        EXPECT_EQ(g.mult, c.mult_after);
        EXPECT_EQ(g.best_mult, 7u); // a rough landing never lowers it
        EXPECT_EQ(g.smooth, c.kind == Landing::Smooth ? 1u : 0u);
        EXPECT_GE(g.speed, 140);
        // A smooth landing pays 100 times the new multiplier, here 400, on top of the distance.
        // Distance alone is worth little: at speed 700 a step covers under 6 units, at 0.1 * 3
        // each less than 2 points.
        const double forward = g.score - score;
        if (c.kind == Landing::Smooth) {
            EXPECT_GT(forward, 400);
        } else {
            EXPECT_LT(forward, 20);
        }
    }
}

TEST(Glide, SmoothLandingAtTenKeepsTenAndPays1000) {
    Glide g(5, 0);
    lay(g, 400, 1000, {800, 100}, 20);
    about_to_land(g, 900, 700, 8);
    g.mult = 10;
    const double x_before = g.pos.x, score = g.score;
    auto landed = only<Landed>(g.step(false));
    ASSERT_EQ(landed.size(), 1u);
    EXPECT_EQ(landed[0], (Landed{Landing::Smooth, 10}));
    EXPECT_EQ(g.mult, 10u);
    EXPECT_EQ(g.best_mult, 10u);
    // Distance earns 0.1 a unit times the multiplier, which is 10 before and after the step.
    // Taking that part off leaves the bonus alone, 100 * 10.
    EXPECT_NEAR(g.score - score - (g.pos.x - x_before) * 0.1 * 10, 1000, 1e-9);
}

TEST(Glide, CountersSaturateOnAResumedRun) {
    Glide g(5, 0);
    lay(g, 400, 1000, {800, 100}, 20);
    about_to_land(g, 900, 700, 8);
    // Adding one to any of these would wrap to 0. The multiplier must come back to its cap of 10
    // and the smooth count must stay at its maximum.
    g.mult = g.best_mult = g.smooth = std::numeric_limits<std::uint32_t>::max();
    g.step(false);
    EXPECT_EQ(g.mult, 10u);
    EXPECT_EQ(g.smooth, std::numeric_limits<std::uint32_t>::max());
}

TEST(Glide, SkyBonusOncePerFlightAndNeverWhileRolling) {
    Glide g(8, 0);
    // Hills high above the sky line: the marble's bottom is above it everywhere.
    lay(g, 400, 300, {2000, 2300}, 80);
    g.ground = 450;
    // Fast enough for the crests to throw the marble into the air.
    g.speed = 1200;
    g.night_x = -1e9;
    g.mult = 2;
    int takeoffs = 0, bonuses = 0, rolling_steps = 0;
    bool paid_this_flight = false;
    for (int i = 0; i < 3000; ++i) {
        const bool was_rolling = g.ground.has_value();
        auto sky = only<SkyHigh>(g.step(false));
        // The flag is cleared before this step's events are looked at, since the bonus may come in
        // the very step that leaves the ground.
        if (was_rolling && !g.ground) {
            ++takeoffs;
            paid_this_flight = false;
        }
        if (g.ground) ++rolling_steps;
        for (const SkyHigh& s : sky) {
            EXPECT_FALSE(g.ground);
            EXPECT_FALSE(paid_this_flight) << i;
            EXPECT_EQ(s.points, 500u * g.mult);
            paid_this_flight = true;
            ++bonuses;
        }
    }
    // Without several flights and a good stretch of rolling, the equal counts below would prove
    // little.
    EXPECT_GE(takeoffs, 2);
    EXPECT_GT(rolling_steps, 100);
    EXPECT_EQ(bonuses, takeoffs);
}

// A course far along, with the marble flying through one of its coins.
struct AtCoin {
    // A reader of this struct needs one step only: the marble starts 2.5 before the coin and
    // covers 300 / 120 = 2.5 in it.
    Glide g{31, 0};
    Coin coin;
    AtCoin() {
        g.terrain.ensure(20000);
        auto coins = g.terrain.coins_in(15000, 20000);
        // EXPECT and not ASSERT, because the fatal GoogleTest macros return from the function and
        // cannot be used in a constructor.
        EXPECT_FALSE(coins.empty());
        coin = coins.front();
        fly(g, coin.x - 2.5, coin.y, {300, 0}, 0.1);
    }
};

TEST(Glide, ACoinIsTakenOncePerRun) {
    AtCoin a;
    auto taken = only<CoinTaken>(a.g.step(false));
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken[0], (CoinTaken{a.coin.id, a.coin.x, a.coin.y}));
    EXPECT_EQ(a.g.coins, static_cast<std::uint32_t>(taken.size()));
    EXPECT_TRUE(a.g.collected.contains(a.coin.id));

    AtCoin again;
    // Marks the coin as taken and counted. The step may still pick up neighbours, so the total
    // must end equal to that of the first run.
    again.g.collected = {a.coin.id};
    again.g.coins = 1;
    for (const CoinTaken& c : only<CoinTaken>(again.g.step(false)))
        EXPECT_NE(c.id, a.coin.id);
    EXPECT_EQ(again.g.coins, static_cast<std::uint32_t>(taken.size()));
}

TEST(Glide, CollectedIdsArePrunedBehindTheMarbleAbove64) {
    // Flying high far along the course, out of reach of every coin.
    auto far_along = [] {
        Glide g(31, 0);
        g.terrain.ensure(20000);
        fly(g, 18000, 2000, {300, 0}, 0.1);
        return g;
    };
    const Glide probe = far_along();
    // Stays 100 further back than the 2000 at which ids are dropped, so each of these coins is
    // surely past the limit.
    auto behind = probe.terrain.coins_in(std::numeric_limits<double>::lowest(), 18000 - 2100);
    ASSERT_GE(behind.size(), 64u);
    std::set<std::uint64_t> far;
    for (std::size_t i = 0; i < 64; ++i)
        far.insert(behind[i].id);
    const std::uint64_t ahead = probe.terrain.coins_in(18000, 20000).at(0).id;

    Glide kept = far_along();
    kept.collected = far;
    kept.step(false);
    EXPECT_EQ(kept.collected, far); // 64 ids: no pruning yet

    Glide pruned = far_along();
    pruned.collected = far;
    // The 65th id starts the pruning, and lying ahead it must be the only one left.
    pruned.collected.insert(ahead);
    pruned.step(false);
    EXPECT_EQ(pruned.collected, std::set<std::uint64_t>{ahead});
}

TEST(Glide, PruningDropsExactlyTheCoinsListedBehindTheLimit) {
    // Ids of every kind: coins behind, arcs reaching past the limit, coins
    // ahead, ids of segments without coins and ids beyond the course.
    Glide probe(77, 0);
    probe.terrain.ensure(30000);
    fly(probe, 20000, 2000, {300, 0}, 0.1);
    std::set<std::uint64_t> ids;
    for (const Coin& c : probe.terrain.coins_in(15000, 25000))
        ids.insert(c.id);
    // 13 and 8 share no factor, so the ids run through every remainder modulo 8 instead of hitting
    // the same one each time.
    for (std::uint64_t id = 0; id < 8 * probe.terrain.keys.size(); id += 13)
        ids.insert(id);
    ids.insert(~0ull);
    ASSERT_GT(ids.size(), 64u);
    Glide g = probe;
    g.collected = ids;
    g.step(false);
    std::set<std::uint64_t> want = ids;
    // The reference result comes from the coin list itself, with the limit taken from the marble's
    // position after the step. Ids that this list does not contain, such as the largest 64-bit
    // value, must stay.
    for (const Coin& c : g.terrain.coins_in(std::numeric_limits<double>::lowest(), g.pos.x - 2000))
        want.erase(c.id);
    EXPECT_EQ(g.collected, want);
    EXPECT_LT(g.collected.size(), ids.size());
}

TEST(Glide, NightSpeedsUpToItsCap) {
    struct Case {
        double time, moved;
    };
    // Night moves at 300 + 8 * time, at most 1400, which is reached at 137.5 s. The clock advances
    // first, hence the extra H in the first two cases.
    const Case cases[] = {
        {0, (300 + 8 * H) * H}, {100, (300 + 8 * (100 + H)) * H}, {137.5, 1400 * H}, {500, 1400 * H}};
    for (const Case& c : cases) {
        Glide g(3, 0);
        g.time = c.time;
        g.night_x = 0;
        g.step(false);
        EXPECT_EQ(g.night_x, c.moved) << c.time;
    }
}

TEST(Glide, EventsOfOneStepComeInOrder) {
    // A landing on a trail coin just as night arrives.
    Glide g(31, 0);
    g.terrain.ensure(30000);
    Coin trail{};
    // Looks for a coin exactly 42 above the ground, low enough to be reached while landing. If
    // none is found, trail.x stays 0 and the assertion below stops the test.
    for (const Coin& c : g.terrain.coins_in(5000, 30000))
        if (std::abs(c.y - g.terrain.height(c.x) - 42) < 1e-9) {
            trail = c;
            break;
        }
    ASSERT_GT(trail.x, 0);
    about_to_land(g, trail.x - 2, 300, 5);
    // Puts the night level with the coin, ahead of the marble, so it arrives in the same step as
    // the landing and the coin.
    g.night_x = trail.x;
    auto events = g.step(false);
    ASSERT_GE(events.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<Landed>(events.front()));
    EXPECT_TRUE(std::holds_alternative<CoinTaken>(events[1]));
    EXPECT_TRUE(std::holds_alternative<NightFell>(events.back()));
    EXPECT_TRUE(g.over);
}

TEST(Glide, AStepAfterNightFellChangesNothing) {
    Glide g(42, 0);
    bool fell = false;
    // Allows ten minutes of play. Rising night speed should end the run sooner, and the limit
    // keeps a failure from looping forever.
    for (int i = 0; i < 120 * 600 && !fell; ++i) {
        auto events = g.step(false);
        fell = !events.empty() && std::holds_alternative<NightFell>(events.back());
    }
    ASSERT_TRUE(fell);
    ASSERT_TRUE(g.over);
    const Saved before = g.run();
    const auto keys = g.terrain.keys.size();
    EXPECT_TRUE(g.step(true).empty());
    EXPECT_TRUE(Saved::eq(g.run(), before));
    // The course length is compared on its own, so that a finished run is also seen not to extend
    // its terrain.
    EXPECT_EQ(g.terrain.keys.size(), keys);
}

TEST(Glide, StaysOnItsGroundInvariantOverALongRun) {
    Glide g(9001, 2 | 1 << 16);
    int flights = 0;
    for (int i = 0; i < 120 * 90 && !g.over; ++i) {
        const bool was = g.ground.has_value();
        g.step(i % 240 < 100);
        if (was && !g.ground) ++flights;
        if (g.ground) {
            const double gx = *g.ground;
            // While rolling, position and velocity must follow from the contact point and the
            // speed, so a step that updates one without the others shows up here.
            EXPECT_NEAR(std::hypot(g.pos.x - gx, g.pos.y - g.terrain.height(gx)), RADIUS, 1e-6);
            EXPECT_NEAR(std::hypot(g.vel.x, g.vel.y), g.speed, 1e-6);
            EXPECT_GE(g.speed, 140);
        }
        ASSERT_GE(g.terrain.keys.back().x, g.pos.x + 2990);
    }
    // The checks in the loop apply only on the ground; this makes sure that takeoffs happened as
    // well.
    EXPECT_GT(flights, 0);
}

} // namespace
