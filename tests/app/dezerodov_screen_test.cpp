// The Dezerodov screen: the layout measured from the window, the tree and its sizes, drawing the
// board and tray, the HUD texts, popups and the panels; pictures at 430 x 880 and 1000 x 800.
#include "app/games/dezerodov/dezerodov.hpp"
#include "app/shell/focus.hpp"
#include "app/shell/screens.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

using namespace engine;
using namespace games::dezerodov;
using shell::GameId;
using shell::Screen;
using testing_support::Shell;
using testing_support::TempHome;
namespace fs = std::filesystem;
namespace rules = core::dezerodov;

namespace {

// A shell settled on the picker, then on the Dezerodov screen.
struct Game {
    Shell s;
    explicit Game(float width = 430, float height = 880) : s(width, height) {
        s.h.frame();
        s.h.finish_loading();
        s.h.frames(2);
        s.world().resource_mut<shell::OpenGame>().game = GameId::Dezerodov;
        set_next_state(s.world(), Screen::Game);
        s.h.frames(3);
        s.h.finish_loading();
        s.h.frames(3);
    }
    World& w() { return s.world(); }
    Play& play() { return s.world().resource_mut<Play>(); }
};

TEST(DezerodovScreen, Pictures) {
    const char* dir = std::getenv("TG_SCREENSHOT_DIR");
    TempHome home;
    fs::path out = dir ? fs::path(dir) : home.path();
    for (auto [width, height] : {std::pair{430.f, 880.f}, std::pair{1000.f, 800.f}}) {
        Game g(width, height);
        std::string size = std::to_string(int(width)) + "x" + std::to_string(int(height));
        fs::path file = out / ("dezerodov-" + size + ".png");
        ASSERT_TRUE(g.s.h.save_png(file.string()));
    }
}

} // namespace
