// The Roduze Dizuz screen as the player sees it: the cards of every phase, the head-up display and
// the scene, drawn to PNG at the portrait and at a wide window size.
#include "roduzedizuz_support.hpp"

#include <cstdlib>

using namespace rdz_test;

namespace {

// Where the pictures go: $TG_SHOTS when set, else the test's own temporary home.
std::filesystem::path shot(Game& g, const std::string& name) {
    const char* dir = std::getenv("TG_SHOTS");
    std::filesystem::path base = dir ? std::filesystem::path(dir) : g.home;
    return base / name;
}

TEST(RoduzeDizuzScreen, DrawsEveryPhase) {
    for (auto [width, height] : {std::pair{430.f, 880.f}, std::pair{1280.f, 800.f}}) {
        Game g(width, height);
        g.open();
        std::string size = std::to_string(int(width));
        ASSERT_TRUE(g.h.save_png(shot(g, "rdz-ready-" + size + ".png").string()));
        g.mg().progress.coins = 400;
        g.h.frame();
        g.press_button("Marble styles");
        g.h.frames(2);
        ASSERT_TRUE(g.h.save_png(shot(g, "rdz-styles-" + size + ".png").string()));
        g.press_button("Back");
        g.h.tap(KeyCode::KeyA);
        g.run_for(3);
        ASSERT_TRUE(g.h.save_png(shot(g, "rdz-rolling-" + size + ".png").string()));
        g.h.tap(KeyCode::KeyP);
        g.h.frames(2);
        ASSERT_TRUE(g.h.save_png(shot(g, "rdz-paused-" + size + ".png").string()));
        g.press_button("End run, keep coins");
        g.h.frames(2);
        ASSERT_TRUE(g.h.save_png(shot(g, "rdz-over-" + size + ".png").string()));
    }
}

} // namespace
