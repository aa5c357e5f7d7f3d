// The error handler's counting per source name, and the crash paths: an
// uncaught exception, a failed TG_CHECK and a fatal signal each write their
// crash line before the platform's own report.
#include "app/crashlog/report.hpp"
#include "engine/log.hpp"
#include "support.hpp"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

using testing_support::TempHome;
namespace fs = std::filesystem;

namespace {

// A file that is missing or can't be opened gives an empty vector, so a crash line that was not
// written shows up as a failed comparison in the caller.
std::vector<std::string> read_lines(const fs::path& p) {
    std::vector<std::string> out;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The text after "[seconds] v0.1.0 ", checking that prefix on the way.
std::string body(const std::string& line) {
    auto close = line.find("] v0.1.0 ");
    EXPECT_EQ(line.front(), '[') << line;
    EXPECT_NE(close, std::string::npos) << line;
    for (std::size_t i = 1; i < close; ++i)
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[i]))) << line;
    // The marker is 9 characters long, so `close + 9` is where the text begins: in "[12] v0.1.0
    // boom" `close` is 3 and the text starts at 12. Without the marker the whole line comes back,
    // so the caller's comparison shows it.
    return close == std::string::npos ? line : line.substr(close + 9);
}

// Guards `events` while the sink appends to it. The test reads the vector without the lock, which
// works because it has taken the sink off by then and reports from its own thread only.
std::mutex events_mutex;
std::vector<std::string> events;
void capture(engine::log::Level level, std::string_view target, std::string_view text) {
    std::lock_guard lock(events_mutex);
    // Other levels and targets are dropped, so unrelated log output can't upset the exact
    // comparison of the list.
    if (level == engine::log::Level::Error && target == "crashlog") events.push_back(std::string(text));
}

// Seven reports under one name leave five lines, the fifth with the closing note, and three more
// names with one report apiece bring the total to eight. The sink and the log file must hold the
// same texts in the same order; only the file's lines carry the stamp that `body` strips.
TEST(ErrorHandler, FirstFivePerNameThenSilence) {
    TempHome home;
    engine::log::set_sink(capture);
    for (int i = 1; i <= 7; ++i)
        crashlog::report_error("boom " + std::to_string(i), engine::ErrorKind::System, "tick_counting");
    crashlog::report_error("gone", engine::ErrorKind::Command, "other_name");
    crashlog::report_error("false", engine::ErrorKind::RunCondition, "cond_name");
    crashlog::report_error("bad", engine::ErrorKind::Observer, "obs_name");
    engine::log::set_sink(nullptr);

    std::vector<std::string> expected = {
        "error in system `tick_counting`: boom 1",
        "error in system `tick_counting`: boom 2",
        "error in system `tick_counting`: boom 3",
        "error in system `tick_counting`: boom 4",
        "error in system `tick_counting`: boom 5 (the first 5 from `tick_counting` are logged; no more this "
        "run)",
        "error in command `other_name`: gone",
        "error in run condition `cond_name`: false",
        "error in observer `obs_name`: bad",
    };
    EXPECT_EQ(events, expected);
    std::vector<std::string> written;
    for (const auto& line : read_lines(home.log_file()))
        written.push_back(body(line));
    EXPECT_EQ(written, expected);
}

// Four threads make 40 reports under one name, yet only five lines may reach the file, so the
// count must be shared between threads. The limit holds for the whole run, which is why this test
// uses a name that no other test here uses.
TEST(ErrorHandler, CountsAcrossThreads) {
    TempHome home;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 10; ++i)
                crashlog::report_error("x", engine::ErrorKind::System, "shared_name");
        });
    for (auto& t : threads)
        t.join();
    auto lines = read_lines(home.log_file());
    ASSERT_EQ(lines.size(), 5u);
    int with_suffix = 0;
    // The comparison adds 1 for a line with the closing note and 0 for the others. A sum of 1
    // shows that exactly one thread took the fifth place.
    for (const auto& l : lines)
        with_suffix += l.find("no more this run") != std::string::npos;
    EXPECT_EQ(with_suffix, 1);
}

TEST(CrashLine, FormatAndThreadNames) {
    EXPECT_EQ(crashlog::crash_line("main", {"index out of range", "core/sudoku/grid.cpp", 42}),
              "CRASH on thread main at core/sudoku/grid.cpp:42: index out of range");
    // An empty message is replaced by "(no message)", so the line doesn't end in a bare colon.
    EXPECT_EQ(crashlog::crash_line("unnamed", {"", "a.cpp", 7}),
              "CRASH on thread unnamed at a.cpp:7: (no message)");

    EXPECT_EQ(crashlog::thread_name(), "main");
    std::string unnamed, named;
    // Joining before the strings are read matters: the threads write them by reference, and the
    // join makes those writes visible here.
    std::thread([&] { unnamed = crashlog::thread_name(); }).join();
    std::thread([&] {
        pthread_setname_np(pthread_self(), "family-sync");
        named = crashlog::thread_name();
    }).join();
    EXPECT_EQ(unnamed, "unnamed");
    EXPECT_EQ(named, "family-sync");
}

[[noreturn]] void throw_board_error() {
    throw std::runtime_error("the board has no cell 99");
}
// Nothing catches it: leaving a noexcept frame ends in std::terminate.
void escape_noexcept() noexcept {
    throw_board_error();
}

// A death statement runs in a forked child whose memory the parent can't see, so the crash line is
// checked through the file on disk. Hooks installed and variables set inside a statement end with
// the child.
class CrashPaths : public ::testing::Test {
  protected:
    // Death tests fork here ("fast" style), so the child writes under this HOME.
    TempHome home;
    std::vector<std::string> crash_lines() {
        std::vector<std::string> out;
        for (const auto& l : read_lines(home.log_file()))
            out.push_back(body(l));
        return out;
    }
};

// The pattern is matched against the child's error output, where the runtime's own terminate
// handler prints it. It therefore shows that the hook passes control on after writing its line.
// The place is "unknown:0" because an exception carries no file or line.
TEST_F(CrashPaths, UncaughtExceptionWritesTheLineThenTheRuntimeReports) {
    EXPECT_DEATH(
        {
            crashlog::install_crash_hook();
            crashlog::install_crash_hook(); // twice: still one line, then the runtime's report
            escape_noexcept();
        },
        "terminate called after throwing");
    EXPECT_EQ(crash_lines(),
              std::vector<std::string>{"CRASH on thread main at unknown:0: the board has no cell 99"});
}

// An `int` has no `what()` text, hence "(no message)". The exception leaves the thread's function,
// which ends the process through std::terminate, so the join doesn't return. The empty pattern
// accepts any error output.
TEST_F(CrashPaths, ExceptionWithoutTextOnAnUnnamedThread) {
    EXPECT_DEATH(
        {
            crashlog::install_crash_hook();
            std::thread([] { throw 42; }).join();
        },
        "");
    EXPECT_EQ(crash_lines(), std::vector<std::string>{"CRASH on thread unnamed at unknown:0: (no message)"});
}

TEST_F(CrashPaths, FailedCheckCarriesFileAndLine) {
    EXPECT_DEATH(
        {
            crashlog::install_crash_hook();
            TG_CHECK(1 + 1 == 3, "arithmetic is broken");
        },
        "fatal check failed at .*crashlog_report_test.cpp:[0-9]+: arithmetic is broken");
    auto lines = crash_lines();
    ASSERT_EQ(lines.size(), 1u); // the abort that follows writes no second line
    // Only parts of the line are looked for, since the path in front of the file name depends on
    // how the build names its sources and the line number moves with edits.
    EXPECT_NE(lines[0].find("CRASH on thread main at "), std::string::npos);
    EXPECT_NE(lines[0].find("crashlog_report_test.cpp:"), std::string::npos);
    EXPECT_NE(lines[0].find(": arithmetic is broken"), std::string::npos);
}

// The log starts at 262,145 bytes, one over the 262,144 limit. The crash line must first move that
// file to errors.old.log whole, which its unchanged size shows, and then stand alone in a new
// errors.log.
TEST_F(CrashPaths, FatalSignalOnANamedThreadRotatesAnOversizedLog) {
    fs::create_directories(home.log_file().parent_path());
    {
        // The inner scope closes the stream, so all bytes are on disk before the child looks at
        // the file's size.
        std::ofstream big(home.log_file());
        big << std::string(262'145, 'a');
    }
    EXPECT_EXIT(
        {
            crashlog::install_crash_hook();
            std::thread([] {
                pthread_setname_np(pthread_self(), "family-sync");
                // std::raise delivers the signal to the calling thread, so the handler runs on the
                // thread that has just been named. The process must still die by that same signal,
                // which is why the exit is checked with KilledBySignal.
                std::raise(SIGSEGV);
            }).join();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EQ(fs::file_size(home.log_file().parent_path() / "errors.old.log"), 262'145u);
    EXPECT_EQ(crash_lines(), std::vector<std::string>{
                                 "CRASH on thread family-sync at unknown:0: fatal signal 11 (SIGSEGV)"});
}

// The variables change only in the child, so the parent keeps its own HOME. Unlike the abort that
// follows a failed check, this SIGABRT comes with no line written before it, so the signal handler
// must write one.
TEST_F(CrashPaths, WithoutHomeTheLogIsUnderTheTemporaryFolder) {
    TempHome tmp; // a folder to serve as the temporary folder
    fs::path log = tmp.path() / "Library/Logs/Tolvane Games/errors.log";
    EXPECT_EXIT(
        {
            unsetenv("HOME");
            setenv("TMPDIR", tmp.path().c_str(), 1);
            crashlog::install_crash_hook();
            std::raise(SIGABRT);
        },
        ::testing::KilledBySignal(SIGABRT), "");
    // The path is read directly because `crash_lines` looks under the fixture's HOME, which the
    // child didn't use.
    auto lines = read_lines(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(body(lines[0]), "CRASH on thread main at unknown:0: fatal signal 6 (SIGABRT)");
}

} // namespace
