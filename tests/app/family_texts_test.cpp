// The family board's player texts: the outcome of a submitted score, the
// claim prompt's sentence and explanation, and the score notes with their
// plural rules.
#include "app/family/family.hpp"
#include "app/family/screens.hpp"

#include <gtest/gtest.h>

namespace {

using family::Status;
using family::SubmitOutcome;

// The signed-in name picks the wording for NotSaved: with "Ada" the score still goes to the board
// as hers, with nullopt it waits for whoever signs in. Dropped reads the same with or without a
// name.
TEST(FamilyTexts, OutcomeTextPerCase) {
    struct Case {
        SubmitOutcome outcome;
        const char* text;
    } cases[] = {
        {{SubmitOutcome::Queued{"a1", "Ada"}}, "Your score goes to the family board as Ada."},
        {{SubmitOutcome::KeptOnDevice{"a2"}},
         "Nobody's signed in, so this score is kept on this device. It goes to the family board once someone "
         "signs in and adds it."},
        {{SubmitOutcome::NotSaved{"a3", "Ada", "disk full"}},
         "This device couldn't save the score, but it still goes to the family board as Ada if the app stays "
         "open a moment."},
        {{SubmitOutcome::NotSaved{"a4", std::nullopt, "disk full"}},
         "This device couldn't save the score. It's kept only while the app stays open, for whoever signs "
         "in."},
        {{SubmitOutcome::Dropped{"a5", "Ada"}},
         "This device's score list is full, so this score couldn't be kept."},
        {{SubmitOutcome::Dropped{"a6", std::nullopt}},
         "This device's score list is full, so this score couldn't be kept."},
    };
    for (const Case& c : cases) {
        std::string text = family::outcome_text(c.outcome);
        EXPECT_EQ(text, c.text);
        // Neither the id nor the reason reaches the player.
        EXPECT_EQ(text.find(c.outcome.id()), std::string::npos);
        // The whole text was compared above, so this and the id check mainly guard the expected
        // strings in the table against an edit that lets such details in. Only the two NotSaved
        // rows carry a reason; the other rows pass here trivially.
        EXPECT_EQ(text.find("disk full"), std::string::npos);
    }
}

// Builds Ada signed in with scores still to claim, given as pairs of game id and count. It keeps
// unclaimed equal to the sum of the claimable counts, so {2, 1} gives 3.
Status member(std::vector<std::pair<std::string, std::size_t>> claimable) {
    Status s;
    s.name = "Ada";
    s.person_id = 42;
    s.claimable = std::move(claimable);
    // Reads the counts from s.claimable because the parameter has been moved from by now.
    for (auto& c : s.claimable)
        s.unclaimed += c.second;
    return s;
}

// With one game the sentence names it directly; with several it gives the total and then the count
// per game, so 2 and 1 become "3 scores (2 Dezerodov, 1 Raviva Zuzav)". The id "blockfall" appears
// unchanged, without a display title.
TEST(FamilyTexts, ClaimSentenceCountsPerGame) {
    struct Case {
        Status status;
        const char* sentence;
        const char* pronoun;
    } cases[] = {
        {member({{"dezerodov", 1}}),
         "1 Dezerodov score was played on this device while nobody was signed in. Add it to Ada's scores?",
         "it"},
        {member({{"ravivazuzav", 4}}),
         "4 Raviva Zuzav scores were played on this device while nobody was signed in. Add them to Ada's "
         "scores?",
         "them"},
        {member({{"dezerodov", 2}, {"ravivazuzav", 1}}),
         "3 scores (2 Dezerodov, 1 Raviva Zuzav) were played on this device while nobody was signed in. Add "
         "them "
         "to Ada's scores?",
         "them"},
        {member({{"blockfall", 1}, {"dezerodov", 1}}),
         "2 scores (1 blockfall, 1 Dezerodov) were played on this device while nobody was signed in. Add "
         "them to "
         "Ada's scores?",
         "them"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(family::claim_sentence(c.status), c.sentence);
        // The pronoun comes from a separate call and has to agree with the "Add it" or "Add them"
        // inside the sentence. It follows the total, so two games with one score each still give
        // "them".
        EXPECT_EQ(family::claim_pronoun(c.status), c.pronoun);
    }
    EXPECT_EQ(
        family::claim_explanation(member({{"dezerodov", 1}})),
        "Yes sends it to the family board as Ada. Not mine keeps it on this device for whoever played it.");
}

TEST(FamilyTexts, ScoreNotesByWhoIsSignedIn) {
    // With no name set, unclaimed scores wait for anyone to sign in, while others belong to
    // members who must sign in again. When both are present, the unclaimed note comes first.
    auto nobody = [](std::size_t unclaimed, std::size_t others, std::optional<std::string> send_error) {
        Status s;
        s.unclaimed = unclaimed;
        s.others = others;
        s.send_error = std::move(send_error);
        return s;
    };
    // Sets unclaimed but leaves claimable empty, which is how a status looks once Ada has declined
    // the scores: no prompt is due, so a note mentions them instead.
    auto ada = [](std::size_t mine, std::size_t declined, std::optional<std::string> send_error) {
        Status s;
        s.name = "Ada";
        s.person_id = 42;
        s.mine = mine;
        s.unclaimed = declined;
        s.send_error = std::move(send_error);
        return s;
    };
    // Passed as the send error with nobody signed in, where the expected note leaves it out and
    // only says whose sign-in the score waits for.
    const std::string ran_out = "Your sign-in ran out. Sign in again to send your scores.";
    struct Case {
        Status status;
        std::optional<std::string> notes;
    } cases[] = {
        {nobody(0, 0, {}), std::nullopt},
        {nobody(2, 0, {}), "2 scores waiting for someone to sign in."},
        {nobody(1, 0, {}), "1 score waiting for someone to sign in."},
        {nobody(0, 1, ran_out), "1 score waiting for its player to sign in again."},
        {nobody(3, 2, {}),
         "3 scores waiting for someone to sign in. 2 scores waiting for their players to sign "
         "in again."},
        {ada(3, 0, {}), "3 scores waiting to send."},
        {ada(1, 0, "Can't reach h."), "1 score waiting to send. It'll go when the app can reach board.test."},
        {ada(2, 0, "Can't reach h."),
         "2 scores waiting to send. They'll go when the app can reach board.test."},
        {ada(0, 0, "Can't reach h."), "Can't reach h."},
        {ada(0, 2, {}), "2 scores from nobody signed in waiting for their players."},
        {ada(0, 1, {}), "1 score from nobody signed in waiting for its player."},
        // Another member's scores are never mentioned while someone is signed in.
        {[] {
             Status s;
             s.name = "Ada";
             s.others = 4;
             return s;
         }(),
         std::nullopt},
    };
    // The second argument is the host named in the notes. With scores of Ada's waiting, "Can't
    // reach h." is replaced by a sentence naming board.test; with none waiting, the error is shown
    // as it stands.
    for (const Case& c : cases)
        EXPECT_EQ(family::score_notes(c.status, "board.test"), c.notes);
    // Scores still to claim are the prompt's, not a note's.
    Status prompt = member({{"dezerodov", 2}});
    // Here unclaimed is 2, as in the declined row above, but claimable is filled too, and that
    // alone silences the note.
    EXPECT_EQ(family::score_notes(prompt, "board.test"), std::nullopt);
}

// The noun and both verbs change with the count: "score stays and goes" for 1, "scores stay and
// go" for 3.
TEST(FamilyTexts, KeptScoresAgreeWithTheirCount) {
    EXPECT_EQ(family::kept_scores_text("Ada", 1),
              "Ada's 1 waiting score stays here and goes once Ada signs in again.");
    EXPECT_EQ(family::kept_scores_text("Ada", 3),
              "Ada's 3 waiting scores stay here and go once Ada signs in again.");
}

// The screen tests find a button by comparing its FocusTag, taking the first match, so two
// different buttons whose tags compared equal would be mixed up.
TEST(FamilyTexts, FormAndFocusTagsCompareByKindAndPayload) {
    using family::FocusTag;
    using family::FormKey;
    EXPECT_EQ(FormKey::letter_key('a'), FormKey::letter_key('a'));
    EXPECT_NE(FormKey::letter_key('a'), FormKey::letter_key('b'));
    EXPECT_NE(FormKey::digit_key(1), FormKey::digit_key(2));
    EXPECT_EQ(FormKey::of(FormKey::Kind::Next), FormKey::of(FormKey::Kind::Next));
    EXPECT_NE(FormKey::of(FormKey::Kind::Next), FormKey::of(FormKey::Kind::Cancel));
    EXPECT_EQ(FocusTag::claim(true), FocusTag::claim(true));
    EXPECT_NE(FocusTag::claim(true), FocusTag::claim(false));
    // The kind has to count even when one side has no payload of its own and the other's is false.
    EXPECT_NE(FocusTag::who(), FocusTag::claim(false));
    EXPECT_EQ(FocusTag::form(FormKey::of(FormKey::Kind::Cancel)),
              FocusTag::form(FormKey::of(FormKey::Kind::Cancel)));
    // A form tag compares the key inside it, so two form buttons stay distinct though both tags
    // are of the form kind.
    EXPECT_NE(FocusTag::form(FormKey::of(FormKey::Kind::Cancel)),
              FocusTag::form(FormKey::of(FormKey::Kind::Next)));
}

} // namespace
