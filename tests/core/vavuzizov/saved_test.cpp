// The saved level record: its exact JSON, what it refuses, and rebuilding a puzzle from it.
#include "core/vavuzizov/puzzle.hpp"
#include "tests/core/vavuzizov/print.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace core::vavuzizov;
using nlohmann::json;

// Follows a puzzle's progress out to a Saved record, through JSON text and back into a Puzzle.
// to_saved and to_json write, from_json checks the shape of the data, and from_saved checks the
// record against a level's content before rebuilding. Both reading steps answer bad input with an
// empty optional. The rebuilt puzzle comes paired with the wheel order to show. Found words are
// stored as text and cells as column, row pairs, while revealed cells are not stored but worked
// out again from the found words and hints.
Level level_1() {
    return *Level::parse("hurlc|lurch,1,3,A;curl,1,0,D;hurl,0,1,A|churl cur");
}
Level level_40() {
    return *Level::parse("erdir|drier,2,2,A;red,2,0,D;rider,2,0,A;die,0,1,A|dire ride");
}

Saved record(std::vector<std::string> found, std::vector<Cell> hinted, std::vector<std::string> bonus,
             std::string wheel = "hurlc") {
    // The fields stand in the order level, letters, found, hinted, bonus, wheel, which is also the
    // order of the array form read further down.
    return Saved{1, "hurlc", std::move(found), std::move(hinted), std::move(bonus), std::move(wheel)};
}

TEST(SavedJson, ExactCompactFormSortedByKey) {
    Puzzle fresh(level_1());
    // to_saved takes an index counted from 0 and writes a level number counted from 1.
    Saved s = fresh.to_saved(0, "hurlc");
    EXPECT_EQ(s, record({}, {}, {}));
    // nlohmann's default object keeps its keys sorted, and dump() without an indent adds no
    // spaces, so the text can be compared byte for byte.
    EXPECT_EQ(s.to_json().dump(),
              R"({"bonus":[],"found":[],"hinted":[],"letters":"hurlc","level":1,"wheel":"hurlc"})");

    Puzzle p(level_1());
    p.submit("hurl");
    p.submit("lurch");
    p.submit("cur");
    p.hint(); // (1, 0)
    Saved t = p.to_saved(0, "curlh");
    EXPECT_EQ(t.found, (std::vector<std::string>{"lurch", "hurl"})); // word order, not the order found
    EXPECT_EQ(t.to_json().dump(), R"({"bonus":["cur"],"found":["lurch","hurl"],"hinted":[[1,0]],)"
                                  R"("letters":"hurlc","level":1,"wheel":"curlh"})");
    EXPECT_EQ(Saved::from_json(json::parse(t.to_json().dump())), t);
}

TEST(SavedJson, HintedCellsRowByRow) {
    Puzzle p(level_40());
    // The flags are set directly and in a different order from the expected list, so that order
    // has to come from the grid, not from when a cell was hinted.
    p.hinted[p.index({6, 2})] = true;
    p.hinted[p.index({0, 1})] = true;
    p.hinted[p.index({4, 0})] = true;
    EXPECT_EQ(p.to_saved(39, "rider").hinted, (std::vector<Cell>{{4, 0}, {0, 1}, {6, 2}}));
    EXPECT_EQ(p.to_saved(39, "rider").level, 40u);
}

TEST(SavedJson, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    Level odd = *Level::parse("ab\xff|ab\xff,0,0,A|");
    // The literal is split because in one piece the a and b would be read as more hex digits of
    // the escape.
    Saved s = Puzzle(odd).to_saved(0, "\xff"
                                      "ab");
    // The one bad byte becomes the three bytes of U+FFFD. By default nlohmann's dump() throws on
    // invalid UTF-8, so the replacement has to happen before it.
    EXPECT_EQ(s.letters, "ab\xEF\xBF\xBD");
    EXPECT_EQ(s.wheel, "\xEF\xBF\xBD"
                       "ab");
    EXPECT_TRUE(s.to_json().dump().size() > 0);          // writable as JSON
    EXPECT_EQ(Puzzle::from_saved(odd, s), std::nullopt); // the letters no longer match
}

TEST(SavedJson, ReadsArrayFormAndIgnoresUnknownKeys) {
    // Without keys the position gives each value its meaning, so all six are needed; Refusals
    // tries five and seven.
    auto a = Saved::from_json(json::parse(R"([1,"hurlc",["curl"],[[1,0]],["cur"],"hurlc"])"));
    EXPECT_EQ(a, record({"curl"}, {{1, 0}}, {"cur"}));
    auto b = Saved::from_json(json::parse(
        R"({"wheel":"hurlc","extra":null,"level":1,"letters":"hurlc","found":[],"hinted":[],"bonus":[]})"));
    EXPECT_EQ(b, record({}, {}, {}));
}

TEST(SavedJson, Refusals) {
    const char* good = R"({"bonus":[],"found":[],"hinted":[],"letters":"hurlc","level":1,"wheel":"hurlc"})";
    ASSERT_TRUE(Saved::from_json(json::parse(good)));
    // All of these are valid JSON, so parse() does not throw and the refusal comes from from_json.
    // The object forms each differ from the good text in one place: a missing key, a wrong type, a
    // negative or fractional number, or a cell that is not a pair.
    const char* bad[] = {
        R"({"found":[],"hinted":[],"letters":"hurlc","level":1,"wheel":"hurlc"})",
        R"({"bonus":[],"found":[],"hinted":[],"letters":"hurlc","wheel":"hurlc"})",
        R"({"bonus":[],"found":[],"hinted":[],"letters":"hurlc","level":-1,"wheel":"hurlc"})",
        R"({"bonus":[],"found":[],"hinted":[],"letters":"hurlc","level":1.5,"wheel":"hurlc"})",
        R"({"bonus":[],"found":[],"hinted":[],"letters":"hurlc","level":"1","wheel":"hurlc"})",
        R"({"bonus":[],"found":[],"hinted":[],"letters":5,"level":1,"wheel":"hurlc"})",
        R"({"bonus":[],"found":[],"hinted":[],"letters":"hurlc","level":1,"wheel":null})",
        R"({"bonus":[],"found":[3],"hinted":[],"letters":"hurlc","level":1,"wheel":"hurlc"})",
        R"({"bonus":"cur","found":[],"hinted":[],"letters":"hurlc","level":1,"wheel":"hurlc"})",
        R"({"bonus":[],"found":[],"hinted":[[1]],"letters":"hurlc","level":1,"wheel":"hurlc"})",
        R"({"bonus":[],"found":[],"hinted":[[1,0,0]],"letters":"hurlc","level":1,"wheel":"hurlc"})",
        R"({"bonus":[],"found":[],"hinted":[[1,-1]],"letters":"hurlc","level":1,"wheel":"hurlc"})",
        R"({"bonus":[],"found":[],"hinted":[{"column":1,"row":0}],"letters":"hurlc","level":1,"wheel":"hurlc"})",
        R"([1,"hurlc",[],[],[]])",
        R"([1,"hurlc",[],[],[],"hurlc",0])",
        R"("hurlc")",
        R"(null)",
    };
    for (const char* text : bad)
        EXPECT_EQ(Saved::from_json(json::parse(text)), std::nullopt) << text;
}

TEST(SavedLevelIndex, LevelZeroAndPastTheListAreNoIndex) {
    Saved s = record({}, {}, {});
    // Levels 1 to 240 map to one less. Zero needs its own check, since taking 1 from it would wrap
    // to the largest 64-bit value.
    for (auto [level, index] : std::vector<std::pair<std::uint64_t, std::optional<std::size_t>>>{
             {0, std::nullopt}, {1, 0}, {240, 239}, {241, std::nullopt}, {UINT64_MAX, std::nullopt}}) {
        s.level = level;
        EXPECT_EQ(s.level_index(240), index) << level;
    }
}

TEST(FromSaved, WheelOrderIsKeptOnlyWhenItHoldsTheSameLetters) {
    struct Case {
        std::string wheel;
        std::string restored;
    };
    // A wheel with a letter missing, added or exchanged gives way to the level's own order, while
    // the rest of the record is kept. "hurlcc" has every letter of "hurlc" and still loses, so the
    // number of copies counts too.
    const Case cases[] = {
        {"clruh", "clruh"},  {"hurlc", "hurlc"}, {"hurl", "hurlc"},
        {"hurlcc", "hurlc"}, {"", "hurlc"},      {"hurlx", "hurlc"},
    };
    for (const Case& c : cases) {
        auto r = Puzzle::from_saved(level_1(), record({"lurch"}, {}, {"cur"}, c.wheel));
        ASSERT_TRUE(r) << c.wheel;
        EXPECT_EQ(r->second, c.restored) << c.wheel;
        EXPECT_TRUE(r->first.found[0]);
        EXPECT_EQ(r->first.bonus_found, std::vector<std::string>{"cur"});
    }
}

TEST(FromSaved, Refusals) {
    // One bad entry refuses the whole record. Level 1 is 6 wide and 4 high, so (6, 0) and (0, 4)
    // lie one step past the edge, while (0, 0) is inside but belongs to no word.
    const Saved refused[] = {
        Saved{1, "hurlk", {}, {}, {}, "hurlc"}, // other letters
        Saved{1, "clruh", {}, {}, {}, "hurlc"}, // same letters in another written order
        record({"lurk"}, {}, {}),               // not a word of the level
        record({"LURCH"}, {}, {}),              // texts compare exactly
        record({}, {}, {"CUR"}),                // a bonus word in capitals
        record({}, {}, {"churls"}),             // not a bonus word
        record({}, {{6, 0}}, {}),               // outside the grid
        record({}, {{0, 4}}, {}),               // outside the grid
        record({}, {{0, 0}}, {}),               // an empty cell
    };
    for (const Saved& s : refused)
        EXPECT_EQ(Puzzle::from_saved(level_1(), s), std::nullopt) << s.to_json().dump();
    // A record of level 1 offered with level 40's content fails on the letters.
    EXPECT_EQ(Puzzle::from_saved(level_40(), record({}, {}, {})), std::nullopt);
}

TEST(FromSaved, RepeatsAndOrderDoNotMatter) {
    auto a =
        Puzzle::from_saved(level_1(), record({"hurl", "lurch"}, {{1, 0}, {1, 0}}, {"cur", "churl", "cur"}));
    auto b = Puzzle::from_saved(level_1(), record({"lurch", "hurl"}, {{1, 0}}, {"cur", "churl"}));
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(a->first.found, b->first.found);
    EXPECT_EQ(a->first.revealed, b->first.revealed);
    EXPECT_EQ(a->first.hinted, b->first.hinted);
    // The first mention of each bonus word sets the order, so "cur" stays ahead of "churl"
    // although the level lists them the other way round.
    EXPECT_EQ(a->first.bonus_found, (std::vector<std::string>{"cur", "churl"}));
    EXPECT_EQ(b->first.bonus_found, (std::vector<std::string>{"cur", "churl"}));
}

TEST(FromSaved, CascadeFindsCoveredWords) {
    // Hinted cells together with found words cover "curl": it is restored as found and revealed.
    auto r = Puzzle::from_saved(level_1(), record({"lurch", "hurl"}, {{1, 0}, {1, 2}}, {}));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->first.complete());
    EXPECT_TRUE(r->first.revealed[r->first.index({1, 0})]);

    // Level 40 naming drier, rider and die restores red too.
    Saved s{40, "erdir", {"drier", "rider", "die"}, {}, {}, "rider"};
    auto q = Puzzle::from_saved(level_40(), s);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->first.found, (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(q->second, "rider");
}

TEST(FromSaved, RoundTripOfPlayedPuzzles) {
    // Every state reached by play comes back the same from its record.
    const std::vector<std::string> tries = {"die", "ride", "xyz", "rider", "dire", "drier", "red"};
    // Eight prefixes of the list, from no word to all seven, times 0 to 2 hints make 24 states.
    // After six tries the cascade has completed the puzzle, so hints change nothing there.
    for (std::size_t n = 0; n <= tries.size(); ++n) {
        for (int hints = 0; hints < 3; ++hints) {
            Puzzle p(level_40());
            for (std::size_t i = 0; i < n; ++i)
                p.submit(tries[i]);
            for (int h = 0; h < hints; ++h)
                p.hint();
            Saved s = p.to_saved(39, "dirre");
            auto back = Puzzle::from_saved(level_40(), *Saved::from_json(json::parse(s.to_json().dump())));
            ASSERT_TRUE(back);
            EXPECT_EQ(back->first, p) << n << " " << hints;
            EXPECT_EQ(back->second, "dirre");
        }
    }
}

} // namespace
