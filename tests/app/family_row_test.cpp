// The who's-playing row and the claim prompt on the picker, and the family
// module's start-up, score submission, notes and wake-ups, against the
// loopback score server.
#include "family/notes.hpp"
#include "family/queue.hpp"
#include "family_support.hpp"

#include <fstream>

namespace {

using namespace family_app_test;
using family::FocusTag;
using family::SubmitOutcome;

// The entity ids serve as the row's fingerprint: a rebuild gives new ids even when the texts come
// out the same, so comparing two results tells a rebuilt row from one left in place. With no row
// container, or more than one, the list is empty.
std::vector<Entity> row_children(FamilyApp& a) {
    auto rows = a.world().query<shell::WhoRow>().entities();
    return rows.size() == 1 ? a.world().children(rows[0]) : std::vector<Entity>{};
}

// The whole list is compared, in order, so a stray waiting note or claim prompt would fail here as
// well as a wrong text.
TEST(FamilyRow, NobodySignedInEmptyQueue) {
    FamilyApp a;
    EXPECT_EQ(a.row_texts(), (std::vector<std::string>{
                                 "Who's playing?",
                                 "Nobody yet. You can still play: your scores are kept on this device and "
                                 "go to the family board once someone signs in.",
                                 family::icon::SIGN_IN, "Sign in"}));
}

TEST(FamilyRow, RebuildsOnlyWhenTheRevisionChanges) {
    FamilyApp a;
    auto before = row_children(a);
    // The total count backs up the comparison of ids: it also catches entities that idle frames
    // leave behind elsewhere in the world.
    std::size_t entities = a.world().entity_count();
    a.h.frames(5);
    EXPECT_EQ(row_children(a), before);
    EXPECT_EQ(a.world().entity_count(), entities);

    // Read before the submission, so a wake that comes during the very next frame still counts as
    // new.
    int wakes = *a.wakes;
    // With nobody signed in the result is KeptOnDevice, and the changed queue is what moves the
    // revision on.
    SubmitOutcome out = family::submit_score(a.family(), "dezerodov", 120, nlohmann::json{{"lines", 3}});
    EXPECT_TRUE(std::holds_alternative<SubmitOutcome::KeptOnDevice>(out.value));
    a.h.frame();
    auto after = row_children(a);
    EXPECT_NE(after, before);
    EXPECT_TRUE(a.row_shows("1 score waiting for someone to sign in."));
    EXPECT_TRUE(a.row_shows(family::icon::NOTES));
    // The sync thread sees the new revision and wakes the frame loop.
    EXPECT_TRUE(a.frames_until([&] { return *a.wakes > wakes; }));
    // The wake runs more frames but brings no new revision, so the row built above has to keep its
    // entities.
    a.h.frames(3);
    EXPECT_EQ(row_children(a), after);
}

// The app's own container and the extra one make two, and the row is then built in neither, even
// though the submission gives it a reason to rebuild.
TEST(FamilyRow, TwoRowContainersAreLeftAlone) {
    FamilyApp a;
    // Starts at revision 0, so the value would change if a rebuild touched this container; still
    // finding 0 and no children shows it was skipped.
    Entity extra = a.world().spawn(shell::WhoRow{0}, Node{});
    family::submit_score(a.family(), "dezerodov", 1, nlohmann::json::object());
    a.h.frame();
    EXPECT_EQ(a.world().get<shell::WhoRow>(extra)->revision, 0u);
    EXPECT_TRUE(a.world().children(extra).empty());
}

// Follows two unclaimed scores through the queue: the 120 is claimed by Ada (person 42) and sent
// under her token, the 300 is declined by Bob (person 7) and stays on the device.
TEST(FamilyRow, ClaimedByOneMemberDeclinedByAnother) {
    LogCapture logs;
    FamilyApp a;
    family::submit_score(a.family(), "dezerodov", 120, nlohmann::json{{"lines", 3}});
    a.h.frame();
    EXPECT_TRUE(a.row_shows("1 score waiting for someone to sign in."));

    a.sign_in("ada", "1234");
    ASSERT_TRUE(a.row_shows(
        "1 Dezerodov score was played on this device while nobody was signed in. Add it to Ada's scores?"));
    EXPECT_TRUE(a.row_shows("Yes, add it to mine"));
    EXPECT_TRUE(a.row_shows("Not mine"));
    EXPECT_TRUE(a.board.seen("/api/scores").empty()); // unclaimed scores are never sent
    a.click("Yes, add it to mine");
    // Sending doesn't happen inside the click, so frames are run until the request has arrived at
    // the loopback server.
    ASSERT_TRUE(a.frames_until([&] { return a.board.seen("/api/scores").size() == 1; }));
    auto sent = nlohmann::json::parse(a.board.seen("/api/scores")[0].body);
    EXPECT_EQ(sent["score"], 120);
    EXPECT_EQ(sent["game"], "dezerodov");
    EXPECT_EQ(a.board.seen("/api/scores")[0].header("Authorization"), "Bearer token-Ada");
    ASSERT_TRUE(a.frames_until([&] { return a.row_shows("Added 1 score to Ada's."); }));
    EXPECT_FALSE(a.row_shows("Not mine"));
    EXPECT_TRUE(logs.has("family: added 1 unclaimed score(s) to person 42"));

    // Ada goes, a guest plays, Bob says it isn't his.
    family::FormPress{a.world()}.press(family::FormKey::of(family::FormKey::Kind::SignOut));
    // The sign-out has to be through before the next submission; while Ada's name is still set,
    // the 300 would be queued as hers and Bob would never be asked.
    ASSERT_TRUE(a.frames_until([&] { return !a.status().name; }));
    family::submit_score(a.family(), "ravivazuzav", 300, nlohmann::json::object());
    a.sign_in("bob", "7777");
    ASSERT_TRUE(a.row_shows("1 Raviva Zuzav score was played on this device while nobody was signed in. Add "
                            "it to Bob's scores?"));
    // Declining hides the prompt from Bob but doesn't delete the score: the row goes on counting
    // it as waiting for its player.
    a.click("Not mine");
    a.h.frame();
    EXPECT_TRUE(a.row_shows("1 score from nobody signed in waiting for its player."));
    EXPECT_FALSE(a.row_shows("Yes, add it to mine"));
    EXPECT_TRUE(logs.has("family: person 7 said the unclaimed scores aren't theirs"));
    // Gives a wrongly started send time to show up. The one request seen is still Ada's 120.
    a.h.frames(10);
    EXPECT_EQ(a.board.seen("/api/scores").size(), 1u);
}

// Focus is stored as an entity, and a rebuild replaces the row's entities, so it has to be carried
// over to the new entity with the same FocusTag.
TEST(FamilyRow, KeyboardFocusSurvivesARebuild) {
    FamilyApp a;
    auto who = a.tagged(FocusTag::who());
    ASSERT_TRUE(who);
    a.world().resource_mut<shell::KeyFocus>() = shell::KeyFocus{*who, true};
    a.h.frame();
    family::submit_score(a.family(), "dezerodov", 5, nlohmann::json::object());
    a.h.frame();
    auto rebuilt = a.tagged(FocusTag::who());
    ASSERT_TRUE(rebuilt);
    // Proves that a rebuild took place; had the entity stayed the same, the focus checks below
    // would pass without testing anything.
    EXPECT_NE(*rebuilt, *who);
    EXPECT_EQ(a.world().resource<shell::KeyFocus>(), (shell::KeyFocus{*rebuilt, true}));
    // The ring is an Outline on the focused entity, so it must have moved to the new one along
    // with the focus.
    EXPECT_TRUE(a.world().has<Outline>(*rebuilt));
    a.h.frames(2);
    EXPECT_EQ(a.world().resource<shell::KeyFocus>().entity, rebuilt); // not dropped afterwards

    // The yes button keeps the focus when the prompt is built again.
    a.sign_in("ada", "1234");
    // The score of 5 from before the sign-in is still unclaimed, which is why the prompt is up.
    auto yes = a.tagged(FocusTag::claim(true));
    ASSERT_TRUE(yes);
    a.world().resource_mut<shell::KeyFocus>() = shell::KeyFocus{*yes, true};
    a.h.frame();
    family::submit_score(a.family(), "dezerodov", 6, nlohmann::json::object()); // Ada's own: a new revision
    a.h.frame();
    auto yes_again = a.tagged(FocusTag::claim(true));
    ASSERT_TRUE(yes_again);
    EXPECT_NE(*yes_again, *yes);
    EXPECT_EQ(a.world().resource<shell::KeyFocus>(), (shell::KeyFocus{*yes_again, true}));
    // Enter on it claims, as a click does.
    a.h.tap(KeyCode::Enter);
    EXPECT_TRUE(a.frames_until([&] { return a.status().claimable.empty(); }));
}

// The claim prompt makes the who's-playing row tall: at 430 x 880 the picker's last row goes below the
// window, and the picker scrolls to it by the wheel and by the keyboard focus walking down to it.
TEST(FamilyRow, WithTheClaimPromptThePickerScrollsToItsLastRow) {
    FamilyApp a(430, 880);
    family::submit_score(a.family(), "dezerodov", 120, nlohmann::json::object());
    a.h.frame();
    a.sign_in("ada", "1234");
    ASSERT_TRUE(a.row_shows("Yes, add it to mine"));
    a.h.frames(2);
    World& w = a.world();
    Entity root = w.query<shell::PickerScroll>().entities().at(0);
    std::vector<Entity> tiles;
    for (auto [e, tile] : w.query<shell::PickerTile>())
        tiles.push_back(e);
    // The indices 4 and 5 used further down depend on there being six tiles.
    ASSERT_EQ(tiles.size(), 6u);
    Entity last = tiles.back();
    // The tiles are taken in query order; this confirms that the last one found is also the last
    // in the catalogue.
    ASSERT_EQ(w.get<shell::PickerTile>(last)->game, shell::CATALOGUE[5].game);
    // Lower edge of the last tile in window coordinates, so it shrinks as the picker scrolls down.
    // A missing rectangle gives 0, which fails the cut-off check below.
    auto bottom = [&] {
        auto r = node_rect(w, last);
        return r ? r->y + r->height : 0.f;
    };
    auto offset = [&] { return w.get<ScrollPosition>(root) ? w.get<ScrollPosition>(root)->offset.y : 0.f; };
    ASSERT_GT(bottom(), 880); // cut off

    // The pointer is placed over the picker, halfway across the 430 width, before the wheel is
    // turned.
    a.h.move_cursor(215, 600);
    // Turns the wheel far more than the overflow needs, so the check after it tests where
    // scrolling stops: the tile's bottom edge at 880 - 16 = 864.
    for (int i = 0; i < 40; ++i) {
        a.h.wheel(0, -3);
        a.h.frame();
    }
    EXPECT_NEAR(bottom(), 880 - 16, 0.5f); // all of it, the padding below
    if (const char* out = std::getenv("TG_SHOTS"))
        a.h.save_png(std::string(out) + "/picker_claim_scrolled.png");
    // Back to the top, so that any offset found after the keyboard walk was caused by the focus
    // and not left over from the wheel.
    for (int i = 0; i < 40; ++i) {
        a.h.wheel(0, 3);
        a.h.frame();
    }
    ASSERT_EQ(offset(), 0);

    // From the prompt's yes button the arrows walk down the grid to the last tile, which scrolls into view.
    auto yes = a.tagged(FocusTag::claim(true));
    ASSERT_TRUE(yes);
    w.resource_mut<shell::KeyFocus>() = shell::KeyFocus{*yes, true};
    a.h.frame();
    // Walks down to tile 4, the left neighbour of tile 5 in the last row, and stops there. The
    // limit of six presses makes broken navigation fail at the assertion below instead of looping
    // forever.
    for (int i = 0; i < 6 && w.resource<shell::KeyFocus>().entity != tiles[4]; ++i)
        a.h.tap(KeyCode::ArrowDown);
    a.h.tap(KeyCode::ArrowRight);
    a.h.frame();
    ASSERT_EQ(w.resource<shell::KeyFocus>().entity, last);
    EXPECT_GT(offset(), 0);
    // Coming into view is enough here; unlike the wheel check, this doesn't ask for the 16 pixels
    // of padding below.
    EXPECT_LE(bottom(), 880 + 0.01f);
    // Where it now shows, a click opens it.
    auto r = node_rect(w, last);
    ASSERT_TRUE(r);
    // Clicks at the scrolled position, so hit testing has to take the scroll offset into account
    // to open this tile's game.
    a.h.click(r->x + r->width / 2, r->y + r->height / 2);
    EXPECT_EQ(a.screen(), Screen::Game);
    EXPECT_EQ(w.resource<shell::OpenGame>().game, shell::CATALOGUE[5].game);
}

// The claim buttons never shrink; at every window size both stay inside the prompt's box and clear of
// each other (at 360 wide "Not mine" used to stick out past the prompt's right edge).
TEST(FamilyRow, TheClaimButtonsStayInsideThePromptAtEverySize) {
    for (auto [width, height] :
         {std::pair{360.f, 640.f}, std::pair{430.f, 880.f}, std::pair{1280.f, 800.f}}) {
        FamilyApp a(width, height);
        family::submit_score(a.family(), "ravivazuzav", 184, nlohmann::json::object());
        a.h.frame();
        a.sign_in("ada", "1234");
        ASSERT_TRUE(a.row_shows("Not mine")) << width;
        World& w = a.world();
        auto yes = a.tagged(FocusTag::claim(true)), no = a.tagged(FocusTag::claim(false));
        ASSERT_TRUE(yes && no);
        // The buttons share a wrapper inside the prompt, so the box to stay within is two levels
        // up. Another layer of layout between them would make this measure the wrong node.
        Entity prompt = w.parent(w.parent(*yes));
        auto p = node_rect(w, prompt), y = node_rect(w, *yes), n = node_rect(w, *no);
        ASSERT_TRUE(p && y && n);
        // Half a pixel of slack on each compared edge allows for layout rounding.
        for (const LogicalRect& b : {*y, *n}) {
            EXPECT_GE(b.x, p->x - 0.5f) << width;
            EXPECT_LE(b.x + b.width, p->x + p->width + 0.5f) << width;
            EXPECT_LE(b.y + b.height, p->y + p->height + 0.5f) << width;
        }
        // Side by side or stacked both count as apart. With yes at x 20 and 200 wide, "Not mine"
        // must start at x 220 or beyond, or else below yes's bottom edge.
        bool apart = n->x >= y->x + y->width || n->y >= y->y + y->height;
        EXPECT_TRUE(apart) << width;
    }
}

// The capture is created before the app because the start-up line is logged while the app is being
// built.
TEST(FamilyModule, StartUpLineAndNotesReachTheLog) {
    LogCapture logs;
    FamilyApp a;
    std::string data = a.data_folder().string();
    EXPECT_TRUE(
        logs.has(fmt::format("family: hub {}, data {}, 0 scores waiting", a.board.server.base(), data)));
    family::note("first line");
    family::note("second line");
    // Notes are handed to the log by a frame, in the order they were made.
    a.h.frame();
    auto all = logs.all();
    auto first = std::find(all.begin(), all.end(), "family: first line");
    auto second = std::find(all.begin(), all.end(), "family: second line");
    ASSERT_NE(first, all.end());
    ASSERT_NE(second, all.end());
    EXPECT_LT(first, second);
    a.h.frame();
    // Assigning to the vector ends the use of the iterators found above. A count of one shows that
    // the second frame didn't log the note again.
    all = logs.all();
    EXPECT_EQ(std::count(all.begin(), all.end(), "family: first line"), 1);

    family::submit_score(a.family(), "dezerodov", 7, nlohmann::json::object());
    // Matched as a fragment because the id that follows differs from run to run.
    EXPECT_TRUE(logs.contains("family: dezerodov score 7: KeptOnDevice { id: \""));
}

TEST(FamilyModule, ADamagedQueueFileIsNamedInTheStartUpLine) {
    LogCapture logs;
    // Person 0 marks a score played with nobody signed in, which is why the row later offers it to
    // whoever signs in.
    std::string good = family::entry_json(family::PendingScore{std::string(32, 'a'), 0, "dezerodov", 5});
    FamilyApp a(430, 880, [&](const std::filesystem::path& data) {
        std::filesystem::create_directories(data);
        // One good entry is followed by three that can't be read as scores: an object with nothing
        // but an id, a number and a string. Hence 1 score waiting and 3 entries skipped.
        std::ofstream(data / "scores.json") << R"({"version":1,"scores":[)" << good << R"(,{"id":1},7,"x"]})";
    });
    EXPECT_TRUE(
        logs.contains(", 1 scores waiting (queue file was damaged: kept as .bad, 3 entries skipped)"));
    EXPECT_TRUE(a.row_shows("1 score waiting for someone to sign in."));
}

TEST(FamilyModule, AnUnusableDataFolderMovesTheQueueToTheTemporaryFolder) {
    LogCapture logs;
    test_support::TempDir tmp("tg-family-app");
    const char* old_tmp = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer from getenv. Afterwards old_tmp is used
    // just to tell an unset variable from an empty one.
    std::string saved = old_tmp ? old_tmp : "";
    setenv("TMPDIR", tmp.path().c_str(), 1);
    {
        // The data folder's place is taken by a file.
        FamilyApp a(430, 880, [](const std::filesystem::path& data) {
            // The parent has to exist for the file to be created; with a file at that path, the
            // data folder itself can't be.
            std::filesystem::create_directories(data.parent_path());
            std::ofstream(data) << "not a folder";
        });
        std::string data = a.data_folder().string();
        EXPECT_TRUE(logs.contains("family: data folder " + data + ": "));
        // The start-up line still names the configured folder, although the queue has gone
        // elsewhere.
        EXPECT_TRUE(
            logs.has(fmt::format("family: hub {}, data {}, 0 scores waiting", a.board.server.base(), data)));
        SubmitOutcome out = family::submit_score(a.family(), "dezerodov", 9, nlohmann::json::object());
        EXPECT_TRUE(std::holds_alternative<SubmitOutcome::KeptOnDevice>(out.value));
        // The fallback folder's name contains the effective user id, and it lies under the TMPDIR
        // set above, so the test leaves the real temporary folder alone.
        auto fallback =
            tmp.path() / fmt::format("tolvane-games-{}", ::geteuid()) / "tolvane-games-scores.json";
        EXPECT_TRUE(std::filesystem::exists(fallback));
    }
    if (old_tmp)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST(FamilyModule, SubmitAndCurrentSlotFollowTheSignIn) {
    FamilyApp a;
    // The cast picks the overload that takes a link; a null link counts as nobody signed in and
    // gives the guest slot.
    EXPECT_EQ(family::current_slot(static_cast<const family::FamilyLink*>(nullptr)),
              core::save::Slot::guest());
    a.sign_in("ada", "1234");
    EXPECT_EQ(family::current_slot(a.world()), core::save::Slot::person(42));
    SubmitOutcome out = family::submit_score(a.family(), "ravivazuzav", 900, nlohmann::json{{"level", 4}});
    // Signed in, the same call gives Queued instead of KeptOnDevice, and the score is sent without
    // a claim.
    ASSERT_TRUE(std::holds_alternative<SubmitOutcome::Queued>(out.value));
    EXPECT_EQ(family::outcome_text(out), "Your score goes to the family board as Ada.");
    ASSERT_TRUE(a.frames_until([&] { return a.board.seen("/api/scores").size() == 1; }));
    EXPECT_EQ(nlohmann::json::parse(a.board.seen("/api/scores")[0].body)["detail"],
              (nlohmann::json{{"level", 4}}));
}

TEST(FamilyModule, FocusGainedTriesAWaitingScoreAtOnce) {
    FamilyApp a;
    // Set before the submission, so the first attempt is bound to fail and leaves the score
    // waiting with a send error.
    a.board.server.answer("/api/scores", 503, "busy");
    a.sign_in("ada", "1234");
    family::submit_score(a.family(), "dezerodov", 11, nlohmann::json::object());
    ASSERT_TRUE(a.frames_until([&] { return a.status().send_error.has_value(); }));
    a.h.frame();
    EXPECT_TRUE(a.row_shows("1 score waiting to send. It'll go when the app can reach 127.0.0.1."));
    EXPECT_TRUE(a.row_shows(family::icon::SEND_TROUBLE));
    // Counted after the failure, as the baseline for showing that losing the focus causes no
    // further attempt.
    std::size_t tries = a.board.seen("/api/scores").size();
    a.board.server.answer("/api/scores", 200, R"({"ok":true})");
    // Losing the focus sends no wake; gaining it (twice in a frame) sends one.
    a.h.set_focused(false);
    a.h.frames(20);
    EXPECT_EQ(a.board.seen("/api/scores").size(), tries);
    auto start = std::chrono::steady_clock::now();
    a.h.set_focused(true);
    a.h.set_focused(true);
    ASSERT_TRUE(a.frames_until([&] { return a.status().mine == 0; }));
    // Waiting for the timed retry would also empty the queue in the end, so the elapsed time is
    // what shows that the focus caused the send.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)); // before the 5 s back-off
    a.h.frame();
    EXPECT_FALSE(a.row_shows("1 score waiting to send. It'll go when the app can reach 127.0.0.1."));
}

} // namespace
