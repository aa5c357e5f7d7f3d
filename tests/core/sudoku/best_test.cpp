/*
 * Checks the store of best Sudoku results per player and level, which lives both in memory and in
 * one JSON file. The tests point a Store at a path in a temporary folder, call record or
 * read_disk, and compare the returned result, the players in memory and the exact bytes on disk.
 * record reads the file again before merging a solve, so results saved meanwhile by another
 * process survive. Damaged content is copied aside before it is dropped, a file of a newer version
 * is left as it is, and when the disk fails the solve is still kept in memory.
 */
#include "core/sudoku/best.hpp"
#include "support/files.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace core::sudoku;
using best::LevelBest;
using best::Store;
using core::save::Slot;

using test_support::slurp;
using test_support::spit;

struct TempDir : test_support::TempDir {
    TempDir() : test_support::TempDir("tg-sudoku-best") {}
};

int bad_copies(const fs::path& dir) {
    // The cast to int lets the tests compare the count with plain literals without mixing signed
    // and unsigned.
    return int(test_support::bad_copies(dir).size());
}

// A store as the game opens it: the players read from the file.
Store opened(const fs::path& path) {
    Store s{path, {}};
    auto disk = s.read_disk();
    // read_disk only returns what it found and does not fill the store, so the players are copied
    // here. After a failed read the store simply starts empty.
    if (disk) s.players = disk->players;
    return s;
}

TEST(SudokuBest, FirstSolveThenAFasterOneWithFewerPoints) {
    TempDir dir;
    Store store{dir.path() / "sudoku.json", {}};
    auto first = store.record(Slot::guest(), Difficulty::Medium, 1500, 400);
    EXPECT_FALSE(first.error) << first.error->message;
    EXPECT_EQ(first.before, LevelBest{});
    EXPECT_TRUE(first.new_points);
    EXPECT_TRUE(first.new_time);
    EXPECT_EQ(slurp(store.path),
              R"({"version":1,"players":{"guest":{"medium":{"points":1500,"secs":400}}}})");

    // Points and time are judged separately. 1200 is below 1500, so the points stay; 350 is below
    // 400, so the time is replaced. The stored pair 1500 and 350 therefore comes from two
    // different games.
    auto second = store.record(Slot::guest(), Difficulty::Medium, 1200, 350);
    EXPECT_FALSE(second.error);
    EXPECT_EQ(second.before, (LevelBest{1500, 400}));
    EXPECT_FALSE(second.new_points);
    EXPECT_TRUE(second.new_time);
    EXPECT_EQ(store.players["guest"].at(Difficulty::Medium), (LevelBest{1500, 350}));
    EXPECT_EQ(slurp(store.path),
              R"({"version":1,"players":{"guest":{"medium":{"points":1500,"secs":350}}}})");

    // Equal values are not a new best; each must be strictly better.
    auto equal = store.record(Slot::guest(), Difficulty::Medium, 1500, 350);
    EXPECT_FALSE(equal.new_points);
    EXPECT_FALSE(equal.new_time);
    EXPECT_EQ(LevelBest{}.debug(), "LevelBest { points: None, secs: None }");
    EXPECT_EQ(equal.before.debug(), "LevelBest { points: Some(1500), secs: Some(350) }");
}

// Runs `work` in a child process and waits for it; true when it exited with 0.
bool in_other_process(const std::function<bool()>& work) {
    pid_t pid = fork();
    // The child leaves through _exit, so it neither runs the exit handlers nor flushes the output
    // buffers it inherited from the test program.
    if (pid == 0) _exit(work() ? 0 : 1);
    int status = 0;
    // A failed fork gives -1 and counts as false, as does a child ended by a signal.
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SudokuBest, KeepsWhatAnotherProcessRecordedSinceTheStart) {
    TempDir dir;
    const fs::path path = dir.path() / "sudoku.json";
    Store mine = opened(path); // reads no file at start-up
    // A failed expectation inside the child would not reach the parent's test result, so the work
    // reports through its return value.
    ASSERT_TRUE(in_other_process([&] {
        Store other = opened(path);
        return !other.record(Slot::person(7), Difficulty::Hard, 900, 300).error &&
               !other.record(Slot::guest(), Difficulty::Easy, 100, 50).error;
    }));

    auto r = mine.record(Slot::person(7), Difficulty::Hard, 1000, 350);
    EXPECT_FALSE(r.error);
    // "before" comes from the file: the store's own memory was empty, as it was opened before the
    // other process wrote. Against 900 and 300, the 1000 points win and the 350 seconds lose,
    // which gives 1000 and 300.
    EXPECT_EQ(r.before, (LevelBest{900, 300}));
    EXPECT_TRUE(r.new_points);
    EXPECT_FALSE(r.new_time);
    EXPECT_EQ(slurp(path), R"({"version":1,"players":{"7":{"hard":{"points":1000,"secs":300}},)"
                           R"("guest":{"easy":{"points":100,"secs":50}}}})");
    // Recording also brings the other process's entries for other players into memory.
    EXPECT_EQ(mine.players["guest"].at(Difficulty::Easy), (LevelBest{100, 50}));
}

TEST(SudokuBest, OtherKeysOfAPlayerAreKeptAndLevelKeysAreExact) {
    TempDir dir;
    const fs::path path = dir.path() / "sudoku.json";
    // "Easy" with a capital is not a level, so its value 5 is carried along like "theme". The
    // level "easy" is given in the array form, points first and then seconds, with null for a
    // missing one.
    spit(path, R"({"version":1,"players":{"-3":{"Easy":5,"theme":{"dark":true},"easy":[10,null]},)"
               R"("guest":{"expert":{"secs":800,"note":"x"}}}})");
    Store store = opened(path);
    EXPECT_EQ(store.players["-3"].at(Difficulty::Easy), (LevelBest{10, std::nullopt}));
    EXPECT_EQ(store.players["guest"].at(Difficulty::Expert), (LevelBest{std::nullopt, 800}));
    ASSERT_FALSE(store.record(Slot::person(-3), Difficulty::Easy, 20, 60).error);
    // Unknown members of a player survive the rewrite, but the unknown "note" inside a level does
    // not. Levels are written as objects even if they were read as arrays.
    EXPECT_EQ(slurp(path), R"({"version":1,"players":{"-3":{"Easy":5,"easy":{"points":20,"secs":60},)"
                           R"("theme":{"dark":true}},"guest":{"expert":{"secs":800}}}})");
    EXPECT_EQ(bad_copies(dir.path()), 0);
}

TEST(SudokuBest, LevelValuesThatDoNotDecodeDropThePlayer) {
    struct Case {
        const char* level;
        bool decodes;
    };
    // Points go up to 4294967295, the largest 32-bit value, and seconds up to the largest 64-bit
    // one. A member that is null counts as absent, but a level that is null is refused, and an
    // array must have exactly two elements.
    const Case cases[] = {
        {R"({"points":5})", true},
        {R"({"secs":7,"stars":3})", true},
        {R"({"points":null,"secs":null})", true},
        {R"({})", true},
        {R"([5,7])", true},
        {R"([null,7])", true},
        {R"({"secs":18446744073709551615})", true},
        {R"({"points":4294967295})", true},
        {R"(null)", false},
        {R"("fast")", false},
        {R"(12)", false},
        {R"({"points":-1})", false},
        {R"({"points":1.5})", false},
        {R"({"points":2.0})", false},
        {R"({"points":4294967296})", false},
        {R"({"points":"5"})", false},
        {R"({"secs":true})", false},
        {R"([1,2,3])", false},
        {R"([1])", false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path path = dir.path() / "sudoku.json";
        // Player "a" is sound in every row, which shows that a bad level costs only its own
        // player.
        spit(path, std::string(R"({"version":1,"players":{"a":{"easy":{"points":1}},"b":{"hard":)") +
                       c.level + "}}}");
        auto disk = Store{path, {}}.read_disk();
        ASSERT_TRUE(disk) << c.level;
        EXPECT_EQ(disk->players.count("b"), c.decodes ? 1u : 0u) << c.level;
        EXPECT_EQ(disk->players.count("a"), 1u) << c.level;
        EXPECT_EQ(disk->report.skipped, c.decodes ? 0u : 1u) << c.level;
        EXPECT_EQ(disk->report.backed_up, !c.decodes) << c.level;
        EXPECT_EQ(bad_copies(dir.path()), c.decodes ? 0 : 1) << c.level;
    }
}

TEST(SudokuBest, ARecordAfterADamagedEntryCopiesTheFileAsideAndDropsIt) {
    TempDir dir;
    const fs::path path = dir.path() / "sudoku.json";
    Store store{path, {}};
    const std::string damaged = R"({"version":1,"players":{"9":"nope","guest":{"hard":{"points":5}}}})";
    spit(path, damaged);
    ASSERT_FALSE(store.record(Slot::guest(), Difficulty::Hard, 7, 70).error);
    EXPECT_EQ(slurp(path), R"({"version":1,"players":{"guest":{"hard":{"points":7,"secs":70}}}})");
    ASSERT_EQ(bad_copies(dir.path()), 1);
    // The name of the copy contains the time it was made, so it is found by its extension.
    for (const auto& e : fs::directory_iterator(dir.path())) {
        if (e.path().extension() == ".bad") {
            EXPECT_EQ(slurp(e.path()), damaged);
        }
    }
}

TEST(SudokuBest, UnparsableFileIsCopiedAsideAndReadAsEmpty) {
    // Each text fails as a whole: it does not parse, lacks "players", has a negative version, or
    // has an array where an object must be.
    for (const char* bytes : {"{not json", R"({"version":1})", R"({"version":-1,"players":{}})",
                              R"({"version":1,"players":[]})", R"([1,2])", ""}) {
        TempDir dir;
        const fs::path path = dir.path() / "sudoku.json";
        spit(path, bytes);
        auto disk = Store{path, {}}.read_disk();
        ASSERT_TRUE(disk) << bytes;
        EXPECT_TRUE(disk->players.empty());
        EXPECT_TRUE(disk->report.backed_up) << bytes;
        EXPECT_EQ(bad_copies(dir.path()), 1) << bytes;
        EXPECT_EQ(slurp(path), bytes) << "reading never rewrites";
    }
}

TEST(SudokuBest, ANewerFileIsNeverWrittenOver) {
    TempDir dir;
    const fs::path path = dir.path() / "sudoku.json";
    // The guest's level would not decode under version 1. The version is judged first, so the file
    // is reported as newer and no damaged copy is made.
    const std::string newer =
        R"({"version":2,"players":{"guest":{"easy":"a shape this version can't read"}}})";
    spit(path, newer);
    Store store = opened(path);
    auto disk = store.read_disk();
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->report.newer, 2u);
    EXPECT_TRUE(disk->players.empty());

    auto r = store.record(Slot::guest(), Difficulty::Easy, 300, 90);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->message,
              path.string() + " is from a newer version of the app (version 2); not writing over it");
    EXPECT_TRUE(r.new_points);
    EXPECT_EQ(store.players["guest"].at(Difficulty::Easy), (LevelBest{300, 90})); // kept in memory
    EXPECT_EQ(slurp(path), newer);
    EXPECT_EQ(bad_copies(dir.path()), 0);
    // The next solve still compares with the one kept in memory.
    auto again = store.record(Slot::guest(), Difficulty::Easy, 200, 80);
    EXPECT_EQ(again.before, (LevelBest{300, 90}));
    EXPECT_EQ(slurp(path), newer);
}

TEST(SudokuBest, ReadAndWriteFailuresKeepTheSolveInMemory) {
    TempDir dir;
    // The path is a folder: reading fails with an error other than "not found".
    fs::create_directory(dir.path() / "sudoku.json");
    Store unreadable{dir.path() / "sudoku.json", {}};
    EXPECT_FALSE(unreadable.read_disk());
    auto r = unreadable.record(Slot::guest(), Difficulty::Hard, 50, 5);
    // A read error is not treated like a missing file: the solve is kept in memory, but the caller
    // is told.
    EXPECT_TRUE(r.error);
    EXPECT_EQ(unreadable.players["guest"].at(Difficulty::Hard), (LevelBest{50, 5}));

    // The folder is missing: nothing to read, and the write fails.
    Store homeless{dir.path() / "missing" / "sudoku.json", {}};
    // Here the missing file by itself would be an ordinary first start; the error comes from
    // writing into a folder that does not exist.
    auto w = homeless.record(Slot::person(1), Difficulty::Easy, 1, 2);
    EXPECT_TRUE(w.error);
    EXPECT_TRUE(w.new_points);
    EXPECT_EQ(homeless.players["1"].at(Difficulty::Easy), (LevelBest{1, 2}));
}

} // namespace
