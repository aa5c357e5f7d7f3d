// Vavuzizov's two files at start-up and while playing: a first start without files, a damaged or newer
// progress file, the kept level chosen or ignored on entry, and the merge of progress written by another
// running copy of the program.
#include "vavuzizov_support.hpp"

#include <nlohmann/json.hpp>

using namespace vv_test;

namespace {

// The progress file holds a current level and the finished levels for each player, numbered from
// 1. In memory levels are indexes from 0, so "current":3 in the file shows up as level 2 in the
// tests.
std::filesystem::path progress_file(const std::filesystem::path& home) {
    return data_dir(home) / "vavuzizov.json";
}
// Holds the level in play with its found words, apart from the progress file, so one can exist
// without the other.
std::filesystem::path keep_file(const std::filesystem::path& home) {
    return data_dir(home) / "vavuzizov-level.json";
}

// Matches on both ends of the name, so a copy of the kept level file, which starts with
// "vavuzizov-level", is not counted. The data folder must exist, because the directory iterator
// throws otherwise.
std::size_t bad_copies(const std::filesystem::path& home) {
    std::size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(data_dir(home)))
        if (e.path().string().ends_with(".bad") && e.path().filename().string().starts_with("vavuzizov.json"))
            ++n;
    return n;
}

// A kept record of level `number` (1-based) with its first word found.
std::string kept_record(std::size_t number, bool all_found = false) {
    // The number must lie inside the table: it is unsigned, so 0 would wrap round to a huge index
    // instead of becoming -1.
    const auto& level = core::vavuzizov::LEVELS[number - 1];
    nlohmann::json found = nlohmann::json::array();
    for (std::size_t i = 0; i < level.words.size(); ++i)
        if (i == 0 || all_found) found.push_back(level.words[i].text);
    // Each brace pair that starts with a string becomes an object member. The empty lists are
    // spelled json::array() because plain empty braces would give null.
    nlohmann::json rec = {{"level", number},
                          {"letters", level.letters},
                          {"found", found},
                          {"hinted", nlohmann::json::array()},
                          {"bonus", nlohmann::json::array()},
                          {"wheel", level.letters}};
    return nlohmann::json{{"version", 1}, {"players", {{"guest", rec}}}}.dump();
}

TEST(VavuzizovFiles, AFirstStartWritesNothingUntilALevelIsDone) {
    // The capture has to exist before the game, since the progress files are already read while
    // the game is being constructed.
    LogCapture logs;
    Game g;
    g.open();
    EXPECT_TRUE(logs.has("LoadReport { backed_up: false, skipped: 0, newer: None, error: None }"));
    EXPECT_TRUE(std::filesystem::is_directory(g.data()));
    EXPECT_FALSE(std::filesystem::exists(g.data() / "vavuzizov.json"));
    EXPECT_FALSE(std::filesystem::exists(g.data() / "vavuzizov-level.json"));
    EXPECT_FALSE(std::filesystem::exists(g.home / "Library/Logs/Tolvane Games/errors.log"));
    // One of the three words of level 1: enough to write the kept level, but not to finish it, so
    // the progress file still must not appear.
    g.type_word("hurl");
    EXPECT_TRUE(std::filesystem::exists(g.data() / "vavuzizov-level.json"));
    EXPECT_FALSE(std::filesystem::exists(g.data() / "vavuzizov.json"));
}

TEST(VavuzizovFiles, ADamagedProgressFileIsCopiedAsideAndRewritten) {
    testing_support::TempHome home;
    // The guest's entry is sound and only player 7 is unreadable, so one bad entry must cost
    // neither the guest's progress nor the start-up.
    write_file(progress_file(home.path()),
               R"({"version":1,"players":{"guest":{"current":3,"finished":[1,2]},"7":"nonsense"}})");
    LogCapture logs;
    Game g(430, 880, &home.path());
    EXPECT_EQ(bad_copies(home.path()), 1u);
    EXPECT_TRUE(logs.has("backed_up: true, skipped: 1"));
    // Checked before open(): the cleaned file is written at start-up, not at the first finished
    // level.
    auto file = nlohmann::json::parse(read_file(progress_file(home.path())));
    EXPECT_FALSE(file["players"].contains("7"));
    g.open();
    EXPECT_EQ(g.seen().level, 2u);
}

TEST(VavuzizovFiles, ANewerProgressFileIsNeverWritten) {
    testing_support::TempHome home;
    const std::string newer = R"({"version":2,"players":{"guest":{"current":9}}})";
    write_file(progress_file(home.path()), newer);
    LogCapture logs;
    Game g(430, 880, &home.path());
    EXPECT_TRUE(logs.has("newer: Some(2)"));
    g.open();
    // The newer file's "current":9 is not taken over; play begins at level 1, index 0.
    EXPECT_EQ(g.seen().level, 0u);
    // These three words complete level 1, which sets off the save that has to be refused.
    g.type_word("hurl");
    g.type_word("curl");
    g.type_word("lurch");
    EXPECT_EQ(g.seen().progress.current, 1u); // advanced in memory
    EXPECT_TRUE(logs.has("vavuzizov: progress not saved: "));
    EXPECT_TRUE(logs.has("is from a newer version of the app (version 2); not writing over it"));
    // Compared byte for byte, so even rewriting the same content in another layout would fail.
    EXPECT_EQ(read_file(progress_file(home.path())), newer);
    EXPECT_NE(read_file(home.path() / "Library/Logs/Tolvane Games/errors.log")
                  .find("vavuzizov progress not saved: "),
              std::string::npos);
}

// The kept level counts only if it is the current one or a finished one and still has a word to
// find. With current 5, a kept 2 starts index 1 as a replay, while a kept 7 is neither and play
// starts at index 4.
TEST(VavuzizovFiles, TheKeptLevelIsResumedOnlyWhenItIsCurrentOrFinished) {
    struct Case {
        const char* name;
        int current;
        const char* finished;
        std::size_t kept_level; // 1-based
        bool all_found;
        std::size_t starts; // index
        bool restored;
        bool again;
    } cases[] = {
        {"kept current level", 5, "1,2,3,4", 5, false, 4, true, false},
        {"kept level ahead of the current one", 5, "1,2,3,4", 7, false, 4, false, false},
        {"kept finished level", 5, "1,2,3,4", 2, false, 1, true, true},
        {"kept level with every word found", 5, "1,2,3,4", 5, true, 4, false, false},
        {"kept level 0", 1, "", 0, false, 0, false, false},
        {"kept level past the list", 1, "", 241, false, 0, false, false},
    };
    for (const Case& c : cases) {
        // A new home for each case keeps one case's files from reaching the next.
        testing_support::TempHome home;
        // Doubled braces are literal ones to fmt. An empty finished text gives "finished":[].
        write_file(progress_file(home.path()),
                   fmt::format(R"({{"version":1,"players":{{"guest":{{"current":{},"finished":[{}]}}}}}})",
                               c.current, c.finished));
        std::string record;
        // Levels 0 and 241 have no table entry to build a record from, so a valid level 1 record
        // is made and only its number is changed.
        if (c.kept_level >= 1 && c.kept_level <= 240) {
            record = kept_record(c.kept_level, c.all_found);
        } else {
            auto j = nlohmann::json::parse(kept_record(1));
            j["players"]["guest"]["level"] = c.kept_level;
            record = j.dump();
        }
        write_file(keep_file(home.path()), record);
        LogCapture logs;
        Game g(430, 880, &home.path());
        g.open();
        EXPECT_EQ(g.seen().level, c.starts) << c.name;
        // A restored record brings at least its first word as found, and a fresh level has none,
        // so any found flag tells the two apart.
        bool found_any = false;
        for (bool f : g.seen().puzzle.found)
            found_any = found_any || f;
        EXPECT_EQ(found_any, c.restored) << c.name;
        EXPECT_EQ(g.seen().again, c.again) << c.name;
        if (c.again) {
            EXPECT_TRUE(logs.has(fmt::format("vavuzizov: level {} (again)", c.kept_level))) << c.name;
        }
        // A fresh level never replaces the kept record by itself.
        g.h.frames(2);
        // Compared only where the record was passed over: after two more frames the file must
        // still hold exactly the bytes written above.
        if (!c.restored) {
            EXPECT_EQ(read_file(keep_file(home.path())), record) << c.name;
        }
    }
}

TEST(VavuzizovFiles, SavingMergesProgressThatAnotherCopyWrote) {
    Game g;
    g.open();
    // Another running copy finished level 10 meanwhile.
    write_file(g.data() / "vavuzizov.json",
               R"({"version":1,"players":{"guest":{"current":1,"finished":[10]}}})");
    g.type_word("hurl");
    g.type_word("curl");
    g.type_word("lurch");
    auto file = nlohmann::json::parse(read_file(g.data() / "vavuzizov.json"));
    EXPECT_EQ(file["players"]["guest"]["finished"], nlohmann::json::array({1, 10}));
    // Level 10 of the file is index 9 here: the merge reaches the memory as well as the file.
    EXPECT_TRUE(g.seen().progress.finished.contains(9));
    EXPECT_EQ(g.seen().progress.current, 1u);
}

// Types every word of the level in play, then moves on to the next one.
void finish_level(Game& g) {
    // Taken before typing, because the last check compares the level reached with this one.
    const std::size_t level = g.seen().level;
    for (const auto& word : core::vavuzizov::LEVELS[level].words)
        g.type_word(word.text);
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(g.seen().puzzle.complete());
    g.wait(1.5);
    g.h.tap(KeyCode::Enter); // on "Next level", which took the focus
    g.h.frames(2);
    ASSERT_EQ(g.seen().level, level + 1);
}

TEST(VavuzizovFiles, ProgressMadeInThisRunSurvivesAFileThatLostIt) {
    // The file loses what this run wrote (deleted, or put back from an older copy); the next save
    // writes the run's progress back together with the new level.
    const struct {
        const char* what;
        const char* file; // nullptr: deleted
    } cases[] = {
        {"deleted", nullptr},
        {"an older copy",
         R"({"version":1,"players":{"guest":{"current":1,"finished":[]},"7":{"current":4}}})"},
    };
    for (const auto& c : cases) {
        Game g;
        g.open();
        finish_level(g);
        finish_level(g);
        // Makes sure levels 1 and 2 really were in the file before it is taken away or replaced.
        ASSERT_EQ(nlohmann::json::parse(read_file(progress_file(g.home)))["players"]["guest"]["finished"],
                  nlohmann::json::array({1, 2}))
            << c.what;
        if (c.file)
            write_file(progress_file(g.home), c.file);
        else
            std::filesystem::remove(progress_file(g.home));
        finish_level(g);
        auto file = nlohmann::json::parse(read_file(progress_file(g.home)));
        // Levels 1 and 2 can come only from the game's memory here, as neither case leaves them in
        // the file.
        EXPECT_EQ(file["players"]["guest"]["finished"], nlohmann::json::array({1, 2, 3})) << c.what;
        EXPECT_EQ(file["players"]["guest"]["current"], 4) << c.what;
        // Player 7 exists only in the older copy, and saving the guest must leave that entry in
        // place.
        EXPECT_EQ(file["players"].contains("7"), c.file != nullptr) << c.what;
        EXPECT_EQ(g.seen().level, 3u) << c.what;
    }
}

TEST(VavuzizovFiles, ReplayingAFinishedLevelListsItOnce) {
    testing_support::TempHome home;
    write_file(progress_file(home.path()),
               R"({"version":1,"players":{"guest":{"current":3,"finished":[1,2]}}})");
    Game g(430, 880, &home.path());
    g.open();
    g.click_on(g.button("Levels"));
    g.h.frames(2);
    g.h.tap(KeyCode::ArrowLeft);
    g.h.tap(KeyCode::ArrowLeft);
    g.h.tap(KeyCode::ArrowLeft);
    g.h.tap(KeyCode::Enter); // level 1
    g.h.frame();
    // Stops here if the arrow keys landed on another level, since the words below belong to level
    // 1.
    ASSERT_EQ(g.seen().level, 0u);
    g.type_word("hurl");
    g.type_word("curl");
    g.type_word("lurch");
    auto file = nlohmann::json::parse(read_file(progress_file(home.path())));
    // Finishing level 1 again must not give [1,1,2], nor move the current level back from 3 to 2.
    EXPECT_EQ(file["players"]["guest"]["finished"], nlohmann::json::array({1, 2}));
    EXPECT_EQ(file["players"]["guest"]["current"], 3);
}

} // namespace
