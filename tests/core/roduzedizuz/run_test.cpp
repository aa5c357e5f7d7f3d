/*
 * Checks that a saved run survives JSON text without losing a bit, that incomplete or ill-typed
 * records are refused, and that a glide resumed from a record goes on as the original does.
 * sample() feeds the reading and equality tests, and through_text() sends a record through text
 * and back. Records are compared with eq, which goes by value, and with bits(), which also tells
 * -0.0 from 0.0. The last two tests take records from a live Glide through run() and hand them to
 * Glide::resume.
 */
#include "core/roduzedizuz/glide.hpp"
#include "core/roduzedizuz/run.hpp"

#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace {

using namespace core::roduzedizuz;
// Inside a test body a bare Run names the test's own member function.
using Saved = core::roduzedizuz::Run;
using nlohmann::json;

// The values are ones a careless writer would spoil: the largest u64 does not fit an f64, 0.1 +
// 0.2 needs 17 digits, and -0.0 has a sign to lose. ground stays empty so that null is covered
// too.
Saved sample() {
    Saved r;
    r.seed = std::numeric_limits<std::uint64_t>::max();
    r.levels = {1, 2, 255};
    r.pos = {-0.0, 0.1 + 0.2};
    r.vel = {1e-300, -123456.789};
    r.ground.reset();
    r.speed = 220.0;
    r.time = 1.0 / 3.0;
    r.night_x = -1500.0;
    r.score = 12345.678901234567;
    r.mult = 10;
    r.best_mult = 10;
    r.smooth = 4294967295u;
    r.coins = 7;
    r.coin_value = 6;
    r.collected = {0, 3, 5, std::numeric_limits<std::uint64_t>::max()};
    r.air = 0.3000000000000001;
    r.sky_done = true;
    r.spin = -std::numbers::pi * 1e5;
    r.over = false;
    return r;
}

// The bits of every f64 field, so that -0.0 and 0.0 tell apart.
std::vector<std::uint64_t> bits(const Saved& r) {
    std::vector<std::uint64_t> out;
    // An empty ground counts as 7.5 here, so a null that came back as 0.0 would show.
    for (double d : {r.pos.x, r.pos.y, r.vel.x, r.vel.y, r.ground.value_or(7.5), r.speed, r.time, r.night_x,
                     r.score, r.air, r.spin})
        out.push_back(std::bit_cast<std::uint64_t>(d));
    return out;
}

Saved through_text(const Saved& r) {
    auto back = Saved::from_json(json::parse(r.to_json().dump()));
    EXPECT_TRUE(back);
    // A refused record has been reported above without ending the test, so a default run keeps the
    // caller from reading an empty optional.
    return back.value_or(Run{});
}

TEST(Run, RoundTripsExactlyThroughCompactText) {
    const Saved r = sample();
    const Saved back = through_text(r);
    EXPECT_TRUE(Saved::eq(back, r));
    EXPECT_EQ(bits(back), bits(r));
    EXPECT_TRUE(std::signbit(back.pos.x));
    EXPECT_EQ(back.seed, 18446744073709551615ull);

    Saved rolling = r;
    rolling.ground = -0.0;
    const Saved rolled = through_text(rolling);
    ASSERT_TRUE(rolled.ground);
    EXPECT_TRUE(std::signbit(*rolled.ground));
}

TEST(Run, WritesMembersSortedAndCompact) {
    Saved r;
    r.pos = {0.1 + 0.2, -0.0};
    r.collected = {5, 3};
    EXPECT_EQ(
        r.to_json().dump(),
        "{\"air\":0.0,\"best_mult\":1,\"coin_value\":1,\"coins\":0,\"collected\":[3,5],\"ground\":null,"
        "\"levels\":[0,0,0],\"mult\":1,\"night_x\":0.0,\"over\":false,\"pos\":[0.30000000000000004,-0.0],"
        "\"score\":0.0,\"seed\":0,\"sky_done\":false,\"smooth\":0,\"speed\":0.0,\"spin\":0.0,\"time\":0.0,"
        "\"vel\":[0.0,0.0]}");
}

TEST(Run, ReadsLenientlyWhereItMay) {
    json j = sample().to_json();
    j["extra"] = {{"anything", 1}};
    j["speed"] = 300;           // an integer for a float
    j["collected"] = {5, 5, 3}; // repeats collapse
    auto r = Saved::from_json(j);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->speed, 300.0);
    EXPECT_EQ(r->collected, (std::set<std::uint64_t>{3, 5}));
    EXPECT_EQ(r->to_json()["collected"].dump(), "[3,5]");
    EXPECT_FALSE(r->to_json().contains("extra"));
}

TEST(Run, RefusesIncompleteIllTypedAndAbsurdRecords) {
    const json good = sample().to_json();
    ASSERT_TRUE(Saved::from_json(good));
    for (const auto& [key, value] : good.items()) {
        json j = good;
        j.erase(key);
        EXPECT_FALSE(Saved::from_json(j)) << "without " << key;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* key;
        json value;
    };
    // Each value replaces one member of the good record. Some sit just past a limit: 300 is over a
    // u8, 4294967296 is 2^32. Others have a fitting value but the wrong type, such as 2.0 in
    // levels or 1 for sky_done.
    const Case cases[] = {
        {"levels", json::array({1, 2})},
        {"levels", json::array({1, 2, 3, 4})},
        {"levels", json::array({1, 2, 300})},
        {"levels", json::array({1, 2, -1})},
        {"levels", json::array({1, 2, 2.0})},
        {"mult", -1},
        {"mult", 4294967296ull},
        {"coins", 1.5},
        {"seed", -1},
        {"seed", 1.8446744073709552e19},
        {"seed", "1"},
        {"pos", json::array({1.0})},
        {"pos", json::array({"a", 1.0})},
        {"pos", json::array({1e15, 100.0})},
        {"pos", json::array({100.0, -1e15})},
        {"pos", json::array({nan, 100.0})},
        {"vel", json::array({1e300, 0.0})},
        {"ground", "x"},
        {"ground", 1e15},
        {"ground", inf},
        {"speed", nan},
        {"speed", 1e9},
        {"time", inf},
        {"score", nan},
        {"night_x", -inf},
        {"air", nan},
        {"spin", inf},
        {"sky_done", 1},
        {"over", nullptr},
        {"collected", json::array({1, -2})},
        {"collected", "x"},
        {"collected", json::array({1.0})},
    };
    for (const Case& c : cases) {
        json j = good;
        // The value goes into the parsed tree, not into text: dump() writes NaN and infinities as
        // null, so text could not carry them. The failure message shows null for them too.
        j[c.key] = c.value;
        EXPECT_FALSE(Saved::from_json(j)) << c.key << " = " << c.value.dump();
    }
    EXPECT_FALSE(Saved::from_json(json::array()));
    EXPECT_FALSE(Saved::from_json(nullptr));
    // A number too large for an f64 does not even parse.
    std::string text = good.dump();
    // The 7 skips the quoted name and its colon. Members are sorted, so vel follows time and there
    // is a comma to end the number.
    auto at = text.find("\"time\":") + 7;
    text.replace(at, text.find(',', at) - at, "1e400");
    EXPECT_TRUE(json::parse(text, nullptr, false).is_discarded());
}

TEST(Run, EqualityIsFieldByField) {
    const Saved a = sample();
    Saved b = a;
    EXPECT_TRUE(Saved::eq(a, b));
    b.spin = std::nextafter(a.spin, 0.0);
    EXPECT_FALSE(Saved::eq(a, b));
    b = a;
    b.collected.insert(99);
    EXPECT_FALSE(Saved::eq(a, b));
    b = a;
    b.ground = 0.0;
    EXPECT_FALSE(Saved::eq(a, b));
    Saved zero = a, negative = a;
    zero.ground = 0.0;
    negative.ground = -0.0;
    // eq compares numbers, not bits; bits() would tell these two apart.
    EXPECT_TRUE(Saved::eq(zero, negative));
    Saved n = a;
    n.score = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(Saved::eq(n, n));
    EXPECT_TRUE(Saved::eq(std::optional<Saved>{}, std::optional<Saved>{}));
    EXPECT_FALSE(Saved::eq(std::optional<Saved>{a}, std::optional<Saved>{}));
    EXPECT_TRUE(Saved::eq(std::optional<Saved>{a}, std::optional<Saved>{a}));
}

// Steps a glide with a fixed press pattern.
void drive(Glide& g, int from, int steps) {
    // The press depends on the absolute index: on for steps 0 to 36, off for 37 to 110, on again
    // from 111. Two glides driven from the same index therefore get the same input.
    for (int i = from; i < from + steps; ++i)
        g.step((i / 37) % 3 == 0);
}

TEST(Run, AResumedRunStepsExactlyAsTheRunItWasSavedFrom) {
    // The levels are packed one byte each, lowest first: here 3, 2 and 4.
    Glide g(0xC0FFEE123456789ull, 3 | 2 << 8 | 4 << 16);
    int at = 0, saved_rolling = 0, saved_flying = 0;
    while ((saved_rolling < 2 || saved_flying < 2) && at < 120 * 120 && !g.over) {
        drive(g, at, 13);
        at += 13;
        // Two saves are taken with ground set and two with it empty; once a kind has its two, the
        // loop only steps on. If one kind never comes up, the step limit ends the loop and the
        // counts below fail.
        if ((g.ground ? saved_rolling : saved_flying) >= 2) continue;
        ++(g.ground ? saved_rolling : saved_flying);
        Glide resumed = Glide::resume(through_text(g.run()));
        // A copy runs the 600 steps, so that g stays at step at and the loop can go on from there.
        Glide on = g;
        drive(on, at, 600);
        drive(resumed, at, 600);
        EXPECT_EQ(bits(resumed.run()), bits(on.run())) << at;
        EXPECT_TRUE(Saved::eq(resumed.run(), on.run())) << at;
    }
    EXPECT_EQ(saved_rolling, 2);
    EXPECT_EQ(saved_flying, 2);
}

TEST(Run, AResumedRunKeepsItsOwnLevelsAndStaysOver) {
    Glide g(5, 1 | 1 << 8);
    Saved r = g.run();
    r.over = true;
    Glide back = Glide::resume(r);
    EXPECT_EQ(back.levels, (std::array<std::uint8_t, 3>{1, 1, 0}));
    EXPECT_EQ(back.coin_value, 2u);
    EXPECT_TRUE(back.step(true).empty());
    EXPECT_TRUE(Saved::eq(back.run(), r));
    // The record holds the seed but no terrain keys, so resume() has to lay them again.
    EXPECT_GE(back.terrain.keys.back().x, 3000);
}

} // namespace
