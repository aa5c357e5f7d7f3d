// Raviva Zuzav moves: fitting, spawning, shifting, turning with kicks, the lock-delay
// reset limit, holding and the hard drop.

#include "tests/core/ravivazuzav/well.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace {

using namespace core::ravivazuzav;
using rz_test::cell;
using rz_test::put;
using rz_test::row;

constexpr std::uint8_t T = 2;
constexpr std::int32_t I32_MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t I32_MAX = std::numeric_limits<std::int32_t>::max();

// The position given is the corner of the piece's box, not of its cells, so it may lie outside the
// well while the cells are inside. Side walls and the floor block at any height; filled cells
// count only from row 0 down.
TEST(Fits, EdgesOfTheWell) {
    Stack s = Stack::new_game(0);
    cell(s, 5, 10) = 3;
    struct Case {
        std::uint8_t kind, rot;
        std::int32_t x, y;
        bool fits;
    };
    const Case cases[] = {
        {BAR, 0, 3, 20, true},       // cells in row 21
        {BAR, 0, 3, 21, false},      // below the floor
        {BAR, 0, 3, -1, true},       // cells in row 0
        {BAR, 0, 3, -2, true},       // cells above the top are free
        {BAR, 4, 3, 20, true},       // only rot mod 4 counts
        {BAR, 1, -2, 5, true},       // standing bar in column 0
        {BAR, 1, -3, 5, false},      // column -1
        {SQUARE, 0, -1, 0, true},    // square uses box columns 1 and 2
        {SQUARE, 0, 8, 0, false},    // column 10
        {SQUARE, 0, 7, 0, true},     //
        {T, 0, 4, 9, false},         // (5, 10) is filled
        {T, 0, 4, 8, true},          //
        {BAR, 0, I32_MAX, 0, false}, // no overflow on huge corners
        {BAR, 0, I32_MIN, 0, false}, //
        {BAR, 0, 3, I32_MAX, false}, //
        {BAR, 0, 3, I32_MIN, true},  // far above the top still "fits"
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.fits(c.kind, c.rot, c.x, c.y), c.fits)
            << "kind " << int(c.kind) << " rot " << int(c.rot) << " at " << c.x << "," << c.y;
}

// A piece enters with its box corner at (3, 0) and moves down one row at once if that is free.
// With nothing in the way it therefore starts at y 1, which also becomes its lowest row.
TEST(Spawn, TakesTheNextPieceAndPlacesItAtRowOneOrZeroOrEndsTheGame) {
    Stack s = Stack::new_game(0);
    ASSERT_TRUE(s.spawn());
    EXPECT_EQ(s.active, (Active{3, 1, 0, piece_at(0, 0)}));
    EXPECT_EQ(s.next, 1u);
    EXPECT_EQ(s.pieces, 1u);
    EXPECT_EQ(s.lowest_y, 1);
    // The bar of seed 0 lies in row 2 (row 1 of its box).
    for (const Block& b : s.active->blocks())
        EXPECT_EQ(b.y, 2);

    Stack low = Stack::new_game(0);
    // The T's wide row lies in row 1 at y 0. The step to y 1 would need columns 3 to 5 of row 2,
    // all filled, so it stays at 0.
    row(low, 2, "...XXX....");
    // Leftovers of an earlier piece, set so that the checks below show spawn clearing them.
    low.fall_ms = 50.0;
    low.lock_ms = 70.0;
    low.lock_resets = 9;
    ASSERT_TRUE(low.spawn(T));
    EXPECT_EQ(low.active, (Active{3, 0, 0, T}));
    EXPECT_EQ(low.lowest_y, 0);
    EXPECT_EQ(low.fall_ms, 0.0);
    EXPECT_EQ(low.lock_ms, 0.0);
    EXPECT_EQ(low.lock_resets, 0u);
    EXPECT_EQ(low.next, 0u) << "a given kind is not taken from the sequence";

    Stack blocked = Stack::new_game(0);
    cell(blocked, 4, 1) = 1;
    EXPECT_FALSE(blocked.spawn());
    EXPECT_TRUE(blocked.over);
    EXPECT_FALSE(blocked.active);
    // A piece that is refused for lack of room is still counted.
    EXPECT_EQ(blocked.pieces, 1u);
}

// A turn is tried in place first, then at each kick offset in order, and the first position that
// fits is taken.
TEST(Rotate, KickExamples) {
    struct Case {
        const char* name;
        std::uint8_t kind, rot;
        std::int32_t x, y;
        bool left;
        std::vector<std::pair<int, int>> filled;
        bool turned;
        Active after;
    };
    // The expected Active lists x, y, rotation and kind. In the third-try case the T turned in
    // place needs the filled (5, 12), and one column left it needs the filled (4, 12); one left
    // and one up is free, so (4, 10) becomes (3, 9). The standing bar at x 7 is in column 9; lying
    // down there it would reach column 10, so it moves to x 6. The square reports success with its
    // rotation still 0.
    const Case cases[] = {
        {"T in place", T, 0, 3, 5, false, {}, true, {3, 5, 1, T}},
        {"T at the left wall, second try", T, 1, -1, 5, false, {}, true, {0, 5, 2, T}},
        {"T third try lifts it a row", T, 0, 4, 10, false, {{4, 12}, {5, 12}}, true, {3, 9, 1, T}},
        {"T left turn 0->3 kicks right", T, 0, 3, 5, true, {{4, 7}}, true, {4, 5, 3, T}},
        {"standing bar at the right wall", BAR, 1, 7, 5, false, {}, true, {6, 5, 2, BAR}},
        {"standing bar at the left wall turning left", BAR, 1, -2, 5, true, {}, true, {0, 5, 0, BAR}},
        {"square", SQUARE, 0, 3, 5, false, {}, true, {3, 5, 0, SQUARE}},
    };
    for (const auto& c : cases) {
        Stack s = Stack::new_game(0);
        for (auto [x, y] : c.filled)
            cell(s, x, y) = 1;
        put(s, c.kind, c.rot, c.x, c.y);
        EXPECT_EQ(s.rotate(c.left), c.turned) << c.name;
        EXPECT_EQ(s.active, c.after) << c.name;
    }
}

// Only the T's own four cells are free, so the turned shape hits a filled cell in place and at
// every kick. Comparing the whole state also shows that a failed turn leaves the lock time alone.
TEST(Rotate, NoRoomLeavesEverythingUnchanged) {
    Stack s = Stack::new_game(0);
    s.board.fill(1);
    put(s, T, 0, 3, 10);
    for (const Block& b : s.active->blocks())
        cell(s, b.x, b.y) = 0;
    s.lock_ms = 123.0;
    const Stack before = s;
    EXPECT_FALSE(s.rotate(false));
    EXPECT_FALSE(s.rotate(true));
    EXPECT_EQ(s, before);
}

TEST(Rotate, TurningOntoTheFloorResetsTheLockDelayButTheSquareNever) {
    Stack s = Stack::new_game(0);
    // Unturned, the T ends in row 20 and does not touch the floor. What counts for the reset is
    // whether the piece rests after the move, not before it.
    put(s, T, 0, 3, 19);
    s.lock_ms = 300.0;
    ASSERT_TRUE(s.rotate(false));
    EXPECT_EQ(s.active, (Active{3, 19, 1, T}));
    EXPECT_EQ(s.lock_ms, 0.0) << "the stem rests on the floor in row 21";
    EXPECT_EQ(s.lock_resets, 1u);

    Stack sq = Stack::new_game(0);
    // The square rests on the floor here, yet its turn neither resets the delay nor uses up one of
    // the resets.
    put(sq, SQUARE, 0, 3, 20);
    sq.lock_ms = 300.0;
    const Stack before = sq;
    EXPECT_TRUE(sq.rotate(false));
    EXPECT_EQ(sq, before);
}

// The moves alternate between x 1 and x 0, both on the ledge in columns 0 to 4, so each one ends
// at rest and uses one reset. No move reaches a new lowest row, so the count is never given back.
TEST(LockDelayReset, FifteenResetsUntilTheNextNewLowestRow) {
    Stack s = Stack::new_game(0);
    row(s, 21, "XXXXX.....");
    put(s, T, 0, 0, 19); // rests on the ledge
    for (int i = 1; i <= 15; ++i) {
        s.lock_ms = 400.0;
        ASSERT_TRUE(s.shift(i % 2 ? 1 : -1));
        EXPECT_EQ(s.lock_ms, 0.0) << "move " << i;
        EXPECT_EQ(s.lock_resets, static_cast<std::uint32_t>(i));
    }
    s.lock_ms = 400.0;
    ASSERT_TRUE(s.shift(1));
    EXPECT_EQ(s.lock_ms, 400.0) << "the sixteenth move does not reset";
    EXPECT_EQ(s.lock_resets, 15u);
    // Sliding off the ledge: moves in the air never reset, and the fall to a new lowest row
    // gives the resets back.
    s.fall_ms = 7.0;
    // At x 3 and 4 the T still rests on column 4 of the ledge; only at x 5 is it clear of it. At
    // level 1 a row takes about 715 ms, so 7 + 800 ms are enough for one row down.
    while (s.active->x < 5)
        ASSERT_TRUE(s.shift(1));
    EXPECT_EQ(s.fall_ms, 7.0) << "moves never touch the fall time";
    EXPECT_EQ(s.tick(false, 800.0), std::nullopt);
    EXPECT_EQ(s.active->y, 20);
    EXPECT_EQ(s.lock_resets, 0u);
    EXPECT_EQ(s.lock_ms, 400.0) << "the lock delay runs on over every rest of the piece";
}

// The T covers box columns 0 to 2, so x 0 and x 7 are its limits in a well of ten columns. Steps
// of any size are accepted, and huge ones are refused like a wall.
TEST(Shift, MovesOnlyWhereThePieceFits) {
    Stack s = Stack::new_game(0);
    EXPECT_FALSE(s.shift(1)) << "no piece yet";
    put(s, T, 0, 0, 5);
    EXPECT_FALSE(s.shift(-1));
    EXPECT_FALSE(s.shift(I32_MIN));
    EXPECT_FALSE(s.shift(I32_MAX));
    EXPECT_TRUE(s.shift(7));
    EXPECT_EQ(s.active->x, 7);
    EXPECT_FALSE(s.shift(1));
    EXPECT_EQ(s.lock_resets, 0u) << "a piece in the air uses no reset";
}

TEST(Hold, OncePerPieceTakingFromTheSequenceOnlyWhenEmpty) {
    Stack s = Stack::new_game(0);
    EXPECT_FALSE(s.hold_piece()) << "no piece yet";
    ASSERT_TRUE(s.spawn()); // kind 0
    // Moved and turned so that the swap can show that hold keeps only the kind: a piece from hold
    // starts again at the spawn position, unturned.
    s.active->x = 6;
    s.active->rot = 1;
    s.fall_ms = 200.0;
    ASSERT_TRUE(s.hold_piece());
    EXPECT_EQ(s.hold, std::optional<std::uint8_t>(piece_at(0, 0)));
    EXPECT_EQ(s.active, (Active{3, 1, 0, piece_at(0, 1)}));
    EXPECT_EQ(s.fall_ms, 0.0);
    EXPECT_EQ(s.next, 2u);
    EXPECT_EQ(s.pieces, 2u);
    EXPECT_TRUE(s.hold_used);
    EXPECT_FALSE(s.hold_piece()) << "a second hold before the lock";

    // The lock allows holding again. Seed 0 begins 0, 4, 6: kind 4 is dropped here, 6 falls next
    // and is swapped with the held 0.
    ASSERT_TRUE(s.hard_drop());
    EXPECT_FALSE(s.hold_used);
    const std::uint8_t falling = s.active->kind;
    ASSERT_TRUE(s.hold_piece());
    EXPECT_EQ(s.active->kind, piece_at(0, 0)) << "the held piece comes back";
    EXPECT_EQ(s.hold, falling);
    EXPECT_EQ(s.next, 3u) << "nothing taken from the sequence";
}

TEST(Hold, BlockedSpawnOfTheSwappedPieceEndsTheGame) {
    Stack s = Stack::new_game(0);
    put(s, T, 0, 3, 10);
    s.hold = SQUARE;
    cell(s, 4, 0) = 1; // the square at (3, 0) needs (4, 0)
    // True means that the swap was made, not that the game goes on. The T is already in hold when
    // the square finds no room.
    EXPECT_TRUE(s.hold_piece());
    EXPECT_TRUE(s.over);
    EXPECT_FALSE(s.active);
    EXPECT_EQ(s.hold, T);
    EXPECT_FALSE(s.shift(1));
    EXPECT_FALSE(s.rotate(false));
    EXPECT_FALSE(s.hard_drop());
}

TEST(HardDrop, TwoPointsPerRowThenLocks) {
    Stack s = Stack::new_game(0);
    EXPECT_EQ(s.hard_drop(), std::nullopt);
    // The gap in column 9 keeps row 21 from being complete, so it carries the T without being
    // cleared.
    row(s, 21, "XXXXXXXXX.");
    put(s, T, 0, 3, 1);
    const auto result = s.hard_drop();
    ASSERT_TRUE(result);
    EXPECT_EQ(s.score, 36u) << "18 rows from y 1 to y 19";
    EXPECT_EQ(result->cleared, 0u);
    // A locked cell stores kind + 1, because 0 means empty and the bar is kind 0.
    EXPECT_EQ(cell(s, 4, 19), T + 1);
    EXPECT_EQ(cell(s, 3, 20), T + 1);
    EXPECT_TRUE(s.active) << "the next piece is placed at once";

    // A piece that cannot move still locks, without points.
    put(s, T, 0, 3, 17);
    ASSERT_TRUE(s.hard_drop());
    EXPECT_EQ(s.score, 36u);
}

} // namespace
