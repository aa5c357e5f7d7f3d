// The key that opens a game from the picker is used up by the screen change: the game's own key
// systems, which run later in the same frame, never see it. Without that, Enter on Raviva Zuzav's
// tile resumed a kept game that must come back paused, and Enter on Dezerodov's tile picked up the
// first shape.
#include "app/games/dezerodov/dezerodov.hpp"
#include "app/games/ravivazuzav/ravivazuzav.hpp"
#include "ravivazuzav_support.hpp"

#include <gtest/gtest.h>

namespace {

using namespace engine;
using rz_support::Game;

// Enter shows the ring on the open game's tile, a second Enter opens it; then the screen settles.
void open_with_enter(Game& g, shell::GameId game) {
    g.world().resource_mut<shell::OpenGame>().game = game;
    g.h.tap(KeyCode::Enter);
    ASSERT_EQ(g.screen(), shell::Screen::Picker);
    g.h.key_down(KeyCode::Enter);
    g.h.frame();
    ASSERT_EQ(g.screen(), shell::Screen::Game);
    ASSERT_EQ(g.world().resource<shell::OpenGame>().game, game);
    g.h.key_up(KeyCode::Enter);
    g.h.frame();
    g.h.finish_loading();
    g.h.frames(2);
}

TEST(OpenByKeys, RavivaZuzavKeptGameComesBackPaused) {
    Game g;
    g.open();
    g.run_countdown();
    ASSERT_FALSE(g.play().paused);
    g.leave(); // keeps the running game
    g.h.frames(2);

    open_with_enter(g, shell::GameId::RavivaZuzav);
    EXPECT_TRUE(g.play().paused) << "the Enter that opened the game resumed it";
    EXPECT_TRUE(g.controls().queue.empty());
}

TEST(OpenByKeys, DezerodovOpensWithNothingCarried) {
    Game g;
    open_with_enter(g, shell::GameId::Dezerodov);
    EXPECT_FALSE(g.world().resource<games::dezerodov::Play>().carry.has_value())
        << "the Enter that opened the game picked up a shape";
    // The next Enter is the game's: it picks up the first shape.
    g.h.tap(KeyCode::Enter);
    EXPECT_TRUE(g.world().resource<games::dezerodov::Play>().carry.has_value());
}

} // namespace
