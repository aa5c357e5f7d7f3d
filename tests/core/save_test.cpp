// The save-file primitives: slots, the data folder, the lock file, atomic writes, damaged copies and
// the newer-version check. Each test works in a fresh temporary folder of its own.
#include "core/save/format.hpp"
#include "core/save/save.hpp"
#include "support/files.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace save = core::save;
using save::Slot;

using test_support::HostilePipes;
using test_support::is_pipe;
using test_support::mode_of;
using test_support::slurp;
using test_support::spit;

class SaveTest : public ::testing::Test {
  protected:
    // Names of the folder's entries, sorted.
    std::vector<std::string> entries() const { return test_support::entries(dir); }

    // temp must stay declared before dir: members are initialised in the order of declaration, and
    // dir takes its value from temp.path().
    test_support::TempDir temp{"tg-save"};
    fs::path dir = temp.path();
};

TEST(Slot, KeysDebugFormsAndEquality) {
    struct Case {
        Slot slot;
        const char* key;
        const char* debug;
    };
    // A person's key is the plain decimal id with its sign. The two limits of std::int64_t are
    // included because INT64_MIN has no positive counterpart, so a conversion that negates first
    // would overflow.
    const Case cases[] = {
        {Slot::guest(), "guest", "Guest"},
        {Slot::person(42), "42", "Person(42)"},
        {Slot::person(-5), "-5", "Person(-5)"},
        {Slot::person(0), "0", "Person(0)"},
        {Slot::person(INT64_MIN), "-9223372036854775808", "Person(-9223372036854775808)"},
        {Slot::person(INT64_MAX), "9223372036854775807", "Person(9223372036854775807)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.slot.key(), c.key);
        EXPECT_EQ(c.slot.debug(), c.debug);
        EXPECT_EQ(fmt::format("{}", c.slot), c.debug);
    }
    EXPECT_EQ(Slot{}, Slot::guest());
    EXPECT_EQ((Slot{Slot::Kind::Guest, 9}), Slot::guest()); // the id means nothing for the guest
    // The kind takes part in the comparison, so a person whose id is 0 is not the guest.
    EXPECT_NE(Slot::person(0), Slot::guest());
    EXPECT_NE(Slot::person(1), Slot::person(2));
}

// data_dir looks at the environment on each call, so every change below shows in the next answer.
// HOME wins whenever it is set, TMPDIR counts only without it, and /tmp is the last resort.
TEST(DataDir, FollowsHomeOrTheTemporaryFolder) {
    ::setenv("HOME", "/Users/player", 1);
    EXPECT_EQ(save::data_dir(), fs::path("/Users/player/Library/Application Support/Tolvane Games"));
    ::setenv("HOME", "/Users/player/", 1);
    // Compared as text from here on, because fs::path compares element by element and would accept
    // a doubled slash after "player".
    EXPECT_EQ(save::data_dir().string(), "/Users/player/Library/Application Support/Tolvane Games");
    ::setenv("HOME", "", 1);
    // A HOME that is set but empty still counts as set: the result is a relative path, not one
    // under the temporary folder.
    EXPECT_EQ(save::data_dir().string(), "Library/Application Support/Tolvane Games");
    ::unsetenv("HOME");
    ::setenv("TMPDIR", "/var/tmp/x", 1);
    EXPECT_EQ(save::data_dir().string(), "/var/tmp/x/Library/Application Support/Tolvane Games");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(save::data_dir().string(), "/tmp/Library/Application Support/Tolvane Games");
}

TEST(LoadReport, DebugForm) {
    save::LoadReport r;
    EXPECT_EQ(r.debug(), "LoadReport { backed_up: false, skipped: 0, newer: None, error: None }");
    r.backed_up = true;
    r.skipped = 3;
    r.newer = 2;
    r.error = "a \"b\" c:\\d\n\x01";
    EXPECT_EQ(fmt::format("{}", r), "LoadReport { backed_up: true, skipped: 3, newer: Some(2), error: "
                                    "Some(\"a \\\"b\\\" c:\\\\d\\n\\u{1}\") }");
}

TEST_F(SaveTest, WriteAtomicReplacesTheFileWholeAndLeavesNoTemporary) {
    fs::path file = dir / "x.json";
    ASSERT_TRUE(save::write_atomic(file, "first"));
    // The explicit length keeps the NUL in the content: 2 bytes, the NUL and 4 more make 7. A
    // write that treated the content as a C string would stop after "se".
    ASSERT_TRUE(save::write_atomic(file, std::string_view("se\0cond", 7)));
    EXPECT_EQ(slurp(file), std::string("se\0cond", 7));
    EXPECT_EQ(entries(), std::vector<std::string>{"x.json"});
    // Empty content is a valid write: it replaces the earlier bytes and leaves a file of size 0.
    ASSERT_TRUE(save::write_atomic(file, ""));
    EXPECT_EQ(fs::file_size(file), 0u);
}

TEST_F(SaveTest, WriteAtomicFailuresLeaveTheDataFileAsItWas) {
    fs::path file = dir / "x.json";
    spit(file, "old");
    // The temporary file cannot be made: a folder is where it must go.
    fs::create_directory(dir / "x.json.tmp");
    auto r = save::write_atomic(file, "new");
    ASSERT_FALSE(r);
    // The failure comes before the rename, so the data file has not been touched yet.
    EXPECT_EQ(r.error().code, EISDIR);
    EXPECT_EQ(slurp(file), "old");
    fs::remove(dir / "x.json.tmp");

    // The rename fails: the data file's name is taken by a folder that is not empty.
    fs::path blocked = dir / "y.json";
    // A file cannot be renamed over a folder, so the temporary file is written in full and only
    // the last step fails.
    fs::create_directories(blocked / "inside");
    ASSERT_FALSE(save::write_atomic(blocked, "new"));
    EXPECT_TRUE(fs::is_directory(blocked));
    // The shared temporary file stays behind after the failed rename, with the complete new
    // content. An unlocked write cleans up instead, as the next test shows.
    EXPECT_EQ(slurp(dir / "y.json.tmp"), "new");

    // The folder is missing.
    auto missing = save::write_atomic(dir / "no" / "z.json", "new");
    ASSERT_FALSE(missing);
    // write_atomic does not create the folder it writes into; a missing one is reported as
    // NotFound.
    EXPECT_EQ(missing.error().kind, save::IoError::Kind::NotFound);
}

TEST_F(SaveTest, WriteWithoutTheLockUsesATemporaryFileOfItsOwn) {
    fs::path file = dir / "x.json";
    // The folder at this name made the write fail in the test above, so a success here proves that
    // an unlocked write uses another name.
    fs::create_directory(dir / "x.json.tmp"); // the shared name is unusable
    ASSERT_TRUE(save::write_atomic(file, "mine", /*under_lock=*/false));
    EXPECT_EQ(slurp(file), "mine");
    EXPECT_EQ(entries(), (std::vector<std::string>{"x.json", "x.json.tmp"}));

    // After a failed rename the unique temporary file is removed, not left as litter.
    fs::path blocked = dir / "y.json";
    fs::create_directories(blocked / "inside");
    ASSERT_FALSE(save::write_atomic(blocked, "new", false));
    // The only new entry is the blocking folder "y.json".
    EXPECT_EQ(entries(), (std::vector<std::string>{"x.json", "x.json.tmp", "y.json"}));
}

TEST_F(SaveTest, UnlockedWritersOfManyThreadsNeverShareATemporaryFile) {
    fs::path file = dir / "x.json";
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // t is captured by value because the loop goes on changing it while the threads run. The rest
    // is captured by reference, which holds because all threads are joined before those variables
    // go away.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each thread writes one letter of its own, 'a' to 'h', so a file mixed from two
            // writers would contain two letters.
            std::string content(4096, char('a' + t));
            for (int i = 0; i < 20; ++i)
                if (!save::write_atomic(file, content, false)) ++failures;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    std::string final = slurp(file);
    ASSERT_EQ(final.size(), 4096u);
    // Any of the eight writers may be the last to rename, so the expected letter is taken from the
    // file itself.
    EXPECT_EQ(final, std::string(4096, final[0])); // one writer's content, never a mixture
    EXPECT_EQ(entries(), std::vector<std::string>{"x.json"});
}

TEST_F(SaveTest, DamagedCopiesAreNumberedWithinOneSecond) {
    fs::path file = dir / "scores.json";
    std::vector<std::string> names;
    std::uint64_t secs = 0;
    for (int attempt = 0; attempt < 5; ++attempt) { // retried if the second turns over mid-way
        // The folder is emptied before each attempt, otherwise copies left by an earlier attempt
        // would add to the names and numbers expected below.
        fs::remove_all(dir);
        fs::create_directory(dir);
        secs = save::unix_seconds();
        names.clear();
        for (const char* bytes : {"one", "two", "three"})
            names.push_back(save::keep_bad_copy(file, bytes).value().filename().string());
        // If the clock still shows the second read before the first copy, all three copies were
        // named within it. Only then must the names be the plain one, "-2" and "-3".
        if (save::unix_seconds() == secs) break;
    }
    std::string s = std::to_string(secs);
    EXPECT_EQ(names, (std::vector<std::string>{"scores.json." + s + ".bad", "scores.json." + s + "-2.bad",
                                               "scores.json." + s + "-3.bad"}));
    EXPECT_EQ(slurp(dir / names[1]), "two");
    // A missing folder is an error here too; it is not created.
    EXPECT_FALSE(save::keep_bad_copy(dir / "no" / "scores.json", "x"));
}

TEST(NewerVersion, RecognisesOnlyAnUnsignedVersionAboveTheReaders) {
    struct Case {
        const char* bytes;
        std::optional<std::uint64_t> newer;
    };
    // Only the version member matters, so a "players" value of the wrong kind does not hide a
    // newer file. The version must be an unsigned integer: 2.0 is a float, and
    // 18446744073709551616 is 2^64, which the reader turns into a float. Text that does not parse
    // as a whole has no version, even if it starts with a sound document.
    const Case cases[] = {
        {R"({"version":2})", 2},
        {R"( {"players":"cannot read this","version":2} )", 2},
        {R"({"version":1})", std::nullopt},
        {R"({"version":0})", std::nullopt},
        {R"({"version":1.5})", std::nullopt},
        {R"({"version":2.0})", std::nullopt},
        {R"({"version":-3})", std::nullopt},
        {R"({"version":"2"})", std::nullopt},
        {R"({"version":18446744073709551615})", 18446744073709551615ull},
        {R"({"version":18446744073709551616})", std::nullopt},
        {R"({"version":2,"version":1})", std::nullopt}, // the last one counts
        {R"({"version":1,"version":3})", 3},
        {"2", std::nullopt},
        {R"({"players":{}})", std::nullopt},
        {R"([{"version":2}])", std::nullopt},
        {"not json", std::nullopt},
        {R"({"version":2} trailing)", std::nullopt},
        {"", std::nullopt},
    };
    // The reader's own version is given as 1, so 2 is the lowest that counts as newer.
    for (const auto& c : cases)
        EXPECT_EQ(save::newer_version(c.bytes, 1), c.newer) << c.bytes;
}

TEST_F(SaveTest, LockFileIsCreatedNeverTruncatedAndNeedsItsFolder) {
    fs::path file = dir / "x.json";
    // The bytes in the lock file would be lost if taking the lock opened it with truncation.
    spit(dir / "x.json.lock", "left by someone");
    {
        auto held = save::lock(file);
        ASSERT_TRUE(held);
    }
    EXPECT_EQ(slurp(dir / "x.json.lock"), "left by someone");
    EXPECT_TRUE(save::lock(dir / "y.json"));
    // The lock file remains after the result of the call above is gone; nothing deletes it.
    EXPECT_TRUE(fs::exists(dir / "y.json.lock"));
    EXPECT_FALSE(save::lock(dir / "no" / "x.json"));
    EXPECT_FALSE(fs::exists(dir / "no"));
}

TEST_F(SaveTest, LockBlocksASecondThreadUntilReleased) {
    fs::path file = dir / "x.json";
    auto held = save::lock(file);
    ASSERT_TRUE(held);
    std::atomic<bool> got{false};
    std::thread other([&] {
        // The second lock comes from the same process and must still wait. flock ties a lock to
        // the open file, not to the process, so two separate opens exclude each other.
        auto second = save::lock(file);
        got = second.has_value();
    });
    // The pause gives the other thread time to reach the lock. A slow machine can only make the
    // next check pass too easily, never fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(got.load());
    // The release must come before the join, because the other thread cannot end until it has the
    // lock.
    held->release();
    other.join();
    EXPECT_TRUE(got.load());
}

TEST_F(SaveTest, LockBlocksASecondProcessUntilReleased) {
    fs::path file = dir / "x.json";
    auto held = save::lock(file);
    ASSERT_TRUE(held);
    // The pipe carries a single byte from child to parent, written once the child's lock call has
    // returned, so the parent can watch for that moment without sharing memory.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        held->release(); // the copy of the parent's open lock file, which would keep the lock alive
        auto second = save::lock(file);
        char c = second ? 'y' : 'n';
        (void)!::write(fds[1], &c, 1);
        ::_exit(0);
    }
    ::close(fds[1]);
    // The first poll expects its 200 ms to run out with nothing to read, which shows that the
    // child is still waiting. After the release the second one allows 20 seconds, so a slow
    // machine does not fail the test.
    pollfd p{fds[0], POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 200), 0) << "the child took the lock while it was held";
    held->release();
    char c = 0;
    ASSERT_EQ(::poll(&p, 1, 20000), 1) << "the child never got the lock";
    // A child that ended without writing would also wake the poll, through the hang-up, and this
    // read would then return 0. That works only because the parent has closed its own writing end.
    EXPECT_EQ(::read(fds[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    ::close(fds[0]);
    // The wait only collects the ended child; the verdict is the byte read above.
    int status = 0;
    ::waitpid(child, &status, 0);
}

// A handler that does nothing is needed: the default action of SIGUSR1 would end the process, and
// an ignored signal would not interrupt the wait.
void ignore_signal(int) {}

TEST_F(SaveTest, LockWaitInterruptedByASignalGoesOnWaiting) {
    struct sigaction sa {};
    sa.sa_handler = ignore_signal;
    sa.sa_flags = 0; // no SA_RESTART: the blocked flock returns EINTR
    // Keeps the previous action so that the end of the test can put it back; signal actions belong
    // to the whole process.
    struct sigaction old {};
    ASSERT_EQ(::sigaction(SIGUSR1, &sa, &old), 0);

    fs::path file = dir / "x.json";
    auto held = save::lock(file);
    ASSERT_TRUE(held);
    std::atomic<int> state{0}; // 0 waiting, 1 locked, 2 gave up
    // state changes only when the lock call returns, so it tells a wait that goes on (0) from one
    // that ended early without the lock (2).
    std::thread other([&] { state = save::lock(file) ? 1 : 2; });
    // The thread should be inside the wait before the signal comes. pthread_kill aims at that
    // thread; a signal sent to the process could be handled by the main thread and interrupt
    // nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::pthread_kill(other.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(state.load(), 0) << "an interrupted wait must not return unlocked";
    held->release();
    other.join();
    EXPECT_EQ(state.load(), 1);
    ::sigaction(SIGUSR1, &old, nullptr);
}

TEST_F(SaveTest, ReadBytesReportsAMissingFileAsNotFound) {
    auto r = save::read_bytes(dir / "none.json");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, save::IoError::Kind::NotFound);
    // 100000 bytes make sure that a file longer than a small read buffer comes back whole.
    spit(dir / "a.json", std::string(100000, 'q'));
    EXPECT_EQ(save::read_bytes(dir / "a.json").value(), std::string(100000, 'q'));
    EXPECT_FALSE(save::read_bytes(dir)); // a folder is no file
}

// What lies in a data file's place and the read error it gives; the same thing at the lock file's name
// gives no lock. Neither ever waits, nor follows a link.
TEST_F(SaveTest, OnlyARegularFileIsReadOrLocked) {
    struct Case {
        const char* name;
        const char* plant; // "pipe", "link" or "folder"
        const char* error;
    };
    const Case cases[] = {
        {"a named pipe", "pipe", "not a regular file"},
        {"a link to another file", "link", "a symbolic link; not followed"},
        {"a folder", "folder", "Is a directory"},
    };
    spit(dir / "victim", "someone else's");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file = dir / (std::string(c.plant) + ".json");
        fs::path lock_name = dir / (std::string(c.plant) + ".json.lock");
        // Set only in the pipe case. It lives until the end of the round, so it can be asked after
        // the read and the lock whether a pipe was opened.
        std::optional<HostilePipes> pipes;
        if (std::string_view(c.plant) == "pipe") {
            pipes.emplace(std::vector<fs::path>{file, lock_name});
        } else if (std::string_view(c.plant) == "link") {
            fs::create_symlink(dir / "victim", file);
            // "lock-target" does not exist, so an open that followed this link while creating the
            // lock file would make it appear. The check after the loop looks for that.
            fs::create_symlink(dir / "lock-target", lock_name);
        } else {
            fs::create_directory(file);
            fs::create_directory(lock_name);
        }
        auto read = save::read_bytes(file);
        ASSERT_FALSE(read) << *read;
        // The first two messages name what the reader refuses itself; the third is the system's
        // text for EISDIR.
        EXPECT_EQ(read.error().message, c.error);
        EXPECT_FALSE(save::lock(file));
        if (pipes) {
            EXPECT_FALSE(pipes->opened()) << "a reader waited for the pipe";
            EXPECT_TRUE(is_pipe(file) && is_pipe(lock_name));
        }
    }
    EXPECT_EQ(slurp(dir / "victim"), "someone else's");
    EXPECT_FALSE(fs::exists(dir / "lock-target")) << "the lock was opened through the link";
}

TEST_F(SaveTest, WritesNeverGoThroughALinkPlantedAtTheTemporaryName) {
    spit(dir / "victim", "someone else's");
    fs::path file = dir / "x.json";
    spit(file, "old");
    for (bool under_lock : {true, false}) {
        // The shared name, and the unique name the next unlocked write of this process will take.
        fs::create_symlink(dir / "victim", dir / "x.json.tmp");
        ASSERT_TRUE(save::write_atomic(file, under_lock ? "new" : "newer", under_lock));
        EXPECT_EQ(slurp(dir / "victim"), "someone else's");
        // The written file must take the data file's name, not the planted link; otherwise later
        // writes and reads would meet a link there.
        EXPECT_FALSE(fs::is_symlink(file));
        EXPECT_EQ(slurp(file), under_lock ? "new" : "newer");
        // After the locked round the name is already free, and fs::remove on a missing file merely
        // returns false. After the unlocked round the link is still there, because that write used
        // a name of its own.
        fs::remove(dir / "x.json.tmp");
    }
}

TEST_F(SaveTest, DamagedCopiesAreOwnerOnly) {
    // With umask 022 a file created with the usual mode 0666 would end up as 0644. Fixing the mask
    // shows that 0600 comes from keep_bad_copy and not from a strict mask in the tester's shell.
    mode_t old = ::umask(022);
    auto copy = save::keep_bad_copy(dir / "x.json", "the token of someone");
    ::umask(old);
    ASSERT_TRUE(copy);
    EXPECT_EQ(mode_of(*copy), 0600u);
}

TEST_F(SaveTest, StaleTemporaryFilesOfEndedWritersAreRemoved) {
    // A child that ends at once and has been waited for supplies a process id that no longer
    // belongs to a running writer.
    pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    // Process 1 runs as long as the system does, so it serves as a writer that is alive.
    const std::string dead = std::to_string(ended), mine = std::to_string(::getpid()), alive = "1";
    // The names are the data file's name, ".tmp.", a process id and a number. A file with this
    // process's own id is removed as well, although the process is running.
    const std::vector<std::string> litter = {"x.json.tmp." + dead + ".3", "x.json.tmp." + mine + ".0"};
    const std::vector<std::string> kept = {
        "x.json",                        // the data file
        "x.json.tmp",                    // the shared temporary file, replaced by the next write
        "x.json.tmp." + alive + ".2",    // a writer that still runs
        "x.json.tmp." + dead + ".3.bak", // not of the app's naming
        "x.json.tmp.a.1",
        "y.json.tmp." + dead + ".1", // another data file's
    };
    for (const auto& n : litter)
        spit(dir / n, "token");
    for (const auto& n : kept)
        spit(dir / n, "keep");
    save::remove_stale_temps(dir / "x.json");
    // entries() returns sorted names, so the expected list is sorted before the comparison.
    auto sorted = kept;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(entries(), sorted);
}

} // namespace
