// Raviva Zuzav locking: writing the piece in, removing complete rows, scoring with
// combos, back-to-back fours and perfect clears, lock-out and the end of the game.

#include "tests/core/ravivazuzav/well.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>

namespace {

using namespace core::ravivazuzav;
using rz_test::cell;
using rz_test::put;
using rz_test::row;

constexpr std::uint8_t T = 2;

// The bar fills column 0 of rows 18 to 21. Rows 19 and 21 become complete, while row 20 keeps its
// gap in column 5. LockResult::rows numbers the rows as they stood before removal, which is why it
// goes together with the board in the result.
TEST(LockPiece, RemovesNonAdjacentRowsAndKeepsTheBoardBeforeRemoval) {
    Stack s = Stack::new_game(0);
    row(s, 19, ".333333333");
    row(s, 20, ".3333.3333");
    row(s, 21, ".333333333");
    put(s, BAR, 1, -2, 18); // standing bar in column 0, rows 18 to 21
    const LockResult r = lock_piece(s);

    EXPECT_EQ(r.rows, (std::vector<std::uint32_t>{19, 21}));
    EXPECT_EQ(r.cleared, 2u);
    EXPECT_EQ(r.points, 300u);
    EXPECT_EQ(r.combo, 0);
    EXPECT_FALSE(r.perfect);
    Stack before = Stack::new_game(0);
    row(before, 18, "1.........");
    row(before, 19, "1333333333");
    row(before, 20, "13333.3333");
    row(before, 21, "1333333333");
    EXPECT_EQ(r.board, before.board);

    // Each surviving row falls by the number of removed rows below it: row 18 by two to row 20,
    // row 20 by one to row 21.
    Stack after = Stack::new_game(0);
    row(after, 20, "1.........");
    row(after, 21, "13333.3333");
    EXPECT_EQ(s.board, after.board);
    EXPECT_EQ(s.lines, 2u);
    EXPECT_EQ(s.score, 300u);
}

// A lock ends the game when no cell of the piece reaches row 2 and no row is cleared. One cell in
// row 2 is enough to go on, as with the T. The square survives by completing row 1 even though it
// lies wholly in rows 0 and 1.
TEST(LockPiece, LockOutInTheHiddenRowsEndsTheGameUnlessItClears) {
    struct Case {
        const char* name;
        std::uint8_t kind, rot;
        std::int32_t x, y;
        const char* row1;
        bool over;
    };
    const Case cases[] = {
        {"square in rows 0-1", SQUARE, 0, -1, 0, "..........", true},
        {"bar poking above the top", BAR, 1, -2, -2, "..........", true},
        {"square completing row 1", SQUARE, 0, -1, 0, "..XXXXXXXX", false},
        {"T reaching row 2", T, 1, 7, 0, "..........", false},
    };
    for (const auto& c : cases) {
        Stack s = Stack::new_game(0);
        row(s, 1, c.row1);
        put(s, c.kind, c.rot, c.x, c.y);
        lock_piece(s);
        EXPECT_EQ(s.over, c.over) << c.name;
        EXPECT_EQ(s.active.has_value(), !c.over) << c.name;
        // Locking places the next piece at once, which counts as one. A lock-out ends the game
        // before that, so the count stays 0.
        EXPECT_EQ(s.pieces, c.over ? 0u : 1u) << c.name;
        EXPECT_FALSE(s.hold_used) << c.name;
        if (c.kind == BAR) {
            EXPECT_EQ(cell(s, 0, 0) + cell(s, 0, 1), 2) << "cells above the top are dropped";
        }
    }
}

// The flat bar fills columns 0 to 3 of row 21 and empties the board: 100 for the single plus 2000
// at level 1.
TEST(LockPiece, PerfectClearAddsTwoThousandPerLevel) {
    Stack s = Stack::new_game(0);
    row(s, 21, "....XXXXXX");
    put(s, BAR, 0, 0, 20);
    const LockResult r = lock_piece(s);
    EXPECT_TRUE(r.perfect);
    EXPECT_EQ(r.points, 2100u);
    EXPECT_EQ(s.score, 2100u);
}

// Wells set up for one lock of a standing bar in column 0.
void ready_four(Stack& s) {
    // Only the board and the falling piece are replaced. Combo, back-to-back flag, lines and score
    // carry over from the lock before, which the chains below depend on.
    s.board.fill(0);
    for (int y = 18; y < 22; ++y)
        row(s, y, ".XXXXXXXXX");
    cell(s, 5, 17) = 1; // so that the clear is not perfect
    put(s, BAR, 1, -2, 18);
}
// Only row 21 is completed; the bar's upper three cells stay behind, so there is no perfect clear.
void ready_single(Stack& s) {
    s.board.fill(0);
    row(s, 21, ".XXXXXXXXX");
    cell(s, 5, 20) = 1;
    put(s, BAR, 1, -2, 18);
}
// The T hangs in rows 19 and 20, one row above the floor. lock_piece writes a piece in wherever it
// is and does not ask whether it rests.
void ready_nothing(Stack& s) {
    s.board.fill(0);
    put(s, T, 0, 3, 19);
}

// The combo starts at -1, rises by one with each clearing lock and returns to -1 after a lock that
// clears nothing. It adds 50 * combo * level. A four straight after a four in the chain of clears
// pays half as much again, 800 to 1200. A lock without a clear keeps that claim, but a single ends
// it: the last four of "four, single, four" gets 800 + 50 * 2 = 900.
TEST(LockPiece, CombosAndBackToBackFours) {
    using Setup = void (*)(Stack&);
    struct Case {
        const char* name;
        std::uint32_t lines;
        std::vector<Setup> locks;
        std::vector<std::uint32_t> points;
        std::vector<std::int32_t> combos;
        bool b2b;
    };
    const Case cases[] = {
        {"two singles", 0, {ready_single, ready_single}, {100, 150}, {0, 1}, false},
        {"single, nothing, single",
         0,
         {ready_single, ready_nothing, ready_single},
         {100, 0, 100},
         {0, -1, 0},
         false},
        {"four at level 2", 10, {ready_four}, {1600}, {0}, true},
        {"four, four", 0, {ready_four, ready_four}, {800, 1200 + 50}, {0, 1}, true},
        {"four, nothing, four", 0, {ready_four, ready_nothing, ready_four}, {800, 0, 1200}, {0, -1, 0}, true},
        {"four, single, four",
         0,
         {ready_four, ready_single, ready_four},
         {800, 150, 800 + 100},
         {0, 1, 2},
         true},
        {"four, single", 0, {ready_four, ready_single}, {800, 150}, {0, 1}, false},
    };
    for (const auto& c : cases) {
        Stack s = Stack::new_game(0);
        s.lines = c.lines;
        // The level must agree with the line count: 10 lines give 10 / 10 + 1 = 2, so a four pays
        // 800 * 2.
        s.level = c.lines / 10 + 1;
        std::uint32_t total = 0;
        for (std::size_t i = 0; i < c.locks.size(); ++i) {
            c.locks[i](s);
            const LockResult r = lock_piece(s);
            EXPECT_EQ(r.points, c.points[i]) << c.name << " lock " << i;
            EXPECT_EQ(r.combo, c.combos[i]) << c.name << " lock " << i;
            EXPECT_EQ(s.combo, c.combos[i]) << c.name << " lock " << i;
            total += c.points[i];
        }
        EXPECT_EQ(s.b2b, c.b2b) << c.name;
        EXPECT_EQ(s.score, total) << c.name;
    }
}

// The tenth line raises the level to 2 but is still paid at level 1. The next single is paid at
// level 2, combo bonus included.
TEST(LockPiece, LevelUpUsesTheLevelBeforeTheLockForPoints) {
    Stack s = Stack::new_game(0);
    s.lines = 9;
    ready_single(s);
    LockResult r = lock_piece(s);
    EXPECT_TRUE(r.level_up);
    EXPECT_EQ(r.points, 100u);
    EXPECT_EQ(s.level, 2u);
    ready_single(s);
    r = lock_piece(s);
    EXPECT_FALSE(r.level_up);
    EXPECT_EQ(r.points, 2u * (100 + 50));
}

TEST(LockPiece, BlockedSpawnAfterTheLockEndsTheGame) {
    Stack s = Stack::new_game(0);
    // A new piece must fit with its box corner in row 0, where the bar lies in row 1. Free cells
    // one row lower do not help.
    cell(s, 4, 1) = 1; // blocks the bar that comes next with seed 0
    put(s, T, 0, 3, 19);
    lock_piece(s);
    EXPECT_TRUE(s.over);
    EXPECT_FALSE(s.active);
    EXPECT_EQ(s.tick(false, 1000.0), std::nullopt);
}

TEST(LockPiece, NeedsAPiece) {
    Stack s = Stack::new_game(0);
    try {
        lock_piece(s);
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "lock needs a piece");
    }
}

// Every counter starts at or just below its limit. The four would take lines two past the maximum,
// the combo step would overflow a signed integer, and the points at this level far exceed 32 bits;
// each result stays at its limit instead. The level is then derived from the clamped line count.
TEST(LockPiece, CountersSaturateInsteadOfWrapping) {
    constexpr auto U32_MAX = std::numeric_limits<std::uint32_t>::max();
    constexpr auto I32_MAX = std::numeric_limits<std::int32_t>::max();
    Stack s = Stack::new_game(0);
    s.lines = U32_MAX - 2;
    s.level = s.lines / 10 + 1;
    s.score = U32_MAX - 10;
    s.combo = I32_MAX;
    s.b2b = true;
    s.next = U32_MAX;
    s.pieces = U32_MAX;
    ready_four(s);
    const LockResult r = lock_piece(s);
    EXPECT_EQ(r.points, U32_MAX);
    EXPECT_EQ(s.score, U32_MAX);
    EXPECT_EQ(s.lines, U32_MAX);
    EXPECT_EQ(s.combo, I32_MAX);
    EXPECT_EQ(s.next, U32_MAX);
    EXPECT_EQ(s.pieces, U32_MAX);
    EXPECT_EQ(s.level, U32_MAX / 10 + 1);
}

} // namespace
