// The built-in level text: its comment lines, every level line, every content bound of the list and the
// levels players meet by number.
#include "core/vavuzizov/level.hpp"
#include "core/vavuzizov/puzzle.hpp"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace {

using namespace core::vavuzizov;

// Splits at each newline without adding an empty line for a final one: "a\nb\n" gives two lines,
// while an empty line in the middle is kept. The views point into the given text, which must
// outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        std::size_t at = text.find('\n');
        out.push_back(text.substr(0, at));
        // Without a newline the rest of the text was the last line, so all of it is removed.
        // Adding 1 to npos would give 0, and the loop would never end.
        text.remove_prefix(at == std::string_view::npos ? text.size() : at + 1);
    }
    return out;
}

// An empty string fails, because all_of alone would accept it.
bool lower_az(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= 'a' && c <= 'z'; });
}

// Takes only a to z, since the distance from 'a' is used directly as the index.
std::array<int, 26> counts(std::string_view s) {
    std::array<int, 26> c{};
    for (char ch : s)
        ++c[static_cast<std::size_t>(ch - 'a')];
    return c;
}

// A word may use a letter only as often as the wheel has it: "hurlc" spells "curl", but not
// "lull", which needs three l.
bool spellable(std::string_view word, std::string_view letters) {
    auto w = counts(word), l = counts(letters);
    for (std::size_t i = 0; i < 26; ++i)
        if (w[i] > l[i]) return false;
    return true;
}

// Both ends of each range are allowed; wheel is an exact number of letters.
struct Bounds {
    std::size_t wheel, min_words, max_words, min_bonus, max_bonus, min_w, max_w, min_h, max_h;
};
// The index counts from 0, so the three bands are levels 1 to 60, 61 to 170 and 171 to 240.
Bounds bounds_of(std::size_t index) {
    if (index < 60) return {5, 3, 5, 1, 48, 5, 8, 3, 6};
    if (index < 170) return {6, 4, 8, 4, 75, 6, 9, 3, 8};
    return {7, 6, 9, 6, 156, 7, 10, 4, 10};
}

TEST(BuiltinLevels, TextLayout) {
    std::string_view text = builtin_level_text();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string_view::npos);
    auto lines = lines_of(text);
    // Three comment lines and 240 levels, one per line.
    ASSERT_EQ(lines.size(), 243u);
    EXPECT_TRUE(lines[0].starts_with("# ") && lines[0].find("tools/levelgen") != std::string_view::npos);
    EXPECT_TRUE(lines[1].starts_with("# ") && lines[1].find("Not edited by hand") != std::string_view::npos);
    EXPECT_EQ(lines[2], "# wheel letters | word,column,row,A(cross) or D(own);... | bonus words");
    // Blank and comment lines would be skipped by parse_levels, but here they are refused, so that
    // lines[i] is the text of LEVELS[i - 3]. The pinned levels below rely on that step of three.
    for (std::size_t i = 3; i < lines.size(); ++i) {
        EXPECT_FALSE(lines[i].empty()) << "line " << i + 1;
        EXPECT_NE(lines[i].front(), '#') << "line " << i + 1;
        EXPECT_TRUE(Level::parse(lines[i])) << "line " << i + 1;
    }
}

TEST(BuiltinLevels, PinnedLevels) {
    ASSERT_EQ(LEVELS.size(), 240u);
    auto lines = lines_of(builtin_level_text());
    EXPECT_EQ(lines[3], "hurlc|lurch,1,3,A;curl,1,0,D;hurl,0,1,A|churl cur");
    // Line index 42 is level index 39, which players count as level 40.
    EXPECT_TRUE(lines[42].starts_with("erdir|drier,2,2,A;red,2,0,D;rider,2,0,A;die,0,1,A|")) << lines[42];
    EXPECT_GE(LEVELS[39].bonus.size(), 1u);
    EXPECT_EQ(LEVELS[0].size(), (std::pair<std::size_t, std::size_t>{6, 4}));
    EXPECT_EQ(LEVELS.first(), LEVELS[0]); // level 1 read alone is the list's first

    const Level& last = LEVELS[239];
    EXPECT_EQ(last.letters, "nuenroi");
    ASSERT_EQ(last.words.size(), 9u);
    EXPECT_EQ(last.words[0], (PlacedWord{"reunion", 1, 1, false}));
    // Every other word that the word list spells from these letters; the list has 20 of them.
    EXPECT_EQ(last.bonus.size(), 20u);
}

TEST(BuiltinLevels, ContentBounds) {
    ASSERT_EQ(LEVELS.size(), 240u);
    // Indexed by the number of placed words; the first band allows at most five, hence six slots.
    std::array<int, 6> first_band_counts{};
    std::size_t covered = 0;
    for (std::size_t i = 0; i < LEVELS.size(); ++i) {
        SCOPED_TRACE("level " + std::to_string(i + 1));
        const Level& level = LEVELS[i];
        Bounds b = bounds_of(i);

        EXPECT_TRUE(lower_az(level.letters));
        EXPECT_EQ(level.letters.size(), b.wheel);
        // No letter may stand on the wheel more than three times.
        for (int c : counts(level.letters))
            EXPECT_LE(c, 3);

        EXPECT_GE(level.words.size(), b.min_words);
        EXPECT_LE(level.words.size(), b.max_words);
        // The last band allows nine words, but only the last level, index 239, may have that many.
        if (i < 239) {
            EXPECT_LT(level.words.size(), 9u);
        }
        if (i < 60) ++first_band_counts[level.words.size()];
        EXPECT_GE(level.bonus.size(), b.min_bonus);
        EXPECT_LE(level.bonus.size(), b.max_bonus);

        // Building also proves that crossing words agree on their shared letters.
        auto grid = level.grid();
        ASSERT_TRUE(grid) << grid.error();
        EXPECT_GE(grid->width, b.min_w);
        EXPECT_LE(grid->width, b.max_w);
        EXPECT_GE(grid->height, b.min_h);
        EXPECT_LE(grid->height, b.max_h);
        EXPECT_LE(grid->width, 10u);
        EXPECT_LE(grid->height, 10u);
        // Words run right or down from their start, so a start at column 0 and one at row 0 mean
        // that the grid has no empty column at its left and no empty row at its top.
        EXPECT_TRUE(std::ranges::any_of(level.words, [](const PlacedWord& w) { return w.column == 0; }));
        EXPECT_TRUE(std::ranges::any_of(level.words, [](const PlacedWord& w) { return w.row == 0; }));

        // The first word lies across and uses every wheel letter exactly once, as lurch does with
        // hurlc. It must differ from the wheel text, or reading the letters in order would give
        // the word away.
        const PlacedWord& first = level.words.front();
        EXPECT_FALSE(first.down);
        EXPECT_LE(first.column, 3u);
        EXPECT_LE(first.row, 6u);
        EXPECT_EQ(counts(first.text), counts(level.letters));
        EXPECT_NE(first.text, level.letters);

        // Catches a word placed twice, since insert reports false for a repeat, and later keeps
        // the bonus words apart from the placed ones.
        std::set<std::string> placed;
        for (std::size_t w = 0; w < level.words.size(); ++w) {
            const PlacedWord& word = level.words[w];
            EXPECT_TRUE(lower_az(word.text)) << word.text;
            EXPECT_GE(word.text.size(), 3u) << word.text;
            EXPECT_LE(word.text.size(), 7u) << word.text;
            EXPECT_TRUE(spellable(word.text, level.letters)) << word.text;
            EXPECT_TRUE(placed.insert(word.text).second) << "repeated " << word.text;
            // Shares a cell with another word.
            auto cells = word.cells();
            // One shared cell is enough to set crosses, while one cell of its own is enough to
            // clear all_on_others.
            bool crosses = false, all_on_others = true;
            for (Cell c : cells) {
                bool on_other = false;
                for (std::size_t o = 0; o < level.words.size(); ++o) {
                    auto other = level.words[o].cells();
                    // The word itself is left out of the search, as it would otherwise match all
                    // its own cells.
                    if (o != w && std::ranges::find(other, c) != other.end()) on_other = true;
                }
                crosses |= on_other;
                all_on_others &= on_other;
            }
            EXPECT_TRUE(crosses) << word.text;
            // Adds 1 for a word with no cell of its own. In level 40, red runs down column 2 from
            // row 0: its r is the start of rider, its e the end of die and its d the start of
            // drier.
            covered += all_on_others;
        }

        EXPECT_TRUE(std::ranges::is_sorted(level.bonus));
        // Looking at neighbours finds every repeat only because the list is sorted, which puts
        // equal words side by side.
        EXPECT_EQ(std::ranges::adjacent_find(level.bonus), level.bonus.end());
        for (const std::string& bonus : level.bonus) {
            EXPECT_TRUE(lower_az(bonus)) << bonus;
            EXPECT_GE(bonus.size(), 3u) << bonus;
            EXPECT_LE(bonus.size(), 7u) << bonus;
            EXPECT_TRUE(spellable(bonus, level.letters)) << bonus;
            EXPECT_FALSE(placed.contains(bonus)) << bonus;
        }
    }
    // The three numbers add up to 60, so they account for the whole first band.
    EXPECT_EQ(first_band_counts[3], 29);
    EXPECT_EQ(first_band_counts[4], 30);
    EXPECT_EQ(first_band_counts[5], 1);
    // Level 40's "red" at least lies wholly on other words.
    EXPECT_GE(covered, 1u);
}

TEST(BuiltinLevels, EveryLevelPlaysToTheEnd) {
    for (std::size_t i = 0; i < LEVELS.size(); ++i) {
        // A fresh puzzle per level. The bonus words go in before any placed word, and each must
        // count as a new bonus on its first try. For the placed words only the end state is
        // checked: the puzzle is complete and has no hint left to give.
        Puzzle p(LEVELS[i]);
        for (const std::string& bonus : LEVELS[i].bonus)
            EXPECT_EQ(p.submit(bonus), Guess(guess::Bonus{})) << i + 1 << " " << bonus;
        for (const PlacedWord& w : LEVELS[i].words)
            p.submit(w.text);
        EXPECT_TRUE(p.complete()) << i + 1;
        EXPECT_EQ(p.hint(), std::nullopt);
    }
}

TEST(BuiltinLevels, FirstReadFromManyThreadsGivesOneList) {
    // Sized before the threads start, so each one writes its own element and the vector never
    // moves its storage meanwhile. The elements are read only after every thread has been joined.
    std::vector<const std::vector<Level>*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&seen, t] { seen[t] = &LEVELS.all(); });
    for (auto& th : threads)
        th.join();
    // Compares addresses, not contents: every call must return the same list object, not an equal
    // copy.
    for (const auto* s : seen)
        EXPECT_EQ(s, &LEVELS.all());
}

} // namespace
