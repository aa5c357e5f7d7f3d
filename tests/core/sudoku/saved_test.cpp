/*
 * Checks that a game survives being saved and that damaged records are refused. A Game goes
 * through to_saved to a Saved record, through to_json to text, and back by from_json and
 * from_saved. The two ways in check different things: from_json looks at members, types and
 * integer widths, while from_saved looks at whether the record makes sense as a Sudoku. The
 * refusal tests start from a good record made by played and change one thing at a time, so a
 * refusal can be put down to that change.
 */
#include "core/sudoku/game.hpp"
#include "tests/core/sudoku/grids.hpp"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace {

using namespace core::sudoku;
using nlohmann::json;

// A game in the middle of play: notes, a wrong digit, a hint and undo steps.
Game played() {
    // The seed is replaced after the start, so it no longer belongs to this puzzle. That does no
    // harm here, since the grids are stored in full and loading takes them from the record.
    Game g = Game::start(generate(20261221ull, Difficulty::Hard));
    g.seed = 0xFFFFFFFFFFFFFFF1ull; // above 2^53: must survive exactly
    int empties = 0;
    // The first four empty cells in reading order each get a different kind of move. Together they
    // leave five undo steps, one mistake and one hint.
    for (std::uint8_t c = 0; c < 81 && empties < 4; ++c) {
        if (g.givens[c] != 0) continue;
        ++empties;
        if (empties == 1) {
            // Two separate steps; the first records a cell with no value, no notes and no hint,
            // and later tests edit that record as undo[0].
            g.toggle_note(c, 3);
            g.toggle_note(c, 7);
        } else if (empties == 2) {
            // A digit that cannot be the solution: one higher, or 1 when the solution is 9, so 4
            // gives 5.
            g.enter(c, g.solution[c] == 9 ? 1 : static_cast<std::uint8_t>(g.solution[c] + 1));
        } else if (empties == 3) {
            g.hint(c);
        } else {
            g.enter(c, g.solution[c]);
        }
    }
    return g;
}

// The seconds, 754.25, have an exact binary form, so the comparison at the end can ask for
// equality.
TEST(SudokuSaved, RoundTripThroughJsonTextKeepsEverything) {
    const Game g = played();
    ASSERT_GE(g.history.size(), 5u);
    ASSERT_EQ(g.hints, 1u);
    ASSERT_EQ(g.mistakes, 1u);
    const Saved rec = g.to_saved(754.25);
    EXPECT_EQ(rec.level, "hard");
    EXPECT_EQ(rec.seed, 0xFFFFFFFFFFFFFFF1ull);

    const std::string text = rec.to_json().dump();
    // Looks for the digits in the text itself. Had the seed gone through a double it would have
    // been rounded to 18446744073709551616, and reading it back could not tell where it was lost.
    EXPECT_NE(text.find("\"seed\":18446744073709551601"), std::string::npos) << text;
    auto back = Saved::from_json(json::parse(text));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, rec);
    auto game = Game::from_saved(*back);
    ASSERT_TRUE(game);
    EXPECT_EQ(game->first, g);
    EXPECT_EQ(game->second, 754.25);
}

TEST(SudokuSaved, JsonHasOneMemberPerFieldInKeyOrder) {
    Game g = Game::start(generate(3, Difficulty::Easy));
    std::uint8_t c = 0;
    // Finds the first empty cell, since a given takes no notes; an Easy puzzle has at least one.
    while (g.givens[c] != 0)
        ++c;
    g.toggle_note(c, 7);
    const json j = g.to_saved(2.5).to_json();
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items())
        keys.push_back(k);
    // The default json object of nlohmann keeps its keys sorted, so this is alphabetical order and
    // not the order of the fields.
    EXPECT_EQ(keys, (std::vector<std::string>{"givens", "hinted", "hints", "level", "mistakes", "notes",
                                              "secs", "seed", "solution", "undo", "values"}));
    // The single step holds the cell as it was before the note: cell, value, notes, hinted. The
    // notes are therefore 0 here and not the bit for 7.
    EXPECT_EQ(j["undo"].dump(),
              "[{\"before\":[[" + std::to_string(c) + ",0,0,false]],\"cell\":" + std::to_string(c) + "}]");
    EXPECT_EQ(j["hinted"], std::string(81, '0'));
    EXPECT_EQ(j["notes"].size(), 81u);
}

TEST(SudokuSaved, FromJsonRefusesIncompleteOrIllTypedValues) {
    const json good = played().to_saved(10.0).to_json();
    ASSERT_TRUE(Saved::from_json(good));
    struct Case {
        const char* what;
        std::function<void(json&)> change;
    };
    std::vector<Case> cases;
    // Leaves out each of the eleven members in turn; none of them has a default.
    for (const char* key : {"level", "seed", "givens", "solution", "values", "notes", "hinted", "mistakes",
                            "hints", "undo", "secs"})
        cases.push_back({key, [key](json& j) { j.erase(key); }});
    // Wrong types and numbers just past a field's width. The edits of undo[0] rely on the first
    // step of played having one before entry with four items.
    const Case more[] = {
        {"not an object", [](json& j) { j = json::array(); }},
        {"seed fractional", [](json& j) { j["seed"] = 1.5; }},
        {"seed whole but a float", [](json& j) { j["seed"] = 3.0; }},
        {"seed negative", [](json& j) { j["seed"] = -1; }},
        {"seed as text", [](json& j) { j["seed"] = "123"; }},
        {"mistakes above 32 bits", [](json& j) { j["mistakes"] = 4294967296ull; }},
        {"hints boolean", [](json& j) { j["hints"] = true; }},
        {"level a number", [](json& j) { j["level"] = 2; }},
        {"givens null", [](json& j) { j["givens"] = nullptr; }},
        {"secs as text", [](json& j) { j["secs"] = "1"; }},
        {"notes entry above 16 bits", [](json& j) { j["notes"][3] = 65536; }},
        {"notes entry boolean", [](json& j) { j["notes"][3] = false; }},
        {"notes an object", [](json& j) { j["notes"] = json::object(); }},
        {"step without before", [](json& j) { j["undo"][0].erase("before"); }},
        {"step without cell", [](json& j) { j["undo"][0].erase("cell"); }},
        {"step cell negative", [](json& j) { j["undo"][0]["cell"] = -4; }},
        {"before entry of three", [](json& j) { j["undo"][0]["before"][0].erase(3); }},
        {"before entry of five", [](json& j) { j["undo"][0]["before"][0].push_back(0); }},
        {"before value above 8 bits", [](json& j) { j["undo"][0]["before"][0][1] = 256; }},
        {"before notes above 16 bits", [](json& j) { j["undo"][0]["before"][0][2] = 70000; }},
        {"before hinted as a number", [](json& j) { j["undo"][0]["before"][0][3] = 1; }},
        {"before as an object", [](json& j) { j["undo"][0]["before"][0] = json::object(); }},
    };
    cases.insert(cases.end(), std::begin(more), std::end(more));
    for (const auto& c : cases) {
        // A fresh copy for each case, so changes do not add up.
        json j = good;
        c.change(j);
        EXPECT_FALSE(Saved::from_json(j)) << c.what;
    }
    json extra = good;
    extra["colour"] = "blue"; // other keys are ignored
    EXPECT_EQ(Saved::from_json(extra), Saved::from_json(good));
    // Unlike the seed, which must be written as an integer, the seconds accept an integer as well
    // as a fraction.
    json whole_secs = good;
    whole_secs["secs"] = 12; // any JSON number serves as seconds
    ASSERT_TRUE(Saved::from_json(whole_secs));
    EXPECT_EQ(Saved::from_json(whole_secs)->secs, 12.0);
}

TEST(SudokuSaved, FromSavedChecksTheRecord) {
    const Saved good = played().to_saved(10.0);
    ASSERT_TRUE(Game::from_saved(good));
    // Empty cells are written as '0', so these are the first given and the first empty cell. The
    // cases below need one of each.
    const int given = static_cast<int>(good.givens.find_first_not_of('0'));
    const int open = static_cast<int>(good.givens.find('0'));
    struct Case {
        const char* what;
        std::function<void(Saved&)> change;
        bool loads;
    };
    // Each change aims at one rule. Swapping solution cells 0 and 27 keeps column 0 whole but
    // repeats a digit in rows 0 and 3. The case of a given that differs from the solution changes
    // the values too, so that givens and values still agree. Notes use bits 1 to 9, so bits 0, 10
    // and 15 are refused. Some changes must still load: a wrong digit in an open cell is ordinary
    // play, and the counts are not compared with the history.
    const Case cases[] = {
        {"level in capitals", [](Saved& s) { s.level = "Hard"; }, true},
        {"level unknown", [](Saved& s) { s.level = "legend"; }, false},
        {"values of 80 characters", [](Saved& s) { s.values.pop_back(); }, false},
        {"givens with a letter", [open](Saved& s) { s.givens[open] = 'x'; }, false},
        {"solution with a gap", [](Saved& s) { s.solution[5] = '0'; }, false},
        {"solution with a repeated digit", [](Saved& s) { std::swap(s.solution[0], s.solution[9 * 3]); },
         false},
        {"given not in the values", [given](Saved& s) { s.values[given] = '0'; }, false},
        {"given not in the solution",
         [given](Saved& s) { s.givens[given] = s.values[given] = s.givens[given] == '9' ? '1' : '9'; },
         false},
        {"non-given value off the solution",
         [open](Saved& s) { s.values[open] = s.solution[open] == '9' ? '1' : '9'; }, true},
        {"notes of 80 entries", [](Saved& s) { s.notes.pop_back(); }, false},
        {"notes with bit 0", [](Saved& s) { s.notes[4] = 1; }, false},
        {"notes with bit 10", [](Saved& s) { s.notes[4] = 1 << 10; }, false},
        {"hinted with a 2", [](Saved& s) { s.hinted[7] = '2'; }, false},
        {"hinted of 82 characters", [](Saved& s) { s.hinted.push_back('0'); }, false},
        {"secs -1", [](Saved& s) { s.secs = -1.0; }, false},
        {"secs not a number", [](Saved& s) { s.secs = std::numeric_limits<double>::quiet_NaN(); }, false},
        {"secs infinite", [](Saved& s) { s.secs = std::numeric_limits<double>::infinity(); }, false},
        {"secs negative zero", [](Saved& s) { s.secs = -0.0; }, true},
        {"step on cell 81", [](Saved& s) { s.undo[0].cell = 81; }, false},
        {"before on cell 81", [](Saved& s) { s.undo[0].before[0].cell = 81; }, false},
        {"before value 10", [](Saved& s) { s.undo[0].before[0].value = 10; }, false},
        {"before notes with bit 15", [](Saved& s) { s.undo[0].before[0].notes = 0x8000; }, false},
        {"counts taken as they are", [](Saved& s) { s.mistakes = 4000000000u; }, true},
    };
    for (const auto& c : cases) {
        Saved s = good;
        c.change(s);
        EXPECT_EQ(Game::from_saved(s).has_value(), c.loads) << c.what;
    }
    // Beyond loading at all, the level must come out right when its letters differ in case.
    Saved hard = good;
    hard.level = "HARD";
    EXPECT_EQ(Game::from_saved(hard)->first.level, Difficulty::Hard);
}

} // namespace
