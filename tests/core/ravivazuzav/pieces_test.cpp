// Raviva Zuzav pieces: the bag sequence, the shape table's rotation rule and gravity by level.

#include "core/ravivazuzav/pieces.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

using namespace core::ravivazuzav;

// Fourteen draws cover two bags of seven. The exact order matters, since a seed must give the same
// game each time.
TEST(PieceAt, KnownSequencesOfSeedsZeroAndOne) {
    struct Case {
        std::uint32_t seed;
        std::vector<int> first_two_bags;
    };
    const Case cases[] = {
        {0, {0, 4, 6, 5, 1, 2, 3, 1, 0, 4, 2, 6, 3, 5}},
        {1, {4, 2, 5, 6, 0, 1, 3, 2, 6, 4, 0, 5, 1, 3}},
    };
    for (const auto& c : cases) {
        std::vector<int> got;
        for (std::uint32_t n = 0; n < 14; ++n)
            got.push_back(piece_at(c.seed, n));
        EXPECT_EQ(got, c.first_two_bags) << "seed " << c.seed;
    }
}

TEST(PieceAt, EveryBagIsAPermutationOfTheSevenKinds) {
    const std::uint32_t seeds[] = {0, 1, 2, 12345, 0x9E3779B1u, 0x7FFFFFFFu, 0xFFFFFFFFu};
    // The last bag is cut short by the index range: 613566756 * 7 = 4294967292 leaves only four
    // indices up to the maximum. Its comparison with piece_at is skipped, as bag_no * 7 + i would
    // wrap there.
    const std::uint32_t far_bag = std::numeric_limits<std::uint32_t>::max() / 7;
    for (std::uint32_t seed : seeds) {
        for (std::uint32_t b = 0; b <= 2000; ++b) {
            // Covers bags 0 to 1000, then counts down from far_bag: b 1001 gives far_bag itself, b
            // 2000 gives far_bag - 999.
            const std::uint32_t bag_no = b <= 1000 ? b : far_bag - (b - 1001);
            auto kinds = bag(seed, bag_no);
            for (std::uint32_t i = 0; i < 7 && bag_no < far_bag; ++i)
                ASSERT_EQ(piece_at(seed, bag_no * 7 + i), kinds[i]);
            // Sorting loses the order, so it must come after the comparison with piece_at.
            std::sort(kinds.begin(), kinds.end());
            ASSERT_EQ(kinds, (std::array<std::uint8_t, 7>{0, 1, 2, 3, 4, 5, 6})) << seed << " bag " << bag_no;
        }
    }
}

// A clockwise quarter turn in a box of size s takes (x, y) to (s - 1 - y, x); in a three-wide box
// (1, 0) goes to (2, 1). Cells are compared index by index, so their order in the table matters
// too.
TEST(Shapes, EachRotationIsTheQuarterTurnOfThePreviousCellByCell) {
    for (std::uint8_t kind = 0; kind < KINDS; ++kind) {
        const std::int32_t s = box_size(kind);
        for (int r = 0; r < 4; ++r) {
            const auto& from = SHAPES[kind][r];
            const auto& to = SHAPES[kind][(r + 1) % 4];
            for (int i = 0; i < 4; ++i) {
                if (kind == SQUARE) {
                    EXPECT_EQ(to[i], from[i]);
                } else {
                    EXPECT_EQ(to[i], (Block{s - 1 - from[i].y, from[i].x}))
                        << int(kind) << " rot " << r << " cell " << i;
                }
            }
        }
    }
}

// The table holds tries two to five, since the first try is the turn in place; index i is
// therefore try i + 2.
TEST(Kicks, TurningBackTriesTheOppositeOffsets) {
    // A kick taken on a turn is undone by the same try of the reverse turn; for the
    // three-wide kinds the turns into and out of a side rotation share their offsets too.
    for (std::uint8_t kind : {BAR, std::uint8_t{2}}) {
        for (std::uint8_t from = 0; from < 4; ++from) {
            const auto to = static_cast<std::uint8_t>((from + 1) % 4);
            const Kicks& there = kicks(kind, from, false);
            const Kicks& back = kicks(kind, to, true);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(there[i], (Block{-back[i].x, -back[i].y}))
                    << int(kind) << " " << int(from) << " try " << i + 2;
        }
    }
    for (std::uint8_t side : {1, 3})
        for (bool left : {false, true})
            EXPECT_EQ(kicks(2, side, left), kicks(2, side, !left));
    // The checks above would also pass with every sign reversed, so one offset of each table is
    // fixed here. Positive y points down.
    EXPECT_EQ(kicks(2, 0, false)[3], (Block{-1, 2}));
    EXPECT_EQ(kicks(BAR, 3, true)[3], (Block{1, -2}));
}

// Pairs such as 13 and 15 or 19 and 28 mark the ends of a step with equal speed. From level 29 on
// it stays at one frame per row, however high the level.
TEST(Gravity, FramesAndMillisecondsPerRowByLevel) {
    struct Case {
        std::uint32_t level, frames;
    };
    const Case cases[] = {{1, 43}, {2, 38}, {3, 33}, {4, 28}, {5, 23}, {6, 18},  {7, 13},
                          {8, 8},  {9, 6},  {10, 5}, {11, 5}, {12, 5}, {13, 4},  {15, 4},
                          {16, 3}, {18, 3}, {19, 2}, {28, 2}, {29, 1}, {500, 1}, {0xFFFFFFFFu, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(frames_per_row(c.level), c.frames) << "level " << c.level;
        EXPECT_DOUBLE_EQ(ms_per_row(c.level), c.frames * 1000.0 / 60.0988);
    }
    EXPECT_NEAR(ms_per_row(1), 715.488, 0.001);
    EXPECT_NEAR(ms_per_row(29), 16.639, 0.001);
}

} // namespace
