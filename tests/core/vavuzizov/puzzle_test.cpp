// Puzzle rules: tried words, hints, the reveal cascade, the letter path and the wheel shuffle.
#include "core/random.hpp"
#include "core/vavuzizov/puzzle.hpp"
#include "tests/core/vavuzizov/print.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using namespace core::vavuzizov;
using Cells = std::vector<Cell>;
using Words = std::vector<std::size_t>;

// Plays two small crossword levels through Puzzle and pins the exact result of each call, then
// tests Path and shuffle_wheel on their own. A level text has three parts: wheel letters, placed
// words with column, row and direction (A across, D down), and bonus words. Results name words by
// their position in that list and cells as column, row. Tries and hints both change the puzzle, so
// the order of calls within a test decides what later ones return. The shuffle's random state
// belongs to the caller and carries on from call to call.
Level level_1() {
    return *Level::parse("hurlc|lurch,1,3,A;curl,1,0,D;hurl,0,1,A|churl cur");
}
// "red" runs down from (2, 0) to (2, 2), and its three cells also belong to "rider", "die" and
// "drier"; the cascade tests rest on that.
Level level_40() {
    return *Level::parse("erdir|drier,2,2,A;red,2,0,D;rider,2,0,A;die,0,1,A|dire ride");
}

TEST(PuzzleSubmit, LevelOnePlay) {
    Puzzle p(level_1());
    // "lurch" puts five letters from column 1 on, so the last column is 5 and the width 6.
    EXPECT_EQ(p.width, 6u);
    EXPECT_EQ(p.height, 4u);
    EXPECT_EQ(p.submit("LuRcH"), Guess(guess::Found{{0}, Cells{{1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}}}));
    EXPECT_EQ(p.submit("lurch"), Guess(guess::AlreadyFound{0}));
    EXPECT_EQ(p.submit("churl"), Guess(guess::Bonus{}));
    EXPECT_EQ(p.submit("CHURL"), Guess(guess::BonusAgain{}));
    EXPECT_EQ(p.submit("hu"), Guess(guess::TooShort{}));
    EXPECT_EQ(p.submit(""), Guess(guess::TooShort{}));
    EXPECT_EQ(p.submit("hulrc"), Guess(guess::NotAWord{}));
    EXPECT_EQ(p.submit(" cur"), Guess(guess::NotAWord{})); // no trimming
    // Bonus words are kept in lower case and once each: the second try, in capitals, added
    // nothing.
    EXPECT_EQ(p.bonus_found, std::vector<std::string>{"churl"});
    EXPECT_FALSE(p.complete());
}

TEST(PuzzleProgress, AnythingFoundOrHintedIsWorthKeeping) {
    const struct {
        const char* what;
        void (*act)(Puzzle&);
        bool kept;
    } cases[] = {
        {"a fresh puzzle", [](Puzzle&) {}, false},
        {"a word not in the level", [](Puzzle& p) { p.submit("hulrc"); }, false},
        {"a crossword word", [](Puzzle& p) { p.submit("curl"); }, true},
        {"a bonus word alone", [](Puzzle& p) { p.submit("churl"); }, true},
        {"a hint alone", [](Puzzle& p) { p.hint(); }, true},
    };
    for (const auto& c : cases) {
        Puzzle p(level_1());
        c.act(p);
        EXPECT_EQ(p.has_progress(), c.kept) << c.what;
    }
}

TEST(PuzzleHint, LevelOneHintsCompleteTheLastWord) {
    Puzzle p(level_1());
    p.submit("lurch");
    // "hurl" crosses "curl" at (1, 1); it adds its own cells and nothing else.
    EXPECT_EQ(p.submit("hurl"), Guess(guess::Found{{2}, Cells{{0, 1}, {1, 1}, {2, 1}, {3, 1}}}));
    EXPECT_TRUE(p.revealed[p.index({1, 1})]);
    EXPECT_TRUE(p.revealed[p.index({1, 3})]);

    // "curl" is the one word left and lacks (1, 0) and (1, 2). This hint completes nothing, so its
    // word and cell lists are empty and the cell is hinted without being revealed.
    EXPECT_EQ(p.hint(), (Hint{{}, {}, {1, 0}}));
    EXPECT_TRUE(p.hinted[p.index({1, 0})]);
    EXPECT_FALSE(p.revealed[p.index({1, 0})]);
    // The second hint completes the word, and the list includes the earlier (1, 0), which was
    // hinted but not yet revealed.
    EXPECT_EQ(p.hint(), (Hint{{1}, Cells{{1, 0}, {1, 2}}, {1, 2}}));
    EXPECT_TRUE(p.complete());
    EXPECT_EQ(p.submit("curl"), Guess(guess::AlreadyFound{1}));

    Puzzle before = p;
    EXPECT_EQ(p.hint(), std::nullopt);
    EXPECT_EQ(p, before);
}

TEST(PuzzleHint, ShortestWordFirstThenLowerIndex) {
    Puzzle p(level_1());
    // "curl" and "hurl" are both four letters: "curl" (index 1) goes first, from its first cell.
    EXPECT_EQ(p.hint()->cell, (Cell{1, 0}));
    EXPECT_EQ(p.hint()->cell, (Cell{1, 1}));
    EXPECT_EQ(p.hint()->cell, (Cell{1, 2}));
    // (1, 3) is the last cell of "curl" and the first of "lurch": showing it completes "curl" only.
    auto h = p.hint();
    EXPECT_EQ(*h, (Hint{{1}, Cells{{1, 0}, {1, 1}, {1, 2}, {1, 3}}, {1, 3}}));
    // "hurl" next: its (1, 1) is shown already, so (0, 1) is hinted.
    EXPECT_EQ(p.hint()->cell, (Cell{0, 1}));
}

TEST(PuzzleCascade, LevelFortyCoveredWordIsFoundWithTheTry) {
    Puzzle p(level_40());
    EXPECT_EQ(p.submit("drier"), Guess(guess::Found{{0}, Cells{{2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}}}));
    EXPECT_EQ(p.submit("rider"), Guess(guess::Found{{2}, Cells{{2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}}));
    // The tried word comes first, the covered one after it. "red" adds no cells of its own,
    // because the three other words have revealed them all.
    EXPECT_EQ(p.submit("die"), Guess(guess::Found{{3, 1}, Cells{{0, 1}, {1, 1}, {2, 1}}}));
    EXPECT_TRUE(p.complete());
    EXPECT_EQ(p.submit("red"), Guess(guess::AlreadyFound{1}));
    EXPECT_EQ(p.submit("ride"), Guess(guess::Bonus{}));
}

TEST(PuzzleCascade, HintedCellsCompleteAWordAndRevealIt) {
    Puzzle p(level_40());
    p.submit("rider");
    p.submit("drier");
    // "red" now needs only (2, 1), its shortest-first hint; the hint completes it.
    auto h = p.hint();
    ASSERT_TRUE(h);
    EXPECT_EQ(*h, (Hint{{1}, Cells{{2, 1}}, {2, 1}}));
    EXPECT_TRUE(p.revealed[p.index({2, 1})]);
    // completed_words leaves out words already marked found, so the list is empty although every
    // cell of "red" is shown.
    EXPECT_EQ(completed_words(p), Words{});
    // The cascade reached from an empty list does nothing more.
    EXPECT_EQ(reveal_words(p, {}), Reveal{});
}

TEST(PathTouch, SlidingBackAndRepeats) {
    Path path{{2, 0, 3}};
    // Touching a letter already in the path, but not last, cuts the path back to it: 2, 0, 3
    // becomes 2, 0. Touching the last one changes nothing and returns false.
    EXPECT_TRUE(path.touch(0));
    EXPECT_EQ(path.indexes, Words({2, 0}));
    EXPECT_TRUE(path.touch(2));
    EXPECT_EQ(path.indexes, Words({2}));
    EXPECT_FALSE(path.touch(2));
    EXPECT_TRUE(path.touch(4));
    EXPECT_EQ(path.indexes, Words({2, 4}));
    EXPECT_FALSE(path.touch(4)); // the last letter again
    Path empty;
    EXPECT_TRUE(empty.touch(1));
    EXPECT_FALSE(empty.touch(1));
}

TEST(PathTyping, LowestFreeCopyAndUpperCaseWord) {
    Path path;
    // Typing ignores case and takes the lowest index not yet in the path. "hurlc" has a single r,
    // at 2, so a second r is refused.
    EXPECT_TRUE(path.type_letter("hurlc", 'R'));
    EXPECT_EQ(path.indexes, Words({2}));
    EXPECT_FALSE(path.type_letter("hurlc", 'r'));
    EXPECT_FALSE(path.type_letter("hurlc", 'z'));
    EXPECT_EQ(path.word("hurlc"), "R");

    Path twice;
    EXPECT_TRUE(twice.type_letter("erdir", 'r'));
    EXPECT_TRUE(twice.type_letter("erdir", 'R'));
    EXPECT_FALSE(twice.type_letter("erdir", 'r'));
    EXPECT_EQ(twice.indexes, Words({1, 4}));
    EXPECT_EQ(Path{}.word("erdir"), "");
    EXPECT_EQ((Path{{0, 3, 1}}).word("erdir"), "EIR");
}

TEST(ShuffleWheel, OneLetterAndAllEqualLetters) {
    std::string one = "a";
    std::uint64_t state = 99;
    shuffle_wheel(one, state);
    EXPECT_EQ(one, "a");
    // A single letter has no other order, so no number is drawn.
    EXPECT_EQ(state, 99u);

    std::string same = "rrrr";
    shuffle_wheel(same, state);
    EXPECT_EQ(same, "rrrr");
    // Equal letters cannot show a changed order, so all 16 rounds run. Four letters take 3 draws a
    // round and each draw adds the gamma once: 48 steps, wrapping as unsigned numbers do.
    EXPECT_EQ(state, 99u + 16u * 3u * core::SPLITMIX64_GAMMA);
}

TEST(ShuffleWheel, TwoLettersSwapOnAnEvenDraw) {
    // Each round draws one number and swaps the two letters when it is even; the first swap ends it.
    int swapped = 0;
    for (std::uint64_t seed = 0; seed < 64; ++seed) {
        core::SplitMix64 g{seed};
        std::string expect = "ab";
        for (int round = 0; round < 16; ++round) {
            if (g.next() % 2 == 0) {
                expect = "ba";
                break;
            }
        }
        std::string wheel = "ab";
        std::uint64_t state = seed;
        shuffle_wheel(wheel, state);
        EXPECT_EQ(wheel, expect) << seed;
        EXPECT_EQ(state, g.state) << seed;
        swapped += wheel == "ba";
    }
    EXPECT_EQ(swapped, 64);
}

TEST(ShuffleWheel, ChangesOrderKeepsLettersAndContinuesTheSequence) {
    std::string wheel = "nuenroi";
    std::uint64_t state = 0x770000;
    std::string sorted = wheel;
    std::ranges::sort(sorted);
    std::string previous = wheel;
    for (int i = 0; i < 20; ++i) {
        shuffle_wheel(wheel, state);
        // The letter n occurs twice, so a round that merely exchanged the two would leave an equal
        // text and fail here.
        EXPECT_NE(wheel, previous);
        std::string s = wheel;
        std::ranges::sort(s);
        EXPECT_EQ(s, sorted);
        previous = wheel;
    }
    // One round of Fisher-Yates from a known state, by hand.
    std::string expect = "abcde";
    core::SplitMix64 g{5};
    // below(j + 1) gives 0 to j, so a letter may stay where it is; five letters take four draws.
    for (std::size_t j = 4; j >= 1; --j)
        std::swap(expect[j], expect[g.below(j + 1)]);
    std::string got = "abcde";
    std::uint64_t s5 = 5;
    shuffle_wheel(got, s5);
    // Had the round by hand ended in the starting order, shuffle_wheel would have gone on to
    // another round and the two could not be compared.
    if (expect != "abcde") {
        EXPECT_EQ(got, expect);
        EXPECT_EQ(s5, g.state);
    }
}

} // namespace
