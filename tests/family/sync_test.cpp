// The sync side against a loopback score server: sending in order, refusals,
// a refused token, the back-off, sign-in and sign-out, and a thread that is gone.
#include "family/notes.hpp"
#include "family/sync.hpp"
#include "support.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <pthread.h>

namespace {

using family::Account;
using family::Family;
using family::Hub;
using family::Shared;
using family::SubmitOutcome;
using family::Syncer;
using namespace family_test;
using namespace std::chrono_literals;

// An account store in memory whose failures the test chooses.
struct StoreState {
    std::optional<Account> account;
    // When set, load fails with this text, whatever account holds.
    std::optional<std::string> load_error;
    bool fail_save = false, fail_clear = false;
    // Counts the calls of clear, including those that fail.
    int clears = 0;
};
// The syncer takes ownership of its store, so the state sits behind a shared pointer; the test
// keeps the other copy to set failures and to look at what was stored.
struct MemoryStore : family::AccountStore {
    std::shared_ptr<StoreState> s;
    explicit MemoryStore(std::shared_ptr<StoreState> st) : s(std::move(st)) {}
    std::expected<std::optional<Account>, std::string> load() override {
        if (s->load_error) return std::unexpected(*s->load_error);
        return s->account;
    }
    std::expected<void, std::string> save(const Account& a) override {
        // A failed save leaves the account stored before untouched.
        if (s->fail_save) return std::unexpected(std::string("disk full"));
        s->account = a;
        return {};
    }
    std::expected<void, std::string> clear() override {
        ++s->clears;
        if (s->fail_clear) return std::unexpected(std::string("read-only"));
        s->account.reset();
        return {};
    }
    std::string describe() const override { return "memory"; }
};

// Polls every 5 ms and returns true as soon as the condition holds. The time limit is looked at
// only after a failed check, so the condition is tried at least once. The steady clock keeps
// changes of the system time out of the limit.
template <class F> bool eventually(F&& done, std::chrono::milliseconds limit = 5000ms) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Compares whole lines, so a note with extra text around the expected words does not count.
bool noted(const std::vector<std::string>& notes, const std::string& line) {
    return std::find(notes.begin(), notes.end(), line) != notes.end();
}

// The syncers and families live in the test bodies, so they are destroyed before the server and
// the folder they use.
struct Sync : ::testing::Test {
    TempDir dir;
    TestServer server;
    std::shared_ptr<StoreState> store = std::make_shared<StoreState>();

    // Builds a syncer whose file and memory hold the same scores. An empty base means the loopback
    // server of this test.
    Syncer syncer(std::vector<family::PendingScore> scores,
                  std::optional<Account> who = Account{5, "Ada", "tok"}, std::string base = "") {
        // The member reaches the syncer through the store, which its constructor loads, so the
        // account has to be in place before the return below.
        store->account = std::move(who);
        auto opened = family::Queue::open(dir / "scores.json");
        EXPECT_TRUE(opened.has_value());
        family::Queue q = std::move(opened->first);
        // Written first, since the next line moves the list away.
        EXPECT_TRUE(q.write(scores).has_value());
        q.scores = std::move(scores);
        return Syncer(Hub(base.empty() ? server.base() : base, test_settings()),
                      std::make_unique<MemoryStore>(store), std::move(q));
    }
    // Lists the ids in the order in which the server got them. Refused attempts are included, and
    // requests to other paths, such as sign-in, are skipped.
    std::vector<std::string> sent_ids() const {
        std::vector<std::string> out;
        for (auto& s : server.seen())
            if (s.path == "/api/scores")
                out.push_back(family::Json::parse(s.body)["clientId"].get<std::string>());
        return out;
    }
    // Notes are collected for the whole process, so those of an earlier test are dropped here.
    void SetUp() override { family::take_notes(); }
};

TEST_F(Sync, OneTurnSendsTheMembersScoresOldestFirstAndWakesOnce) {
    server.answer("/api/scores", 200, R"({"ok":true})");
    std::atomic<int> wakes{0};
    std::string thread_name;
    // Listed out of order on purpose: the play times 30, 10 and 20 must go out as 10, 20, 30. The
    // scores of person 7 and of nobody have the oldest time, 1, and still must not be sent for
    // person 5.
    Syncer s = syncer({score("late", 5, 30), score("theirs", 7, 1), score("early", 5, 10),
                       score("mid", 5, 20), score("unclaimed", 0, 1)});
    {
        Family family = Family::start(std::move(s), [&] {
            // The name is written before the counter goes up, and the test reads it only after it
            // has seen the counter at 1 or more, so the two threads do not touch the string at the
            // same time.
            if (wakes.load() == 0) {
                char name[32] = {};
                pthread_getname_np(pthread_self(), name, sizeof name);
                thread_name = name;
            }
            wakes.fetch_add(1);
        });
        ASSERT_TRUE(eventually([&] { return wakes.load() >= 1; }));
        // Leaves time for an unwanted second wake to show up: three scores sent in one turn should
        // cause one wake, not three.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(wakes.load(), 1);
        EXPECT_EQ(thread_name, "family-sync");
        EXPECT_EQ(sent_ids(), (std::vector<std::string>{"early", "mid", "late"}));
        auto st = family.handle().status();
        EXPECT_EQ(st.mine, 0u);
        EXPECT_EQ(st.others, 1u);
        EXPECT_EQ(st.unclaimed, 1u);
    }
    auto notes = family::take_notes();
    EXPECT_TRUE(noted(notes, "signed in as Ada (id 5), from memory"));
    EXPECT_TRUE(noted(notes, "sent dezerodov 10 (early)"));
}

TEST_F(Sync, ATooOldTimeIsSentOnceMoreWithoutItThenDropped) {
    // Refuses every request for the same reason, so the second attempt fails too, even though it
    // carries no time.
    server.on("/api/scores", [](const httplib::Request& req, httplib::Response& res) {
        res.status = 400;
        res.set_content(R"({"error":"played at is too old"})", "application/json");
        (void)req;
    });
    Syncer s = syncer({score("a", 5, 1600000000000)});
    // The result counts scores that left the queue, so a dropped one counts as 1 although the
    // board took nothing. The argument is the current time in milliseconds.
    EXPECT_EQ(s.flush(1000), 1u);
    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0].body.find("\"playedAt\":1600000000000"), std::string::npos);
    EXPECT_EQ(seen[1].body.find("playedAt"), std::string::npos);
    EXPECT_TRUE(s.handle().status().mine == 0);
    auto notes = family::take_notes();
    EXPECT_TRUE(noted(notes,
                      "board refused the time of dezerodov 10 (a): 400 played at is too old; sending it "
                      "without one"));
    EXPECT_TRUE(noted(notes, "board refused dezerodov 10 (a): 400 played at is too old; dropped"));
}

TEST_F(Sync, ARefusedTokenSignsOutKeepsTheScoresAndTheyGoAfterSigningInAgain) {
    server.answer("/api/scores", 401, R"({"error":"token expired"})");
    Syncer s = syncer({score("a", 5, 1), score("b", 5, 2)});
    EXPECT_EQ(s.flush(1000), 0u);
    auto st = s.handle().status();
    EXPECT_FALSE(st.name.has_value());
    EXPECT_EQ(st.send_error, "Your sign-in ran out. Sign in again to send your scores.");
    EXPECT_EQ(store->clears, 1);
    EXPECT_FALSE(store->account.has_value());
    // Asked of the queue itself, because status counts no score as the member's own while nobody
    // is signed in.
    EXPECT_EQ(s.handle().with([](Shared& sh) { return sh.queue.scores.size(); }), 2u);
    EXPECT_TRUE(noted(family::take_notes(), "token refused (token expired); signed out, scores kept"));
    EXPECT_EQ(s.flush(2000), 0u);
    // One request in total for two scores and two flushes: the 401 for a ended the first turn
    // before b was tried.
    EXPECT_EQ(server.seen().size(), 1u) << "nothing goes out while signed out";

    server.answer("/api/session", 200, R"({"personId":5,"name":"Ada","token":"fresh"})");
    // A score that the board already had counts as sent and leaves the queue, so sending again
    // after a lost answer ends well.
    server.answer("/api/scores", 200, R"({"ok":true,"duplicate":true})");
    EXPECT_EQ(s.sign_in("Ada", "1234"), std::nullopt);
    // Only 2000 ms have passed since the refusal at 1000, less than the 5000 ms that a first
    // failure would cost, and both scores go out.
    EXPECT_EQ(s.flush(3000), 2u);
    EXPECT_EQ(server.seen().back().header("Authorization"), "Bearer fresh");
    EXPECT_TRUE(noted(family::take_notes(), "sent dezerodov 10 (b), the board already had it"));
}

TEST_F(Sync, FailuresBackOffFrom5SecondsDoublingTo10Minutes) {
    server.answer("/api/scores", 503, "<html>busy</html>");
    Syncer s = syncer({score("a", 5, 1)});
    std::int64_t now = 1'000'000;
    std::vector<std::int64_t> delays;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(s.flush(now), 0u);
        std::int64_t next = s.handle().with([](Shared& sh) { return sh.next_try; });
        delays.push_back(next - now);
        // One millisecond before the next try nothing may go out, while the flush at exactly that
        // time, in the next round, does send.
        EXPECT_EQ(s.flush(next - 1), 0u) << "nothing is sent before the next try";
        now = next;
    }
    // The wait doubles with each failure in a row: the seventh is 320000 ms, and the eighth would
    // be 640000 but is held at 600000.
    EXPECT_EQ(delays, (std::vector<std::int64_t>{5000, 10000, 20000, 40000, 80000, 160000, 320000, 600000,
                                                 600000, 600000}));
    // Twenty flushes gave ten requests, since each early one stayed off the network.
    EXPECT_EQ(server.seen().size(), 10u);
    auto st = s.handle().status();
    EXPECT_EQ(st.send_error, "127.0.0.1 had a problem. Try again in a minute.");
    auto notes = family::take_notes();
    // The HTML body of the answer does not get into the note; its place is left empty.
    EXPECT_TRUE(noted(notes, "couldn't send dezerodov 10: Server(503, \"\"); next try in 5 s"));
    EXPECT_TRUE(noted(notes, "couldn't send dezerodov 10: Server(503, \"\"); next try in 600 s"));
    EXPECT_EQ(s.handle().with([](Shared& sh) { return sh.queue.scores[0].tries; }), 10u);

    // The largest 32-bit failure count must still give the cap, so the doubling may not run over
    // on the way.
    EXPECT_EQ(family::backoff_ms(4294967295u), 600000);
    server.answer("/api/scores", 200, R"({"ok":true})");
    // After the loop now equals the last next_try, so this flush is due. Its success has to clear
    // the failure count, the next try and the error together, or a later failure would start with
    // a long wait.
    EXPECT_EQ(s.flush(now), 1u);
    s.handle().with([](Shared& sh) {
        EXPECT_EQ(sh.failures, 0u);
        EXPECT_EQ(sh.next_try, 0);
        EXPECT_FALSE(sh.send_error.has_value());
    });
}

TEST_F(Sync, AWakeDuringTheBackOffTriesAtOnceAndTheNextFailureWaitsLonger) {
    server.answer("/api/scores", 503, "");
    std::atomic<int> wakes{0};
    Family family = Family::start(syncer({score("a", 5, 1)}), [&] { ++wakes; });
    ASSERT_TRUE(eventually([&] { return server.seen().size() == 1; }));
    family.send({family::SyncMsg::Wake{}});
    ASSERT_TRUE(eventually([&] { return server.seen().size() == 2; }));
    // The server sees the request before the syncer has dealt with the answer, so the failure
    // count needs a wait of its own.
    ASSERT_TRUE(eventually([&] { return family.handle().with([](Shared& s) { return s.failures; }) == 2u; }));
    // Both times are read in one call, so that no later turn of the thread can change next_try
    // between them.
    auto [next, now] = family.handle().with([](Shared& s) {
        return std::pair{s.next_try, family::wall_ms()};
    });
    // The second failure waits 10000 ms, of which a little has already passed. More than 5000 left
    // shows that the wake did not start the back-off over.
    EXPECT_GT(next - now, 5000);
    EXPECT_LE(next - now, 10000);
}

TEST_F(Sync, OffTheNetworkTheSendWaitsAndScoresOfOthersNeverShortenIt) {
    Syncer s = syncer({score("theirs", 7, 1), score("mine", 5, 2)}, Account{5, "Ada", "t"},
                      "https://127.0.0.1:" + std::to_string(closed_port()));
    EXPECT_EQ(s.flush(100), 0u);
    auto st = s.handle().status();
    EXPECT_EQ(st.send_error, "Can't reach 127.0.0.1. Check the internet connection and try again.");
    // Only the score that was tried is marked: mine gets one try and 100, the time passed to
    // flush, as its last try. The older score of person 7 stays as it was.
    s.handle().with([](Shared& sh) {
        EXPECT_EQ(sh.queue.scores[1].tries, 1u);
        EXPECT_EQ(sh.queue.scores[1].last_try, 100);
        EXPECT_EQ(sh.queue.scores[0].tries, 0u);
    });
}

TEST_F(Sync, SignInTrimsTheNameTakesTheServersAndKeepsThePinOutOfEveryNote) {
    server.answer("/api/session", 200, R"({"personId":8,"name":"Ada L.","token":"new-token"})");
    Syncer s = syncer({}, std::nullopt);
    // The two bytes C2 A0 are a no-break space in UTF-8, so trimming has to know more than ASCII
    // blanks. The server must get the bare name.
    EXPECT_EQ(s.sign_in(" \t Ada\xC2\xA0 ", "9137"), std::nullopt);
    EXPECT_EQ(family::Json::parse(server.seen().at(0).body)["name"], "Ada");
    auto st = s.handle().status();
    // The name comes from the answer, not from what was typed, and the store below gets the same
    // one.
    EXPECT_EQ(st.name, "Ada L.");
    EXPECT_EQ(st.person_id, 8);
    EXPECT_FALSE(st.busy);
    EXPECT_EQ(store->account, (Account{8, "Ada L.", "new-token"}));

    server.answer("/api/session", 401, R"({"error":"That name and PIN don't match."})");
    EXPECT_EQ(s.sign_in("Ada", "9137"), "That name and PIN don't match.");
    EXPECT_EQ(s.handle().status().sign_in_error, "That name and PIN don't match.");

    server.answer("/api/session", 200, R"({"personId":9,"name":"Bo","token":"t"})");
    // The server accepts this sign-in, but the account can't be stored. Ada L. has to stay signed
    // in, so the member may change only after a save that worked.
    store->fail_save = true;
    const std::string kept_text =
        "This device couldn't keep your sign-in, so you're not signed in. Try again.";
    EXPECT_EQ(s.sign_in("Bo", "9137"), kept_text);
    st = s.handle().status();
    EXPECT_EQ(st.sign_in_error, kept_text);
    EXPECT_EQ(st.name, "Ada L.") << "the failed sign-in changed nobody";

    auto notes = family::take_notes();
    EXPECT_TRUE(noted(notes, "signed in as Ada L. (id 8)"));
    EXPECT_TRUE(noted(notes, "sign-in failed: Refused(401, \"That name and PIN don't match.\")"));
    EXPECT_TRUE(noted(notes, "sign-in failed: not kept on the device: disk full"));
    // Looks through the notes of the failed sign-ins as well, since an error text could carry the
    // PIN just as easily.
    for (auto& n : notes) {
        EXPECT_EQ(n.find("9137"), std::string::npos) << n;
        EXPECT_EQ(n.find("new-token"), std::string::npos) << n;
    }
}

TEST_F(Sync, SignOutForgetsTheMemberUnlessTheStoreCannot) {
    Syncer s = syncer({});
    // While the stored account can't be removed the member stays signed in; otherwise the next
    // start would load the account and sign them in again.
    store->fail_clear = true;
    s.sign_out();
    auto st = s.handle().status();
    EXPECT_EQ(st.name, "Ada");
    EXPECT_EQ(st.sign_out_error,
              "This device couldn't forget the sign-in, so it's still signed in. Try again.");
    store->fail_clear = false;
    // The second attempt works and has to remove the error text left by the first one too.
    s.sign_out();
    st = s.handle().status();
    EXPECT_FALSE(st.name.has_value());
    EXPECT_FALSE(st.sign_out_error.has_value());
    auto notes = family::take_notes();
    EXPECT_TRUE(noted(notes, "sign-out failed: read-only"));
    EXPECT_TRUE(noted(notes, "signed out"));
    EXPECT_TRUE(server.seen().empty()) << "signing out asks no server";
}

TEST_F(Sync, AStoredSignInThatCanNotBeReadStartsSignedOut) {
    // Set before the syncer is built, because its constructor is what loads the account.
    store->load_error = "account file unreadable: bad";
    Syncer s = syncer({}, std::nullopt);
    EXPECT_FALSE(s.handle().status().name.has_value());
    EXPECT_TRUE(
        noted(family::take_notes(), "sign-in couldn't be read (account file unreadable: bad); signed out"));
}

TEST_F(Sync, PlayTimesBeforeTheTrustedDateAreLeftOut) {
    // Starts exactly on the bound. The family's clock function refers to this variable, so it is
    // declared first and outlives the family.
    std::atomic<std::int64_t> clock{family::EARLIEST_TRUSTED_MS};
    Family family = Family::start(
        syncer({}, std::nullopt), [] {}, [&] { return clock.load(); });
    family.submit("dezerodov", 1, family::Json::object());
    // The bound itself is still too early: the first score, played exactly then, is kept without a
    // time, and one millisecond later the time is kept.
    clock = family::EARLIEST_TRUSTED_MS + 1;
    family.submit("dezerodov", 2, family::Json::object());
    family.handle().with([](Shared& s) {
        ASSERT_EQ(s.queue.scores.size(), 2u);
        EXPECT_FALSE(s.queue.scores[0].played_at.has_value());
        EXPECT_EQ(s.queue.scores[1].played_at, family::EARLIEST_TRUSTED_MS + 1);
    });
}

TEST_F(Sync, WhenTheThreadIsGoneSignInSaysSoAndScoresAreStillKept) {
    // The exception leaves the wake callback on the sync thread and ends it. That happens without
    // any score or message, as the thread wakes the app after its first turn anyway.
    Family family = Family::start(syncer({}, std::nullopt), [] { throw std::runtime_error("wake failed"); });
    // Waits until the thread has let go of its share of the state, so that the calls below meet a
    // thread that has really ended.
    ASSERT_TRUE(eventually([&] { return family.handle().copies() == 1; }));
    family.sign_in("Ada", "1234");
    auto st = family.handle().status();
    // No thread is left to finish the sign-in, so the caller's side has to take back the busy mark
    // and set the error itself.
    EXPECT_FALSE(st.busy);
    const std::string gone = "Signing in stopped working. Close the app and open it again to try again.";
    EXPECT_EQ(st.sign_in_error, gone);
    family.sign_out();
    EXPECT_EQ(family.handle().status().sign_out_error, gone);
    // Submitting works on the shared state and needs no thread; the score is only kept because
    // nobody is signed in.
    auto outcome = family.submit("dezerodov", 5, family::Json::object());
    EXPECT_TRUE(std::holds_alternative<SubmitOutcome::KeptOnDevice>(outcome.value));
    EXPECT_FALSE(family.send({family::SyncMsg::Wake{}}));
    auto notes = family::take_notes();
    EXPECT_TRUE(noted(notes, "family sync thread is gone"));
    EXPECT_TRUE(noted(notes, "family sync thread stopped: wake failed"));
}

} // namespace
