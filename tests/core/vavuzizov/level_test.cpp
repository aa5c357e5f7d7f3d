// Level line parser, its error texts, grid size and grid building.
#include "core/vavuzizov/level.hpp"

#include <gtest/gtest.h>

namespace {

using namespace core::vavuzizov;

// The words put their far edges at column 5 (lurch starts at column 1) and row 3, which is where
// the expected size of 6 by 4 comes from. The built-in text is tested to open its levels with this
// same line, so the two must change together.
constexpr std::string_view LEVEL_1 = "hurlc|lurch,1,3,A;curl,1,0,D;hurl,0,1,A|churl cur";

// Covers each field of a well-formed line: A gives down = false, D gives down = true, and both
// words and bonus words keep the order of the line.
TEST(LevelParse, ReadsLevelOne) {
    auto level = Level::parse(LEVEL_1);
    ASSERT_TRUE(level) << level.error();
    EXPECT_EQ(level->letters, "hurlc");
    ASSERT_EQ(level->words.size(), 3u);
    EXPECT_EQ(level->words[0], (PlacedWord{"lurch", 1, 3, false}));
    EXPECT_EQ(level->words[1], (PlacedWord{"curl", 1, 0, true}));
    EXPECT_EQ(level->words[2], (PlacedWord{"hurl", 0, 1, false}));
    EXPECT_EQ(level->bonus, (std::vector<std::string>{"churl", "cur"}));
    EXPECT_EQ(level->size(), (std::pair<std::size_t, std::size_t>{6, 4}));
}

TEST(LevelParse, FormVariantsThatParse) {
    // An empty bonus part, surrounding blanks, runs of blanks between bonus words, a "+" column.
    auto a = Level::parse("abc|abc,0,0,A|");
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->bonus.empty());
    // Blanks around the whole line are dropped before it is split, which is why the letters come
    // out without the leading ones. Tabs count as blanks between bonus words.
    auto b = Level::parse("  abc|abc,+3,0,D|  x \t  yy  ");
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(b->words[0], (PlacedWord{"abc", 3, 0, true}));
    EXPECT_EQ(b->bonus, (std::vector<std::string>{"x", "yy"}));
    // The parts themselves are not trimmed: a blank after the letters stays in them.
    auto c = Level::parse("abc |abc,0,0,A|");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->letters, "abc ");
}

TEST(LevelParse, ErrorTexts) {
    struct Case {
        std::string_view line;
        std::string_view error;
    };
    // Each message quotes its input unchanged, so the "not three parts" text keeps the blanks at
    // both ends of the line. An empty words part still counts as one empty word, hence "bad word "
    // with nothing after it for both "abc||" and a trailing semicolon. The number of fields is
    // checked first, then the direction, then the numbers. A number may not carry blanks or a
    // minus sign, and the twenty nines exceed the largest 64-bit value.
    const Case cases[] = {
        {"abc|abc,0,0,A", "not three parts: abc|abc,0,0,A"},
        {" abc|abc,0,0,A|x|y ", "not three parts:  abc|abc,0,0,A|x|y "},
        {"abc|abc,0,0,A;|", "bad word "},
        {"abc||", "bad word "},
        {"abc|abc,0,0,A;;abc,0,0,D|", "bad word "},
        {"abc|abc,0,0|", "bad word abc,0,0"},
        {"abc|abc,0,0,A,x|", "bad word abc,0,0,A,x"},
        {"abc|abc,0,0,a|", "bad direction in abc,0,0,a"},
        {"abc|abc,0,0,AD|", "bad direction in abc,0,0,AD"},
        {"abc|abc,x,0,AA|", "bad direction in abc,x,0,AA"}, // direction before the numbers
        {"abc|abc,1x,0,A|", "abc,1x,0,A: invalid digit found in string"},
        {"abc|abc,0,,A|", "abc,0,,A: cannot parse integer from empty string"},
        {"abc|abc,+,0,A|", "abc,+,0,A: invalid digit found in string"},
        {"abc|abc,-1,0,A|", "abc,-1,0,A: invalid digit found in string"},
        {"abc|abc, 1,0,A|", "abc, 1,0,A: invalid digit found in string"},
        {"abc|abc,0,99999999999999999999,D|",
         "abc,0,99999999999999999999,D: number too large to fit in target type"},
    };
    for (const Case& c : cases) {
        auto level = Level::parse(c.line);
        ASSERT_FALSE(level) << c.line;
        EXPECT_EQ(level.error(), c.error) << c.line;
    }
}

TEST(ParseLevels, SkipsCommentsAndBlankLinesButCountsThem) {
    // Four lines are skipped here, the last of them blanks with a carriage return. The second
    // level has no blank line before it, so only its own content separates it from the first.
    auto ok = parse_levels("# one\n#two\n\n   \r\nabc|abc,0,0,A|\r\nabd|abd,0,0,A|x\n");
    ASSERT_TRUE(ok) << ok.error();
    ASSERT_EQ(ok->size(), 2u);
    EXPECT_EQ((*ok)[0].letters, "abc");
    EXPECT_EQ((*ok)[1].bonus, std::vector<std::string>{"x"});
    // At most one level: the parse stops there, before a bad line after it.
    auto first = parse_levels("# one\n\nabc|abc,0,0,A|\nnot a level\n", 1);
    ASSERT_TRUE(first) << first.error();
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ((*first)[0].letters, "abc");

    struct Case {
        std::string_view text;
        std::string_view error;
    };
    const Case cases[] = {
        {"# a\n# b\n# c\nabc|abc,0,0,a|\n", "line 4: bad direction in abc,0,0,a"},
        {"abc|abc,0,0,A|\n\n  \nabc|x|\n", "line 4: bad word x"},
        {"abc|abc,0,0,A|\n  # not a comment\n", "line 2: not three parts:   # not a comment"},
        {"\r\n\r\nabc\r\n", "line 3: not three parts: abc"},
    };
    for (const Case& c : cases) {
        auto r = parse_levels(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST(LevelGrid, CrossingOnTheSameLetterBuilds) {
    auto level = Level::parse(LEVEL_1);
    auto grid = level->grid();
    ASSERT_TRUE(grid) << grid.error();
    EXPECT_EQ(grid->width, 6u);
    EXPECT_EQ(grid->height, 4u);
    // Draws the grid as one string, a dot for a cell without a letter and a slash after each row,
    // so that one comparison checks every cell.
    std::string rows;
    for (std::size_t r = 0; r < grid->height; ++r) {
        for (std::size_t c = 0; c < grid->width; ++c)
            rows.push_back(grid->at({c, r}).value_or('.'));
        rows.push_back('/');
    }
    // Going down column 1, curl puts c, u, r and l on rows 0 to 3. Its u meets the u of hurl on
    // row 1 and its l meets the l of lurch on row 3, so both crossings agree.
    EXPECT_EQ(rows, ".c..../hurl../.r..../.lurch/");
}

TEST(LevelGrid, ClashNamesTheSecondWordAndTheCell) {
    // The word abc fills columns 0 to 2 of row 0, so its c is at column 2, where xbz starts. The
    // error names the later word and its letter first, then the letter already there.
    auto level = Level::parse("abc|abc,0,0,A;xbz,2,0,D|");
    auto grid = level->grid();
    ASSERT_FALSE(grid);
    EXPECT_EQ(grid.error(), "xbz puts x on c at column 2, row 0");
}

TEST(LevelGrid, SizeOfNoWordsAndHugePlacesAreBounded) {
    EXPECT_EQ(Level{}.size(), (std::pair<std::size_t, std::size_t>{0, 0}));
    // No words is a valid grid with no cells, not an error.
    auto empty = Level{}.grid();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->cells.empty());
    // A place far outside any real grid is refused before anything is allocated.
    for (std::string_view line :
         {"abc|abc,1000000000,0,A|", "abc|abc,0,18446744073709551615,D|", "abc|abc,0,64,D|"}) {
        // Parsing accepts these places; only building the grid refuses them. The second row number
        // is the largest 64-bit value, where a plain row + 3 would wrap round to 2 and look small,
        // so it must be refused as well. Row 64 is the first one outside the limit.
        auto level = Level::parse(line);
        ASSERT_TRUE(level) << line;
        auto grid = level->grid();
        ASSERT_FALSE(grid) << line;
        EXPECT_NE(grid.error().find("larger than 64 by 64"), std::string::npos) << grid.error();
    }
    // The largest place that fits: 61 + 3 letters is 64 columns, and row 63 is the 64th row.
    auto edge = Level::parse("abc|abc,61,63,A|")->grid();
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->width, 64u);
}

} // namespace
