/*
 * Checks how player progress is kept in one JSON file that other processes may change, damage,
 * delete or replace. A change is applied in memory at once and then written; when the write fails
 * it waits in pending and is applied again on top of whatever the file holds by then. Reading
 * sorts files into usable, damaged and newer: a damaged one is copied aside and replaced, a newer
 * one is left as it is. Most tests put a text in place, open a Store, make changes, and then
 * compare the file's text or a second Store opened on it.
 */
#include "core/roduzedizuz/store.hpp"
#include "support/files.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace core::roduzedizuz::progress;
using core::save::Slot;

// In the file these two players go by the names "guest" and "7".
const Slot GUEST = Slot::guest();
const Slot SEVEN = Slot::person(7);

// Each test gets a folder of its own: tests run in parallel processes.
class StoreFile : public ::testing::Test {
  protected:
    // The order of the members matters: dir is made from temp, and file from dir.
    test_support::TempDir temp{"rdz-store"};
    fs::path dir = temp.path(), file = dir / FILE_NAME;

    void put(const std::string& text) { test_support::spit(file, text); }
    std::string text() { return test_support::slurp(file); }
    // The contents of the damaged copies.
    std::vector<std::string> bad_copies() {
        std::vector<std::string> out;
        for (const auto& name : test_support::bad_copies(dir))
            out.push_back(test_support::slurp(dir / name));
        return out;
    }
    // Makes every write fail: the temporary file's name is taken by a folder.
    void block_writes() { fs::create_directory(fs::path(file.string() + ".tmp")); }
    // Only an empty folder can be removed this way, which holds as long as nothing is put in it.
    void unblock_writes() { fs::remove(fs::path(file.string() + ".tmp")); }
};

TEST_F(StoreFile, NoFileGivesDefaultsAndTheFirstChangeWritesThatPlayer) {
    auto [store, report] = Store::open(file);
    EXPECT_EQ(report, core::save::LoadReport{});
    EXPECT_EQ(store.get(GUEST), Progress{});
    EXPECT_EQ(store.get(SEVEN), Progress{});
    // Opening and reading leave the folder as it was; the file first appears with a change.
    EXPECT_FALSE(fs::exists(file));
    auto [outcome, error] = store.change(GUEST, RunOver{15, 900});
    // The inner parentheses keep the comma in the braces from splitting the macro's argument in
    // two.
    EXPECT_EQ(outcome, ChangeResult{(RunRecorded{true, 0})});
    EXPECT_FALSE(error);
    EXPECT_EQ(text(), R"({"version":1,"players":{"guest":{"best":900,"coins":15,"runs":1,"style":"glass",)"
                      R"("styles":[],"upgrades":{}}}})");
    EXPECT_TRUE(store.pending.empty());
}

TEST_F(StoreFile, PurchasesAreWrittenInTheFileForm) {
    put(R"({"version":1,"players":{"guest":{"best":900,"coins":415,"runs":4}}})");
    auto [store, report] = Store::open(file);
    EXPECT_EQ(store.get(GUEST).coins, 415u);
    // The first level of push costs 100 and ember 300, so 415 coins end as 15. Buying a style also
    // puts it on, as the style member below shows.
    EXPECT_EQ(store.change(GUEST, BuyUpgrade{Upgrade::Push}).first, ChangeResult{UpgradeBought{1}});
    EXPECT_EQ(store.change(GUEST, BuyStyle{"ember"}).first, ChangeResult{StyleSet{}});
    EXPECT_EQ(text(), R"({"version":1,"players":{"guest":{"best":900,"coins":15,"runs":4,"style":"ember",)"
                      R"("styles":["ember"],"upgrades":{"push":1}}}})");
    EXPECT_EQ(store.get(GUEST).style, "ember");
}

TEST_F(StoreFile, AnotherProcessChangeIsKept) {
    auto [mine, report] = Store::open(file);
    mine.change(GUEST, RunOver{1, 10});
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto [other, r] = Store::open(file);
        auto [outcome, error] = other.change(GUEST, RunOver{100, 5});
        // _exit leaves without running destructors, so the child does not clean up its copy of the
        // fixture or go on with the test run. The exit status is the only thing it reports back.
        _exit(outcome && !error ? 0 : 1);
    }
    int status = 0;
    // Waiting here makes sure that the child's write is done before the file is read again.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(mine.get(GUEST).coins, 1u); // not read yet
    mine.refresh();
    EXPECT_EQ(mine.get(GUEST).coins, 101u);
    // The push costs 100 of the 101 coins, and 100 of those came from the child, so the 1 left and
    // the 2 runs show both processes' changes in one entry.
    mine.change(GUEST, BuyUpgrade{Upgrade::Push});
    EXPECT_EQ(mine.get(GUEST).coins, 1u);
    EXPECT_EQ(mine.get(GUEST).runs, 2u);
    auto [again, r2] = Store::open(file);
    EXPECT_EQ(again.get(GUEST), mine.get(GUEST));
}

TEST_F(StoreFile, FailedWritesStayPendingAndAreAppliedAgainOnTheFile) {
    put(R"({"version":1,"players":{"guest":{"coins":1000}}})");
    auto [store, report] = Store::open(file);
    block_writes();
    auto [bought, e1] = store.change(GUEST, BuyUpgrade{Upgrade::Push});
    // The outcome and the error are separate: the purchase counts in memory although it could not
    // be written.
    EXPECT_EQ(bought, ChangeResult{UpgradeBought{1}});
    EXPECT_TRUE(e1);
    auto [styled, e2] = store.change(GUEST, BuyStyle{"ember"});
    EXPECT_EQ(styled, ChangeResult{StyleSet{}});
    EXPECT_TRUE(e2);
    EXPECT_EQ(store.pending.size(), 2u);
    EXPECT_EQ(store.get(GUEST).coins, 600u);
    EXPECT_EQ(text(), R"({"version":1,"players":{"guest":{"coins":1000}}})");

    // Meanwhile another copy of the app added 1000 coins.
    put(R"({"version":1,"players":{"guest":{"coins":2000}}})");
    store.refresh();
    // The pending purchases are applied again to the new file: 2000 - 100 - 300 = 1600. Had memory
    // simply won, this would still be 600.
    EXPECT_EQ(store.get(GUEST).coins, 1600u);
    EXPECT_EQ(store.pending.size(), 2u);
    unblock_writes();
    // One write that succeeds carries the two waiting purchases along with the run: 1600 + 7 =
    // 1607.
    auto [recorded, e3] = store.change(GUEST, RunOver{7, 50});
    EXPECT_FALSE(e3);
    EXPECT_TRUE(store.pending.empty());
    EXPECT_EQ(text(), R"({"version":1,"players":{"guest":{"best":50,"coins":1607,"runs":1,"style":"ember",)"
                      R"("styles":["ember"],"upgrades":{"push":1}}}})");
}

TEST_F(StoreFile, ANewerFileIsNeverWritten) {
    const std::string newer = R"({"version":2,"players":{"guest":{"coins":5}},"more":[1]})";
    put(newer);
    auto [store, report] = Store::open(file);
    EXPECT_EQ(report.newer, 2u);
    EXPECT_FALSE(report.backed_up);
    // The 5 coins of the newer file are not taken over; the player starts from defaults.
    EXPECT_EQ(store.get(GUEST), Progress{});
    const std::string why =
        file.string() + " is from a newer version of the app (version 2); not writing over it";
    for (int i = 1; i <= 2; ++i) {
        auto [outcome, error] = store.change(GUEST, RunOver{10, 1});
        EXPECT_TRUE(outcome);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, why);
        // Changes still add up in memory, 10 and then 20 coins, and each one joins pending since
        // none can be written.
        EXPECT_EQ(store.get(GUEST).coins, 10u * static_cast<unsigned>(i));
        EXPECT_EQ(store.pending.size(), static_cast<std::size_t>(i));
    }
    EXPECT_EQ(text(), newer);
    EXPECT_TRUE(bad_copies().empty());

    // A file that turns newer while the game runs.
    Store other(dir / "other.json");
    other.change(GUEST, RunOver{3, 1});
    // The unnamed stream closes at the end of this statement, so the text is in the file before
    // the next change reads it.
    std::ofstream(dir / "other.json") << R"({"version":9,"players":{}})";
    auto [outcome, error] = other.change(GUEST, RunOver{3, 1});
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.find("(version 9)"), std::string::npos);
    EXPECT_EQ(other.newer, 9u);
    EXPECT_EQ(other.get(GUEST).coins, 6u);
}

TEST_F(StoreFile, ADamagedOrDeletedFileNeverResetsProgressInMemory) {
    put(R"({"version":1,"players":{"guest":{"coins":500,"styles":["ember"],"upgrades":{"push":2}},)"
        R"("7":{"coins":20}}})");
    auto [store, report] = Store::open(file);
    const Progress guest = store.get(GUEST);
    // The file breaks while the store holds good progress. The change for player 7 must then write
    // the guest back from memory too, along with 20 + 5 = 25 coins.
    put("{");
    auto [outcome, error] = store.change(SEVEN, RunOver{5, 1});
    EXPECT_FALSE(error);
    EXPECT_EQ(bad_copies(), std::vector<std::string>{"{"});
    auto [reread, r] = Store::open(file);
    EXPECT_EQ(reread.get(GUEST), guest);
    EXPECT_EQ(reread.get(SEVEN).coins, 25u);

    fs::remove(file);
    store.refresh();
    // A missing file is no reason to forget: refresh keeps what memory holds, and the next change
    // writes it all out again.
    EXPECT_EQ(store.get(GUEST), guest);
    store.change(SEVEN, RunOver{5, 1});
    auto [after, r2] = Store::open(file);
    EXPECT_EQ(after.get(GUEST), guest);
    EXPECT_EQ(after.get(SEVEN).coins, 30u);
}

TEST_F(StoreFile, PendingChangesOfALostPlayerAreNotAppliedTwice) {
    auto [store, report] = Store::open(file);
    block_writes();
    store.change(GUEST, RunOver{40, 1});
    unblock_writes();
    put(R"({"version":1,"players":{"7":{"coins":1}}})"); // the guest's entry is gone
    store.change(SEVEN, RunOver{1, 1});
    auto [reread, r] = Store::open(file);
    // The guest is missing from the file, so the entry comes from memory, which already includes
    // the pending run. Applying that run once more would give 80.
    EXPECT_EQ(reread.get(GUEST).coins, 40u);
    EXPECT_EQ(reread.get(SEVEN).coins, 2u);
}

TEST_F(StoreFile, ABrokenEntryIsSkippedAndCopiedAside) {
    const std::string broken =
        R"({"version":1,"players":{"guest":{"coins":-5},"7":{"coins":3,"hat":"red"}}})";
    put(broken);
    auto [store, report] = Store::open(file);
    EXPECT_TRUE(report.backed_up);
    EXPECT_EQ(report.skipped, 1u);
    EXPECT_FALSE(report.error);
    // The copy holds the whole file as it was, not just the broken entry, so nothing of the
    // guest's is lost when the file is rewritten without it.
    EXPECT_EQ(bad_copies(), std::vector<std::string>{broken});
    EXPECT_EQ(text(),
              R"({"version":1,"players":{"7":{"best":0,"coins":3,"hat":"red","runs":0,"style":"glass",)"
              R"("styles":[],"upgrades":{}}}})");

    // The same met by a change while the game runs.
    put(broken);
    // With memory emptied, the 3 coins and the hat can only come from the file.
    store.players.clear();
    store.change(SEVEN, RunOver{1, 0});
    // The second copy has the same contents as the first and still gets a file of its own.
    EXPECT_EQ(bad_copies().size(), 2u);
    auto [reread, r] = Store::open(file);
    EXPECT_EQ(reread.get(SEVEN).coins, 4u);
    EXPECT_EQ(reread.get(SEVEN).extra.at("hat"), "red");
}

TEST_F(StoreFile, WhatMakesAFileDamaged) {
    struct Case {
        std::string text;
        bool damaged;
        std::size_t skipped, players;
    };
    // A fault at the top level, repeated members included, damages the whole file. A fault inside
    // a player's entry costs only that entry and counts as skipped. A repeated member that the
    // game does not know, like hat, does no harm, and version 0 is accepted.
    const Case cases[] = {
        {"{", true, 0, 0},
        {"[]", true, 0, 0},
        {"   ", true, 0, 0},
        {R"({"players":{}})", true, 0, 0},
        {R"({"version":1})", true, 0, 0},
        {R"({"version":-1,"players":{}})", true, 0, 0},
        {R"({"version":1.0,"players":{}})", true, 0, 0},
        {R"({"version":"1","players":{}})", true, 0, 0},
        {R"({"version":1,"players":[]})", true, 0, 0},
        {R"({"version":1,"version":1,"players":{}})", true, 0, 0},
        {R"({"version":1,"players":{},"players":{}})", true, 0, 0},
        {R"({"version":1,"players":{}} x)", true, 0, 0},
        {"\n {\"version\":0,\"players\":{},\"note\":[1,2]} \n", false, 0, 0},
        {R"({"version":1,"players":{"guest":{"coins":1,"coins":2},"7":{}}})", false, 1, 1},
        {R"({"version":1,"players":{"guest":{"upgrades":{"push":1,"push":2}}}})", false, 1, 0},
        {R"({"version":1,"players":{"guest":{"hat":1,"hat":2}}})", false, 0, 1},
        {R"({"version":1,"players":{"guest":{"coins":1},"guest":{"coins":2}}})", false, 1, 1},
        {R"({"version":1,"players":{"guest":[],"7":{"style":3},"8":{"runs":1}}})", false, 2, 1},
    };
    for (const Case& c : cases) {
        put(c.text);
        DiskRead read = Store(file).read_disk();
        auto* l = std::get_if<Loaded>(&read);
        ASSERT_TRUE(l) << c.text;
        EXPECT_EQ(l->damaged, c.damaged) << c.text;
        EXPECT_EQ(l->skipped, c.skipped) << c.text;
        EXPECT_EQ(l->players.size(), c.players) << c.text;
        EXPECT_EQ(l->raw, c.text);
    }
    put(R"({"version":1,"players":{"guest":{"coins":1},"guest":{"coins":2}}})");
    // Of two entries for one player the later is kept, and the other is the one counted as
    // skipped.
    EXPECT_EQ(std::get<Loaded>(Store(file).read_disk()).players.at("guest").coins, 2u);
    put("");
    // An empty file passes as undamaged, while one holding only spaces does not.
    EXPECT_FALSE(std::get<Loaded>(Store(file).read_disk()).damaged);
    // The version decides before the rest is looked at, so players need not even be an object.
    put(R"({"version":3,"players":"whatever"})");
    EXPECT_EQ(std::get<Newer>(Store(file).read_disk()).version, 3u);
}

TEST_F(StoreFile, OtherTopLevelMembersAreDroppedAndUnknownPlayerMembersKept) {
    put(R"({"version":1,"note":"x","players":{"guest":{"zz":{"b":[1,2]},"coins":4}}})");
    auto [store, report] = Store::open(file);
    EXPECT_EQ(report, core::save::LoadReport{});
    store.change(GUEST, RunOver{1, 2});
    EXPECT_EQ(text(), R"({"version":1,"players":{"guest":{"best":2,"coins":5,"runs":1,"style":"glass",)"
                      R"("styles":[],"upgrades":{},"zz":{"b":[1,2]}}}})");
}

TEST_F(StoreFile, RefusedChangesNeverWrite) {
    // The odd spacing is the test: any write would turn it into the compact form.
    const std::string spaced = R"({ "version": 1, "players": { "guest": { "coins": 50 } } })";
    put(spaced);
    auto [store, report] = Store::open(file);
    auto [outcome, error] = store.change(GUEST, BuyUpgrade{Upgrade::Push});
    EXPECT_EQ(outcome, ChangeResult{std::unexpected(ChangeError::NotEnoughCoins)});
    EXPECT_FALSE(error);
    EXPECT_EQ(text(), spaced);
    EXPECT_TRUE(store.pending.empty());

    // Even when the file cannot be read.
    fs::remove(file);
    fs::create_directory(file);
    // The purchase is refused with no error, so the unreadable file goes unreported when there is
    // nothing to write.
    auto [refused, none] = store.change(GUEST, BuyStyle{"starry"});
    EXPECT_FALSE(refused);
    EXPECT_FALSE(none);
    EXPECT_TRUE(fs::is_directory(file));
}

TEST_F(StoreFile, AnUnreadableFileKeepsChangesPending) {
    // A folder under the file's name exists but cannot be read as a file, which differs from there
    // being no file.
    fs::create_directory(file);
    auto [store, report] = Store::open(file);
    ASSERT_TRUE(report.error);
    // rfind with position 0 matches only at the start, so the message must begin with the path.
    EXPECT_EQ(report.error->rfind(file.string() + ": ", 0), 0u);
    auto [outcome, error] = store.change(GUEST, RunOver{9, 9});
    EXPECT_TRUE(outcome);
    EXPECT_TRUE(error);
    EXPECT_EQ(store.get(GUEST).coins, 9u);
    EXPECT_EQ(store.pending.size(), 1u);
    fs::remove(file);
    store.change(GUEST, RunOver{1, 1});
    EXPECT_TRUE(store.pending.empty());
    auto [reread, r] = Store::open(file);
    // 9 + 1 coins over 2 runs: the waiting run went out with the new one.
    EXPECT_EQ(reread.get(GUEST).coins, 10u);
    EXPECT_EQ(reread.get(GUEST).runs, 2u);
}

TEST_F(StoreFile, OpeningRepairsADamagedFileAndSurvivesAMissingFolder) {
    put("not json");
    auto [store, report] = Store::open(file);
    EXPECT_TRUE(report.backed_up);
    EXPECT_FALSE(report.error);
    EXPECT_EQ(bad_copies(), std::vector<std::string>{"not json"});
    EXPECT_EQ(text(), R"({"version":1,"players":{}})");
    auto [again, clean] = Store::open(file);
    EXPECT_EQ(clean, core::save::LoadReport{});

    // A plain file stands where a parent folder is needed, so the folder below it cannot be made.
    // The error must name that folder, and the store must still be usable, with no players.
    std::ofstream(dir / "plain") << "a file where the folder should be";
    auto [lost, why] = Store::open(dir / "plain" / "sub" / FILE_NAME);
    ASSERT_TRUE(why.error);
    EXPECT_NE(why.error->find((dir / "plain" / "sub").string()), std::string::npos);
    EXPECT_TRUE(lost.players.empty());
}

} // namespace
