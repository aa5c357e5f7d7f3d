// The score queue file (format, strict read, salvage, newer versions) and its
// operations (caps, claim, decline, next score, memory-only changes, several
// processes at once).
#include "core/random.hpp"
#include "family/notes.hpp"
#include "family/queue.hpp"
#include "support.hpp"

#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using family::PendingScore;
using family::Queue;
using family::QueueReport;
using namespace family_test;

struct QueueFile : ::testing::Test {
    TempDir dir;
    // Members are initialised in the order of their declaration, so dir has to stay above path.
    fs::path path = dir / "scores.json";

    // ASSERT can't be used in a function that returns a value. A failed open is therefore recorded
    // with EXPECT, and the test goes on with an empty queue on the same path.
    Queue open_ok(QueueReport* report = nullptr) {
        auto opened = Queue::open(path);
        EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error().message);
        if (!opened) return Queue{path, {}, {}};
        if (report) *report = opened->second;
        // The queue is part of a local pair, so without the move it would be copied.
        return std::move(opened->first);
    }
    std::vector<std::string> bad_copies() const {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(dir.path()))
            if (e.path().extension() == ".bad") out.push_back(e.path().filename().string());
        // A directory iterator promises no order, and callers look at the copies by position.
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> ids(const std::vector<PendingScore>& list) const {
        std::vector<std::string> out;
        for (auto& s : list)
            out.push_back(s.id);
        return out;
    }
};

TEST(QueueFormat, EntriesAreWrittenCompactInFieldOrder) {
    PendingScore full = score("abc", -5, 1700000000000, 3);
    // The members of detail are given as zz, aa and written sorted, whereas the entry's own
    // members follow the fixed order of the expected text.
    full.detail = family::Json{{"zz", 1}, {"aa", "x\"y"}};
    full.last_try = 99;
    full.not_mine = {7, -8};
    EXPECT_EQ(family::entry_json(full), R"({"id":"abc","personId":-5,"game":"dezerodov","score":10,)"
                                        R"("detail":{"aa":"x\"y","zz":1},"playedAt":1700000000000,"tries":3,)"
                                        R"("lastTry":99,"notMine":[7,-8]})");
    // A score without a time and without refusals leaves out playedAt and notMine, but detail,
    // tries and lastTry are written even when empty or zero.
    PendingScore bare = score("b", 0);
    EXPECT_EQ(family::entry_json(bare),
              R"({"id":"b","personId":0,"game":"dezerodov","score":10,"detail":{},"tries":0,"lastTry":0})");
    EXPECT_EQ(family::queue_json({}), R"({"version":1,"scores":[]})");
    // What is written reads back the same.
    auto back = family::decode_entry(family::Json::parse(family::entry_json(full)));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, full);
}

TEST_F(QueueFile, AMissingFileOpensEmptyAndCreatesNothing) {
    QueueReport report;
    Queue q = open_ok(&report);
    EXPECT_TRUE(q.scores.empty());
    // An untouched report means no newer version, no skipped entries and no copy set aside, so a
    // missing file doesn't count as damage.
    EXPECT_EQ(report, QueueReport{});
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(QueueFile, ASoundFileReadsStrictlyWithDefaultsAndDropsRepeatedIds) {
    // A strict reading still allows blanks around the document, unknown members (even with
    // repeated names inside them), null for playedAt and missing optional members. The third entry
    // repeats the id "a": the first one wins, and the dropped one isn't counted as skipped.
    const std::string bytes =
        R"( {"version":1,"other":{"x":1,"x":2},"scores":[{"id":"a","personId":5,"game":"g","score":1,"playedAt":null},)"
        R"({"id":"","personId":0,"game":"g","score":2,"extra":true,"detail":{"k":[1]}},)"
        R"({"id":"a","personId":6,"game":"g","score":3}]} )";
    spit(path, bytes);
    QueueReport report;
    Queue q = open_ok(&report);
    EXPECT_EQ(report, QueueReport{});
    ASSERT_EQ(q.scores.size(), 2u);
    EXPECT_EQ(q.scores[0], score("a", 5, std::nullopt, 0, "g", 1));
    EXPECT_EQ(q.scores[1].id, ""); // an empty id survives a strict reading
    EXPECT_EQ(q.scores[1].detail, (family::Json{{"k", {1}}}));
    EXPECT_EQ(slurp(path), bytes) << "a sound file is not rewritten";
    EXPECT_TRUE(bad_copies().empty());
}

TEST_F(QueueFile, DamagedFilesAreSalvagedCopiedAsideAndRewritten) {
    // kept lists the ids that survive, and skipped counts the entries that had to be left out.
    // Every row also expects a copy set aside, even when no entry was lost.
    struct Case {
        std::string name, bytes;
        std::vector<std::string> kept;
        std::size_t skipped;
    };
    const std::string a = R"({"id":"a","personId":1,"game":"g","score":1})";
    const std::string b = R"({"id":"b","personId":2,"game":"g","score":2})";
    // 4294967296 is 2 to the power of 32, one past the range of an unsigned 32-bit score, and -1
    // lies below it; both cost only their own entry. Of a repeated id the last, "y", counts. An
    // empty id is skipped here although a strict reading keeps it. The cut-off text that says
    // version 2 is treated as damaged, not as newer, because it isn't JSON.
    const Case cases[] = {
        {"empty", "", {}, 0},
        {"blank", " \n\t", {}, 0},
        {"no version", R"({"scores":[)" + a + "," + b + "]}", {"a", "b"}, 0},
        {"negative version", R"({"version":-1,"scores":[)" + a + "]}", {"a"}, 0},
        {"a bare array", "[" + a + "," + b + "]", {"a", "b"}, 0},
        {"an entry without score",
         R"({"version":1,"scores":[)" + a + R"(,{"id":"c","personId":3,"game":"g"},)" + b + "]}",
         {"a", "b"},
         1},
        {"score too large",
         R"({"version":1,"scores":[{"id":"c","personId":3,"game":"g","score":4294967296}]})",
         {},
         1},
        {"score negative",
         R"({"version":1,"scores":[{"id":"c","personId":3,"game":"g","score":-1},)" + a + "]}",
         {"a"},
         1},
        {"an empty id when salvaged",
         R"({"scores":[{"id":"","personId":3,"game":"g","score":1},)" + a + "]}",
         {"a"},
         1},
        {"a repeated member of an entry",
         R"({"version":1,"scores":[{"id":"x","id":"y","personId":3,"game":"g","score":1}]})",
         {"y"},
         0},
        {"not JSON but says version 2", R"({"version":2,"scores":[)", {}, 0},
        {"a text", R"("scores")", {}, 0},
    };
    for (const auto& c : cases) {
        // Each row has its own folder, so the count of .bad files below belongs to that row alone.
        TempDir d;
        fs::path p = d / "scores.json";
        spit(p, c.bytes);
        auto opened = Queue::open(p);
        ASSERT_TRUE(opened.has_value()) << c.name;
        EXPECT_EQ(ids(opened->first.scores), c.kept) << c.name;
        EXPECT_EQ(opened->second, (QueueReport{std::nullopt, c.skipped, true})) << c.name;
        // The damaged bytes are kept aside and the file is sound again.
        std::size_t copies = 0;
        for (auto& e : fs::directory_iterator(d.path()))
            if (e.path().extension() == ".bad") {
                ++copies;
                EXPECT_EQ(slurp(e.path()), c.bytes) << c.name;
            }
        EXPECT_EQ(copies, 1u) << c.name;
        // The second open must find nothing to mend, otherwise each start would set aside one more
        // copy.
        auto again = Queue::open(p);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->second, QueueReport{}) << c.name;
        EXPECT_EQ(ids(again->first.scores), c.kept) << c.name;
        EXPECT_TRUE(slurp(p).starts_with(R"({"version":1,"scores":[)")) << c.name;
    }
}

TEST_F(QueueFile, TwoDamagedReadsInOneSecondMakeTwoCopies) {
    spit(path, "garbage");
    Queue q = open_ok();
    ASSERT_TRUE(q.read_disk().has_value()); // sound now: no second copy
    spit(path, "garbage again");
    // read_disk() mends a damaged file in the same way as open() does, and must find a free name
    // instead of overwriting the first copy.
    ASSERT_TRUE(q.read_disk().has_value());
    auto copies = bad_copies();
    ASSERT_EQ(copies.size(), 2u);
    // scores.json.<secs>.bad and scores.json.<secs>-2.bad (unless the second ticked over).
    EXPECT_TRUE(copies[0].starts_with("scores.json."));
    EXPECT_TRUE(copies[1].starts_with("scores.json."));
}

// A pipe, a link or a folder in the queue file's place fails the opening (the family module then
// moves the queue to the temporary folder) without waiting for the pipe or following the link.
TEST_F(QueueFile, APipeALinkOrAFolderInTheFilesPlaceFailsTheOpenAtOnce) {
    struct Case {
        const char* name;
        const char* plant;
        const char* error;
    };
    const Case cases[] = {{"a named pipe", "pipe", "not a regular file"},
                          {"a link", "link", "a symbolic link; not followed"},
                          {"a folder", "folder", "Is a directory"}};
    // The victim is a valid queue with one score, so following the link would open it without an
    // error.
    spit(dir / "victim", family::queue_json({score("a", 5)}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(path);
        // Only the first row needs the pipes. As a local of the loop body they last until the end
        // of that pass.
        std::optional<test_support::HostilePipes> pipes;
        if (std::string_view(c.plant) == "pipe")
            pipes.emplace(std::vector<fs::path>{path, dir / "scores.json.lock"});
        else if (std::string_view(c.plant) == "link")
            fs::create_symlink(dir / "victim", path);
        else
            fs::create_directory(path);
        auto opened = Queue::open(path);
        ASSERT_FALSE(opened);
        // "Is a directory" is the system's text for EISDIR.
        EXPECT_EQ(opened.error().message, c.error);
        if (pipes) {
            EXPECT_FALSE(pipes->opened()) << "the queue waited for the pipe";
            EXPECT_TRUE(test_support::is_pipe(path));
            // Clears the lock's place, so that the following rows meet only their own obstacle.
            fs::remove(dir / "scores.json.lock");
        }
    }
    EXPECT_EQ(slurp(dir / "victim"), family::queue_json({score("a", 5)}));
}

TEST_F(QueueFile, TheRewriteOfADamagedFileNeverWritesThroughALinkAndLeavesNoLitter) {
    // The pid of a child that has ended and been reaped marks the file planted below as the
    // leftover of a dead writer.
    pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    // A bare array holds readable entries but isn't the proper format, so this open goes through
    // salvage, copy and rewrite.
    spit(path, "[" + family::entry_json(score("a", 5)) + "]");
    spit(dir / "victim", "someone else's");
    // Takes the name scores.json.tmp, which a write uses for its temporary file. The link has to
    // disappear without its target being changed.
    fs::create_symlink(dir / "victim", dir / "scores.json.tmp");
    spit(dir / ("scores.json.tmp." + std::to_string(ended) + ".0"), "left by a killed writer");
    QueueReport report;
    Queue q = open_ok(&report);
    EXPECT_TRUE(report.backed_up);
    EXPECT_EQ(slurp(dir / "victim"), "someone else's");
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(slurp(path), family::queue_json({score("a", 5)}));
    ASSERT_EQ(bad_copies().size(), 1u);
    EXPECT_EQ(test_support::mode_of(dir / bad_copies()[0]), 0600u);
    std::vector<std::string> names = test_support::entries(dir.path());
    // The copy's name contains the time, so it is taken out before the rest is compared exactly.
    // The lock file is expected to stay.
    std::erase(names, bad_copies()[0]);
    EXPECT_EQ(names, (std::vector<std::string>{"scores.json", "scores.json.lock", "victim"}));
}

TEST_F(QueueFile, ANewerFileIsNeverReadCopiedOrWritten) {
    const std::string bytes =
        R"({"version":2,"scores":[{"id":"a","personId":1,"game":"g","score":1}],"new":1})";
    spit(path, bytes);
    QueueReport report;
    Queue q = open_ok(&report);
    EXPECT_EQ(report.newer, 2u);
    // The entry in the file would be valid in version 1, but nothing is taken from a file with a
    // higher version.
    EXPECT_TRUE(q.scores.empty());

    family::take_notes();
    auto pushed = q.push(score("n", 5, 10));
    // The push reports an error yet doesn't lose the score. It lands in scores, where the app can
    // use it, and in unsaved, which marks it as missing from the file.
    ASSERT_TRUE(pushed.error.has_value());
    EXPECT_EQ(pushed.error->message, "the score file can't be written; kept while the app is open");
    EXPECT_EQ(ids(q.scores), std::vector<std::string>{"n"});
    EXPECT_EQ(ids(q.unsaved), std::vector<std::string>{"n"});
    auto notes = family::take_notes();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back(),
              path.string() + " is from a newer version of the app (version 2); not writing over it");
    EXPECT_EQ(slurp(path), bytes);
    EXPECT_TRUE(bad_copies().empty());
}

TEST_F(QueueFile, AFailedWriteKeepsNewScoresUntilTheNextChangeWritesThem) {
    Queue q = open_ok();
    ASSERT_FALSE(q.push(score("a", 5, 1)).error.has_value());
    // The temporary file's name is taken by a folder: the write fails.
    fs::path tmp = path;
    tmp += ".tmp";
    fs::create_directory(tmp);
    auto pushed = q.push(score("b", 5, 2));
    ASSERT_TRUE(pushed.error.has_value());
    EXPECT_EQ(ids(q.scores), (std::vector<std::string>{"a", "b"}));
    // "a" reached the file earlier, so only "b" is still waiting to be written.
    EXPECT_EQ(ids(q.unsaved), std::vector<std::string>{"b"});
    // A removal of a score the file holds is undone by the next read.
    EXPECT_TRUE(q.remove("a").has_value());
    EXPECT_EQ(ids(q.scores), std::vector<std::string>{"b"});

    fs::remove(tmp);
    // The id is unknown, so this changes no score, yet it runs the full cycle of a change: read
    // the file (a), add what is unsaved (b), write both. The write works again now that the folder
    // is gone, and unsaved is emptied.
    EXPECT_FALSE(q.note_try("zzz", 5).has_value());
    EXPECT_EQ(ids(q.scores), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(q.unsaved.empty());
    auto disk = q.read_disk();
    ASSERT_TRUE(disk.has_value());
    EXPECT_EQ(ids(disk->first), (std::vector<std::string>{"a", "b"}));
}

TEST_F(QueueFile, AnUnsavedScoreThatAnotherInstanceSentIsWrittenBack) {
    Queue mine = open_ok();
    Queue other = open_ok();
    ASSERT_FALSE(mine.push(score("a", 5, 1)).error.has_value());
    // This instance keeps "a" in memory only (say, its read failed), while the
    // other instance sends and removes it from the file.
    mine.unsaved = mine.scores;
    // other was opened before "a" was pushed and doesn't have it in memory. It can remove "a"
    // because a change starts from what the file holds at that moment.
    ASSERT_FALSE(other.remove("a").has_value());
    // This push reads a file without "a", puts the unsaved "a" back and adds "b". "a" may then be
    // sent a second time, which the server can answer with "duplicate".
    ASSERT_FALSE(mine.push(score("b", 5, 2)).error.has_value());
    auto disk = mine.read_disk();
    EXPECT_EQ(ids(disk->first), (std::vector<std::string>{"a", "b"}));
}

TEST_F(QueueFile, PushOfAKnownIdAddsNothingButRewritesTheFile) {
    Queue q = open_ok();
    ASSERT_FALSE(q.push(score("a", 5, 1)).error.has_value());
    // Valid, but not as the queue would write it: there is a blank at the end, and detail, tries
    // and lastTry are missing. The rewrite can be seen from that.
    spit(path, R"({"version":1,"scores":[{"id":"a","personId":5,"game":"g","score":1}]} )");
    auto pushed = q.push(score("a", 9, 3));
    EXPECT_TRUE(pushed.dropped.empty());
    EXPECT_EQ(q.scores.size(), 1u);
    // The entry already in the file wins; person 9 and the time 3 of the second push are ignored.
    EXPECT_EQ(q.scores[0].person_id, 5);
    EXPECT_EQ(slurp(path),
              R"({"version":1,"scores":[{"id":"a","personId":5,"game":"g","score":1,"detail":{},)"
              R"("tries":0,"lastTry":0}]})");
}

TEST_F(QueueFile, TheMemberCapDropsTheOldestScoreWhichMayBeTheNewOne) {
    // 300 scores bring person 5 exactly to the member cap. The other two belong to person 6 and to
    // nobody, and must not be touched.
    std::vector<PendingScore> list;
    for (int i = 0; i < 300; ++i)
        list.push_back(score("m" + std::to_string(i), 5, 1000 + i));
    list.push_back(score("other", 6, 1));
    list.push_back(score("unclaimed", 0, 1));
    Queue q = open_ok();
    ASSERT_TRUE(q.write(list).has_value());

    // "new" is the 301st score of person 5, so m0 with time 1000 goes. "early" has time 1, older
    // than the 1001 of m1, and is dropped itself. "timeless" ranks as the newest, so m1 goes.
    auto pushed = q.push(score("new", 5, 5000));
    ASSERT_EQ(pushed.dropped.size(), 1u);
    EXPECT_EQ(pushed.dropped[0].id, "m0");
    pushed = q.push(score("early", 5, 1));
    ASSERT_EQ(pushed.dropped.size(), 1u);
    EXPECT_EQ(pushed.dropped[0].id, "early");
    // A score without a time counts as the newest.
    pushed = q.push(score("timeless", 5));
    ASSERT_EQ(pushed.dropped.size(), 1u);
    EXPECT_EQ(pushed.dropped[0].id, "m1");
    // The 300 of person 5 plus the two others.
    EXPECT_EQ(q.scores.size(), 302u);
}

TEST_F(QueueFile, TheTotalCapTakesFromWhoeverHoldsMostSmallerIdOnATie) {
    // 400 unclaimed scores and 300 each for persons 7 and 3 make 1000, the total cap. The
    // unclaimed times run down from 2000 to 1601, which makes u399 the oldest of them.
    std::vector<PendingScore> list;
    for (int i = 0; i < 400; ++i)
        list.push_back(score("u" + std::to_string(i), 0, 2000 - i)); // unclaimed, no cap of their own
    for (int i = 0; i < 300; ++i) {
        list.push_back(score("a" + std::to_string(i), 7, 100 + i));
        list.push_back(score("b" + std::to_string(i), 3, 100 + i));
    }
    Queue q = open_ok();
    ASSERT_TRUE(q.write(list).has_value());
    auto pushed = q.push(score("x", 9, 1));
    ASSERT_EQ(pushed.dropped.size(), 1u);
    EXPECT_EQ(pushed.dropped[0].id, "u399") << "person 0 holds the most; its oldest goes";

    // Two members tie for the most: the smaller id loses its oldest.
    list.clear();
    // Both members hold 500, far above the member cap, but a push applies that cap only to the
    // person it is for, here person 9. The tie therefore reaches the total cap, and person 3 loses
    // three0 with time 100.
    for (int i = 0; i < 500; ++i) {
        list.push_back(score("seven" + std::to_string(i), 7, 100 + i));
        list.push_back(score("three" + std::to_string(i), 3, 100 + i));
    }
    ASSERT_TRUE(q.write(list).has_value());
    pushed = q.push(score("z", 9, 1));
    ASSERT_EQ(pushed.dropped.size(), 1u);
    EXPECT_EQ(pushed.dropped[0].id, "three0");
}

TEST_F(QueueFile, AnOverfullFileIsTrimmedOneScoreAtATimeByTheNextPush) {
    std::vector<PendingScore> list;
    for (int i = 0; i < 700; ++i)
        list.push_back(score("a" + std::to_string(i), 4, i));
    for (int i = 0; i < 400; ++i)
        list.push_back(score("b" + std::to_string(i), 8, i));
    Queue q = open_ok();
    // write() stores the list as it is given; the caps come in with a push.
    ASSERT_TRUE(q.write(list).has_value());
    auto pushed = q.push(score("c", 8, 10000));
    // The member cap takes one of person 8's; then the total cap takes from
    // person 4 (most scores) until 1000 remain.
    ASSERT_EQ(pushed.dropped.size(), 101u);
    EXPECT_EQ(pushed.dropped[0].id, "b0");
    EXPECT_EQ(pushed.dropped[1].id, "a0");
    EXPECT_EQ(pushed.dropped[100].id, "a99");
    EXPECT_EQ(q.scores.size(), 1000u);
}

TEST_F(QueueFile, ClaimAndDeclineWorkOnUnclaimedScoresOnly) {
    Queue q = open_ok();
    for (auto& s : {score("u1", 0, 1), score("u2", 0, 2), score("m", 5, 3)})
        q.push(s);
    auto declined = q.decline(5);
    // Declining adds 5 to the notMine list of u1 and u2. "m" already has an owner and isn't
    // counted.
    EXPECT_EQ(declined.count, 2u);
    EXPECT_EQ(q.decline(5).count, 0u) << "a second decline adds nobody twice";
    EXPECT_EQ(q.scores[0].not_mine, std::vector<std::int64_t>{5});
    // u3 arrives after the refusal and doesn't carry it, so it is the only score that person 5 can
    // still claim.
    q.push(score("u3", 0, 4));
    EXPECT_EQ(q.claimable_by(5).size(), 1u);
    EXPECT_EQ(q.claimable_by(0).size(), 0u);

    auto claimed = q.claim(5);
    EXPECT_EQ(claimed.ids, std::vector<std::string>{"u3"});
    EXPECT_EQ(q.scores[0].person_id, 0);
    // Only person 5 refused u1 and u2, so person 7 can take them. A claim sets the owner and
    // empties notMine, which matters only while a score has no owner.
    auto by_seven = q.claim(7);
    EXPECT_EQ(by_seven.ids, (std::vector<std::string>{"u1", "u2"}));
    EXPECT_TRUE(q.scores[0].not_mine.empty());

    std::string before = slurp(path);
    // With the file gone, any write would create it again and be noticed below.
    fs::remove(path);
    EXPECT_TRUE(q.claim(0).ids.empty());
    EXPECT_EQ(q.decline(0).count, 0u);
    EXPECT_FALSE(fs::exists(path)) << "person 0 touches no file";
}

TEST(QueueNext, OrdersByTriesThenLastTryThenTimeThenPosition) {
    Queue q;
    auto tried = [](std::string id, std::uint32_t tries, std::int64_t last, std::optional<std::int64_t> at) {
        PendingScore s = score(std::move(id), 5, at, tries);
        s.last_try = last;
        return s;
    };
    // "four" comes first with fewer tries, although its last try at 99 is later than 10. "other"
    // has fewer still but belongs to person 7.
    q.scores = {tried("five-early", 5, 10, 1), tried("four", 4, 99, 50), tried("other", 3, 0, 0)};
    q.scores[2].person_id = 7;
    EXPECT_EQ(q.next_for(5)->id, "four");
    // From five tries on the count no longer matters, or "five" would beat "late" with its nine.
    // "six" loses by its later last try, 50 against 20, and between the other two the time of play
    // decides, 2 before 9.
    q.scores = {tried("six", 6, 50, 1), tried("five", 5, 20, 9), tried("late", 9, 20, 2)};
    EXPECT_EQ(q.next_for(5)->id, "late") << "equal lastTry: the earlier play";
    // A score without a time comes after those with one. t2 and t2b are equal in everything, so
    // the place in the list decides.
    q.scores = {tried("none", 0, 0, std::nullopt), tried("t2", 0, 0, 2), tried("t2b", 0, 0, 2)};
    EXPECT_EQ(q.next_for(5)->id, "t2");
    // Unclaimed scores have nobody to be sent for, so person 0 gets a null pointer, like a person
    // with no scores.
    EXPECT_EQ(q.next_for(0), nullptr);
    EXPECT_EQ(q.next_for(8), nullptr);
}

TEST_F(QueueFile, TriesStopAtTheTopAndTimesCanBeForgotten) {
    Queue q = open_ok();
    // 4294967295 is the largest unsigned 32-bit number. One more try would wrap to 0 and make the
    // score look untried, which would move it to the front in next_for().
    PendingScore s = score("a", 5, 77, 4294967295u);
    q.push(s);
    q.note_try("a", 1234);
    EXPECT_EQ(q.scores[0].tries, 4294967295u);
    EXPECT_EQ(q.scores[0].last_try, 1234);
    // The time disappears from memory and from the file, where the member is left out altogether.
    q.forget_time("a");
    EXPECT_FALSE(q.scores[0].played_at.has_value());
    EXPECT_EQ(slurp(path).find("playedAt"), std::string::npos);
}

TEST_F(QueueFile, TwoProcessesPushingAtOnceLoseNothing) {
    open_ok();
    pid_t kids[2];
    for (int k = 0; k < 2; ++k) {
        kids[k] = ::fork();
        if (kids[k] == 0) {
            // Each child opens its own queue after the fork, so the file and its lock are all that
            // connects them. Exit code 2 stands for a failed open, 1 for a failed push.
            auto opened = Queue::open(path);
            if (!opened) ::_exit(2);
            Queue& q = opened->first;
            for (int i = 0; i < 60; ++i)
                if (q.push(score("p" + std::to_string(k) + "-" + std::to_string(i), k + 1, i)).error)
                    ::_exit(1);
            ::_exit(0);
        }
    }
    for (pid_t k : kids) {
        int status = 0;
        ::waitpid(k, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Queue q = open_ok();
    auto all = ids(q.scores);
    // 60 scores for each of two persons stay below both caps, so none may be dropped. The set
    // shows that no id is missing, the plain count that none is there twice.
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 120u);
    EXPECT_EQ(all.size(), 120u);
}

} // namespace

namespace {

TEST(QueueFallback, LivesInAFolderOnlyThisUserCanUse) {
    TempDir tmp;
    auto path = family::fallback_queue_path(tmp.path());
    ASSERT_TRUE(path.has_value()) << path.error().message;
    // The user id in the name gives users who share one temporary folder a folder each.
    fs::path folder = tmp / ("tolvane-games-" + std::to_string(::geteuid()));
    EXPECT_EQ(*path, folder / "tolvane-games-scores.json");
    struct stat st {};
    // lstat() looks at the entry itself; stat() would report on the target if a link stood there.
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // An own folder left open to others is closed again.
    ::chmod(folder.c_str(), 0777);
    ASSERT_TRUE(family::fallback_queue_path(tmp.path()).has_value());
    ::lstat(folder.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link or a file in its place is refused, never followed.
    fs::remove(folder);
    TempDir elsewhere;
    // The link leads to an existing folder of the same user, so the refusal can only be due to the
    // link itself.
    fs::create_directory_symlink(elsewhere.path(), folder);
    EXPECT_FALSE(family::fallback_queue_path(tmp.path()).has_value());
    fs::remove(folder);
    spit(folder, "x");
    EXPECT_FALSE(family::fallback_queue_path(tmp.path()).has_value());

    // So is a folder of another user (only root can make one to try).
    if (::geteuid() == 0) {
        fs::remove(folder);
        fs::create_directory(folder);
        // Any owner other than the running user would serve for this check.
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(family::fallback_queue_path(tmp.path()).has_value());
    }
}

} // namespace

namespace {

// Mutated queue files (bytes flipped, cut, doubled) either read or are salvaged,
// never crash, and a salvaged file is sound on the next open.
TEST(QueueFuzz, MutatedFilesAreReadOrSalvagedNeverACrash) {
    std::vector<PendingScore> list;
    for (int i = 0; i < 20; ++i) {
        // The persons go round through 0, 1 and 2 and each entry has a nested detail and a notMine
        // list, so the edits can hit every kind of member.
        PendingScore s = score("id" + std::to_string(i), i % 3, 1000 + i, std::uint32_t(i));
        s.detail = family::Json{{"k", i}, {"nested", {{"a", {1, 2, "x"}}}}};
        s.not_mine = {std::int64_t(i)};
        list.push_back(s);
    }
    const std::string good = family::queue_json(list);
    // The fixed seed gives the same 200 files on each run, so a failure can be repeated.
    core::SplitMix64 rng{0x5EED};
    for (int round = 0; round < 200; ++round) {
        std::string bytes = good;
        // below(n) gives 0 to n-1, so each file gets one to four edits.
        int edits = 1 + int(rng.below(4));
        for (int e = 0; e < edits; ++e) {
            std::size_t at = rng.below(bytes.size());
            switch (rng.below(4)) {
            case 0:
                bytes[at] = char(rng.below(256));
                break;
            case 1:
                // erase() and substr() stop at the end of the text by themselves, so a length that
                // reaches past it is fine.
                bytes.erase(at, rng.below(20));
                break;
            case 2:
                bytes.insert(at, bytes.substr(at, rng.below(40)));
                break;
            default:
                bytes.resize(at);
                break;
            }
        }
        TempDir d;
        spit(d / "scores.json", bytes);
        auto opened = Queue::open(d / "scores.json");
        ASSERT_TRUE(opened.has_value()) << bytes;
        auto again = Queue::open(d / "scores.json");
        ASSERT_TRUE(again.has_value());
        // An edit can turn the version into a higher number. Such a file is left as it is, so the
        // check for a mended file applies only to the others.
        if (!opened->second.newer) {
            EXPECT_FALSE(again->second.backed_up) << bytes;
            EXPECT_EQ(again->first.scores, opened->first.scores);
        }
        // An empty id may come out of a strict reading, but a salvaged list must not contain one.
        for (const auto& s : opened->first.scores)
            EXPECT_FALSE(s.id.empty() && opened->second.backed_up);
    }
}

} // namespace

namespace {

TEST(QueueBound, AFileTooLargeToReadIsAReadErrorAndChangesStayInMemory) {
    TempDir d;
    fs::path p = d / "scores.json";
    spit(p, "");
    fs::resize_file(p, family::MAX_FILE_BYTES + 1); // sparse: costs no disk
    EXPECT_FALSE(Queue::open(p).has_value());
    // open() gave no queue, so one is built by hand on the same path, with no scores and nothing
    // unsaved.
    Queue q{p, {}, {}};
    family::take_notes();
    // The push reads the file first and fails at that, so the score stays in memory as unsaved, as
    // it does when a write fails.
    auto pushed = q.push(score("a", 5, 1));
    ASSERT_TRUE(pushed.error.has_value());
    EXPECT_EQ(q.unsaved.size(), 1u);
    auto notes = family::take_notes();
    ASSERT_FALSE(notes.empty());
    EXPECT_TRUE(notes.back().starts_with(p.string() + " unreadable: ")) << notes.back();
    // The unchanged size shows that the file was neither treated as damaged nor replaced by the
    // one new score.
    EXPECT_EQ(fs::file_size(p), family::MAX_FILE_BYTES + 1);
}

} // namespace
