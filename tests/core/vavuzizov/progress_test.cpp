// Vavuzizov progress: finishing and joining progress, and the progress file's reading, writing,
// damage and version rules.
#include "core/vavuzizov/progress.hpp"
#include "support/files.hpp"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using namespace core::vavuzizov::progress;
namespace save = core::save;
namespace fs = std::filesystem;

// The end is left out: range(0, 9) holds 0 to 8, and equal ends give an empty set.
std::set<std::size_t> range(std::size_t from, std::size_t to) {
    std::set<std::size_t> out;
    for (std::size_t i = from; i < to; ++i)
        out.insert(i);
    return out;
}

TEST(ProgressFinish, Table) {
    struct Case {
        Progress before;
        std::size_t level, count;
        Progress after;
    };
    std::set<std::size_t> all = range(0, 240);
    // Finishing level 10 completes this set, so no unfinished level is left to move to.
    std::set<std::size_t> all_but_ten = all;
    all_but_ten.erase(10);
    // Levels and current count from 0 here. Only finishing the current level moves current, to the
    // next unfinished one: from 4 with 5 and 6 finished it goes to 7. A current past the end is
    // first pulled back to the last level and only then compared, so from 300 finishing 239 wraps
    // to 0, while finishing 5 leaves it at 239.
    const Case cases[] = {
        {{4, {}}, 4, 240, {5, {4}}},                 // the next level
        {{4, {5, 6}}, 4, 240, {7, {4, 5, 6}}},       // past finished ones
        {{239, {}}, 239, 240, {0, {239}}},           // wraps to the first level
        {{239, {0, 1}}, 239, 240, {2, {0, 1, 239}}}, // wraps past finished ones
        {{4, {}}, 10, 240, {4, {10}}},               // another level leaves current alone
        {{10, all_but_ten}, 10, 240, {11, all}},     // everything finished: simply the next
        {{239, all}, 239, 240, {0, all}},            // and wrapping
        {{300, {}}, 239, 240, {0, {239}}},           // pulled back to 239, which is then finished
        {{300, {}}, 5, 240, {239, {5}}},             // pulled back only
        {{0, {}}, 0, 1, {0, {0}}},                   // a list of one level
        {{7, {}}, 3, 0, {7, {3}}},                   // no count: nothing pulled back or moved
        {{3, {}}, 3, 0, {3, {3}}},
    };
    for (const Case& c : cases) {
        // Works on a copy, because the failure messages still need the state before the call.
        Progress p = c.before;
        p.finish(c.level, c.count);
        EXPECT_EQ(p.current, c.after.current) << c.before.current << " finish " << c.level << "/" << c.count;
        EXPECT_EQ(p.finished, c.after.finished) << c.before.current << " finish " << c.level;
    }
}

TEST(ProgressMerge, Table) {
    struct Case {
        Progress mine, other, joined;
    };
    // The finished sets are always united; the rows differ in how current is chosen. Rows one and
    // two, and rows three and four, are the same pair with the sides swapped, so the result must
    // not depend on which side merge is called on.
    const Case cases[] = {
        {{9, range(0, 9)}, {4, range(0, 4)}, {9, range(0, 9)}},
        {{4, range(0, 4)}, {9, range(0, 9)}, {9, range(0, 9)}},
        {{4, {4}}, {2, {}}, {2, {4}}},     // only the other is on an unfinished level
        {{2, {}}, {4, {4}}, {2, {4}}},     // only mine is
        {{3, {3}}, {5, {5}}, {5, {3, 5}}}, // both finished: the larger
        {{3, {}}, {5, {}}, {5, {}}},       // neither: the larger
        {{0, {}}, {0, {}}, {0, {}}},
    };
    for (const Case& c : cases) {
        Progress p = c.mine;
        p.merge(c.other);
        EXPECT_EQ(p, c.joined) << c.mine.current << " with " << c.other.current;
    }
}

TEST(ProgressCounts, BelowAndWithin) {
    // The 500 lies past the list and must not count within 240 levels, which leaves 5. Both
    // functions leave the end out: below 60 there are 0, 3 and 59, while 60 itself falls in the
    // range from 60 to 120.
    Progress p{0, {0, 3, 59, 60, 239, 500}};
    EXPECT_EQ(p.finished_count(240), 5u);
    EXPECT_EQ(p.finished_count(0), 0u);
    EXPECT_EQ(p.finished_count(60), 3u);
    EXPECT_EQ(p.finished_in(0, 60), 3u);
    EXPECT_EQ(p.finished_in(60, 120), 1u);
    EXPECT_EQ(p.finished_in(60, 60), 0u);
    EXPECT_EQ(p.finished_in(239, 1000), 2u);
}

TEST(ProgressCountsDeathTest, StartAboveEndStops) {
    Progress p;
    // The call runs in a child process, and the text is a pattern that its error output must
    // match. Equal ends are a valid empty range, as tested above; only a start above the end stops
    // the program.
    EXPECT_DEATH((void)p.finished_in(5, 4), "finished_in");
}

TEST(ProgressParse, Table) {
    // Here skipped is the number of player entries that did not decode, and whole tells whether
    // the entire text decoded without falling back to reading the players by themselves.
    struct Case {
        std::string_view bytes;
        Players players;
        std::size_t skipped;
        bool whole;
    };
    // The file counts levels from 1 and Progress from 0, so a current of 4 becomes 3. A finished
    // list of 0, 3, 3 becomes just 2: there is no level 0 and repeats fall together. A current of
    // 0 stays 0. Objects may also be written as arrays in field order, but one value too many
    // spoils them. A player named twice keeps the last entry and the text still counts as whole,
    // whereas a field repeated inside an entry does not.
    const Case cases[] = {
        {R"({"version":1,"players":{"guest":{"current":1,"finished":[]}}})", {{"guest", {0, {}}}}, 0, true},
        {R"({"version":1,"players":{"guest":{"current":4,"finished":[0,3,3]}}})",
         {{"guest", {3, {2}}}},
         0,
         true},
        {R"({"version":1,"players":{"guest":{"current":0}}})", {{"guest", {0, {}}}}, 0, true},
        {R"( {"players":{"7":{"finished":[2],"x":null,"current":2}},"version":0,"extra":[1,{}]} )",
         {{"7", {1, {1}}}},
         0,
         true},
        {R"({"version":1,"players":{}})", {}, 0, true},
        {R"([1,{"guest":[3,[1,2]],"-5":[2]}])", {{"guest", {2, {0, 1}}}, {"-5", {1, {}}}}, 0, true},
        {R"({"version":1,"players":{"guest":[3,[1],4]}})", {}, 1, false},
        {R"({"version":1,"players":{"guest":{"current":2},"guest":{"current":5}}})",
         {{"guest", {4, {}}}},
         0,
         true},
        // One entry that does not decode: the others are kept, the whole file did not decode.
        {R"({"version":1,"players":{"guest":{"current":2},"42":{"current":"3"}}})",
         {{"guest", {1, {}}}},
         1,
         false},
        {R"({"version":1,"players":{"a":{"current":-1},"b":{"current":1.5},"c":{"current":1,"finished":null},)"
         R"("d":{"finished":[]},"e":{"current":1,"finished":[-2]},"f":{"current":null},"g":[],"h":"x"}})",
         {},
         8,
         false},
        // The top level is wrong: the players are read by themselves.
        {R"({"version":-1,"players":{"guest":{"current":2}}})", {{"guest", {1, {}}}}, 0, false},
        {R"({"version":1,"version":1,"players":{"guest":{"current":2}}})", {{"guest", {1, {}}}}, 0, false},
        {R"({"version":1,"players":{"guest":{"current":2,"current":3}}})", {{"guest", {2, {}}}}, 0, false},
        {R"({"players":{"guest":{"current":2}}})", {{"guest", {1, {}}}}, 0, false},
        // Nothing to read.
        {R"({"version":1})", {}, 0, false},
        {R"({"version":1,"players":[]})", {}, 0, false},
        {R"({"version":1,"players":{}, "players":3})", {}, 0, false},
        {"null", {}, 0, false},
        {"not json at all", {}, 0, false},
        {"", {}, 0, false},
        {R"({"version":1,"players":{}} x)", {}, 0, false},
        {R"([1,{"guest":[3]},2])", {}, 0, false},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.bytes);
        EXPECT_EQ(p.players, c.players) << c.bytes;
        EXPECT_EQ(p.skipped, c.skipped) << c.bytes;
        EXPECT_EQ(p.whole, c.whole) << c.bytes;
    }
}

TEST(ProgressBytes, CompactVersionFirstKeysInByteOrder) {
    // The keys are out of order and one set holds the last level, to show both the sorting and the
    // shift by one: current 239 is written as 240, and the finished 3 and 239 as 4 and 240. In
    // byte order '-' comes before the digits, and the digits before letters.
    Players players{{"guest", {2, {0, 1}}}, {"12", {0, {}}}, {"-5", {239, {239, 3}}}};
    auto bytes = to_bytes(players);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, R"({"version":1,"players":{"-5":{"current":240,"finished":[4,240]},)"
                      R"("12":{"current":1,"finished":[]},"guest":{"current":3,"finished":[1,2]}}})");
    // Reading must undo the shift exactly, or progress would drift by one level with each save.
    EXPECT_EQ(parse(*bytes).players, players);
    EXPECT_EQ(*to_bytes({}), R"({"version":1,"players":{}})");
}

// Each test gets its own fixture object, so the files of one test are not seen by the next.
class ProgressStore : public ::testing::Test {
  protected:
    // Writes the bytes directly instead of through Store, so that a test can set up damaged or
    // newer text.
    void put(std::string_view bytes) { test_support::spit(file_, bytes); }
    std::string content(const fs::path& p) const { return test_support::slurp(p); }
    // The helper gives names only; the folder is added so that the copies can be opened.
    std::vector<fs::path> bad_copies() const {
        std::vector<fs::path> out;
        for (const auto& name : test_support::bad_copies(dir_))
            out.push_back(dir_ / name);
        return out;
    }

    // Must stay declared before dir_ and file_, whose initial values are built from its path.
    test_support::TempDir temp_{"vavuzizov-progress"};
    fs::path dir_ = temp_.path(), file_ = dir_ / "vavuzizov.json";
};

TEST_F(ProgressStore, MissingFileReadsEmpty) {
    Store store(file_);
    // A missing file is the normal first start, so it succeeds with an empty report instead of an
    // error.
    auto r = store.read_disk();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, save::LoadReport{});
    EXPECT_TRUE(r->second.empty());
    EXPECT_EQ(store.get(save::Slot::guest()), Progress{});
}

TEST_F(ProgressStore, WriteThenReadAndGet) {
    Store store(file_);
    store.players["guest"] = {2, {0, 1}};
    store.players["42"] = {7, {6}};
    ASSERT_TRUE(store.write());
    EXPECT_EQ(
        content(file_),
        R"({"version":1,"players":{"42":{"current":8,"finished":[7]},"guest":{"current":3,"finished":[1,2]}}})");
    // A second store, so that the result can come only from the disk and not from the players held
    // by the first.
    Store again(file_);
    auto r = again.read_disk();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, save::LoadReport{});
    EXPECT_EQ(r->second, store.players);
    EXPECT_TRUE(again.players.empty()); // read_disk leaves the store's players alone
    again.players = r->second;
    // A person's slot is looked up by its number as text, here the key "42". A slot without an
    // entry, such as 43, gives a default Progress.
    EXPECT_EQ(again.get(save::Slot::person(42)), (Progress{7, {6}}));
    EXPECT_EQ(again.get(save::Slot::person(43)), Progress{});
    EXPECT_TRUE(bad_copies().empty());
}

TEST_F(ProgressStore, NewerVersionIsNotReadNorCopied) {
    // The guest entry would decode by itself, yet it must be ignored: a version above 1 makes the
    // whole file unreadable here. The file also has to keep its exact bytes, so that the program
    // that wrote it loses nothing.
    const std::string bytes = R"({"version":2,"players":{"guest":{"current":9}},"future":true})";
    put(bytes);
    auto r = Store(file_).read_disk();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first.newer, std::optional<std::uint64_t>(2));
    EXPECT_FALSE(r->first.backed_up);
    EXPECT_TRUE(r->second.empty());
    EXPECT_TRUE(bad_copies().empty());
    EXPECT_EQ(content(file_), bytes);
}

TEST_F(ProgressStore, DamagedFileIsCopiedAsideAndGoodEntriesKept) {
    const std::string bytes = R"({"version":1,"players":{"guest":{"current":2},"42":{"current":"3"}}})";
    put(bytes);
    auto r = Store(file_).read_disk();
    ASSERT_TRUE(r);
    // A damaged entry is not an error of the read: the call succeeds, error stays empty, and the
    // report carries the backup and the number of skipped entries.
    EXPECT_TRUE(r->first.backed_up);
    EXPECT_EQ(r->first.skipped, 1u);
    EXPECT_EQ(r->first.newer, std::nullopt);
    EXPECT_EQ(r->first.error, std::nullopt);
    EXPECT_EQ(r->second, (Players{{"guest", {1, {}}}}));
    auto copies = bad_copies();
    ASSERT_EQ(copies.size(), 1u);
    // The copy holds the original text in full, including the entry for 42 that was dropped from
    // the result.
    EXPECT_EQ(content(copies[0]), bytes);
}

TEST_F(ProgressStore, NotJsonOrNullIsCopiedAsideAndReadsEmpty) {
    for (std::string_view bytes : {"null", "plain text"}) {
        put(bytes);
        auto r = Store(file_).read_disk();
        ASSERT_TRUE(r) << bytes;
        EXPECT_TRUE(r->first.backed_up);
        // No player entry was found at all, so there is nothing to count as skipped, even though
        // the file was copied aside.
        EXPECT_EQ(r->first.skipped, 0u);
        EXPECT_TRUE(r->second.empty());
    }
    // One copy for each round: the second must not replace the first, even when both are made in
    // quick succession.
    EXPECT_EQ(bad_copies().size(), 2u);
}

TEST_F(ProgressStore, ExtraTopLevelKeyReadsWhole) {
    put(R"({"version":1,"players":{"guest":{"current":5,"finished":[1,2,3,4]}},"theme":"dark"})");
    auto r = Store(file_).read_disk();
    ASSERT_TRUE(r);
    // An unknown key is ignored and is not damage, so the report stays empty and no backup is
    // reported.
    EXPECT_EQ(r->first, save::LoadReport{});
    EXPECT_EQ(r->second, (Players{{"guest", {4, {0, 1, 2, 3}}}}));
}

TEST_F(ProgressStore, ReadAndWriteErrorsAreReturned) {
    // A folder where the file should be cannot be read.
    fs::create_directory(file_);
    // The path exists but is no file, so this must be an error, unlike a missing file, which reads
    // as empty.
    auto r = Store(file_).read_disk();
    EXPECT_FALSE(r);
    // A file in a folder that does not exist cannot be written.
    Store missing(dir_ / "no such folder" / "vavuzizov.json");
    missing.players["guest"] = {};
    // Writing does not create the missing folder; it reports the failure to the caller.
    EXPECT_FALSE(missing.write());
}

} // namespace
