// The keep store of unfinished games, with a small record type of its own, in a temporary HOME.
#include "app/keep/document.hpp"
#include "core/random.hpp"
#include "engine/log.hpp"
#include "support/files.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using core::save::Slot;
using nlohmann::json;

// A record whose fields are declared out of byte order and which holds a nested object, so that the
// written order shows whether objects are sorted. Extra members are ignored when it is read.
struct Rec {
    std::int64_t zeta = 0;
    std::string alpha;

    bool operator==(const Rec&) const = default;
    // `mid` is constant and has no field behind it. nlohmann's default object keeps its keys
    // sorted, so inserting zeta, alpha, mid and y, b still gives
    // `{"alpha":"a","mid":{"b":2,"y":1},"zeta":1}` for `Rec{1, "a"}`.
    json to_json() const {
        json j = json::object();
        j["zeta"] = zeta;
        j["alpha"] = alpha;
        j["mid"] = json::object({{"y", 1}, {"b", 2}});
        return j;
    }
    // Needs an integer `zeta` and a string `alpha`, and gives no record otherwise. `mid` is not
    // asked for, so a record without it still decodes. A `zeta` of 1.0 is refused, because a JSON
    // float is not an integer here.
    static std::optional<Rec> from_json(const json& j) {
        if (!j.is_object()) return std::nullopt;
        auto z = j.find("zeta");
        auto a = j.find("alpha");
        // Each iterator is compared with `end()` before it is dereferenced; the short-circuit
        // order matters.
        if (z == j.end() || !z->is_number_integer() || a == j.end() || !a->is_string()) return std::nullopt;
        return Rec{z->get<std::int64_t>(), a->get<std::string>()};
    }
};
static_assert(keep::Record<Rec>);

using Keeper = keep::Keeper<Rec>;

// Spells out the expected bytes by hand instead of calling `to_json`, so a change in key order or
// spacing shows up as a failure. Doubled braces are fmt's escape for one brace. `alpha` goes in
// unescaped, so pass text without quotes or backslashes.
std::string rec_json(std::int64_t zeta, std::string_view alpha) {
    return fmt::format(R"({{"alpha":"{}","mid":{{"b":2,"y":1}},"zeta":{}}})", alpha, zeta);
}

using test_support::slurp;
using test_support::spit;

// Guards `log_lines`. Both live at namespace scope because the log sink is a plain function and
// cannot reach the fixture.
std::mutex log_mutex;
std::vector<std::string> log_lines;

// Stores one line in the form "WARN target: text", which the tests compare literally. A level
// other than Info or Warn is written as ERROR.
void capture(engine::log::Level level, std::string_view target, std::string_view text) {
    std::lock_guard lock(log_mutex);
    const char* name = level == engine::log::Level::Info   ? "INFO"
                       : level == engine::log::Level::Warn ? "WARN"
                                                           : "ERROR";
    log_lines.push_back(fmt::format("{} {}: {}", name, target, text));
}

class KeepTest : public ::testing::Test {
  protected:
    void SetUp() override {
        {
            // `log_lines` outlives each fixture, so without clearing it the tests that count lines
            // would also count those of earlier tests in the same process. The inner block
            // releases the mutex before the sink is installed.
            std::lock_guard lock(log_mutex);
            log_lines.clear();
        }
        engine::log::set_sink(capture);
    }
    // Runs after the test body has ended, so what a local keeper logs in its destructor still
    // reaches `capture`.
    void TearDown() override { engine::log::set_sink(nullptr); }

    // Makes the folder first, because many tests put a document there before any keeper has been
    // opened.
    void write_doc(std::string_view bytes) {
        fs::create_directories(data);
        spit(file, bytes);
    }
    // Returns copies in the order they were logged, so callers can use them after the mutex is
    // released. The mutex is not recursive: do not call this while holding it.
    std::vector<std::string> lines_with(std::string_view part) {
        std::lock_guard lock(log_mutex);
        std::vector<std::string> out;
        for (auto& l : log_lines)
            if (l.find(part) != std::string::npos) out.push_back(l);
        return out;
    }
    std::string crash_log() { return slurp(temp.log_file()); }
    std::vector<std::string> entries() { return test_support::entries(data); }
    std::vector<std::string> bad_copies() { return test_support::bad_copies(data); }

    // Must stay the first member: the paths below are initialised from it, in declaration order,
    // and `file` in turn from `data`.
    test_support::TempHome temp{"tg-keep"};
    fs::path home = temp.path(), data = temp.data_dir(), file = data / "test-game.json";
};

TEST_F(KeepTest, NoFileYetOpensCleanAndTheFirstWriteMakesTheDocument) {
    Keeper k = Keeper::open("test-game.json", "test");
    // A missing document is no fault: the report equals a default one, with nothing backed up,
    // skipped or in error.
    EXPECT_EQ(k.opened(), core::save::LoadReport{});
    EXPECT_EQ(
        lines_with("kept in"),
        std::vector<std::string>{"INFO tolvane_games::keep: test: game in progress kept in " + file.string() +
                                 " (LoadReport { backed_up: false, skipped: 0, newer: None, error: None })"});
    // Opening makes the folder and the lock file but not the document. The lock file is still
    // there after the write below.
    EXPECT_EQ(entries(), std::vector<std::string>{"test-game.json.lock"});
    EXPECT_EQ(crash_log(), "");

    // `stage` only holds the record in memory; the flush without a wait test is what puts it on
    // disk.
    k.stage(Slot::guest(), Rec{1, "a"});
    k.flush_unless();
    EXPECT_EQ(slurp(file), R"({"version":1,"players":{"guest":)" + rec_json(1, "a") + "}}");
    EXPECT_EQ(entries(), (std::vector<std::string>{"test-game.json", "test-game.json.lock"}));
}

TEST_F(KeepTest, PlayersAreWrittenInByteOrderOfTheirKeys) {
    Keeper k = Keeper::open("test-game.json", "test");
    // Staged in an order that differs from the written one. The guest slot's `id` is 0, which is
    // why its record is expected with a `zeta` of 0.
    for (auto slot : {Slot::guest(), Slot::person(7), Slot::person(12), Slot::person(-7)}) {
        k.stage(slot, Rec{slot.id, "p"});
        k.flush_unless();
    }
    // Keys are compared as text, not as numbers: '-' sorts before the digits and the digits before
    // 'g', so the order is -7, 12, 7, guest, with 12 ahead of 7.
    EXPECT_EQ(slurp(file), R"({"version":1,"players":{"-7":)" + rec_json(-7, "p") + R"(,"12":)" +
                               rec_json(12, "p") + R"(,"7":)" + rec_json(7, "p") + R"(,"guest":)" +
                               rec_json(0, "p") + "}}");
}

TEST_F(KeepTest, UnchangedRecordsWriteNothing) {
    Keeper k = Keeper::open("test-game.json", "test");
    k.stage(Slot::guest(), Rec{1, "a"});
    k.flush_unless();
    const std::string marker =
        R"({"version":1,"players":{"guest":)" + rec_json(1, "a") + R"(,"99":"marker"})";
    spit(file, marker); // any write would drop nothing but re-sort: the bytes would change
    k.stage(Slot::guest(), Rec{1, "a"});
    k.flush_unless();
    EXPECT_EQ(slurp(file), marker);

    // A loaded record handed back unchanged, and an absent record for a player who has none.
    EXPECT_EQ(k.load(Slot::person(5)), std::nullopt);
    k.stage(Slot::person(5), std::nullopt);
    k.flush_unless();
    spit(file, R"({"version":1,"players":{"3":)" + rec_json(3, "c") + "}}");
    // The entry was put in the file after the keeper was opened, so finding it shows that `load`
    // reads the document again.
    auto loaded = k.load(Slot::person(3));
    // An assertion rather than an expectation, since `*loaded` below needs a value.
    ASSERT_EQ(loaded, (Rec{3, "c"}));
    k.stage(Slot::person(3), *loaded);
    k.flush_unless();
    EXPECT_EQ(slurp(file), R"({"version":1,"players":{"3":)" + rec_json(3, "c") + "}}");
}

TEST_F(KeepTest, StagingAnotherPlayerFlushesTheFirstAndAnAbsentRecordRemovesTheEntry) {
    Keeper k = Keeper::open("test-game.json", "test");
    k.stage(Slot::person(1), Rec{1, "one"});
    k.stage(Slot::person(1), Rec{2, "one"}); // replaces the staged record of the same player
    EXPECT_FALSE(fs::exists(file));
    // Only one player's record is staged at a time, so taking player 2 first writes player 1. The
    // file then holds player 1's second record, and nothing yet of player 2.
    k.stage(Slot::person(2), Rec{2, "two"});
    EXPECT_EQ(slurp(file), R"({"version":1,"players":{"1":)" + rec_json(2, "one") + "}}");
    k.flush_unless();
    // An absent record is staged like any other and takes effect at the flush, where it removes
    // the entry and leaves the other player's in place.
    k.stage(Slot::person(1), std::nullopt);
    k.flush_unless();
    EXPECT_EQ(slurp(file), R"({"version":1,"players":{"2":)" + rec_json(2, "two") + "}}");
}

TEST_F(KeepTest, TheWaitTestSeesOnlyTwoDifferentRecordsAndCanDelayTheWrite) {
    Keeper k = Keeper::open("test-game.json", "test");
    int asked = 0;
    // Gets the last written record and the staged one; returning true puts the write off. Here a
    // rise in `zeta` of less than 10 waits.
    auto small_changes_wait = [&](const Rec& last, const Rec& staged) {
        ++asked;
        EXPECT_NE(last, staged);
        return staged.zeta - last.zeta < 10;
    };
    k.stage(Slot::guest(), Rec{1, "a"});
    k.flush_unless(small_changes_wait); // nothing written yet for the player: not asked
    EXPECT_EQ(asked, 0);
    // 5 - 1 = 4 is under 10, so the write waits: the record stays pending and the file still holds
    // the one with 1.
    k.stage(Slot::guest(), Rec{5, "a"});
    k.flush_unless(small_changes_wait);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(k.pending().has_value());
    EXPECT_NE(slurp(file).find(rec_json(1, "a")), std::string::npos);
    k.stage(Slot::guest(), Rec{1, "a"});
    k.flush_unless(small_changes_wait); // back to the written record: unchanged, not asked
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(k.pending().has_value());
    // The difference is taken from the last written record, 1, and not from the 5 that was put
    // off: 20 - 1 = 19 is not under 10, so this one is written.
    k.stage(Slot::guest(), Rec{20, "a"});
    k.flush_unless(small_changes_wait);
    EXPECT_NE(slurp(file).find(rec_json(20, "a")), std::string::npos);
}

TEST_F(KeepTest, OlderVersionsAndOtherMembersAreReadAndEveryWritePutsVersionOne) {
    // Version 0, an unknown member, `players` ahead of `version` and loose white space are all
    // accepted without a report entry.
    write_doc(" {\"extra\":[1],\n \"players\":{\"guest\":" + rec_json(4, "d") + "},\"version\":0} ");
    Keeper k = Keeper::open("test-game.json", "test");
    EXPECT_EQ(k.opened(), core::save::LoadReport{});
    EXPECT_EQ(k.load(Slot::guest()), (Rec{4, "d"}));
    k.stage(Slot::guest(), Rec{5, "d"});
    k.flush_unless();
    // The write puts out just `version` and `players`, so the `extra` member is gone afterwards.
    EXPECT_EQ(slurp(file), R"({"version":1,"players":{"guest":)" + rec_json(5, "d") + "}}");
}

TEST_F(KeepTest, ANewerFileIsNeverWrittenAndItsFailureIsReportedOnce) {
    const std::string newer = "{ \"version\": 2, \"players\": {\"guest\": \"a future form\"} }\n";
    // Under version 2 the guest's entry is a string, which is no `Rec`. It is neither counted as
    // skipped nor copied aside, because the contents of a newer document are not judged.
    write_doc(newer);
    Keeper k = Keeper::open("test-game.json", "test");
    EXPECT_EQ(k.opened().newer, 2u);
    EXPECT_EQ(k.newer(), 2u);
    EXPECT_EQ(k.load(Slot::guest()), std::nullopt);
    k.stage(Slot::guest(), Rec{1, "a"});
    k.flush_unless();
    k.stage(Slot::guest(), Rec{2, "b"});
    k.flush_unless();
    const std::string why =
        file.string() + " is from a newer version of the app (version 2); not writing over it";
    EXPECT_EQ(lines_with("not saved"),
              std::vector<std::string>{"WARN tolvane_games::keep: test: game in progress not saved: " + why});
    // The path and the message contain dots and parentheses, so `why` is escaped before it becomes
    // part of the pattern: `$&` is the matched character, put after a backslash. `regex_match`
    // must cover the whole log, which proves that the two failed flushes left a single line.
    std::regex one_line("\\[\\d+\\] v0\\.1\\.0 test game in progress: " +
                        std::regex_replace(why, std::regex(R"([.()\[\]\\^$|?*+{}])"), R"(\$&)") + "\n");
    EXPECT_TRUE(std::regex_match(crash_log(), one_line)) << crash_log();
    EXPECT_EQ(k.load(Slot::guest()), (Rec{2, "b"})); // what this run staged, from memory
    EXPECT_EQ(k.load(Slot::person(1)), std::nullopt);
    { Keeper gone = std::move(k); }
    // Compared after the block above has moved the keeper away and destroyed it, since destruction
    // also tries to save what is unsaved.
    EXPECT_EQ(slurp(file), newer);
    EXPECT_TRUE(bad_copies().empty());
}

TEST_F(KeepTest, ANewerFileMetAtAWriteStopsEveryLaterWrite) {
    Keeper k = Keeper::open("test-game.json", "test");
    const std::string newer = R"({"version":3,"players":{}})";
    // Opening found no file, so the version can only be noticed if the flush reads the document
    // again before replacing it.
    write_doc(newer); // another, newer instance wrote the document meanwhile
    k.stage(Slot::guest(), Rec{1, "a"});
    k.flush_unless();
    EXPECT_EQ(k.newer(), 3u);
    EXPECT_EQ(slurp(file), newer);
}

TEST_F(KeepTest, DamagedContentIsCopiedAsideAndTheDocumentRewrittenEmpty) {
    // The document, `players` and the guest's record are three levels, and the arrays add the
    // rest: 125 arrays make 128 levels, which are read, and 126 make 129, which count as damage.
    // The record still decodes at 128 because `deep` is an extra member.
    auto deep = [](std::size_t arrays) {
        return R"({"version":1,"players":{"guest":{"alpha":"a","zeta":1,"deep":)" + std::string(arrays, '[') +
               std::string(arrays, ']') + "}}}";
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool damaged;
    };
    // A repeated `version` or `players` is damage, but a repeated player is not: the later entry
    // counts. With `"guest":1` first and a full record second nothing is skipped, whereas the 1
    // alone would not decode. An empty file is not damage either. The 400 nines exceed the range
    // of a double. The random bytes are given with their length, 6, because a NUL among them would
    // otherwise end the string.
    const Case cases[] = {
        {"not json", "not json at all", true},
        {"white space only", " \n\t ", true},
        {"zero bytes", "", false},
        {"an array", "[]", true},
        {"no players", R"({"version":1})", true},
        {"no version", R"({"players":{}})", true},
        {"version -1", R"({"version":-1,"players":{}})", true},
        {"version 1.5", R"({"version":1.5,"players":{}})", true},
        {"version 1.0", R"({"version":1.0,"players":{}})", true},
        {"version as text", R"({"version":"1","players":{}})", true},
        {"players not an object", R"({"version":1,"players":[]})", true},
        {"version twice", R"({"version":1,"version":1,"players":{}})", true},
        {"players twice", R"({"version":1,"players":{},"players":{}})", true},
        {"a player twice is no damage",
         R"({"version":1,"players":{"guest":1,"guest":)" + rec_json(1, "a") + "}}", false},
        {"trailing garbage", R"({"version":1,"players":{}}x)", true},
        {"byte order mark", "\xEF\xBB\xBF{\"version\":1,\"players\":{}}", true},
        {"invalid utf-8", "{\"version\":1,\"players\":{\"\xFF\":1}}", true},
        {"huge number", R"({"version":1,"players":{"guest":)" + std::string(400, '9') + "}}", true},
        {"128 levels", deep(125), false},
        {"129 levels", deep(126), true},
        {"random bytes", std::string("\x8b\x00\xfe\x13{\"", 6), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the copies of the previous case, so that exactly one is expected below. The
        // previous round's keeper is already destroyed by then and cannot write into the new
        // folder.
        fs::remove_all(data);
        write_doc(c.bytes);
        Keeper k = Keeper::open("test-game.json", "test");
        EXPECT_EQ(k.opened().backed_up, c.damaged);
        EXPECT_EQ(k.opened().skipped, 0u);
        EXPECT_EQ(k.opened().error, std::nullopt);
        auto copies = bad_copies();
        if (c.damaged) {
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_TRUE(std::regex_match(copies[0], std::regex(R"(test-game\.json\.\d+\.bad)"))) << copies[0];
            // The copy holds the damaged bytes unchanged, while the document itself is replaced by
            // an empty one of version 1.
            EXPECT_EQ(slurp(data / copies[0]), c.bytes);
            EXPECT_EQ(slurp(file), R"({"version":1,"players":{}})");
        } else {
            EXPECT_TRUE(copies.empty());
            EXPECT_EQ(slurp(file), c.bytes); // a readable file is not rewritten at opening
        }
    }
}

TEST_F(KeepTest, AnyContentIsEitherReadOrDamagedNeverACrash) {
    // Random bytes, and a valid document with bytes replaced at random.
    core::SplitMix64 rng{20261221};
    // Player 7's entry is valid JSON but no `Rec`. That does not matter here, as `read_file` is
    // called without a record type.
    const std::string valid =
        R"({"version":1,"players":{"guest":)" + rec_json(1, "a") + R"(,"7":[1,2,{"x":-0.5}]}})";
    fs::create_directories(data);
    for (int i = 0; i < 3000; ++i) {
        std::string bytes;
        // Even rounds use 0 to 63 random bytes; odd rounds change the valid document in one to
        // three places, so that the input stays close to being accepted.
        if (i % 2 == 0) {
            bytes.resize(rng.below(64));
            for (auto& c : bytes)
                c = char(rng.below(256));
        } else {
            bytes = valid;
            // The replacement set has 15 characters, one of them NUL, and the literal's own
            // terminator makes index 15 valid too. The bytes are mostly JSON punctuation and
            // digits, which reach further into the parser than arbitrary ones.
            for (int n = 0, changes = int(rng.below(3)) + 1; n < changes; ++n)
                bytes[rng.below(bytes.size())] = "{}[]\",:0-9e.\x00\xff "[rng.below(16)];
        }
        spit(file, bytes);
        auto read = keep::read_file(file);
        // Damage is part of a successful result; a false value here would mean that the file could
        // not be read at all.
        ASSERT_TRUE(read);
        if (read->damaged) {
            EXPECT_TRUE(read->players.empty());
        }
        // Replacing the 1 of the version by a 9 makes a newer document, so that case is left out
        // of the comparison, as is the empty file.
        if (!read->newer && !bytes.empty()) {
            EXPECT_EQ(read->raw, bytes);
        }
    }
}

TEST_F(KeepTest, AnEntryThatDoesNotDecodeIsDroppedAndTheRestKept) {
    // The guest's entry has no `zeta`, so `from_json` refuses it, while the document around it is
    // sound.
    const std::string bytes =
        R"({"version":1,"players":{"guest":{"alpha":"a"},"8":)" + rec_json(8, "h") + "}}";
    write_doc(bytes);
    Keeper k = Keeper::open("test-game.json", "test");
    // The fields are backed_up, skipped, newer and error: one entry dropped, with the whole
    // original copied aside first.
    EXPECT_EQ(k.opened(), (core::save::LoadReport{true, 1, std::nullopt, std::nullopt}));
    EXPECT_EQ(lines_with("kept in").at(0).substr(lines_with("kept in").at(0).find('(')),
              "(LoadReport { backed_up: true, skipped: 1, newer: None, error: None })");
    ASSERT_EQ(bad_copies().size(), 1u);
    EXPECT_EQ(slurp(data / bad_copies()[0]), bytes);
    EXPECT_EQ(slurp(file), R"({"version":1,"players":{"8":)" + rec_json(8, "h") + "}}");
    EXPECT_EQ(k.load(Slot::guest()), std::nullopt);
    EXPECT_EQ(k.load(Slot::person(8)), (Rec{8, "h"}));
}

TEST_F(KeepTest, ARecordThatRepeatsAKeyDoesNotDecode) {
    // The plain value would read {"zeta":3,"alpha":"b"}; the repeat makes the record incomplete.
    const std::string repeated = R"({"alpha":"a","zeta":2,"alpha":"b","mid":{"b":2,"y":1}})";
    const std::string bytes =
        R"({"version":1,"players":{"guest":)" + repeated + R"(,"8":)" + rec_json(8, "h") + "}}";
    write_doc(bytes);
    Keeper k = Keeper::open("test-game.json", "test");
    // The good entry of player 8 survives; just the record with the repeated key counts as
    // skipped.
    EXPECT_EQ(k.opened(), (core::save::LoadReport{true, 1, std::nullopt, std::nullopt}));
    EXPECT_EQ(k.load(Slot::guest()), std::nullopt);
    EXPECT_EQ(k.load(Slot::person(8)), (Rec{8, "h"}));

    // Met later (another process wrote it), the repeat still gives no record.
    write_doc(R"({"version":1,"players":{"5":{"alpha":"a","zeta":1,"mid":{"b":2,"b":3}}}})");
    // The repeat is inside `mid`, which `from_json` never looks at, and `alpha` and `zeta` are in
    // order. No record comes back all the same, so repeats count in nested objects too.
    EXPECT_EQ(k.load(Slot::person(5)), std::nullopt);
}

TEST_F(KeepTest, OtherPlayersEntriesAreWrittenBackAsTheyWere) {
    Keeper k = Keeper::open("test-game.json", "test");
    write_doc(R"({"version":1,"players":{"99":{"b":[1,2.5,{"z":null,"a":true}],"a":"x"}}})");
    k.stage(Slot::guest(), Rec{1, "a"});
    k.flush_unless();
    // The values survive, not the bytes: keys come out sorted at both levels, `a` before `b` and
    // `a` before `z`, while the array keeps its order. That 99's entry is no `Rec` does not stop
    // it from being kept.
    EXPECT_EQ(slurp(file),
              R"({"version":1,"players":{"99":{"a":"x","b":[1,2.5,{"a":true,"z":null}]},"guest":)" +
                  rec_json(1, "a") + "}}");
    EXPECT_EQ(k.load(Slot::person(99)), std::nullopt); // does not decode: no record, nothing logged
}

TEST_F(KeepTest, TwoKeepersOnOneFileKeepBothPlayers) {
    Keeper a = Keeper::open("test-game.json", "test");
    Keeper b = Keeper::open("test-game.json", "test");
    a.stage(Slot::guest(), Rec{1, "a"});
    a.flush_unless();
    // This keeper was opened before the guest's record existed. The flush must merge its own
    // record into what the file holds now; writing from what it saw at opening would drop the
    // guest.
    b.stage(Slot::person(2), Rec{2, "b"});
    b.flush_unless();
    a.stage(Slot::guest(), Rec{3, "a"});
    a.flush_unless();
    EXPECT_EQ(slurp(file), R"({"version":1,"players":{"2":)" + rec_json(2, "b") + R"(,"guest":)" +
                               rec_json(3, "a") + "}}");
}

TEST_F(KeepTest, TwoProcessesWritingAtOnceKeepBothPlayers) {
    constexpr int rounds = 40;
    // Opens its own keeper, so after the fork each process has its own lock handle and its own
    // record of what was written. The keeper is destroyed on return, before the child exits.
    auto play = [](Slot slot) {
        Keeper k = Keeper::open("test-game.json", "test");
        for (int i = 1; i <= rounds; ++i) {
            k.stage(slot, Rec{i, "p"});
            k.flush_unless();
        }
    };
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through `_exit`, so it neither runs the fixture's destructors nor goes on
    // with the remaining tests as a second copy of the test program.
    if (child == 0) {
        play(Slot::person(1));
        ::_exit(0);
    }
    play(Slot::person(2));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Both players must stand at round 40. A process that wrote back a stale copy of the document
    // could lose the other's entry or set it back to an earlier round.
    EXPECT_EQ(slurp(file), R"({"version":1,"players":{"1":)" + rec_json(rounds, "p") + R"(,"2":)" +
                               rec_json(rounds, "p") + "}}");
    EXPECT_TRUE(bad_copies().empty());
}

TEST_F(KeepTest, AFailedWriteIsReportedOnceAndTriedAgainLater) {
    Keeper k = Keeper::open("test-game.json", "test");
    // With no interval between tries each flush attempts the write again, so the single report
    // below is not merely the result of a single attempt.
    k.retry_every(std::chrono::milliseconds(0));
    fs::create_directory(data / "test-game.json.tmp"); // the temporary file cannot be made
    k.stage(Slot::guest(), Rec{1, "a"});
    k.flush_unless();
    // The guest's record failed to save and another player is staged now; the keeper has to hold
    // on to both.
    k.stage(Slot::person(4), Rec{4, "d"});
    k.flush_unless();
    EXPECT_EQ(lines_with("not saved").size(), 1u);
    EXPECT_NE(lines_with("not saved").at(0).find("test: game in progress not saved: Is a directory"),
              std::string::npos);
    std::string crash = crash_log();
    EXPECT_EQ(std::count(crash.begin(), crash.end(), '\n'), 1);
    EXPECT_NE(crash.find("test game in progress: Is a directory"), std::string::npos);
    EXPECT_EQ(k.load(Slot::guest()), (Rec{1, "a"})); // from memory while unsaved

    // Once the fault is gone, the next flush saves both records though neither changed.
    fs::remove(data / "test-game.json.tmp");
    // Equal to the staged record, but never saved, so the comparison with the last written one
    // must not suppress the write. Player 4's record goes out in the same flush.
    k.stage(Slot::guest(), Rec{1, "a"});
    k.flush_unless();
    EXPECT_EQ(slurp(file), R"({"version":1,"players":{"4":)" + rec_json(4, "d") + R"(,"guest":)" +
                               rec_json(1, "a") + "}}");
    EXPECT_EQ(lines_with("not saved").size(), 1u);
}

TEST_F(KeepTest, TheDropSavesWhatIsStagedAndWhatFailedBefore) {
    {
        // The inner block destroys the keeper before the file is checked. The default retry
        // interval is kept here, so staging player 2 does not already save the guest; the
        // destructor writes both without waiting for it.
        Keeper k = Keeper::open("test-game.json", "test");
        fs::create_directory(data / "test-game.json.tmp");
        k.stage(Slot::guest(), Rec{1, "a"});
        k.flush_unless(); // fails; the retry interval keeps later flushes from trying at once
        fs::remove(data / "test-game.json.tmp");
        k.stage(Slot::person(2), Rec{2, "b"}); // staged only, and the guest's record not yet saved
    }
    EXPECT_EQ(slurp(file), R"({"version":1,"players":{"2":)" + rec_json(2, "b") + R"(,"guest":)" +
                               rec_json(1, "a") + "}}");
}

TEST_F(KeepTest, WithoutTheLockWritesStillGoThroughATemporaryFileOfTheirOwn) {
    fs::create_directories(data / "test-game.json.lock"); // the lock file cannot be opened
    fs::create_directories(data / "test-game.json.tmp");  // nor the shared temporary file
    Keeper k = Keeper::open("test-game.json", "test");
    k.stage(Slot::guest(), Rec{1, "a"});
    k.flush_unless();
    EXPECT_EQ(slurp(file), R"({"version":1,"players":{"guest":)" + rec_json(1, "a") + "}}");
    EXPECT_TRUE(lines_with("not saved").empty());
    // The two planted folders are still there and no further temporary file is left behind.
    EXPECT_EQ(entries(),
              (std::vector<std::string>{"test-game.json", "test-game.json.lock", "test-game.json.tmp"}));
}

TEST_F(KeepTest, AFolderThatCannotBeMadeIsReportedAtOpening) {
    fs::create_directories(home);
    // The data folder lies below `Library`, so a plain file of that name stops the path from being
    // made. The error names the data folder, not the file in the way.
    spit(home / "Library", "a file where the folder must go");
    Keeper k = Keeper::open("test-game.json", "test");
    const std::string error = data.string() + ": Not a directory";
    EXPECT_EQ(k.opened().error, error);
    // The failed opening still logs its usual line and gives a usable keeper, which answers `load`
    // from memory after the failed write.
    EXPECT_EQ(lines_with("kept in").size(), 1u);
    k.stage(Slot::guest(), Rec{1, "a"});
    k.flush_unless();
    EXPECT_EQ(lines_with("not saved").size(), 1u);
    EXPECT_EQ(k.load(Slot::guest()), (Rec{1, "a"}));
}

TEST_F(KeepTest, AnUnreadableFileIsReportedAtOpeningAndNotedInTheCrashLog) {
    // Creating the inner folder makes the document's own path a folder, so it exists but cannot be
    // read as a file.
    fs::create_directories(file / "inside"); // a folder where the document must be
    Keeper k = Keeper::open("test-game.json", "test");
    const std::string error = file.string() + ": Is a directory";
    EXPECT_EQ(k.opened(), (core::save::LoadReport{false, 0, std::nullopt, error}));
    // Only the end is compared, because the line starts with a bracketed number that varies.
    EXPECT_TRUE(crash_log().ends_with(" v0.1.0 test game in progress: " + error + "\n")) << crash_log();
    EXPECT_EQ(k.load(Slot::guest()), std::nullopt);
}

// A pipe or a link in the document's place is refused as a folder there is: the opening reports it,
// notes it in the crash log and goes on; writes fail and are reported once; nothing waits for the
// pipe, nothing follows the link.
TEST_F(KeepTest, APipeOrALinkInTheDocumentsPlaceIsRefusedWithoutWaiting) {
    struct Case {
        const char* name;
        bool pipe;
        const char* error;
    };
    const Case cases[] = {{"a named pipe", true, "not a regular file"},
                          {"a link", false, "a symbolic link; not followed"}};
    fs::create_directories(data);
    // A valid document, so following the link would open without an error, and writing through it
    // would change these bytes.
    spit(home / "victim", R"({"version":1,"players":{}})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the link or pipe itself, never a link's target; in the first round there is
        // nothing to remove, which is no error.
        fs::remove(file);
        // Declared before the keeper, so it is destroyed after it: the pipe is still being watched
        // when the keeper's destructor tries its last write.
        std::optional<test_support::HostilePipes> pipes;
        if (c.pipe)
            pipes.emplace(std::vector<fs::path>{file});
        else
            fs::create_symlink(home / "victim", file);
        Keeper k = Keeper::open("test-game.json", "test");
        const std::string error = file.string() + ": " + c.error;
        EXPECT_EQ(k.opened().error, error);
        EXPECT_TRUE(crash_log().ends_with(" v0.1.0 test game in progress: " + error + "\n")) << crash_log();
        k.stage(Slot::guest(), Rec{1, "a"});
        k.flush_unless();
        EXPECT_EQ(k.load(Slot::guest()), (Rec{1, "a"}));
        if (pipes) {
            EXPECT_FALSE(pipes->opened()) << "the keeper waited for the pipe";
            EXPECT_TRUE(test_support::is_pipe(file));
        } else {
            // Renaming a finished temporary file over the link would leave a regular file here, so
            // this rules out replacing it as well as following it.
            EXPECT_TRUE(fs::is_symlink(file));
        }
    }
    EXPECT_EQ(slurp(home / "victim"), R"({"version":1,"players":{}})");
}

// Beside a damaged document, a link planted at its temporary name: the repair writes a file of its
// own, and the link's target is left as it was.
TEST_F(KeepTest, TheRepairOfADamagedDocumentNeverWritesThroughALink) {
    write_doc("not json");
    spit(home / "victim", "someone else's");
    fs::create_symlink(home / "victim", data / "test-game.json.tmp");
    Keeper k = Keeper::open("test-game.json", "test");
    EXPECT_TRUE(k.opened().backed_up);
    EXPECT_EQ(slurp(home / "victim"), "someone else's");
    // Had the planted link been taken for the temporary file and renamed into place, the document
    // would now be a link.
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(slurp(file), R"({"version":1,"players":{}})");
    ASSERT_EQ(bad_copies().size(), 1u);
    // The copy can be read and written by its owner alone.
    EXPECT_EQ(test_support::mode_of(data / bad_copies()[0]), 0600u);
}

TEST_F(KeepTest, OpeningRemovesTemporaryFilesThatKilledWritersLeft) {
    // Gets the number of a process that has ended. The child must also be waited for, because
    // until then it still exists as a zombie and would look alive to a check by process number.
    pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    write_doc(R"({"version":1,"players":{}})");
    // The name carries the ended process's number, by which the leftover can be told from the file
    // of a writer still at work.
    spit(data / ("test-game.json.tmp." + std::to_string(ended) + ".7"), "half a document");
    Keeper k = Keeper::open("test-game.json", "test");
    EXPECT_EQ(entries(), (std::vector<std::string>{"test-game.json", "test-game.json.lock"}));
}

TEST_F(KeepTest, ARecordThatCannotBeWrittenAsJsonLeavesTheFileAlone) {
    Keeper k = Keeper::open("test-game.json", "test");
    k.stage(Slot::guest(), Rec{1, "a"});
    k.flush_unless();
    // The byte 0xFF is not valid UTF-8, so nlohmann throws when it serialises the string. The
    // failure must come before the document is touched: the record saved earlier is still there.
    k.stage(Slot::guest(), Rec{2, "\xFF"});
    k.flush_unless();
    EXPECT_EQ(slurp(file), R"({"version":1,"players":{"guest":)" + rec_json(1, "a") + "}}");
    ASSERT_EQ(lines_with("not saved").size(), 1u);
    EXPECT_NE(lines_with("not saved")[0].find("UTF-8"), std::string::npos);
}

TEST(LostForeground, ReadsBothStreamsUpToTheirFirstHit) {
    engine::World world;
    world.add_messages<engine::WindowFocused>();
    world.add_messages<engine::AppLifecycle>();
    keep::ForegroundReaders readers;
    EXPECT_FALSE(keep::lost_foreground(world, readers));

    // Gaining focus and resuming are read but are no hits.
    world.send(engine::WindowFocused{true});
    world.send(engine::AppLifecycle{engine::Lifecycle::Resumed});
    EXPECT_FALSE(keep::lost_foreground(world, readers));

    world.send(engine::WindowFocused{false});
    world.send(engine::WindowFocused{false});
    world.send(engine::AppLifecycle{engine::Lifecycle::WillSuspend});
    EXPECT_TRUE(keep::lost_foreground(world, readers)); // both hits at once
    EXPECT_TRUE(keep::lost_foreground(world, readers)); // the second focus loss was left unread
    // Each call takes both streams up to their first hit. If a focus hit kept the lifecycle stream
    // from being read, `WillSuspend` would still be waiting here and the answer would be true.
    EXPECT_FALSE(keep::lost_foreground(world, readers));

    world.send(engine::AppLifecycle{engine::Lifecycle::Suspended});
    EXPECT_TRUE(keep::lost_foreground(world, readers));
    // New readers start with the oldest messages still held, so they find hits that `readers` has
    // already passed.
    keep::ForegroundReaders late; // another caller sees the same messages for itself
    EXPECT_TRUE(keep::lost_foreground(world, late));
}

TEST(LostForeground, EachSystemKeepsItsOwnReaders) {
    engine::World world;
    // `AppLifecycle` is not added in this world; the check works from the focus stream alone.
    world.add_messages<engine::WindowFocused>();
    world.send(engine::WindowFocused{false});
    engine::SystemState first{"first"}, second{"second"};
    bool lost = false;
    auto check = [&](engine::World& w) { lost = keep::lost_foreground(w); };
    world.run_as(first, engine::ErrorKind::System, check);
    EXPECT_TRUE(lost);
    // The same system state remembers what it has read, so the focus loss counts once for it. The
    // second state below has read nothing yet and finds the same message.
    world.run_as(first, engine::ErrorKind::System, check);
    EXPECT_FALSE(lost);
    world.run_as(second, engine::ErrorKind::System, check);
    EXPECT_TRUE(lost);
}

} // namespace
