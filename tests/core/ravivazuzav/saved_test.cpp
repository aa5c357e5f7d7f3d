// Raviva Zuzav saved record: exact JSON, round trips through text, strict decoding and the
// checks that a restored game must pass.

#include "core/random.hpp"
#include "tests/core/ravivazuzav/well.hpp"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace {

using namespace core::ravivazuzav;
using nlohmann::json;
using rz_test::cell;
using rz_test::row;

// Joins n zeros with commas and no trailing one, so the result fits between the brackets of a JSON
// list: 3 gives 0,0,0 and 0 gives an empty string.
std::string zeros(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += i ? ",0" : "0";
    return out;
}

TEST(SavedJson, FreshGameAfterItsFirstSpawnIsWrittenByteForByte) {
    Stack s = Stack::new_game(0);
    ASSERT_TRUE(s.spawn());
    // The literal lists its keys in alphabetical order because nlohmann::json keeps object members
    // sorted by default. A renamed or added field changes this text and so breaks the saves
    // players already have. The 220 zeros are the 22 rows of 10 cells, and next and pieces are
    // both 1 because one spawn has taken the first piece of the sequence.
    const std::string expected =
        R"({"active":{"kind":1,"rot":0,"x":3,"y":1},"b2b":false,"board":[)" + zeros(220) +
        R"(],"combo":-1,"fall_ms":0.0,"hold":null,"hold_used":false,"level":1,"lines":0,)"
        R"("lock_ms":0.0,"lock_resets":0,"lowest_y":1,"next":1,"pieces":1,"score":0,"seed":0})";
    EXPECT_EQ(s.to_saved().to_json().dump(), expected);
}

TEST(SavedJson, HoldAndTimesAreWrittenAsNumbers) {
    Stack s = Stack::new_game(0);
    // The record stores a held piece as its number plus one, so 6 in the stack is written as 7.
    // That leaves 0 free to be refused on reading.
    s.hold = 6;
    s.fall_ms = 412.5;
    s.lock_ms = -0.0;
    const json j = s.to_saved().to_json();
    EXPECT_EQ(j["hold"].dump(), "7");
    EXPECT_EQ(j["fall_ms"].dump(), "412.5");
    // No piece was spawned in this test, so the record carries a null instead of an object.
    EXPECT_EQ(j["active"].dump(), "null");
}

// Plays a scripted game and hands the stack to `look` after every piece.
void play(std::uint32_t seed, int pieces, const std::function<void(const Stack&)>& look) {
    // Results of hold_piece, rotate and shift are ignored, since a refused move is as useful here
    // as an accepted one. The loop ends early when the well tops out.
    Stack s = Stack::new_game(seed);
    s.spawn();
    std::uint32_t r = seed;
    // mulberry32 gives a fraction below 1, so draw(n) yields 0 to n - 1. Its state starts from the
    // game's seed, which makes every run of the script repeat exactly.
    auto draw = [&](int n) { return static_cast<int>(core::mulberry32_next(r) * n); };
    for (int i = 0; i < pieces && !s.over; ++i) {
        if (draw(5) == 0) s.hold_piece();
        for (int t = draw(4); t > 0; --t)
            s.rotate(draw(2) == 0);
        // Gives -5 to 4 columns, enough to push pieces against walls and stacks.
        const int dx = draw(10) - 5;
        for (int k = 0; k < std::abs(dx); ++k)
            s.shift(dx < 0 ? -1 : 1);
        // One tick lasts 0 to 484.3 ms, which leaves fractional fall and lock times for the
        // callback to see.
        s.tick(draw(2) == 0, 16.7 * draw(30));
        // The callback runs before the hard drop, while the piece may be shifted, turned and
        // partly fallen. After the drop a fresh piece would hide those states.
        look(s);
        // The tick above can itself lock a piece and end the game, so the flag is tested again.
        if (!s.over) s.hard_drop();
    }
    look(s);
}

TEST(SavedJson, RoundTripsThroughTextAndBackIntoTheSameGame) {
    int checked = 0;
    for (std::uint32_t seed : {1u, 2u, 99u}) {
        play(seed, 120, [&](const Stack& s) {
            // A finished game is not checked for restoring. This return and the ASSERT macros
            // below leave only the lambda, so the scripted game plays on after them.
            if (s.over) return;
            const Saved saved = s.to_saved();
            // Going through dump and parse, not just the json object, also covers how numbers are
            // printed: the doubles have to come back equal to the last bit for the next check to
            // hold.
            const auto back = Saved::from_json(json::parse(saved.to_json().dump()));
            ASSERT_TRUE(back);
            EXPECT_EQ(*back, saved);
            const auto restored = Stack::from_saved(*back);
            ASSERT_TRUE(restored) << "seed " << seed << " piece " << s.pieces;
            EXPECT_EQ(*restored, s);
            ++checked;
        });
    }
    // Guards against a run that proves nothing because the games end at once. Three seeds with at
    // most 121 looks each could give up to 363 checks.
    EXPECT_GT(checked, 60);
}

json valid_json() {
    Stack s = Stack::new_game(5);
    // The spawn is needed by the refusal cases that edit members of "active", which must be an
    // object for them.
    s.spawn();
    s.hold = 2;
    return s.to_saved().to_json();
}

TEST(SavedJson, ReadingTakesMissingOrNullPiecesAndIgnoresUnknownKeys) {
    json j = valid_json();
    j.erase("active");
    j.erase("hold");
    j["theme"] = "night";
    // nlohmann::json tells signed from unsigned integers, and its parser stores non-negative ones
    // as unsigned. Building the value from an int64 exercises the signed kind.
    j["lines"] = json(std::int64_t{3}); // a signed JSON integer is still an integer
    j["fall_ms"] = 12;                  // a time may be a whole number
    auto s = Saved::from_json(j);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->active);
    EXPECT_FALSE(s->hold);
    EXPECT_EQ(s->lines, 3u);
    EXPECT_EQ(s->fall_ms, 12.0);
    // An explicit null must read the same as the absent key above.
    j["active"] = nullptr;
    j["hold"] = nullptr;
    EXPECT_TRUE(Saved::from_json(j));
}

TEST(SavedJson, StrictDecodingRefusals) {
    struct Case {
        const char* name;
        std::function<void(json&)> spoil;
    };
    // Limits are hit one step outside: 4294967296 is 2^32, 2147483648 is 2^31, and 256 is the
    // first value too big for 8 bits. Integer fields refuse 1.0 although it is whole, while the
    // time fields take either form, as the test above shows.
    const Case cases[] = {
        {"not an object", [](json& j) { j = json::array(); }},
        {"missing seed", [](json& j) { j.erase("seed"); }},
        {"missing board", [](json& j) { j.erase("board"); }},
        {"missing combo", [](json& j) { j.erase("combo"); }},
        {"missing fall_ms", [](json& j) { j.erase("fall_ms"); }},
        {"missing lowest_y", [](json& j) { j.erase("lowest_y"); }},
        {"missing hold_used", [](json& j) { j.erase("hold_used"); }},
        {"level as 1.0", [](json& j) { j["level"] = 1.0; }},
        {"seed negative", [](json& j) { j["seed"] = -1; }},
        {"seed above 32 bits", [](json& j) { j["seed"] = 4294967296ull; }},
        {"score as text", [](json& j) { j["score"] = "3"; }},
        {"next as bool", [](json& j) { j["next"] = true; }},
        {"combo above 32 bits", [](json& j) { j["combo"] = 2147483648ll; }},
        {"lowest_y below 32 bits", [](json& j) { j["lowest_y"] = -2147483649ll; }},
        {"b2b as 0", [](json& j) { j["b2b"] = 0; }},
        {"lock_ms as text", [](json& j) { j["lock_ms"] = "0"; }},
        {"hold 256", [](json& j) { j["hold"] = 256; }},
        {"hold 1.5", [](json& j) { j["hold"] = 1.5; }},
        {"board not a list", [](json& j) { j["board"] = json::object(); }},
        {"board cell -1", [](json& j) { j["board"][3] = -1; }},
        {"board cell 256", [](json& j) { j["board"][3] = 256; }},
        {"board cell 1.0", [](json& j) { j["board"][3] = 1.0; }},
        {"board cell null", [](json& j) { j["board"][3] = nullptr; }},
        {"active a number", [](json& j) { j["active"] = 5; }},
        {"active without y", [](json& j) { j["active"].erase("y"); }},
        {"active kind 256", [](json& j) { j["active"]["kind"] = 256; }},
        {"active rot -1", [](json& j) { j["active"]["rot"] = -1; }},
        {"active x 0.0", [](json& j) { j["active"]["x"] = 0.0; }},
    };
    // The unspoiled document must read, otherwise each refusal below could have some other cause
    // than its own edit.
    ASSERT_TRUE(Saved::from_json(valid_json()));
    for (const auto& c : cases) {
        json j = valid_json();
        c.spoil(j);
        EXPECT_FALSE(Saved::from_json(j)) << c.name;
    }
}

// A sound record of a game under way: 25 rows cleared, a combo running, a piece falling.
Saved valid_saved() {
    Stack s = Stack::new_game(3);
    s.spawn();
    s.lines = 25;
    // The level has to equal lines / 10 + 1, here 25 / 10 + 1 = 3. Change one without the other
    // and from_saved refuses the base record, which fails the tests built on it.
    s.level = 3;
    s.combo = 2;
    // Row 21 is the bottom one, full but for column 4. The "complete row" case below fills just
    // that gap.
    row(s, 21, "XXXX.XXXXX");
    return s.to_saved();
}

TEST(FromSaved, RefusesRecordsThatPlayCannotContinue) {
    constexpr auto I32_MAX = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* name;
        std::function<void(Saved&)> spoil;
    };
    // Each edit breaks one rule of the sound record. Cells, kinds and a held piece go up to 7, and
    // only cells may be 0. With 25 lines the combo must stay below 25 and the level must be
    // exactly 3. Rows may not be complete, not even hidden row 0, which the last case fills
    // through the first ten cells. A piece at y -23 is refused, while -22 passes in the next test.
    const Case cases[] = {
        {"219 cells", [](Saved& s) { s.board.pop_back(); }},
        {"221 cells", [](Saved& s) { s.board.push_back(0); }},
        {"cell 8", [](Saved& s) { s.board[100] = 8; }},
        {"hold 0", [](Saved& s) { s.hold = 0; }},
        {"hold 8", [](Saved& s) { s.hold = 8; }},
        {"rot 4", [](Saved& s) { s.active->rot = 4; }},
        {"kind 0", [](Saved& s) { s.active->kind = 0; }},
        {"kind 8", [](Saved& s) { s.active->kind = 8; }},
        {"negative lock_ms", [](Saved& s) { s.lock_ms = -0.5; }},
        {"negative fall_ms", [](Saved& s) { s.fall_ms = -1.0; }},
        {"NaN fall_ms", [](Saved& s) { s.fall_ms = std::nan(""); }},
        {"infinite lock_ms", [](Saved& s) { s.lock_ms = INFINITY; }},
        {"level 0", [](Saved& s) { s.level = 0; }},
        {"piece over filled cells", [](Saved& s) { s.board[2 * 10 + 4] = 1; }},
        {"piece past the wall", [](Saved& s) { s.active->x = 9; }},
        {"piece below the floor", [](Saved& s) { s.active->y = 21; }},
        {"piece two billion rows above", [](Saved& s) { s.active->y = -2000000000; }},
        {"piece far above", [](Saved& s) { s.active->y = -23; }},
        {"combo -2", [](Saved& s) { s.combo = -2; }},
        {"combo at the integer limit", [](Saved& s) { s.combo = I32_MAX; }},
        {"combo as large as the lines", [](Saved& s) { s.combo = 25; }},
        {"level behind the lines", [](Saved& s) { s.level = 2; }},
        {"level ahead of the lines", [](Saved& s) { s.level = 4; }},
        {"complete row", [](Saved& s) { s.board[21 * 10 + 4] = 5; }},
        {"complete hidden row", [](Saved& s) { std::fill(s.board.begin(), s.board.begin() + 10, 1); }},
    };
    ASSERT_TRUE(Stack::from_saved(valid_saved()));
    for (const auto& c : cases) {
        Saved s = valid_saved();
        c.spoil(s);
        EXPECT_FALSE(Stack::from_saved(s)) << c.name;
    }
}

TEST(FromSaved, AcceptsEdgesThatPlayCanReach) {
    struct Case {
        const char* name;
        std::function<void(Saved&)> change;
    };
    // These sit just inside the limits probed above: y -22 against -23, combo 24 against 25.
    // Negative zero compares equal to zero, so it must not be taken for a negative time.
    const Case cases[] = {
        {"negative zero times", [](Saved& s) { s.lock_ms = s.fall_ms = -0.0; }},
        {"piece kicked above the top", [](Saved& s) { s.active->y = -3; }},
        {"highest allowed piece", [](Saved& s) { s.active->y = -22; }},
        {"no combo", [](Saved& s) { s.combo = -1; }},
        {"largest combo", [](Saved& s) { s.combo = 24; }},
        {"hold 7", [](Saved& s) { s.hold = 7; }},
        {"lock resets beyond the limit", [](Saved& s) { s.lock_resets = 4000000000u; }},
        {"counters at their limits",
         [](Saved& s) {
             s.lines = s.score = s.next = s.pieces = 0xFFFFFFFFu;
             // Integer division gives 429496729, plus one 429496730, so even at the largest line
             // count the level agrees with the lines without overflowing.
             s.level = 0xFFFFFFFFu / 10 + 1;
         }},
    };
    for (const auto& c : cases) {
        Saved s = valid_saved();
        c.change(s);
        EXPECT_TRUE(Stack::from_saved(s)) << c.name;
    }
}

TEST(FromSaved, AGameWithoutAFallingPieceTakesTheNextOneFromTheSequence) {
    Saved saved = valid_saved();
    saved.active.reset();
    saved.hold = 1;
    auto s = Stack::from_saved(saved);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->active);
    EXPECT_FALSE(s->over);
    // The record's 1 has become the stack's 0, the reverse of the plus one applied on saving.
    EXPECT_EQ(s->hold, std::optional<std::uint8_t>(0));
    EXPECT_EQ(s->tick(false, 100.0), std::nullopt);
    ASSERT_TRUE(s->spawn());
    // Index 1, because valid_saved already spawned the piece at index 0 of seed 3. Restoring must
    // not consume or repeat a piece.
    EXPECT_EQ(s->active->kind, piece_at(3, 1));
    EXPECT_EQ(s->pieces, 2u);
}

TEST(FromSaved, AHugeFallTimeEndsOnTheFloor) {
    Saved saved = valid_saved();
    // 1e300 is finite and so accepted. Taking a row of about 715 ms from it leaves a double
    // unchanged, so a fall that waits for the time to run out would not end; reaching the floor
    // has to stop it.
    saved.fall_ms = 1e300;
    auto s = Stack::from_saved(saved);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->tick(false, 16.0), std::nullopt);
    EXPECT_EQ(s->fall_ms, 0.0);
    EXPECT_TRUE(s->hard_drop());
}

} // namespace
