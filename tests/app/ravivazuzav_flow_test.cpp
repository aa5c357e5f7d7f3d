// The Raviva Zuzav game flow end to end on the headless shell: opening the game from the picker, the
// start countdown, play by keyboard and by pointer, auto-repeat, pause and its saving, leaving and
// resuming a kept game, the end of a game with its panel and a new game, resizing, and the keys that
// belong to the keyboard focus.
#include "app/shell/focus.hpp"
#include "ravivazuzav_support.hpp"

#include <gtest/gtest.h>

using namespace rz_support;
using namespace engine;
using rz::cmd::PAUSE;

namespace {

TEST(RavivaZuzavFlow, TheCountdownIgnoresControlsAndEndsWithTheFirstPiece) {
    Game g;
    EXPECT_TRUE(g.world().resource<shell::SteadyFrames>().contains(shell::GameId::RavivaZuzav));
    g.open();
    ASSERT_EQ(g.screen(), shell::Screen::Game);
    for (KeyCode k : {KeyCode::ArrowLeft, KeyCode::Space, KeyCode::KeyC, KeyCode::ArrowUp})
        g.h.tap(k);
    g.click_on(g.ctl(rz::cmd::DROP));
    EXPECT_TRUE(g.controls().queue.empty());
    EXPECT_FALSE(g.play().stack.active);
    EXPECT_EQ(g.play().stack.pieces, 0u);
    EXPECT_EQ(g.text_of(rz::TxtRole::Countdown), "3");
    while (g.play().countdown > 0 && !g.play().stack.active)
        g.h.frame(LONG_FRAME);
    // The first piece comes in the frame in which the countdown ends.
    ASSERT_TRUE(g.play().stack.active);
    EXPECT_LE(g.play().countdown, 0);
    EXPECT_EQ(g.play().stack.active->x, 3);
    EXPECT_EQ(g.play().stack.active->y, 1);
    EXPECT_EQ(g.play().stack.pieces, 1u);
    g.h.frame();
    EXPECT_EQ(g.text_of(rz::TxtRole::Countdown), "Go!");
    g.h.frames(8, LONG_FRAME);
    EXPECT_EQ(g.text_of(rz::TxtRole::Countdown), "");
}

TEST(RavivaZuzavFlow, KeysMoveTurnDropAndHold) {
    Game g;
    g.open();
    g.run_countdown();
    auto& s = g.play().stack;
    g.h.tap(KeyCode::ArrowLeft);
    EXPECT_EQ(s.active->x, 2);
    g.h.tap(KeyCode::ArrowUp);
    EXPECT_EQ(s.active->rot, 1);
    g.h.tap(KeyCode::KeyZ);
    EXPECT_EQ(s.active->rot, 0);
    g.h.tap(KeyCode::KeyX);
    EXPECT_EQ(s.active->rot, 1);
    std::uint32_t before = s.score;
    g.h.tap(KeyCode::Space);
    EXPECT_EQ(s.pieces, 2u);
    EXPECT_GT(s.score, before);
    // Shift holds when it is released; Shift+Tab moves the focus and holds nothing.
    g.h.key_down(KeyCode::ShiftLeft);
    g.h.tap(KeyCode::Tab);
    g.h.key_up(KeyCode::ShiftLeft);
    g.h.frame();
    EXPECT_FALSE(s.hold);
    g.h.key_down(KeyCode::ShiftRight);
    g.h.frame();
    g.h.key_up(KeyCode::ShiftRight);
    g.h.frame();
    EXPECT_TRUE(s.hold);
    EXPECT_TRUE(s.hold_used);
    g.h.tap(KeyCode::KeyC); // once per piece
    EXPECT_EQ(s.pieces, 3u);
}

TEST(RavivaZuzavFlow, HoldingRightRepeatsAfterAShortWait) {
    Game g;
    g.open();
    g.run_countdown();
    auto& s = g.play().stack;
    g.h.key_down(KeyCode::ArrowRight);
    g.h.frame();
    EXPECT_EQ(s.active->x, 4);
    g.h.frames(10); // 0.17 s: the repeat has waited but not stepped yet
    EXPECT_EQ(s.active->x, 4);
    g.h.frames(3); // about 0.2 s after the press
    EXPECT_EQ(s.active->x, 5);
    g.h.frames(3);
    EXPECT_EQ(s.active->x, 6);
    g.h.frames(30);
    EXPECT_EQ(s.active->x, 6) << "the bar stops at the wall";
    // Releasing Right while Left is held turns the repeat round after a new wait.
    g.h.key_down(KeyCode::ArrowLeft);
    g.h.frame();
    EXPECT_EQ(s.active->x, 5);
    g.h.key_up(KeyCode::ArrowRight);
    g.h.frames(5);
    EXPECT_EQ(s.active->x, 5);
    g.h.frames(10);
    EXPECT_LT(s.active->x, 5);
}

TEST(RavivaZuzavFlow, OnScreenControlsSendTheirCommandsOnPress) {
    Game g;
    g.open();
    g.run_countdown();
    auto& s = g.play().stack;
    g.click_on(g.ctl(rz::cmd::RIGHT));
    EXPECT_EQ(s.active->x, 4);
    g.click_on(g.ctl(rz::cmd::TURN_RIGHT));
    EXPECT_EQ(s.active->rot, 1);
    g.click_on(g.ctl(rz::cmd::TURN_LEFT));
    EXPECT_EQ(s.active->rot, 0);
    // A press anywhere on the well turns clockwise.
    g.click_on(std::get<0>(*g.world().query<rz::Well>().single()));
    EXPECT_EQ(s.active->rot, 1);
    g.click_on(g.ctl(rz::cmd::HOLD));
    EXPECT_TRUE(s.hold);
    // Down acts while held, and the held flag drops when the pointer slides off.
    g.press_on(g.ctl(rz::cmd::DOWN));
    EXPECT_TRUE(g.controls().held[rz::cmd::DOWN]);
    std::uint32_t y = std::uint32_t(s.active->y);
    g.h.frames(6);
    EXPECT_GT(std::uint32_t(s.active->y), y);
    g.h.move_cursor(215, 5);
    g.h.frame();
    EXPECT_FALSE(g.controls().held[rz::cmd::DOWN]);
    g.h.mouse_up();
    g.h.frame();
    std::uint32_t score = s.score;
    g.click_on(g.ctl(rz::cmd::DROP));
    EXPECT_GT(s.score, score);
    EXPECT_EQ(s.pieces, 3u);
}

TEST(RavivaZuzavFlow, PauseByKeysAndPanelAndItsSave) {
    Game g;
    g.open();
    g.run_countdown();
    g.h.tap(KeyCode::ArrowLeft);
    nlohmann::json kept = g.kept_players();
    ASSERT_TRUE(kept.contains("guest"));
    EXPECT_EQ(kept["guest"]["active"]["x"], 3) << "a move alone writes nothing";
    EXPECT_EQ(kept["guest"]["pieces"], 1);

    g.h.tap(KeyCode::KeyP);
    EXPECT_TRUE(g.play().paused);
    EXPECT_EQ(g.kept_players()["guest"]["active"]["x"], 2) << "pausing writes at once";
    EXPECT_TRUE(g.shown<rz::PausedPanel>());
    EXPECT_EQ(g.text_of(rz::TxtRole::PauseLabel), "Resume");
    auto y = g.play().stack.active->y;
    g.h.frames(60);
    EXPECT_EQ(g.play().stack.active->y, y) << "nothing falls while paused";
    g.h.tap(KeyCode::Escape);
    EXPECT_FALSE(g.play().paused);
    EXPECT_EQ(g.screen(), shell::Screen::Game) << "Escape pauses, it does not leave";
    g.h.tap(KeyCode::Escape);
    EXPECT_TRUE(g.play().paused);
    g.h.frames(30); // past the guard of a freshly focused panel button
    g.h.tap(KeyCode::Enter);
    EXPECT_FALSE(g.play().paused);
    g.h.tap(KeyCode::Enter); // while playing Enter does nothing
    EXPECT_FALSE(g.play().paused);
    EXPECT_EQ(g.play().stack.pieces, 1u);

    // The pause button by key activation: one command, no held flag, a short pressed look.
    Entity pause = g.ctl(PAUSE);
    g.world().trigger(pause, shell::KeyActivate{pause});
    EXPECT_FALSE(g.controls().held[PAUSE]);
    g.h.frame();
    EXPECT_TRUE(g.play().paused);
    EXPECT_EQ(g.world().get<BackgroundColor>(pause)->color, rz::colour::BUTTON_PRESSED);
    g.h.frames(10);
    EXPECT_EQ(g.world().get<BackgroundColor>(pause)->color, ui::FACE);
    // "Keep playing" resumes; the press does not reach the well behind it.
    std::uint8_t rot = g.play().stack.active->rot;
    g.click_on(g.ctl(rz::cmd::RESUME));
    EXPECT_FALSE(g.play().paused);
    EXPECT_EQ(g.play().stack.active->rot, rot);
}

TEST(RavivaZuzavFlow, AutosaveWritesALockOrAHoldAtOnceAndLetsAMoveWait) {
    Game g;
    g.open();
    g.run_countdown();
    g.h.tap(KeyCode::ArrowLeft);
    ASSERT_EQ(g.kept_players()["guest"]["pieces"], 1);
    ASSERT_EQ(g.kept_players()["guest"]["active"]["x"], 3) << "a move waits";
    g.h.tap(KeyCode::Space); // the piece locks, the next one comes
    nlohmann::json kept = g.kept_players()["guest"];
    EXPECT_EQ(kept["pieces"], 2) << "a lock is written in its frame";
    EXPECT_EQ(kept["score"], g.play().stack.score);
    g.h.tap(KeyCode::ArrowRight);
    EXPECT_EQ(g.kept_players()["guest"], kept) << "a move waits again";
    g.h.tap(KeyCode::KeyC);
    EXPECT_FALSE(g.kept_players()["guest"]["hold"].is_null()) << "a hold is written in its frame";
}

TEST(RavivaZuzavFlow, SuspensionPausesAndLosingTheFocusSaves) {
    Game g;
    g.open();
    g.run_countdown();
    g.h.tap(KeyCode::ArrowRight);
    g.h.set_focused(false);
    g.h.frame();
    EXPECT_FALSE(g.play().paused) << "losing the focus only saves";
    EXPECT_EQ(g.kept_players()["guest"]["active"]["x"], 4);
    g.world().send(AppLifecycle{Lifecycle::WillSuspend});
    g.h.frame();
    EXPECT_TRUE(g.play().paused);
}

TEST(RavivaZuzavFlow, AKeptGameResumesPausedAfterLeavingAndComingBack) {
    Game g;
    g.open();
    g.run_countdown();
    g.h.tap(KeyCode::Space);
    g.h.tap(KeyCode::ArrowLeft);
    rz::rules::Stack before = g.play().stack;
    g.leave();
    EXPECT_EQ(g.screen(), shell::Screen::Picker);
    EXPECT_EQ(g.kept_players()["guest"]["pieces"], 2);
    g.h.frames(2);
    g.open();
    const rz::Play& p = g.play();
    EXPECT_TRUE(p.paused);
    EXPECT_EQ(p.countdown, 0);
    EXPECT_EQ(p.since_go, 10.0f);
    EXPECT_EQ(p.stack, before);
    EXPECT_EQ(g.text_of(rz::TxtRole::Countdown), "");
    EXPECT_TRUE(g.shown<rz::PausedPanel>());
    EXPECT_EQ(g.text_of(rz::TxtRole::ScoreValue), std::to_string(before.score));
}

TEST(RavivaZuzavFlow, ANewGameLeftDuringItsCountdownKeepsNothing) {
    Game g;
    g.open();
    g.run_countdown();
    ASSERT_TRUE(g.kept_players().contains("guest"));
    g.leave();
    g.h.frame();
    g.open(); // resumed, then a new game over it
    g.play() = rz::Play::fresh(7);
    g.leave();
    EXPECT_FALSE(g.kept_players().contains("guest"));
}

// A well so full that the next piece cannot be placed.
void top_out(rz::Play& p, std::uint32_t score) {
    p.stack.active.reset();
    fill_rows(p.stack, 1, 21, 9);
    p.stack.score = score;
}

TEST(RavivaZuzavFlow, AGameOverWithScoreZeroShowsThePanelAndEnterPlaysAgain) {
    Game g;
    g.open();
    g.run_countdown();
    g.h.frame();
    top_out(g.play(), 0);
    g.h.frame();
    const rz::Play& p = g.play();
    ASSERT_TRUE(p.stack.over);
    EXPECT_TRUE(p.over_shown);
    EXPECT_FALSE(p.new_best);
    EXPECT_EQ(p.outcome, "A score of 0 doesn't go to the family board.");
    EXPECT_EQ(g.world().resource<rz::Best>().value, 0u);
    EXPECT_FALSE(g.kept_players().contains("guest")) << "a finished game is not kept";
    g.h.frame();
    EXPECT_FALSE(g.shown<rz::OverPanel>()) << "the panel waits for the grey-out";
    EXPECT_EQ(g.world().get<Visibility>(g.ctl(PAUSE)) ? *g.world().get<Visibility>(g.ctl(PAUSE))
                                                      : Visibility::Visible,
              Visibility::Hidden);
    g.h.frames(30);
    EXPECT_TRUE(g.shown<rz::OverPanel>());
    EXPECT_EQ(g.text_of(rz::TxtRole::OverStats), "0 rows \u00b7 0 points");
    EXPECT_EQ(g.text_of(rz::TxtRole::OverBest), "Best this time: 0");
    EXPECT_EQ(g.text_of(rz::TxtRole::OverOutcome), "A score of 0 doesn't go to the family board.");
    // P and Escape do nothing now; the focus never reaches the hidden pause button.
    g.h.tap(KeyCode::KeyP);
    g.h.tap(KeyCode::Escape);
    EXPECT_FALSE(g.play().paused);
    for (int i = 0; i < 4; ++i) {
        g.h.tap(KeyCode::Tab);
        auto focus = g.world().resource<shell::KeyFocus>().entity;
        EXPECT_TRUE(!focus || *focus != g.ctl(PAUSE));
    }
    g.click_on(g.ctl(rz::cmd::PLAY_AGAIN));
    EXPECT_FALSE(g.play().stack.over);
    EXPECT_FALSE(g.play().over_shown);
    EXPECT_GT(g.play().countdown, 2.9f);
    g.h.frame();
    EXPECT_FALSE(g.shown<rz::OverPanel>());

    // Enter plays again too, with a seed moved on by the clock.
    g.run_countdown(std::nullopt);
    top_out(g.play(), 0);
    g.h.frames(60);
    std::uint32_t seed = g.play().stack.seed;
    g.h.tap(KeyCode::Enter);
    EXPECT_FALSE(g.play().stack.over);
    EXPECT_NE(g.play().stack.seed, seed);
}

// Puts a square over a two-row gap at columns 4 and 5 of the bottom rows.
void square_over_gap(rz::rules::Stack& s, bool leftover = true) {
    fill_rows(s, 20, 21, 4);
    if (leftover) s.board[190] = 2; // a block above, so the well is not left empty
    s.board[205] = s.board[215] = 0;
    s.active = rz::rules::Active{3, 1, 0, rz::rules::SQUARE};
}

TEST(RavivaZuzavFlow, ClearsShowTheirPopupAndFreezePlay) {
    Game g;
    g.open();
    g.run_countdown();
    square_over_gap(g.play().stack, false);
    g.h.tap(KeyCode::Space);
    const rz::Play& p = g.play();
    ASSERT_TRUE(p.popup);
    EXPECT_EQ(p.popup->title, "Clean sweep!");
    EXPECT_EQ(p.popup->detail, "+2300");
    ASSERT_TRUE(p.clear_fx);
    EXPECT_EQ(p.clear_fx->rows, (std::vector<std::uint32_t>{20, 21}));
    EXPECT_TRUE(g.shown<rz::PopBox>());
    EXPECT_EQ(g.text_of(rz::TxtRole::PopTitle), "Clean sweep!");
    // Frozen for 0.35 s: the next piece neither moves nor falls.
    rz::rules::Active next = *p.stack.active;
    g.h.tap(KeyCode::ArrowLeft);
    g.h.frames(10);
    EXPECT_EQ(*p.stack.active, next);
    g.h.frames(12);
    EXPECT_FALSE(p.clear_fx);

    // The next clearing lock is a combo; a lock that raises the level shows the level instead.
    square_over_gap(g.play().stack);
    g.h.tap(KeyCode::Space);
    ASSERT_TRUE(p.popup);
    EXPECT_EQ(p.popup->title, "Double");
    EXPECT_EQ(p.popup->detail, "Combo \u00d72  +350");
    g.h.frames(30);
    square_over_gap(g.play().stack);
    g.play().stack.lines = 9;
    g.h.tap(KeyCode::Space);
    ASSERT_TRUE(p.popup);
    EXPECT_EQ(p.popup->title, "Level 2");
    EXPECT_EQ(p.popup->detail, "Faster!");
    g.h.frames(30);
    EXPECT_EQ(g.text_of(rz::TxtRole::LevelValue), "2");
    // The whole well and the previews change to the second theme.
    auto border = g.world().get<BorderColor>(std::get<0>(*g.world().query<rz::Well>().single()));
    ASSERT_TRUE(border);
    EXPECT_EQ(border->top, rz::hex_colour(rz::THEMES[1].colours[0]));
    g.h.frames(60);
    EXPECT_FALSE(g.play().popup) << "a popup lives 1.4 s";
}

TEST(RavivaZuzavFlow, ResizingReleasesHeldControlsAndRebuildsTheScreen) {
    Game g;
    g.open();
    g.run_countdown();
    g.press_on(g.ctl(rz::cmd::DOWN));
    ASSERT_TRUE(g.controls().held[rz::cmd::DOWN]);
    rz::rules::Stack before = g.play().stack;
    g.h.resize(1280, 800);
    g.h.frame();
    EXPECT_FALSE(g.controls().held[rz::cmd::DOWN]);
    g.h.frame();
    EXPECT_EQ(g.world().query<rz::Root>().count(), 1u);
    EXPECT_EQ(g.world().query<rz::CellView>().count(), 200u);
    auto well = node_rect(g.world(), std::get<0>(*g.world().query<rz::Well>().single()));
    ASSERT_TRUE(well);
    EXPECT_FLOAT_EQ(well->width, 10 * 27 + 9 + 6);
    EXPECT_EQ(g.play().stack.board, before.board);
    g.h.mouse_up();
    g.h.frame();
}

TEST(RavivaZuzavFlow, ARecordThatDoesNotRestoreGivesANewGame) {
    // The guest's record has a falling piece on filled cells; another player's entry stays untouched.
    testing_support::TempHome home;
    auto folder = home.path() / "Library/Application Support/Tolvane Games";
    std::filesystem::create_directories(folder);
    rz::rules::Stack s = rz::rules::Stack::new_game(5);
    s.spawn();
    rz::rules::Saved good = s.to_saved();
    rz::rules::Saved bad = good;
    bad.board[std::size_t(bad.active->y + 1) * 10 + 4] = 3;
    bad.board[std::size_t(bad.active->y + 1) * 10 + 3] = 3;
    bad.board[std::size_t(bad.active->y + 1) * 10 + 5] = 3;
    bad.board[std::size_t(bad.active->y + 1) * 10 + 6] = 3;
    nlohmann::json doc = {{"version", 1}, {"players", {{"guest", bad.to_json()}, {"42", good.to_json()}}}};
    std::ofstream(folder / "ravivazuzav-game.json") << doc.dump();

    engine::App app;
    engine::Headless h(app, 430, 880, 1, testing_support::staged_assets());
    shell::StartOptions options;
    options.headless = true;
    shell::build_app(app, options);
    h.frame();
    app.world().resource_mut<shell::OpenGame>().game = shell::GameId::RavivaZuzav;
    app.world().resource_mut<NextState<shell::Screen>>().set(shell::Screen::Game);
    h.frame();
    const rz::Play& p = app.world().resource<rz::Play>();
    EXPECT_FALSE(p.paused);
    EXPECT_GT(p.countdown, 2.9f);
    EXPECT_EQ(p.stack.pieces, 0u);
}

} // namespace
