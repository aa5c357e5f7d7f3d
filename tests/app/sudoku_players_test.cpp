// Sudoku across a change of player on the family board: a player who signs in gets a puzzle of their
// own, and the guest coming back after signing out gets theirs as the file holds it then, with the
// moves another copy of the app made meanwhile.
#include "family_support.hpp"
#include "sudoku_support.hpp"

namespace {

using family_app_test::FamilyApp;
using namespace sudoku_support;

// The Sudoku screen's helpers over the app with its family board on the test server.
using FamilySudoku = SudokuOn<FamilyApp>;

TEST(SudokuPlayers, SigningInAndBackGivesEachPlayerTheLatestRecord) {
    FamilySudoku a;
    auto leave = [&] {
        a.h.tap(KeyCode::Escape);
        a.h.frame();
        ASSERT_EQ(a.screen(), shell::Screen::Picker);
        a.h.frames(shell::SETTLE_FRAMES); // a screen just shown does not take Enter yet
    };
    a.open_from_picker();
    a.start("Easy");
    const auto empty = a.empty_cells();
    a.fill(empty[0], a.game().solution[empty[0]]);
    leave(); // leaving writes the guest's record
    play_on_in_another_copy(empty[1]);

    a.sign_in("Ada", "1234");
    ASSERT_EQ(family::current_slot(a.world()), core::save::Slot::person(42));
    a.open_from_picker();
    EXPECT_FALSE(a.play().game) << "Ada has no puzzle of her own";
    EXPECT_TRUE(a.shows("Pick a level"));
    leave();

    a.open_sign_in();
    a.click("Sign Ada out");
    ASSERT_TRUE(a.frames_until([&] { return !a.status().name; }));
    a.h.tap(KeyCode::Escape);
    a.h.frames(2);
    ASSERT_EQ(family::current_slot(a.world()), core::save::Slot::guest());
    a.open_from_picker();
    const Play& play = a.play();
    ASSERT_TRUE(play.game);
    EXPECT_EQ(play.owner, core::save::Slot::guest());
    EXPECT_EQ(play.game->values[empty[0]], play.game->solution[empty[0]]);
    EXPECT_EQ(play.game->values[empty[1]], play.game->solution[empty[1]]) << "the other copy's move";
    EXPECT_EQ(play.game->history.size(), 2u);
}

} // namespace
