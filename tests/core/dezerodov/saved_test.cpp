// The saved record: state round trips, the exact bytes written, strict decoding of
// both JSON forms, and the checks that turn a record back into a game.
#include "core/dezerodov/saved.hpp"
#include "core/save/json.hpp"
#include "tests/core/dezerodov/fixtures.hpp"

#include <gtest/gtest.h>

namespace {

using namespace dezerodov_test;
using nlohmann::json;

// A small record with every field distinct.
Saved sample() {
    // The values also satisfy the rules of a game, because later tests need State::from_saved to
    // accept this record before they spoil it. The seed exceeds a signed 32-bit integer, and
    // `draws` exceeds 32 bits altogether.
    Saved s;
    s.grid[0][0] = 3;
    s.grid[6][7] = 7;
    s.tray = {SavedPiece{"l-a", 2}, std::nullopt, SavedPiece{"dot", 7}};
    s.score = 1234;
    s.combo = 2;
    s.lines = 9;
    s.placed = 17;
    s.best_combo = 4;
    s.second_chance = true;
    s.plan = false;
    s.clear_plan = true;
    s.plan_hits = 1;
    s.plan_broken = true;
    s.perfects = 3;
    s.seed = 4000000000u;
    s.rng = 123456789u;
    s.draws = 10000000000ull;
    return s;
}

TEST(DezerodovSaved, WritesSortedCompactKeys) {
    const std::string expected =
        R"({"best_combo":4,"clear_plan":true,"combo":2,"draws":10000000000,)"
        R"("grid":[[3,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],)"
        R"([0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,7]],)"
        R"("lines":9,"perfects":3,"placed":17,"plan":false,"plan_broken":true,"plan_hits":1,)"
        R"("rng":123456789,"score":1234,"second_chance":true,"seed":4000000000,)"
        R"("tray":[{"color":2,"shape":"l-a"},null,{"color":7,"shape":"dot"}]})";
    // The JSON library keeps object keys sorted, so the text does not depend on the order in which
    // fields are added.
    EXPECT_EQ(sample().to_json().dump(), expected);
    // The keep store's writer gives the same bytes, and its strict reader reads them back.
    EXPECT_EQ(core::save::to_compact(sample().to_json()), expected);
    auto parsed = core::save::parse_strict(expected);
    // The assertion stops the test here on a failed parse, before the result is dereferenced.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(Saved::from_json(parsed->value), sample());
    // Integers are written as unsigned JSON integers, as a reader expects them.
    EXPECT_TRUE(sample().to_json()["draws"].is_number_unsigned());
    EXPECT_TRUE(sample().to_json()["grid"][0][0].is_number_unsigned());
}

TEST(DezerodovSaved, ReadsBackWhatItWrites) {
    const Saved s = sample();
    EXPECT_EQ(Saved::from_json(json::parse(s.to_json().dump())), s);
    // These values test the limits of the field types, not the rules of the game. A cell of 255
    // and a tray with no entries survive decoding here, while State::from_saved refuses a cell of
    // 8 or a tray of the wrong length.
    Saved extremes = s;
    extremes.score = 4294967295u;
    extremes.draws = 18446744073709551615ull;
    extremes.grid[3][3] = 255;
    extremes.tray = {};
    EXPECT_EQ(Saved::from_json(json::parse(extremes.to_json().dump())), extremes);
}

TEST(DezerodovSaved, ReadsTheArrayFormAndKeysInAnyOrder) {
    const Saved s = sample();
    const json object = s.to_json();
    // In the array form a value is known by its position alone. The key list below therefore fixes
    // the field order, which differs from the sorted order of the object form.
    json array = json::array();
    for (const char* key :
         {"grid", "tray", "score", "combo", "lines", "placed", "best_combo", "second_chance", "plan",
          "clear_plan", "plan_hits", "plan_broken", "perfects", "seed", "rng", "draws"})
        array.push_back(object[key]);
    // Entry 1 is the tray. Its first slot becomes a [shape, colour] pair while the last stays an
    // object, so one tray mixes both forms.
    array[1][0] = json::array({"l-a", 2});
    EXPECT_EQ(Saved::from_json(array), s);

    // Text with the keys out of order and an unknown key.
    const std::string shuffled =
        R"({"tray":[{"shape":"l-a","color":2,"glow":1},null,["dot",7]],"draws":10000000000,"rng":123456789,)"
        R"("seed":4000000000,"perfects":3,"plan_broken":true,"plan_hits":1,"clear_plan":true,"plan":false,)"
        R"("second_chance":true,"best_combo":4,"placed":17,"lines":9,"combo":2,"score":1234,"extra":[1,2],)"
        R"("grid":[[3,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],)"
        R"([0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,7]]})";
    // The unknown keys "glow" and "extra" are skipped at both levels instead of making the record
    // invalid.
    EXPECT_EQ(Saved::from_json(json::parse(shuffled)), s);

    // Integers built in code are signed JSON integers; non-negative ones are read.
    json built = object;
    // Assigning an int makes the library store a signed number, unlike the unsigned one that
    // to_json writes.
    built["score"] = static_cast<int>(1234);
    EXPECT_EQ(Saved::from_json(built), s);
}

// Each case changes one thing in a valid record, so a refusal can be traced to that change. Values
// are not converted to fit: 1.0 is refused as a score although it is whole, and 0 is refused as a
// flag.
TEST(DezerodovSaved, RefusesIncompleteOrIllTypedRecords) {
    const json good = sample().to_json();
    struct Case {
        const char* what;
        const char* pointer;
        json value;
    };
    const std::vector<Case> replaced = {
        {"float score", "/score", 1.0},
        {"negative score", "/score", -1},
        {"score above 32 bits", "/score", 4294967296ull},
        {"boolean score", "/score", true},
        {"text score", "/score", "1"},
        {"null score", "/score", nullptr},
        {"negative draws", "/draws", -5},
        {"float draws", "/draws", 2.5},
        {"rng above 32 bits", "/rng", 4294967296ull},
        {"number as flag", "/plan", 0},
        {"null flag", "/second_chance", nullptr},
        {"cell above 255", "/grid/0/0", 256},
        {"negative cell", "/grid/0/0", -1},
        {"float cell", "/grid/2/2", 1.0},
        {"row of 9 cells", "/grid/0", json::array({0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"row of 7 cells", "/grid/0", json::array({0, 0, 0, 0, 0, 0, 0})},
        {"grid of 6 rows", "/grid", json(std::vector<std::vector<int>>(6, std::vector<int>(8)))},
        {"grid as object", "/grid", json::object()},
        {"tray as object", "/tray", json::object()},
        {"slot as number", "/tray/1", 5},
        {"slot as text", "/tray/1", "dot"},
        {"colour above 255", "/tray/0/color", 256},
        {"float colour", "/tray/0/color", 2.0},
        {"shape as number", "/tray/0/shape", 3},
        {"slot array too short", "/tray/0", json::array({"dot"})},
        {"slot array too long", "/tray/0", json::array({"dot", 1, 2})},
        {"slot array reversed", "/tray/0", json::array({1, "dot"})},
    };
    for (const Case& c : replaced) {
        json bad = good;
        // The pointer names an existing value, so the assignment replaces it and leaves the rest
        // of the record as it was.
        bad[json::json_pointer(c.pointer)] = c.value;
        EXPECT_FALSE(Saved::from_json(bad)) << c.what;
    }
    // The loop walks `good` and erases from a copy, which keeps the iteration valid and removes
    // one key at a time.
    for (const auto& item : good.items()) {
        json bad = good;
        bad.erase(item.key());
        EXPECT_FALSE(Saved::from_json(bad)) << "missing " << item.key();
    }
    json no_colour = good;
    no_colour["tray"][0].erase("color");
    EXPECT_FALSE(Saved::from_json(no_colour));
    json no_shape = good;
    no_shape["tray"][0].erase("shape");
    EXPECT_FALSE(Saved::from_json(no_shape));

    // Fifteen values are one short of the sixteen fields in the array form.
    json short_array = json::array();
    for (int i = 0; i < 15; ++i)
        short_array.push_back(0);
    EXPECT_FALSE(Saved::from_json(short_array));
    for (const json& not_a_record : {json(nullptr), json(3), json("record"), json::array()})
        EXPECT_FALSE(Saved::from_json(not_a_record)) << not_a_record.dump();
}

// Takes the states of whole random games through text and back, so the trays include partly used
// ones and boards that are over.
TEST(DezerodovSaved, GameRoundTripsThroughItsRecordText) {
    std::size_t checked = 0;
    for (const State& s : seeded_play(3, 21)) {
        const std::string text = s.to_saved().to_json().dump();
        auto saved = Saved::from_json(json::parse(text));
        ASSERT_TRUE(saved);
        ASSERT_EQ(saved->tray.size(), 3u);
        auto back = State::from_saved(*saved);
        // A record with three empty slots is refused by from_saved, so just the states holding a
        // piece are compared.
        if (s.tray[0] || s.tray[1] || s.tray[2]) {
            ASSERT_TRUE(back);
            ASSERT_EQ(*back, s);
            ++checked;
        }
    }
    // Without this minimum the test could pass with hardly any state compared.
    EXPECT_GT(checked, 50u);
}

TEST(DezerodovSaved, ResumedGameDealsAsTheOriginalWould) {
    State s = State::new_game(77);
    // Two pieces are placed before saving, so the record holds a tray with one piece left.
    for (std::size_t slot = 0; slot < 2; ++slot) {
        auto at = first_fit(s.grid, *s.tray[slot]->shape);
        ASSERT_TRUE(s.place(slot, at->row, at->col));
    }
    State resumed = *State::from_saved(*Saved::from_json(json::parse(s.to_saved().to_json().dump())));
    // The cell is found before either game moves, and both games get the same one. The final
    // comparison then shows whether the resumed game drew the same as the original.
    auto at = first_fit(s.grid, *s.tray[2]->shape);
    ASSERT_TRUE(s.place(2, at->row, at->col));
    ASSERT_TRUE(resumed.place(2, at->row, at->col));
    EXPECT_EQ(resumed, s);
}

TEST(DezerodovSaved, FromSavedRefusesWhatIsNotAGame) {
    struct Case {
        const char* what;
        // Lambdas without captures convert to this plain function pointer, so each case can carry
        // its own change.
        void (*spoil)(Saved&);
    };
    // The cases touch slots 0 and 2 because slot 1 of the sample is empty and has no piece to
    // change. The values 0 and 8 lie just outside the colours 1 to 7.
    const std::vector<Case> cases = {
        {"board cell 8", [](Saved& s) { s.grid[2][5] = 8; }},
        {"tray of 2 entries", [](Saved& s) { s.tray.pop_back(); }},
        {"tray of 4 entries", [](Saved& s) { s.tray.push_back(std::nullopt); }},
        {"unknown shape", [](Saved& s) { s.tray[2]->shape = "hexomino"; }},
        {"shape name in another case", [](Saved& s) { s.tray[0]->shape = "L-A"; }},
        {"part of a shape name", [](Saved& s) { s.tray[0]->shape = "l-"; }},
        {"colour 0", [](Saved& s) { s.tray[0]->color = 0; }},
        {"colour 8", [](Saved& s) { s.tray[2]->color = 8; }},
        {"three empty slots",
         [](Saved& s) {
             s.tray = {std::nullopt, std::nullopt, std::nullopt};
         }},
    };
    // The unspoiled sample must be accepted first, or the refusals below would prove nothing.
    ASSERT_TRUE(State::from_saved(sample()));
    for (const Case& c : cases) {
        Saved s = sample();
        c.spoil(s);
        EXPECT_FALSE(State::from_saved(s)) << c.what;
    }
}

// The record has no field for `over`, so loading must work it out from the board and the tray.
// Everything else is carried across, as the comparison with to_saved shows.
TEST(DezerodovSaved, FromSavedTakesValuesAsTheyAreAndRecomputesOver) {
    Saved s = sample();
    State state = *State::from_saved(s);
    EXPECT_EQ(state.tray[0], make_piece("l-a", 2));
    EXPECT_FALSE(state.tray[1]);
    EXPECT_EQ(state.grid[6][7], 7);
    EXPECT_EQ(state.draws, 10000000000ull);
    EXPECT_EQ(state.seed, 4000000000u);
    EXPECT_TRUE(state.plan_broken);
    EXPECT_FALSE(state.over);
    EXPECT_EQ(state.to_saved(), s);

    // A board without room for the tray comes back over, its second chance still unused.
    for (auto& row : s.grid)
        row.fill(1);
    // Loading does not clear the full lines, so neither remaining piece fits and the game is over.
    // The flag is reset because the sample has its second chance already used.
    s.second_chance = false;
    state = *State::from_saved(s);
    EXPECT_TRUE(state.over);
    EXPECT_TRUE(state.use_second_chance());
}

} // namespace
