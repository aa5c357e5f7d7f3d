// The crash log's line writer: line form, folder creation, rotation, and silence on failure.
#include "app/crashlog/crashlog.hpp"
#include "support/files.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using test_support::slurp;

class CrashLogTest : public ::testing::Test {
  protected:
    // Must stay the first member: members are initialized in the order of declaration, and both
    // paths below are taken from it.
    test_support::TempHome temp{"tg-crashlog"};
    fs::path home = temp.path(), logs = temp.log_file().parent_path();
};

TEST_F(CrashLogTest, AppendsOneStampedLinePerNoteTextUnchanged) {
    EXPECT_EQ(crashlog::log_path(), logs / "errors.log");
    EXPECT_EQ(crashlog::old_log_path(), logs / "errors.old.log");
    crashlog::note("sudoku game in progress: disk full");
    crashlog::note("two\nlines \"as given\"");
    // The whole file must match, so any extra text fails. The second note spans two lines in the
    // file because its line break is written as given, without a second stamp.
    std::regex form(
        R"(\[(\d+)\] v0\.1\.0 sudoku game in progress: disk full\n\[\d+\] v0\.1\.0 two\nlines "as given"\n)");
    std::smatch m;
    // The text needs a named string, since the match results point into it and are read further
    // down.
    std::string text = slurp(logs / "errors.log");
    ASSERT_TRUE(std::regex_match(text, m, form)) << text;
    auto secs = std::stoll(m[1]);
    auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    EXPECT_LE(std::llabs(now - secs), 5);
}

// A file of exactly 262,144 bytes stays and the first note is appended to it. That pushes it over
// the limit, so the second note moves it to errors.old.log, replacing "older", and begins a new
// file with one line.
TEST_F(CrashLogTest, RotatesOnlyAFileLargerThanTheLimitReplacingTheOldOne) {
    fs::create_directories(logs);
    std::ofstream(logs / "errors.log", std::ios::binary) << std::string(262'144, 'x');
    std::ofstream(logs / "errors.old.log", std::ios::binary) << "older";
    crashlog::note("at the limit");
    EXPECT_EQ(slurp(logs / "errors.old.log"), "older");
    std::string grown = slurp(logs / "errors.log");
    EXPECT_GT(grown.size(), 262'144u);
    EXPECT_TRUE(grown.ends_with(" v0.1.0 at the limit\n"));

    crashlog::note("over the limit");
    EXPECT_EQ(slurp(logs / "errors.old.log"), grown);
    std::string fresh = slurp(logs / "errors.log");
    EXPECT_EQ(fresh.front(), '[');
    EXPECT_TRUE(fresh.ends_with(" v0.1.0 over the limit\n"));
    EXPECT_EQ(std::count(fresh.begin(), fresh.end(), '\n'), 1);
}

TEST_F(CrashLogTest, WithoutHomeTheLogLiesInTheTemporaryFolder) {
    ::unsetenv("HOME");
    ::setenv("TMPDIR", home.c_str(), 1);
    // TMPDIR points at the fixture's folder, so the fallback path is the same as `logs` and can be
    // checked there.
    crashlog::note("no home");
    ::unsetenv("TMPDIR");
    EXPECT_TRUE(slurp(logs / "errors.log").ends_with(" v0.1.0 no home\n"));
}

// A plain file named Library blocks the creation of the folders below it. The note must return
// without throwing, as an exception would fail the test.
TEST_F(CrashLogTest, AFolderThatCannotBeMadeIsIgnored) {
    std::ofstream(home / "Library") << "a file where the folder must go";
    crashlog::note("lost quietly");
    EXPECT_FALSE(fs::exists(logs));
}

// Something planted in the log's place takes no line: a pipe is not waited for and a link is not
// followed, so neither blocks a note (one made while crashing must return) nor redirects it.
TEST_F(CrashLogTest, APipeOrALinkInTheLogsPlaceIsNeitherWaitedForNorFollowed) {
    fs::create_directories(logs);
    const fs::path log = logs / "errors.log";
    {
        test_support::HostilePipes pipe({log});
        crashlog::note("into a pipe");
        EXPECT_FALSE(pipe.opened()) << "the note waited for the pipe";
        EXPECT_TRUE(test_support::is_pipe(log));
    }
    // The pipe has to go first, because a link can't be created under a name that is taken.
    fs::remove(log);
    test_support::spit(home / "victim", "someone else's");
    fs::create_symlink(home / "victim", log);
    crashlog::note("through a link");
    EXPECT_EQ(slurp(home / "victim"), "someone else's");
    EXPECT_TRUE(fs::is_symlink(log));
    // Neither the pipe nor the link may be rotated away as if it were an old log.
    EXPECT_FALSE(fs::exists(logs / "errors.old.log"));
}

// Each thread repeats its own letter, so a line mixed from two notes matches none of the four
// alternatives. The 200 lines come to about 44,000 bytes, well below the rotation limit, so all of
// them stay in one file.
TEST_F(CrashLogTest, LinesFromManyThreadsArriveWhole) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                crashlog::note(std::string(200, char('a' + t)));
        });
    for (auto& t : threads)
        t.join();
    std::istringstream in(slurp(logs / "errors.log"));
    std::regex line(R"(\[\d+\] v0\.1\.0 (a{200}|b{200}|c{200}|d{200}))");
    int count = 0;
    for (std::string l; std::getline(in, l); ++count)
        ASSERT_TRUE(std::regex_match(l, line)) << l;
    EXPECT_EQ(count, 200);
}

} // namespace
