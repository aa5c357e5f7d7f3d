// Raviva Zuzav gravity and lock delay: `Stack::tick` driven with scripted time steps.

#include "tests/core/ravivazuzav/well.hpp"

#include <gtest/gtest.h>

namespace {

using namespace core::ravivazuzav;
using rz_test::put;
using rz_test::row;

// Kind as the stack holds it; a locked cell shows it as T + 1.
constexpr std::uint8_t T = 2;

// A T high in an open well at the given level (lines set to match).
Stack falling(std::uint32_t lines = 0) {
    // The level is set along with the lines so that a tick does not find it stale. With 280 lines
    // it is 29.
    Stack s = Stack::new_game(0);
    s.lines = lines;
    s.level = lines / 10 + 1;
    put(s, T, 0, 3, 1);
    return s;
}

TEST(Tick, ScriptedStepsWithAndWithoutSoftDrop) {
    struct Step {
        bool soft;
        double dt;
    };
    struct Case {
        const char* name;
        std::uint32_t lines;
        std::vector<Step> steps;
        std::int32_t y;
        double fall_ms;
        std::uint32_t score;
    };
    // About 715.5 ms at level 1, which is 43 frames at 60.0988 frames a second.
    const double one_row = ms_per_row(1);
    // Soft drop uses the shorter of 33 ms and the level's own row time, and pays one point a row.
    // In the first case 100 ms holds three rows of 33, so y goes from 1 to 4, 1 ms is left and the
    // score is 3. At level 29 a row takes about 16.64 ms, so 100 ms gives six rows either way and
    // leaves about 0.16 ms.
    const Case cases[] = {
        {"soft drop caps a row at 33 ms", 0, {{true, 100.0}}, 4, 1.0, 3},
        {"a step shorter than a row", 0, {{false, 715.0}}, 1, 715.0, 0},
        {"two steps of 400 ms", 0, {{false, 400.0}, {false, 400.0}}, 2, 800.0 - one_row, 0},
        {"a row is reached at equality", 0, {{false, one_row}}, 2, 0.0, 0},
        {"soft drop at equality", 0, {{true, 33.0}, {true, 33.0}}, 3, 0.0, 2},
        {"the longest frame at level 29 falls six rows",
         280,
         {{false, 100.0}},
         7,
         100.0 - 6 * ms_per_row(29),
         0},
        {"soft drop does not slow a fast level", 280, {{true, 100.0}}, 7, 100.0 - 6 * ms_per_row(29), 6},
        {"soft points only while soft", 0, {{true, 66.0}, {false, 700.0}}, 3, 700.0, 2},
    };
    for (const auto& c : cases) {
        Stack s = falling(c.lines);
        for (const Step& st : c.steps)
            EXPECT_EQ(s.tick(st.soft, st.dt), std::nullopt) << c.name;
        EXPECT_EQ(s.active->y, c.y) << c.name;
        // The remainder is compared with a tolerance, since taking rows off one by one can round
        // differently from a single multiplication.
        EXPECT_NEAR(s.fall_ms, c.fall_ms, 1e-9) << c.name;
        EXPECT_EQ(s.score, c.score) << c.name;
        EXPECT_EQ(s.lowest_y, c.y) << c.name;
    }
}

TEST(Tick, LandsWithoutLockingThenLocksWhenTheDelayIsReachedAtEquality) {
    Stack s = falling();
    s.active->y = 18;
    // Lowered together with y, because put() recorded row 1 as the lowest reached.
    s.lowest_y = 18;
    // One long step: the piece lands on the floor and keeps no fall time.
    EXPECT_EQ(s.tick(false, 1e6), std::nullopt);
    // The T fills rows y and y + 1, so y 20 puts its lower cells on the last row, 21.
    EXPECT_EQ(s.active->y, 20);
    EXPECT_EQ(s.fall_ms, 0.0);
    // Time left over from the landing step does not count towards the lock delay.
    EXPECT_EQ(s.lock_ms, 0.0);
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(s.tick(false, 100.0), std::nullopt) << "step " << i;
    EXPECT_EQ(s.fall_ms, 0.0) << "resting does not gather fall time";
    const auto locked = s.tick(false, 100.0); // lock_ms reaches exactly 500
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->cleared, 0u);
    // Row 20, column 4 is the T's top cell. Cells hold the kind plus one so that 0 can mean empty.
    EXPECT_EQ(s.board[20 * 10 + 4], T + 1);
    EXPECT_TRUE(s.active) << "the next piece is placed";
    EXPECT_EQ(s.lock_ms, 0.0);
}

TEST(Tick, NothingWithoutAPieceOrAfterTheEnd) {
    Stack s = Stack::new_game(0);
    s.lines = 35;
    EXPECT_EQ(s.tick(true, 100.0), std::nullopt);
    EXPECT_EQ(s.level, 1u) << "level is only recomputed with a piece";
    Stack over = falling();
    over.over = true;
    // Copied after the flag is set, so the comparison covers every field that equality looks at
    // and not just the position.
    const Stack before = over;
    EXPECT_EQ(over.tick(true, 100.0), std::nullopt);
    EXPECT_EQ(over, before);
}

TEST(Tick, LevelFollowsLinesAndSetsTheGravity) {
    struct Case {
        std::uint32_t lines, level, frames;
    };
    // The last column is frames per row: 99 lines give level 10 and 5 frames, about 83.2 ms. Level
    // 29 and the highest possible level both stay at one frame.
    const Case cases[] = {{0, 1, 43},
                          {9, 1, 43},
                          {10, 2, 38},
                          {99, 10, 5},
                          {100, 11, 5},
                          {120, 13, 4},
                          {150, 16, 3},
                          {180, 19, 2},
                          {279, 28, 2},
                          {280, 29, 1},
                          {0xFFFFFFFFu, 429496730u, 1}};
    for (const auto& c : cases) {
        Stack s = falling(0);
        s.lines = c.lines; // level left stale on purpose: the tick recomputes it
        const double row_ms = c.frames * 1000.0 / 60.0988;
        // 0.999 of a row must not move the piece; the 0.002 added later makes 1.001 rows and must
        // move it exactly one.
        EXPECT_EQ(s.tick(false, row_ms * 0.999), std::nullopt);
        EXPECT_EQ(s.level, c.level) << "lines " << c.lines;
        EXPECT_EQ(s.active->y, 1) << "lines " << c.lines;
        s.tick(false, row_ms * 0.002);
        EXPECT_EQ(s.active->y, 2) << "lines " << c.lines;
    }
}

TEST(Tick, LockDelayRunsOnAcrossRestsOfOnePiece) {
    Stack s = Stack::new_game(0);
    row(s, 21, "XXXXX.....");
    put(s, T, 0, 2, 19); // rests on the ledge with its right cell over column 4
    // Has to follow put(), which sets the count to zero. With resets left, the shifts below could
    // clear the 300 ms already gathered.
    s.lock_resets = 15;  // no reset left
    EXPECT_EQ(s.tick(false, 300.0), std::nullopt);
    // Three shifts take the left column from 2 to 5, clear of the ledge over columns 0 to 4.
    ASSERT_TRUE(s.shift(1));
    ASSERT_TRUE(s.shift(1));
    ASSERT_TRUE(s.shift(1)); // over the empty part now
    // One row takes about 715.5 ms, so the piece drops from 19 to 20 and lands. The rest of the
    // 800 ms is not added to the lock time.
    EXPECT_EQ(s.tick(false, 800.0), std::nullopt);
    EXPECT_EQ(s.active->y, 20);
    EXPECT_EQ(s.lock_ms, 300.0);
    EXPECT_EQ(s.tick(false, 150.0), std::nullopt);
    EXPECT_TRUE(s.tick(false, 50.0)) << "300 + 150 + 50 reaches the delay";
}

} // namespace
