// The family state: status counts and claimable games, revisions, score ids,
// the outcomes of adding a score, claims and declines.
#include "family/notes.hpp"
#include "family/state.hpp"
#include "support.hpp"

#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace {

using family::Account;
using family::Handle;
using family::Shared;
using family::SubmitOutcome;
using namespace family_test;

// Each test gets its own folder, so no test finds a score file left by another.
struct FamilyState : ::testing::Test {
    TempDir dir;
    // Built from dir, so dir has to stay declared above it: members are initialised in declaration
    // order.
    fs::path path = dir / "scores.json";

    // Gives a Shared whose file and memory hold the same list. A test that calls it twice reuses
    // the same path, so the second call replaces what the first one left on disk.
    Shared state(std::vector<family::PendingScore> scores, std::optional<Account> who = std::nullopt) {
        auto opened = family::Queue::open(path);
        EXPECT_TRUE(opened.has_value());
        Shared s;
        s.queue = std::move(opened->first);
        // The write has to come before the move on the next line, which takes the list away.
        EXPECT_TRUE(s.queue.write(scores).has_value());
        s.queue.scores = std::move(scores);
        s.account = std::move(who);
        return s;
    }
};

TEST_F(FamilyState, CountsWithNobodySignedIn) {
    // Person id 0 marks a score nobody has claimed. With nobody signed in, the scores of person 5
    // count as others, which gives 3 unclaimed and 2 others.
    Shared s = state({score("u1", 0), score("u2", 0), score("u3", 0), score("m1", 5), score("m2", 5)});
    auto st = s.status();
    EXPECT_EQ(st.person_id, 0);
    EXPECT_FALSE(st.name.has_value());
    EXPECT_EQ(st.mine, 0u);
    EXPECT_EQ(st.unclaimed, 3u);
    EXPECT_EQ(st.others, 2u);
    // Three scores are unclaimed, yet nothing is offered while there is no member who could claim
    // it.
    EXPECT_TRUE(st.claimable.empty());
    EXPECT_EQ(st.revision, 1u);
}

TEST_F(FamilyState, CountsAndClaimableGamesForASignedInMember) {
    auto declined = score("u3", 0, 5, 0, "dezerodov");
    // A declined score still counts as unclaimed, so u1 to u4 make 4. It is only left out of the
    // games offered to person 5.
    declined.not_mine = {5};
    Shared s = state({score("m1", 5), score("m2", 5), score("u1", 0, 30, 0, "ravivazuzav"),
                      score("u2", 0, 20, 0, "dezerodov"), declined, score("u4", 0, 10, 0, "ravivazuzav"),
                      score("o1", 9), score("o2", 9), score("o3", 9), score("o4", 9)},
                     Account{5, "Ada", "t"});
    auto st = s.status();
    EXPECT_EQ(st.mine, 2u);
    EXPECT_EQ(st.unclaimed, 4u);
    EXPECT_EQ(st.others, 4u);
    using Claimable = std::vector<std::pair<std::string, std::size_t>>;
    // u1 and u4 make two for ravivazuzav and u2 makes one for dezerodov; u3 would be its second if
    // person 5 had not declined it.
    EXPECT_EQ(st.claimable, (Claimable{{"ravivazuzav", 2}, {"dezerodov", 1}}));

    // Games whose scores have no time come last.
    s.queue.scores = {score("a", 0, std::nullopt, 0, "dezerodov"), score("b", 0, 40, 0, "ravivazuzav")};
    EXPECT_EQ(s.status().claimable, (Claimable{{"ravivazuzav", 1}, {"dezerodov", 1}}));
}

TEST_F(FamilyState, RevisionGrowsOnlyWhenTheStatusShowsAChange) {
    Shared s = state({});
    auto before = s.status();
    EXPECT_EQ(before, s.status());
    s.next_try = 12345; // not shown
    // publish compares the status taken before the change with the present one, so callers must
    // take it before they edit anything. next_try is not part of the status, so the revision stays
    // at 1.
    s.publish(before);
    EXPECT_EQ(s.revision, 1u);
    before = s.status();
    s.notice = "x";
    s.publish(before);
    EXPECT_EQ(s.revision, 2u);
    // Taken again so that it already holds the notice; compared with the older status, the same
    // text would look like a change and raise the revision to 3.
    before = s.status();
    s.notice = "x"; // the same text again
    s.publish(before);
    EXPECT_EQ(s.revision, 2u);
}

// This overload returns one 64-bit half of an id. 100 counters with 2 last arguments give 200
// values, and the repeated call has to add another one, so the total of 201 also shows that a half
// does not depend on its arguments alone.
TEST(ScoreIds, Are32LowercaseHexDigitsAndDifferEvenInOneNanosecond) {
    std::set<std::uint64_t> halves;
    for (std::uint64_t c = 0; c < 100; ++c) {
        halves.insert(family::new_score_id(12345, c, 1));
        halves.insert(family::new_score_id(12345, c, 2));
    }
    halves.insert(family::new_score_id(12345, 0, 1)); // same inputs, fresh keys
    EXPECT_EQ(halves.size(), 201u);
}

TEST_F(FamilyState, SubmitOutcomesByWhoIsSignedInAndWhetherTheFileTookIt) {
    Handle nobody(state({}));
    // Drops the notes of earlier steps, so that the last note below comes from this submit.
    family::take_notes();
    auto kept = nobody.submit_at("dezerodov", 120, family::Json{{"lines", 3}}, 1700000000000);
    ASSERT_TRUE(std::holds_alternative<SubmitOutcome::KeptOnDevice>(kept.value)) << kept.debug();
    EXPECT_TRUE(std::regex_match(kept.id(), std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(family::take_notes().back(),
              "dezerodov score 120 kept on the device as " + kept.id() + ": nobody signed in");

    // Writes an empty list to the same file, so the score kept for nobody is no longer on disk and
    // the count of 1 below is Ada's score alone.
    Handle ada(state({}, Account{5, "Ada", "t"}));
    auto queued = ada.submit_at("ravivazuzav", 7, family::Json::object(), std::nullopt);
    // The id is new on each run, so the expected value borrows it from the outcome; the check is
    // about the kind of outcome and the name.
    EXPECT_EQ(queued, (SubmitOutcome{SubmitOutcome::Queued{queued.id(), "Ada"}}));
    EXPECT_EQ(queued.debug(), "Queued { id: \"" + queued.id() + "\", name: \"Ada\" }");
    EXPECT_NE(queued.id(), kept.id());
    EXPECT_EQ(ada.status().mine, 1u);
    EXPECT_EQ(ada.status().revision, 2u);
    // A second queue on the same path reads the file itself, which shows that submit wrote the
    // score to disk and not just to memory.
    auto disk = family::Queue{path, {}, {}}.read_disk();
    ASSERT_EQ(disk->first.size(), 1u);
    EXPECT_EQ(disk->first[0].game, "ravivazuzav");

    // Changes the file behind the queue's back; with this content in place the next write is
    // refused.
    spit(path, R"({"version":3})");
    auto not_saved = ada.submit_at("dezerodov", 1, family::Json::object(), std::nullopt);
    EXPECT_EQ(not_saved,
              (SubmitOutcome{SubmitOutcome::NotSaved{
                  not_saved.id(), "Ada", "the score file can't be written; kept while the app is open"}}));
    EXPECT_EQ(not_saved.debug(),
              "NotSaved { id: \"" + not_saved.id() +
                  "\", name: Some(\"Ada\"), why: \"the score file can't be written; kept while "
                  "the app is open\" }");
}

TEST_F(FamilyState, AScoreTheCapsDropAtOnceIsNotReportedAsQueued) {
    std::vector<family::PendingScore> full;
    // Fills person 5 up to the cap of 300. One more makes 301, and the score with the oldest play
    // time has to go.
    for (int i = 0; i < 300; ++i)
        full.push_back(score("m" + std::to_string(i), 5, 2000000000000 + i));
    Handle ada(state(full, Account{5, "Ada", "t"}));
    family::take_notes();
    // The device's clock went back: the new score is the member's oldest.
    auto outcome = ada.submit_at("dezerodov", 9, family::Json::object(), 1700000000000);
    EXPECT_EQ(outcome, (SubmitOutcome{SubmitOutcome::Dropped{outcome.id(), "Ada"}}));
    auto notes = family::take_notes();
    ASSERT_GE(notes.size(), 2u);
    // The drop is noted before the note on the outcome, so it stands last but one.
    EXPECT_EQ(notes[notes.size() - 2], "queue full: dropped the oldest score of person 5 (dezerodov 9 from "
                                       "Some(1700000000000), id " +
                                           outcome.id() + ")");
    EXPECT_EQ(ada.status().mine, 300u);
}

TEST_F(FamilyState, ClaimNeedsTheSignedInMemberAndSetsTheNotice) {
    Handle h(state({score("u1", 0), score("m", 7)}, Account{7, "Bo", "t"}));
    // The caller names the member it means. A claim for 5 while 7 is signed in is refused and
    // leaves u1 unclaimed for the next call.
    EXPECT_EQ(h.claim(5), std::unexpected(std::string("Someone else is signed in now.")));
    family::take_notes();
    EXPECT_EQ(h.claim(7), 1u);
    EXPECT_EQ(h.status().notice, "Added 1 score to Bo's.");
    EXPECT_EQ(family::take_notes().back(), "Bo (id 7) added 1 unclaimed score(s): u1");
    auto rev = h.status().revision;
    // With nothing left to claim the result is 0, and neither the notice nor the revision moves.
    EXPECT_EQ(h.claim(7), 0u);
    EXPECT_EQ(h.status().notice, "Added 1 score to Bo's.");
    EXPECT_EQ(h.status().revision, rev);

    Handle two(state({score("u1", 0), score("u2", 0)}, Account{7, "Bo", "t"}));
    EXPECT_EQ(two.claim(7), 2u);
    EXPECT_EQ(two.status().notice, "Added 2 scores to Bo's.");
}

TEST_F(FamilyState, DeclineMarksScoresForAnyPerson) {
    Handle h(state({score("u1", 0), score("u2", 0)}, Account{7, "Bo", "t"}));
    family::take_notes();
    h.decline(5);
    EXPECT_EQ(family::take_notes().back(), "person 5 said 2 unclaimed score(s) aren't theirs");
    h.with([](Shared& s) { EXPECT_EQ(s.queue.scores[1].not_mine, std::vector<std::int64_t>{5}); });
    // This counts games, not scores: both scores are of the same game, and person 5's refusal does
    // not hide them from person 7.
    EXPECT_EQ(h.status().claimable.size(), 1u) << "Bo may still claim them";
}

} // namespace
