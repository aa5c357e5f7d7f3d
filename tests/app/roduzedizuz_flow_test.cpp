// Roduze Dizuz played end to end on the headless app: opened from the picker, started and held by
// keyboard and pointer, paused, left and resumed (also after a restart), finished by nightfall with
// the run recorded in the player's progress, and the shop and the styles card used.
#include "engine/log.hpp"
#include "roduzedizuz_support.hpp"

#include <mutex>
#include <nlohmann/json.hpp>

using namespace rdz_test;
using rd::Phase;
namespace progress = core::roduzedizuz::progress;

namespace {

// Every access to `lines` below takes this lock, so a log call from another thread can't change
// the list while a test clears or counts it.
std::mutex lines_mutex;
std::vector<std::string> lines;
// The sink is a plain function with no object behind it, so it writes to the file-level list.
// Filtering on the game's own target keeps lines from the shell and the engine out of the counts.
void capture(engine::log::Level, std::string_view target, std::string_view text) {
    std::lock_guard lock(lines_mutex);
    if (target == rd::LOG_TARGET) lines.push_back(std::string(text));
}
// Collects the game's log for the length of a scope. Keep one alive at a time: the sink and the
// list are shared, so a second one would clear the first one's lines and its end would stop the
// capture for both.
struct Captured {
    Captured() {
        std::lock_guard lock(lines_mutex);
        lines.clear();
        engine::log::set_sink(capture);
    }
    ~Captured() { engine::log::set_sink(nullptr); }
    // `rfind` with position 0 can only match at the start of a line, so this counts prefixes:
    // "carrying on Guest's run" also counts a line that goes on with "at 1.5 s".
    int count(std::string_view prefix) {
        std::lock_guard lock(lines_mutex);
        int n = 0;
        for (auto& l : lines)
            if (l.rfind(prefix, 0) == 0) ++n;
        return n;
    }
};

// Reads the saved runs from disk afresh on each call. With no text it gives an empty object, where
// `["players"].contains("guest")` is simply false, but asking for a number such as the time throws
// and fails the test.
nlohmann::json keep_doc(Game& g) {
    std::string text = slurp(g.data() / "roduzedizuz-game.json");
    if (text.empty()) return nlohmann::json::object();
    return nlohmann::json::parse(text);
}

// Gives the guest coins through the progress store, as a finished run would.
void give_coins(Game& g, std::uint64_t coins) {
    auto& saves = g.w().resource_mut<rd::Saves>();
    saves.store.change(core::save::Slot::guest(), progress::RunOver{coins, 0});
    // The game state holds its own progress value, so it is set from the store here; otherwise the
    // wallet in the state and the one in the store could differ.
    g.mg().progress = saves.store.get(core::save::Slot::guest());
    g.h.frame(); // the panel is rebuilt for the new wallet
}

// The marker is passed only for its type. The first entity that has it decides, and only that
// node's own display is read, so a hidden parent does not make this false.
bool shown(Game& g, auto marker) {
    for (Entity e : g.w().query<decltype(marker)>().entities())
        return g.w().get<Node>(e)->display != Display::None;
    // With no such entity on the screen, the answer is the same as for a hidden one.
    return false;
}

TEST(RoduzeDizuzFlow, OpensFromThePickerOnANewCourseForTheGuest) {
    Game g;
    g.open();
    ASSERT_EQ(g.screen(), shell::Screen::Game);
    const rd::Mg& mg = g.state();
    EXPECT_EQ(mg.phase, Phase::Ready);
    EXPECT_EQ(mg.owner, std::optional(core::save::Slot::guest()));
    EXPECT_NE(mg.glide.seed, 0u); // a course from the clock, not the start-up placeholder
    EXPECT_TRUE(mg.cam_placed);
    EXPECT_TRUE(shown(g, rd::WalletHud{}));
    EXPECT_FALSE(shown(g, rd::RunHud{}));
    EXPECT_EQ(g.txt(rd::TxtKind::WALLET), "0 coins");
    EXPECT_EQ(g.txt(rd::TxtKind::BEST), "No best yet");
    EXPECT_TRUE(g.button("Marble styles").has_value());
    // Steady frames only while a run rolls.
    EXPECT_EQ(g.w().resource<UpdateModes>().focused.wait, shell::IDLE_FOCUSED_WAIT);
}

TEST(RoduzeDizuzFlow, KeysStartHoldPauseAndResume) {
    Game g;
    g.open();
    // Keys with a meaning of their own, or none alone, must leave the course waiting. The test
    // checks after each tap, so a failure names the key.
    for (KeyCode k : {KeyCode::KeyP, KeyCode::Tab, KeyCode::ArrowDown, KeyCode::ShiftLeft}) {
        g.h.tap(k);
        EXPECT_EQ(g.state().phase, Phase::Ready) << key_name(k);
    }
    // Cmd stays down around the whole tap of A and is let go before the next part, where the same
    // A without Cmd has to start the run.
    g.h.key_down(KeyCode::SuperLeft);
    g.h.tap(KeyCode::KeyA);
    g.h.key_up(KeyCode::SuperLeft);
    g.h.frame();
    EXPECT_EQ(g.state().phase, Phase::Ready) << "Cmd+A";

    std::uint64_t seed = g.state().glide.seed;
    // Pressed without a release, unlike the taps above, so the hold can be checked over several
    // frames and not just on the frame that starts the run.
    g.h.key_down(KeyCode::KeyA);
    g.h.frame();
    EXPECT_EQ(g.state().phase, Phase::Rolling);
    EXPECT_EQ(g.state().glide.seed, seed); // the course on the screen is the one that runs
    EXPECT_TRUE(g.state().held_by_key);
    g.h.frames(10);
    EXPECT_TRUE(g.state().held_by_key);
    EXPECT_GT(g.state().glide.time, 0.1);
    g.h.key_up(KeyCode::KeyA);
    g.h.frame();
    EXPECT_FALSE(g.state().held_by_key);
    EXPECT_EQ(g.w().resource<UpdateModes>().focused.wait, shell::STEADY_WAIT);
    EXPECT_TRUE(shown(g, rd::PauseButton{}));

    g.h.tap(KeyCode::KeyP);
    EXPECT_EQ(g.state().phase, Phase::Paused);
    // The exact comparison after five frames is meant: a paused run takes no steps, so its time
    // may not change by even the smallest amount.
    double t = g.state().glide.time;
    g.h.frames(5);
    EXPECT_EQ(g.state().glide.time, t);
    EXPECT_FALSE(shown(g, rd::PauseButton{}));
    EXPECT_TRUE(shown(g, rd::NightRow{}));
    EXPECT_TRUE(g.button("Keep rolling").has_value());
    g.h.frames(30); // past the guard of the automatic focus
    g.h.tap(KeyCode::KeyP);
    EXPECT_EQ(g.state().phase, Phase::Rolling);
}

TEST(RoduzeDizuzFlow, SpaceBelongsToTheFocusedButtonWhileTheRingShows) {
    Game g;
    g.open();
    auto styles = g.button("Marble styles");
    ASSERT_TRUE(styles);
    // Focus and its visible ring are set directly, so the test does not depend on how many Tab
    // presses lead to this button.
    g.w().resource_mut<shell::KeyFocus>() = shell::KeyFocus{*styles, true};
    g.h.tap(KeyCode::Space);
    g.h.frame();
    EXPECT_EQ(g.state().phase, Phase::Styles);
    g.h.tap(KeyCode::Escape); // closes the card, does not leave
    EXPECT_EQ(g.state().phase, Phase::Ready);
    EXPECT_EQ(g.screen(), shell::Screen::Game);
    // Only the ring is switched off and the focused entity is not touched here. That makes the
    // ring the thing that decides whether Space goes to a button or starts a run.
    g.w().resource_mut<shell::KeyFocus>().shown = false;
    g.h.tap(KeyCode::Space);
    EXPECT_EQ(g.state().phase, Phase::Rolling);
}

TEST(RoduzeDizuzFlow, PointerPressOnTheHillsStartsAndHoldsUntilReleased) {
    Game g;
    g.open();
    // A press on a button is that button's: it does not start a run.
    g.press_button("Marble styles");
    EXPECT_EQ(g.state().phase, Phase::Styles);
    g.press_button("Back");
    EXPECT_EQ(g.state().phase, Phase::Ready);

    g.h.move_cursor(215, 700);
    g.h.frame(); // the headless mouse presses where the last frame left the cursor
    g.h.mouse_down();
    g.h.frame();
    EXPECT_EQ(g.state().phase, Phase::Rolling);
    EXPECT_TRUE(g.state().held_by_pointer);
    // The flag must last through frames with no new pointer event, since the press itself is
    // reported only once.
    g.h.frames(5);
    EXPECT_TRUE(g.state().held_by_pointer);
    g.h.mouse_up();
    g.h.frame();
    EXPECT_FALSE(g.state().held_by_pointer);

    // A touch holds while any touch is in progress.
    g.h.touch(InputEvent::Kind::TouchStart, 9, 215, 700);
    g.h.frame();
    EXPECT_TRUE(g.state().held_by_pointer);
    g.h.frames(3);
    EXPECT_TRUE(g.state().held_by_pointer);
    // The end carries the same id, 9, as the start, so it ends that very touch. Mouse and touch
    // share one hold flag, which is why the mouse was released first.
    g.h.touch(InputEvent::Kind::TouchEnd, 9, 215, 700);
    g.h.frame();
    EXPECT_FALSE(g.state().held_by_pointer);
}

TEST(RoduzeDizuzFlow, NightfallRecordsTheRunAndClearsTheSavedEntry) {
    Game g;
    g.open();
    g.h.tap(KeyCode::KeyA);
    g.run_for(1);
    ASSERT_EQ(g.state().phase, Phase::Rolling);
    EXPECT_TRUE(keep_doc(g)["players"].contains("guest"));
    // Coins picked up and their value are multiplied at the end of the run: 7 pickups at 3 each
    // pay 21, the figure checked in the run, the wallet and the file.
    g.mg().glide.coins = 7;
    g.mg().glide.coin_value = 3;
    g.mg().glide.score = 1234.0;                       // the last step adds well under a point
    g.mg().glide.night_x = g.state().glide.pos.x + 10; // the next step ends the run
    g.h.frame();
    ASSERT_EQ(g.state().phase, Phase::Over);
    ASSERT_TRUE(g.state().last_run);
    // The score is a double and the points are whole, so the fraction is cut off: anything from
    // 1234.0 to just under 1235 is recorded as 1234.
    EXPECT_EQ(g.state().last_run->points, std::uint64_t(g.state().glide.score));
    EXPECT_EQ(g.state().last_run->points, 1234u);
    EXPECT_EQ(g.state().last_run->coins, 21u);
    EXPECT_TRUE(g.state().last_run->new_best);
    EXPECT_EQ(g.state().progress.coins, 21u);
    EXPECT_EQ(g.state().progress.best, 1234u);
    EXPECT_EQ(g.state().progress.runs, 1u);
    g.h.frame();
    EXPECT_TRUE(g.text_node("1,234 points"));
    EXPECT_TRUE(g.text_node("Your first best score!"));
    EXPECT_TRUE(g.text_node("+21 coins this run \u00b7 21 in all"));
    // The finished run must leave the keep file, or the next opening would offer a run whose coins
    // have already been paid out. The totals live in a separate file, read next.
    EXPECT_FALSE(keep_doc(g)["players"].contains("guest"));
    auto file = nlohmann::json::parse(slurp(g.data() / "roduzedizuz.json"));
    EXPECT_EQ(file["players"]["guest"]["coins"], 21);
    EXPECT_EQ(file["players"]["guest"]["best"], 1234);
    EXPECT_FALSE(shown(g, rd::NightRow{}));
    EXPECT_TRUE(shown(g, rd::RunHud{}));

    // P does nothing on the run-end card; "Play again" brings a new course.
    g.h.tap(KeyCode::KeyP);
    EXPECT_EQ(g.state().phase, Phase::Over);
    g.press_button("Play again");
    EXPECT_EQ(g.state().phase, Phase::Ready);
    EXPECT_FALSE(g.state().last_run);
    EXPECT_EQ(g.state().glide.time, 0);
    EXPECT_EQ(g.txt(rd::TxtKind::WALLET), "21 coins");
    EXPECT_EQ(g.txt(rd::TxtKind::BEST), "Best 1,234");
}

TEST(RoduzeDizuzFlow, EndRunKeepsTheCoinsOfAPausedRun) {
    Game g;
    g.open();
    g.h.tap(KeyCode::KeyA);
    g.run_for(0.5);
    g.mg().glide.coins = 4;
    // A run's score can be below zero, but the pause card and the result show 0 points. The 4
    // coins are still paid, as the score plays no part in them.
    g.mg().glide.score = -3;
    g.press_button("Pause");
    ASSERT_EQ(g.state().phase, Phase::Paused);
    EXPECT_TRUE(g.text_node("0 points so far, 4 coins picked up."));
    g.press_button("End run, keep coins");
    EXPECT_EQ(g.state().phase, Phase::Over);
    EXPECT_EQ(g.state().progress.coins, 4u);
    g.h.frame();
    EXPECT_TRUE(g.text_node("Your best is 0")); // 0 points on a fresh player is no new best
    g.press_button("All games");
    EXPECT_EQ(g.screen(), shell::Screen::Picker);
}

TEST(RoduzeDizuzFlow, LeavingWhileRollingPausesAndTheRunIsThereOnReturnAndAfterARestart) {
    // Declared outside the inner block and handed to both apps, so the folder outlives the first
    // app and the second finds its files, as after a restart.
    testing_support::TempHome home;
    double x = 0;
    {
        Game g(430, 880, &home);
        g.open();
        g.h.tap(KeyCode::KeyA);
        g.run_for(1.5);
        g.h.tap(KeyCode::Escape); // leaves the game: pauses and saves
        ASSERT_EQ(g.screen(), shell::Screen::Picker);
        EXPECT_EQ(g.state().phase, Phase::Paused);
        x = g.state().glide.pos.x;
        auto doc = keep_doc(g);
        ASSERT_TRUE(doc["players"].contains("guest"));
        // Compared without a tolerance: the position has to come back from the file as exactly the
        // same double, or the resumed run would differ from the one that was left.
        EXPECT_EQ(doc["players"]["guest"]["pos"][0].get<double>(), x);

        // The inner block ends this capture before the next one is made below, so the two never
        // share the sink.
        Captured log;
        g.open();
        EXPECT_EQ(g.state().phase, Phase::Paused);
        EXPECT_EQ(g.state().glide.pos.x, x);
        EXPECT_EQ(log.count("roduzedizuz: carrying on"), 0); // the same player came straight back
        EXPECT_TRUE(g.button("Keep rolling").has_value());
    }
    // Made before the second app so that the line logged while it opens is caught. Here the run
    // comes from the file, so carrying on is logged once, unlike the return within the same app.
    Captured log;
    Game again(430, 880, &home);
    again.open();
    EXPECT_EQ(again.state().phase, Phase::Paused);
    EXPECT_EQ(again.state().glide.pos.x, x);
    EXPECT_EQ(log.count("roduzedizuz: carrying on Guest's run at 1.5 s"), 1);
}

TEST(RoduzeDizuzFlow, AutosaveWritesAboutEveryTwoSecondsOfRunTimeAndOnPause) {
    Game g;
    g.open();
    g.h.tap(KeyCode::KeyA);
    auto stored_time = [&] { return keep_doc(g)["players"]["guest"]["time"].get<double>(); };
    g.run_for(1);
    EXPECT_LT(stored_time(), 0.1); // written when the run started
    g.run_for(1.5);
    // By now 2.5 s have been run. The last write came just after the 2 s mark and the next is not
    // yet due, so the stored time lies between 2.0 and 2.2 and not at 2.5.
    EXPECT_GE(stored_time(), 2.0);
    EXPECT_LT(stored_time(), 2.2);
    g.h.tap(KeyCode::KeyP);
    EXPECT_EQ(stored_time(), g.state().glide.time);
}

TEST(RoduzeDizuzFlow, LosingTheFocusPausesARollingRunOnceAndSavesIt) {
    Game g;
    g.open();
    // Opened before the first loss of focus, so the final count of 1 also shows that losing it on
    // the ready screen logged no pause.
    Captured log;
    g.h.set_focused(false);
    g.h.frame();
    EXPECT_EQ(g.state().phase, Phase::Ready); // nothing to pause
    g.h.set_focused(true);
    g.h.tap(KeyCode::KeyA);
    g.run_for(0.5);
    g.h.set_focused(false);
    g.h.frame();
    EXPECT_EQ(g.state().phase, Phase::Paused);
    EXPECT_EQ(keep_doc(g)["players"]["guest"]["time"].get<double>(), g.state().glide.time);
    g.h.set_focused(true);
    g.h.frames(3);
    EXPECT_EQ(g.state().phase, Phase::Paused); // coming back does not resume
    EXPECT_EQ(log.count("roduzedizuz: paused (app in the background or window left)"), 1);
}

TEST(RoduzeDizuzFlow, AnotherPlayersRunIsKeptAndTheGuestsIsContinued) {
    Game g;
    g.open();
    g.h.tap(KeyCode::KeyA);
    g.run_for(0.5);
    g.leave();
    double x = g.state().glide.pos.x;
    // A member played here last and left a paused run.
    g.open();
    // Swapping the owner and the run in place stands in for a member's game; leaving then saves it
    // under "7" beside the guest's entry. The next opening finds a state that isn't the guest's
    // and has to load the guest's run from the file.
    g.mg().owner = core::save::Slot::person(7);
    g.mg().glide = core::roduzedizuz::Glide(99, 0);
    g.leave();
    Captured log;
    g.open();
    EXPECT_EQ(g.state().phase, Phase::Paused);
    EXPECT_EQ(g.state().glide.pos.x, x);
    EXPECT_EQ(log.count("roduzedizuz: carrying on Guest's run"), 1);
    auto doc = keep_doc(g);
    ASSERT_TRUE(doc["players"].contains("7"));
    EXPECT_EQ(doc["players"]["7"]["seed"], 99);
}

TEST(RoduzeDizuzFlow, TheShopSellsUpgradesAndRefusesWithANote) {
    Game g;
    g.open();
    g.press_button("Push"); // no coins
    EXPECT_EQ(g.txt(rd::TxtKind::NOTE), "Not enough coins for Push yet. Coins come from runs.");
    // Exactly the price of the first level, as the wallet is at 0 after the purchase.
    give_coins(g, 100);
    std::uint64_t seed = g.state().glide.seed;
    g.press_button("Push");
    EXPECT_EQ(g.state().progress.level(progress::Upgrade::Push), 1);
    EXPECT_EQ(g.state().progress.coins, 0u);
    // The purchase reaches the course already on the screen, not just the stored progress. Index 0
    // is Push, the same number the flash texts below use.
    EXPECT_EQ(g.state().glide.levels[0], 1);
    g.h.frame();
    EXPECT_EQ(g.txt(rd::TxtKind::NOTE), "");
    // Goes through the flash text of each card, so it also catches a level message on a tile that
    // wasn't bought.
    for (auto [e, f] : g.w().query<rd::CardFlash>())
        EXPECT_EQ(g.w().get<Text>(e)->text, f.upgrade == 0 ? "Level 1!" : "");
    g.h.tap(KeyCode::KeyA);
    EXPECT_EQ(g.state().glide.seed, seed); // the start keeps the shown course
    EXPECT_EQ(g.state().glide.levels[0], 1);
}

TEST(RoduzeDizuzFlow, BuyingWithTheKeyboardKeepsTheFocusOnTheTile) {
    Game g;
    g.open();
    give_coins(g, 400);
    auto tile = g.button("Coin value");
    ASSERT_TRUE(tile);
    g.w().resource_mut<shell::KeyFocus>() = shell::KeyFocus{*tile, true};
    g.h.tap(KeyCode::Enter);
    g.h.frames(3);
    EXPECT_EQ(g.state().progress.level(progress::Upgrade::CoinValue), 1);
    EXPECT_EQ(g.state().glide.coin_value, 2u);
    auto rebuilt = g.button("Coin value");
    ASSERT_TRUE(rebuilt);
    // The purchase rebuilds the panel, so the old entity is gone and the tile is a new one. The
    // focus has to move to it, or the next Enter would have no button to act on.
    EXPECT_NE(*rebuilt, *tile);
    EXPECT_TRUE(g.w().has<shell::AutoFocus>(*rebuilt));
    EXPECT_EQ(g.w().resource<shell::KeyFocus>().entity, rebuilt);
}

TEST(RoduzeDizuzFlow, StylesAreBoughtPickedAndRefused) {
    Game g;
    g.open();
    // Enough for Ember and no more, since it leaves 0 coins, and too little for Starry night. One
    // wallet thus covers both the refusal and the purchase.
    give_coins(g, 300);
    g.press_button("Marble styles");
    g.h.frame();
    EXPECT_TRUE(g.text_node("Rolling now"));
    EXPECT_TRUE(g.text_node("You have 300 coins"));
    g.press_button("Starry night");
    EXPECT_EQ(g.txt(rd::TxtKind::NOTE), "Not enough coins for Starry night yet. Coins come from runs.");
    g.press_button("Ember");
    g.h.frame();
    EXPECT_EQ(g.state().progress.style, "ember");
    EXPECT_EQ(g.state().progress.coins, 0u);
    EXPECT_EQ(g.w().resource<rd::Drawn>().style, std::optional<std::string>("ember"));
    EXPECT_TRUE(g.text_node("Use this one")); // Clear glass is owned, no longer selected
    EXPECT_EQ(g.txt(rd::TxtKind::NOTE), "");
    // The wallet is empty now, so this also shows that going back to an owned style costs nothing.
    // Picking leaves the card open; Escape closes it.
    g.press_button("Clear glass");
    EXPECT_EQ(g.state().progress.style, "glass");
    EXPECT_EQ(g.state().phase, Phase::Styles);
    g.h.tap(KeyCode::Escape);
    EXPECT_EQ(g.state().phase, Phase::Ready);
}

} // namespace
