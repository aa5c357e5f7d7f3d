/*
 * Checks two seeded generators: SplitMix64 against known outputs, mulberry32 for its state step,
 * its range and its repeatability.
 */
#include "core/random.hpp"

#include <gtest/gtest.h>

namespace {

TEST(SplitMix64, PublishedOutputsFromStateZero) {
    core::SplitMix64 g{0};
    EXPECT_EQ(g.next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(g.next(), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(g.next(), 0x06C45D188009454Full);
}

TEST(Mulberry32, FirstDrawsFromSeedZeroWrapAndStayInUnitRange) {
    // The state advances modulo 2^32: 0xFFFFFFFF + 0x6D2B79F5 gives 0x6D2B79F4.
    std::uint32_t s = 0xFFFFFFFFu;
    double r = core::mulberry32_next(s);
    EXPECT_EQ(s, 0x6D2B79F4u); // wrapped
    EXPECT_GE(r, 0.0);
    EXPECT_LT(r, 1.0);
    std::uint32_t a = 7, b = 7;
    EXPECT_EQ(core::mulberry32_next(a), core::mulberry32_next(b));
}

} // namespace
