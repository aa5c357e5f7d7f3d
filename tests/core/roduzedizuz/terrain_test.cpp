/*
 * Checks the generated hills and the coins laid on them. Terrain is a row of keys, valleys and
 * tops in turn, that ensure() extends from the seed; height, slope and bend are worked out between
 * neighbouring keys, and coins belong to the segment between two keys. made() gives generated
 * terrain for the range and curve tests, while laid() sets keys by hand so that coin positions can
 * be worked out exactly. Coins are looked up by segment, by id and by a range of x, and the last
 * test holds the three against each other.
 */
#include "core/roduzedizuz/terrain.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <set>

namespace {

using core::roduzedizuz::Coin;
using core::roduzedizuz::Key;
using core::roduzedizuz::Terrain;

Terrain made(std::uint64_t seed, double x) {
    Terrain t(seed);
    t.ensure(x);
    return t;
}

// A course of hand-placed keys after the two start keys, for coin placement.
Terrain laid(std::uint64_t seed, std::initializer_list<Key> more) {
    // The start keys take indices 0 and 1, so the first key given here is number 2 and starts
    // segment 2. ensure() is not called, which leaves the seed to affect only the coins.
    Terrain t(seed);
    t.keys.insert(t.keys.end(), more);
    return t;
}

TEST(Terrain, KeysAlternateValleysAndTopsWithinTheirRanges) {
    for (std::uint64_t seed : {0ull, 1ull, 42ull, 0xFFFFFFFFFFFFFFFFull, 0x123456789ABCDEFull}) {
        Terrain t = made(seed, 60000);
        ASSERT_EQ(t.keys[0], (Key{-900, 30}));
        ASSERT_EQ(t.keys[1], (Key{0, 260}));
        EXPECT_GE(t.keys.back().x, 63000);
        EXPECT_GE(t.keys[2].x, 330);
        EXPECT_LT(t.keys[2].x, 550);
        for (std::size_t i = 2; i < t.keys.size(); ++i) {
            // The difficulty comes from the key before the gap. At x 0 gaps run from 330 to 550;
            // at 20000 d is 0.5 and they run from 415 to 715; from 40000 on, from 500 to 880.
            const double d = std::clamp(t.keys[i - 1].x / 40000, 0.0, 1.0);
            const double gap = t.keys[i].x - t.keys[i - 1].x;
            EXPECT_GE(gap, 330 + 170 * d) << i;
            EXPECT_LT(gap, 550 + 330 * d) << i;
            const double y = t.keys[i].y;
            // Odd keys are tops and even ones valleys. Only the tops grow with the difficulty, up
            // to 500 instead of 340.
            if (i % 2 == 1) {
                EXPECT_GE(y, 200) << i;
                EXPECT_LT(y, 340 + 160 * d) << i;
            } else {
                EXPECT_GE(y, 0) << i;
                EXPECT_LT(y, 70) << i;
            }
        }
        // Beyond 40000 the hills are at full difficulty.
        bool far_gap = false;
        for (std::size_t i = 2; i < t.keys.size(); ++i)
            if (t.keys[i - 1].x > 40000 && t.keys[i].x - t.keys[i - 1].x > 550) far_gap = true;
        // A gap over 550 is impossible at the start, so finding one shows that the range really
        // widened.
        EXPECT_TRUE(far_gap);
    }
}

TEST(Terrain, EnsureAddsNothingWhenKeysAlreadyReachFarEnough) {
    Terrain t = made(7, 0);
    EXPECT_GE(t.keys.back().x, 3000);
    const auto before = t.keys;
    // Keys must reach 3000 past x, and here they do so exactly, which has to be enough.
    t.ensure(t.keys.back().x - 3000);
    t.ensure(-1e9);
    // Each comparison with NaN is false, so a loop that ran until the keys had reached it would
    // never end.
    t.ensure(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(t.keys, before);
}

TEST(Terrain, SameSeedGivesSameKeysHoweverEnsureIsSpaced) {
    Terrain once = made(99, 100000);
    Terrain small(99), uneven(99);
    for (double x = 0; x <= 100000; x += 7.25)
        small.ensure(x);
    for (double x = 0; x <= 100000; x = x * 1.7 + 13)
        uneven.ensure(x);
    // The loop above stops at its last x below 100000, which may leave the keys short of the
    // others'.
    uneven.ensure(100000);
    EXPECT_EQ(small.keys, once.keys);
    EXPECT_EQ(uneven.keys, once.keys);
    EXPECT_EQ(small.coins_in(0, 100000), once.coins_in(0, 100000));
    EXPECT_NE(made(100, 100000).keys, once.keys);
}

TEST(Terrain, HeightMeetsTheKeysAndIsFlatOutsideThem) {
    Terrain t = made(5, 20000);
    const std::size_t last = t.keys.size() - 1;
    for (std::size_t i = 0; i < last; ++i) {
        EXPECT_EQ(t.height(t.keys[i].x), t.keys[i].y) << i;
        // Slope and bend are both zero at a key, so neighbouring segments join without a kink.
        EXPECT_EQ(t.slope(t.keys[i].x), 0.0) << i;
        EXPECT_EQ(t.bend(t.keys[i].x), 0.0) << i;
    }
    // The last key is reached at t = 1 of the last segment, where the eased
    // formula y0 + (y1 - y0) · 1 may round off y1 in the last bit.
    EXPECT_NEAR(t.height(t.keys[last].x), t.keys[last].y, 1e-9);
    EXPECT_NEAR(t.height(t.keys[last].x + 5000), t.keys[last].y, 1e-9);
    EXPECT_EQ(t.slope(t.keys[last].x + 5000), 0.0);
    EXPECT_EQ(t.bend(t.keys[last].x + 5000), 0.0);
    EXPECT_EQ(t.height(-5000), 30.0);
    EXPECT_EQ(t.slope(-5000), 0.0);
    EXPECT_EQ(t.bend(-5000), 0.0);
}

TEST(Terrain, SlopeAndBendAreTheDerivativesOfHeight) {
    Terrain t = made(11, 10000);
    const double e = 1e-3;
    for (double x = -850; x < 9000; x += 97.3) {
        const double h0 = t.height(x - e), h1 = t.height(x), h2 = t.height(x + e);
        // Each segment has its own formula, so a difference taken across a key would match neither
        // side.
        if (t.segment(x - e) != t.segment(x + e)) continue; // straddles a key
        EXPECT_NEAR(t.slope(x), (h2 - h0) / (2 * e), 1e-5) << x;
        // Dividing by e * e, a millionth, magnifies rounding far more than dividing by 2 * e does,
        // hence the wider tolerance.
        EXPECT_NEAR(t.bend(x), (h2 - 2 * h1 + h0) / (e * e), 1e-3) << x;
    }
}

TEST(Terrain, SegmentLookupAtTheStartAndBeyondTheEnd) {
    Terrain t = made(3, 0);
    const std::size_t last = t.keys.size() - 2;
    EXPECT_EQ(t.segment(std::numeric_limits<double>::lowest()), 0u);
    EXPECT_EQ(t.segment(-900.5), 0u);
    EXPECT_EQ(t.segment(-900), 0u);
    EXPECT_EQ(t.segment(-0.5), 0u);
    // A key belongs to the segment it starts. The last key starts none and falls to the segment
    // before it.
    EXPECT_EQ(t.segment(0), 1u);
    EXPECT_EQ(t.segment(t.keys.back().x), last);
    EXPECT_EQ(t.segment(1e300), last);
    EXPECT_TRUE(t.coins_in(std::numeric_limits<double>::lowest(), -1e300).empty());
    EXPECT_TRUE(t.coins_in(-1000, 399).empty()); // segments 0 and 1 carry none
}

// The first seed whose segment 2 carries coins when it starts at 400.
std::uint64_t seed_with_coins_on_segment_2(std::initializer_list<Key> course) {
    // Whether a segment carries coins depends on the seed, so a fitting one is searched for
    // instead of being written down.
    for (std::uint64_t seed = 0; seed < 1000; ++seed) {
        if (!laid(seed, course).segment_coins(2).empty()) return seed;
    }
    ADD_FAILURE() << "no seed";
    return 0;
}

TEST(Terrain, CoinsStartOnSegmentsFromX400) {
    const std::uint64_t seed = seed_with_coins_on_segment_2({{400, 60}, {800, 300}, {1200, 10}});
    EXPECT_EQ(laid(seed, {{400, 60}, {800, 300}, {1200, 10}}).segment_coins(2).size(), 5u);
    // The same seed is used again, so only the start at 399.9 instead of 400 can take the coins
    // away.
    EXPECT_TRUE(laid(seed, {{399.9, 60}, {800, 300}, {1200, 10}}).segment_coins(2).empty());
    EXPECT_TRUE(laid(seed, {{400, 60}}).segment_coins(2).empty()); // no end key
}

TEST(Terrain, ArcsPassTheTopAndTrailsFollowTheSlope) {
    const std::uint64_t up = seed_with_coins_on_segment_2({{400, 60}, {800, 300}, {1200, 10}});
    const std::vector<Coin> arc = laid(up, {{400, 60}, {800, 300}, {1200, 10}}).segment_coins(2);
    // The lift is 70 times the sine of k quarter-turns of 45 degrees, so the last is a rounding
    // leftover rather than 0.
    const double lift[] = {0, 49.49747468305832, 70, 49.49747468305833, 8.572527594031473e-15};
    ASSERT_EQ(arc.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        // Each segment has 8 ids to itself, so segment 2 starts at 2 * 8 = 16.
        EXPECT_EQ(arc[k].id, 16 + k);
        EXPECT_EQ(arc[k].x, 800 + 80 + 75.0 * static_cast<double>(k));
        EXPECT_EQ(arc[k].y, 300 + 130 + lift[k]) << k;
    }

    const std::initializer_list<Key> down = {{400, 300}, {1040, 20}, {1500, 260}};
    const std::uint64_t seed = seed_with_coins_on_segment_2(down);
    Terrain t = laid(seed, down);
    const std::vector<Coin> trail = t.segment_coins(2);
    const double f[] = {0.2, 0.32, 0.44, 0.56, 0.6799999999999999, 0.8};
    ASSERT_EQ(trail.size(), 6u);
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(trail[k].id, 16 + k);
        // The trail runs from 20 to 80 percent of the segment, here from x 528 to 912, at 42 above
        // the ground.
        EXPECT_EQ(trail[k].x, 400 + 640 * f[k]) << k;
        EXPECT_EQ(trail[k].y, t.height(trail[k].x) + 42) << k;
    }
    // The fifth fraction is a last bit below 0.68. This shows that the difference survives in x,
    // so the exact comparison above depends on how the fraction is computed.
    EXPECT_NE(trail[4].x, 400 + 640 * 0.68);
}

TEST(Terrain, CoinsInReachesBackForArcsOfEarlierSegments) {
    // Short segments: the arc past the top of segment 2 (x 630 to 930) reaches
    // into segments 3 and 4.
    const std::initializer_list<Key> course = {{400, 0}, {550, 300}, {700, 100}, {850, 200}, {1000, 50}};
    const std::uint64_t seed = seed_with_coins_on_segment_2(course);
    Terrain t = laid(seed, course);
    ASSERT_EQ(t.segment(760), 4u);
    bool found = false;
    for (const Coin& c : t.coins_in(760, 800)) {
        EXPECT_GE(c.x, 760);
        EXPECT_LE(c.x, 800);
        // Coin 18 is the third of segment 2's arc: 550 + 80 + 2 * 75 = 780. A search that began at
        // segment 4, where 760 lies, would miss it.
        if (c.id == 18) found = c.x == 780;
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(t.coins_in(800, 760).empty());
}

TEST(Terrain, CoinsInMatchesEveryCoinOfEverySegment) {
    Terrain t = made(2024, 30000);
    std::vector<Coin> all;
    for (std::size_t a = 0; a + 1 < t.keys.size(); ++a) {
        auto seg = t.segment_coins(a);
        all.insert(all.end(), seg.begin(), seg.end());
    }
    ASSERT_GT(all.size(), 20u);
    std::set<std::uint64_t> ids;
    for (const Coin& c : all) {
        EXPECT_TRUE(ids.insert(c.id).second);
        EXPECT_EQ(t.coin(c.id), c);
    }
    // These ids should match no coin: 1 lies in segment 0, which has none; 31 is the eighth place
    // of segment 3, and 800000 lies far past the last key.
    for (std::uint64_t id : {1ull, 8ull * 3 + 7, 8ull * 100000, ~0ull})
        if (!ids.contains(id)) {
            EXPECT_FALSE(t.coin(id)) << id;
        }
    const double ranges[][2] = {{0, 30000}, {450, 451}, {1234.5, 2345.6}, {5000, 5066}, {12000, 14000}};
    for (const auto& r : ranges) {
        std::vector<Coin> want;
        for (const Coin& c : all)
            if (r[0] <= c.x && c.x <= r[1]) want.push_back(c);
        EXPECT_EQ(t.coins_in(r[0], r[1]), want) << r[0];
    }
}

} // namespace
