// The Dezerodov game end to end on a headless app: opening it from the picker, playing by keys, mouse
// and touch, the end of a game with its panels, restarting, and the kept game of a player across
// leaving the screen and across runs of the app.
#include "app/shell/focus.hpp"
#include "dezerodov_support.hpp"

#include <gtest/gtest.h>

using namespace dezerodov_support;
using shell::Screen;
using testing_support::TempHome;

namespace {

// The cast gives the comparisons with 0u in the tests an unsigned left side, whatever integer type
// the rules count in.
std::size_t filled(const rules::Grid& g) {
    return std::size_t(rules::filled_count(g));
}

// A Dezerodov screen showing a game with row 6 one "two-h" short of full.
struct Board : ::testing::Test {
    // Members are built in this order and destroyed in reverse, so the temporary home is in place
    // before the app starts and outlasts it.
    TempHome home;
    GameRun run;
    // The screen is opened first and the state replaced afterwards, because the tests need a known
    // board instead of the game that opening gives. The two frames let the nodes catch up before
    // input is sent.
    void SetUp() override {
        run.open_from_picker();
        ASSERT_EQ(run.screen(), Screen::Game);
        run.play().state = make_state(almost_row(), {"two-h", "dot", "square-2"});
        run.h.frames(2);
    }
    const rules::Shape& two_h() { return *rules::find_shape("two-h"); }
};

// Digit n picks up tray slot n - 1. Filling the last two cells of row 6 from the cursor at (6, 0)
// clears it, and the next shape is then carried without another key.
TEST_F(Board, KeysPickUpMoveAndPlaceThenTakeTheNextShape) {
    run.h.tap(KeyCode::Digit2); // the dot, at the free cell nearest the centre
    ASSERT_TRUE(run.play().carry);
    EXPECT_EQ(run.play().carry->slot, 1u);
    // The board has 7 rows and 8 columns, so row 3 is the middle row while columns 3 and 4 are
    // equally near the centre; the lower one is taken.
    EXPECT_EQ(run.play().carry->cursor, (std::pair{3, 3}));
    run.h.tap(KeyCode::Digit1); // another shape: the dot goes back, the two-h comes
    ASSERT_TRUE(run.play().carry);
    EXPECT_EQ(run.play().carry->slot, 0u);
    // Nine presses are more than the board has rows or columns, so the cursor ends at the edge
    // wherever it started.
    for (int i = 0; i < 9; ++i)
        run.h.tap(KeyCode::ArrowDown); // stops at the last row
    for (int i = 0; i < 9; ++i)
        run.h.tap(KeyCode::ArrowLeft);
    EXPECT_EQ(run.play().carry->cursor, (std::pair{6, 0}));
    // The carried shape's cursor is also remembered outside the carry. Other tests set last_cursor
    // before a pick-up to choose where the shape starts.
    EXPECT_EQ(run.play().last_cursor, (std::pair{6, 0}));
    run.h.tap(KeyCode::Enter);
    EXPECT_EQ(run.state().placed, 1u);
    EXPECT_EQ(filled(run.state().grid), 0u) << "row 6 cleared";
    EXPECT_EQ(run.state().lines, 1u);
    // A used slot stays empty while the other two still hold shapes, so slot numbers don't shift.
    EXPECT_FALSE(run.state().tray[0]);
    ASSERT_TRUE(run.play().carry) << "the next shape is picked up at once";
    EXPECT_EQ(run.play().carry->slot, 1u);
    EXPECT_EQ(run.play().carry->cursor, (std::pair{6, 0}));
    EXPECT_FALSE(run.play().bursts.empty());
    EXPECT_EQ(run.w().component_count<Popup>(), 1u);
    run.h.tap(KeyCode::Escape); // puts the dot back, stays on the screen
    EXPECT_FALSE(run.play().carry);
    EXPECT_EQ(run.screen(), Screen::Game);
    run.h.tap(KeyCode::Escape);
    // The change of screen asked for by Escape needs one more frame before it can be read.
    run.h.frame();
    EXPECT_EQ(run.screen(), Screen::Picker);
}

// Row 6 is free only at columns 0 and 1, so a two-h at (6, 3) would cover two filled cells. The
// remembered cursor is used even though the shape can't go there.
TEST_F(Board, EnterWhereTheShapeDoesNotFitDoesNothing) {
    run.play().last_cursor = std::pair{6, 3};
    run.h.tap(KeyCode::Digit1);
    ASSERT_TRUE(run.play().carry);
    EXPECT_EQ(run.play().carry->cursor, (std::pair{6, 3}));
    // The outline is coloured during a frame, not by the key press itself.
    run.h.frame();
    auto* outline = run.w().get<Outline>(run.play().carry->node);
    ASSERT_TRUE(outline);
    EXPECT_EQ(outline->color, Color::srgb8(255, 107, 107)) << "a key cursor where it does not fit shows red";
    run.h.tap(KeyCode::Enter);
    EXPECT_EQ(run.state().placed, 0u);
    EXPECT_TRUE(run.play().carry);
}

// A hold of 2 means the shape follows the pointer with no button down. The next click then has
// four outcomes, tried in turn: own slot, another slot, elsewhere, and a fitting place on the
// board.
TEST_F(Board, MouseClickCarriesAndTheNextPressDecides) {
    Vec2 slot0 = run.centre(run.tray_slot(0));
    Vec2 slot2 = run.centre(run.tray_slot(2));
    run.h.click(slot0.x, slot0.y);
    run.h.frame();
    ASSERT_TRUE(run.play().carry);
    EXPECT_EQ(run.play().carry->hold, 2) << "press and release without moving: the shape follows the pointer";
    run.h.click(slot0.x, slot0.y); // its own slot: back to the tray
    run.h.frame();
    EXPECT_FALSE(run.play().carry);

    run.h.click(slot0.x, slot0.y);
    run.h.frame();
    run.h.click(slot2.x, slot2.y); // another shape: switch to it
    run.h.frame();
    ASSERT_TRUE(run.play().carry);
    EXPECT_EQ(run.play().carry->slot, 2u);
    run.h.click(5, 5); // elsewhere: back to the tray
    run.h.frame();
    EXPECT_FALSE(run.play().carry);

    run.h.click(slot0.x, slot0.y);
    run.h.frame();
    // pointer_for gives the pointer position at which the two-h aims at row 6, column 0. The
    // pointer moves there a frame before the click, so that the target can be checked first.
    Vec2 at = run.pointer_for(two_h(), 6, 0);
    run.h.move_cursor(at.x, at.y);
    run.h.frame();
    ASSERT_TRUE(run.play().carry);
    EXPECT_EQ(run.play().carry->target, (std::pair<std::int64_t, std::int64_t>{6, 0}));
    run.h.click(at.x, at.y);
    run.h.frame();
    EXPECT_FALSE(run.play().carry);
    EXPECT_EQ(run.state().placed, 1u);
    EXPECT_EQ(filled(run.state().grid), 0u);
}

// Each press, move and release gets its own frame, so the drag is seen as a sequence and not as
// one jump. A hold of 1 means the button is still down.
TEST_F(Board, MouseDragPlacesWhereReleasedOverTheBoardAndReturnsElsewhere) {
    Vec2 slot0 = run.centre(run.tray_slot(0));
    Vec2 at = run.pointer_for(two_h(), 6, 0);
    // Released off the board: back to the tray.
    run.h.move_cursor(slot0.x, slot0.y);
    run.h.frame();
    run.h.mouse_down();
    run.h.frame();
    // In the default tall window the tray is under the board, so 40 px further down leads away
    // from it and the release has no cell to aim at.
    run.h.move_cursor(slot0.x + 20, slot0.y + 40);
    run.h.frame();
    EXPECT_EQ(run.play().carry->hold, 1);
    run.h.mouse_up();
    run.h.frame();
    EXPECT_FALSE(run.play().carry);
    EXPECT_EQ(run.state().placed, 0u);
    // Dragged onto the board.
    run.h.move_cursor(slot0.x, slot0.y);
    run.h.frame();
    run.h.mouse_down();
    run.h.frame();
    // The pointer covers 30%, 70% and then all of the way from the slot, so the last step lands
    // exactly on the aiming point before the release.
    for (float f : {0.3f, 0.7f, 1.f}) {
        run.h.move_cursor(slot0.x + (at.x - slot0.x) * f, slot0.y + (at.y - slot0.y) * f);
        run.h.frame();
    }
    run.h.mouse_up();
    run.h.frame();
    EXPECT_FALSE(run.play().carry);
    EXPECT_EQ(run.state().placed, 1u);
    EXPECT_EQ(filled(run.state().grid), 0u);
}

TEST_F(Board, TouchLiftsTheShapeAboveTheFingerAndDropsIt) {
    Vec2 slot0 = run.centre(run.tray_slot(0));
    // A tap picks the shape up and puts it back at once.
    run.h.touch(InputEvent::Kind::TouchStart, 1, slot0.x, slot0.y);
    run.h.frame();
    ASSERT_TRUE(run.play().carry);
    float cell = run.w().resource<Metrics>().cell;
    // The lift is 1.6 cells plus half the shape's height. The two-h is one row high, so with a 45
    // px cell that is 72 + 22.5 = 94.5 px.
    EXPECT_FLOAT_EQ(run.play().carry->lift, cell * 1.6f + (cell + 3 - 3) * 0.5f);
    run.h.touch(InputEvent::Kind::TouchEnd, 1, slot0.x, slot0.y);
    run.h.frame();
    // A touch that ends without moving drops the carry, unlike a mouse click, which leaves the
    // shape following the pointer.
    EXPECT_FALSE(run.play().carry);

    run.h.touch(InputEvent::Kind::TouchStart, 2, slot0.x, slot0.y);
    run.h.frame();
    float lift = run.play().carry->lift;
    Vec2 at = run.pointer_for(two_h(), 6, 0);
    // The shape floats above the finger by the lift, so the finger must be that far below the
    // aiming point. It first stops 20 px short and then arrives, which gives two moves in separate
    // frames.
    run.h.touch(InputEvent::Kind::TouchMove, 2, at.x, at.y + lift - 20);
    run.h.frame();
    run.h.touch(InputEvent::Kind::TouchMove, 2, at.x, at.y + lift);
    run.h.frame();
    ASSERT_TRUE(run.play().carry);
    EXPECT_EQ(run.play().carry->target, (std::pair<std::int64_t, std::int64_t>{6, 0}));
    run.h.touch(InputEvent::Kind::TouchEnd, 2, at.x, at.y + lift);
    run.h.frame();
    EXPECT_FALSE(run.play().carry);
    EXPECT_EQ(run.state().placed, 1u);
}

// The question depends on the count of placed shapes: at 0 a restart happens at once, above 0 it
// must be confirmed.
TEST_F(Board, RestartAsksOnlyAfterAPlacement) {
    std::uint32_t seed = run.state().seed;
    run.click_button(PanelAction::Restart);
    EXPECT_FALSE(run.play().confirm_restart) << "nothing placed: a new game at once";
    EXPECT_NE(run.state().grid, almost_row());
    (void)seed;

    // The restart above replaced the board, so it is set up again, this time with a count that
    // makes the button ask.
    run.play().state = make_state(almost_row(), {"two-h", "dot", "square-2"});
    run.play().state.placed = 3;
    run.click_button(PanelAction::Restart);
    EXPECT_TRUE(run.play().confirm_restart);
    // Mode 1 shows the question and mode 0 the plain restart button.
    EXPECT_EQ(run.w().get<RestartArea>(run.single<RestartArea>())->mode, 1);
    run.click_button(PanelAction::RestartNo);
    EXPECT_FALSE(run.play().confirm_restart);
    EXPECT_EQ(run.w().get<RestartArea>(run.single<RestartArea>())->mode, 0);
    EXPECT_EQ(run.state().grid, almost_row()) << "the game goes on";

    run.click_button(PanelAction::Restart);
    run.h.tap(KeyCode::Escape); // Escape closes the question first
    EXPECT_FALSE(run.play().confirm_restart);
    EXPECT_EQ(run.screen(), Screen::Game);
    run.click_button(PanelAction::Restart);
    run.click_button(PanelAction::RestartYes);
    EXPECT_FALSE(run.play().confirm_restart);
    EXPECT_EQ(run.state().placed, 0u);
    EXPECT_FALSE(run.play().outcome) << "a game that is not over hands in no score";
}

// A Dezerodov screen entered with a game in which nothing fits.
struct Over : ::testing::Test {
    TempHome home;
    GameRun run;
    // The state is swapped while the screen is closed, so that the second opening meets a finished
    // game on entry. Coming back as the same player keeps the game in memory, which is why the
    // swapped state is still there.
    void enter_with(rules::State state) {
        run.open_from_picker();
        run.leave();
        run.play().state = std::move(state);
        run.open_from_picker();
    }
    // Only texts that are direct children of the panel are collected, in child order. Button
    // labels sit deeper and don't appear; without a panel the result is empty.
    std::vector<std::string> panel_texts() {
        std::vector<std::string> out;
        for (auto [e, panel] : run.w().query<OverPanel>())
            for (Entity c : run.w().children(e))
                if (auto* t = run.w().get<Text>(c)) out.push_back(t->text);
        return out;
    }
};

TEST_F(Over, TheOfferComesFirstAndTheSecondChanceClearsRoom) {
    enter_with(make_state(checkerboard(), {"square-2", "square-2", "square-2"}, 1234));
    ASSERT_TRUE(run.state().over);
    EXPECT_EQ(run.play().stage, OverStage::Offer);
    EXPECT_EQ(panel_texts(),
              (std::vector<std::string>{"No room for these shapes", "Your score so far", "1,234",
                                        "Clears some space and gives you three new shapes. One per game."}));
    Entity chance = run.button(PanelAction::SecondChance);
    // The focus moves to the button in a frame after the panel exists.
    run.h.frame();
    EXPECT_EQ(run.w().resource<shell::KeyFocus>().entity, chance)
        << "the offer's first button takes the focus";
    // Enter goes to the focused button, never to the board.
    run.h.frames(40); // past the guard against a key meant for the board
    run.h.tap(KeyCode::Enter);
    run.h.frames(2);
    EXPECT_TRUE(run.state().second_chance);
    EXPECT_FALSE(run.state().over);
    EXPECT_EQ(run.play().stage, OverStage::Playing);
    EXPECT_TRUE(panel_texts().empty());
    EXPECT_GT(run.w().component_count<Popup>(), 0u);
    EXPECT_FALSE(run.play().bursts.empty());
}

// With the second chance already used, entry skips the offer and goes straight to the ended stage,
// where the best score is updated. Playing again resets the score but keeps that best.
TEST_F(Over, AfterTheSecondChanceTheGameEndsAndPlayAgainStartsAnew) {
    auto state = make_state(checkerboard(), {"square-2", "square-2", "square-2"}, 40);
    state.second_chance = true;
    state.lines = 12;
    state.best_combo = 3;
    state.perfects = 2;
    enter_with(state);
    EXPECT_EQ(run.play().stage, OverStage::Ended);
    EXPECT_EQ(run.play().best, 40u);
    auto texts = panel_texts();
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[0], "Game over");
    EXPECT_EQ(texts[2], "40");
    // The line has three parts here because the combo is above 1 and there are perfects; 2 gives
    // the plural.
    EXPECT_EQ(texts[3], "12 lines cleared  \u00b7  Best combo x3  \u00b7  2 Perfects");
    EXPECT_FALSE(run.button(PanelAction::PlayAgain).is_null());
    run.click_button(PanelAction::PlayAgain);
    EXPECT_EQ(run.play().stage, OverStage::Playing);
    EXPECT_FALSE(run.state().over);
    EXPECT_EQ(run.state().score, 0u);
    EXPECT_TRUE(panel_texts().empty());
    EXPECT_EQ(run.play().best, 40u);
}

TEST_F(Over, EndingFromTheOfferAndLeavingDuringTheOfferBothEndTheGame) {
    enter_with(make_state(checkerboard(), {"square-2", "square-2", "square-2"}, 5));
    run.h.frames(2);
    EXPECT_TRUE(run.keep_players().contains("guest")) << "an offer still on stays saved";
    run.click_button(PanelAction::EndGame);
    EXPECT_EQ(run.play().stage, OverStage::Ended);
    EXPECT_FALSE(run.keep_players().contains("guest")) << "an ended game leaves no saved entry";

    // Ending the game removed only the saved entry, so this checks that the finished state in
    // memory isn't shown either.
    run.leave();
    run.open_from_picker();
    EXPECT_EQ(run.state().score, 0u) << "a game whose end was handled is never shown again";
    EXPECT_EQ(run.play().stage, OverStage::Playing);

    run.leave();
    run.play().state = make_state(checkerboard(), {"square-2", "square-2", "square-2"}, 9);
    run.open_from_picker();
    EXPECT_EQ(run.play().stage, OverStage::Offer);
    run.leave();
    EXPECT_EQ(run.play().stage, OverStage::Ended);
    // The best was 5 from the first game, and leaving during the offer counts the 9 like a normal
    // end.
    EXPECT_EQ(run.play().best, 9u);
    EXPECT_FALSE(run.keep_players().contains("guest"));
}

TEST(DezerodovKeep, AGameComesBackAfterLeavingAndInTheNextRun) {
    TempHome home;
    // Declared outside the block so that it outlives the first run and can be compared with what
    // the second run loads.
    rules::State kept;
    {
        GameRun run;
        run.open_from_picker();
        run.play().state = make_state(almost_row(), {"two-h", "dot", "square-2"}, 10);
        // Starting at (6, 0) lets the two keys below pick up and place the two-h with no arrow
        // presses.
        run.play().last_cursor = std::pair{6, 0};
        run.h.tap(KeyCode::Digit1);
        run.h.tap(KeyCode::Enter);
        run.h.frame();
        ASSERT_EQ(run.state().placed, 1u);
        kept = run.state();
        auto players = run.keep_players();
        ASSERT_TRUE(players.contains("guest"));
        EXPECT_EQ(rules::Saved::from_json(players["guest"]), kept.to_saved());
        std::string raw = players["guest"].dump();
        // Position 0 is the opening brace, so finding the key at 1 means it comes first.
        EXPECT_EQ(raw.find("\"best_combo\""), 1u) << "keys in ascending order";
        // The placed shape leaves an empty entry, so the tray is still saved with three.
        EXPECT_EQ(players["guest"]["tray"].size(), 3u);

        // After the placement the dot was picked up by itself; Escape puts it back before leaving.
        run.h.tap(KeyCode::Escape);
        run.leave();
        EXPECT_EQ(run.screen(), Screen::Picker);
        auto before = fs::last_write_time(run.keep_file());
        run.open_from_picker();
        EXPECT_EQ(run.state(), kept) << "the same player goes on with the game in memory";
        EXPECT_EQ(fs::last_write_time(run.keep_file()), before) << "nothing new written";
    }
    // The first app is gone by now and shares only the home folder with this one, so the state
    // must come from the file.
    GameRun next;
    next.open_from_picker();
    EXPECT_EQ(next.state(), kept) << "board, tray, counters and generator come back";
    rules::State a = next.state(), b = kept;
    // Both copies put the dot from slot 1 on the empty board's first cell; equal results show that
    // the loaded game plays on like the original.
    a.place(1, 0, 0);
    b.place(1, 0, 0);
    EXPECT_EQ(a, b);
}

TEST(DezerodovKeep, ARefusedRecordGivesANewGame) {
    TempHome home;
    fs::path file = core::save::data_dir() / KEEP_FILE;
    fs::create_directories(file.parent_path());
    rules::State s = make_state(almost_row(), {"two-h", "dot", "square-2"}, 77);
    nlohmann::json rec = s.to_saved().to_json();
    // One refused colour in the tray drops the whole record: the score of 77 and the board go with
    // it.
    rec["tray"][0]["color"] = 8;
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // app starts and reads it.
    std::ofstream(file) << nlohmann::json{{"version", 1}, {"players", {{"guest", rec}}}}.dump();
    GameRun run;
    run.open_from_picker();
    EXPECT_EQ(run.state().score, 0u);
    EXPECT_NE(run.state().grid, almost_row());
    run.h.frame();
    EXPECT_EQ(run.keep_players()["guest"]["score"], 0) << "the next save overwrites the entry";
}

} // namespace
