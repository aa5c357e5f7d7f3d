// Writes the picker and the coming-soon screen, with the focus ring shown,
// to PNG files at 430 x 880 and 1280 x 800 when TG_SCREENSHOT_DIR names a
// folder (for looking at them); otherwise checks only that drawing works.
#include "app/shell/focus.hpp"
#include "app/shell/picker.hpp"
#include "app/shell/screens.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

using namespace shell;
using namespace engine;
using testing_support::Shell;
using testing_support::TempHome;
namespace fs = std::filesystem;

namespace {

TEST(Screenshots, PickerAndComingSoonDrawAtBothSizes) {
    const char* dir = std::getenv("TG_SCREENSHOT_DIR");
    TempHome home;
    fs::path out = dir ? fs::path(dir) : home.path();
    for (auto [width, height] : {std::pair{430.f, 880.f}, std::pair{1280.f, 800.f}}) {
        Shell s(width, height);
        s.h.frame();
        s.h.finish_loading();
        s.h.frames(2);
        s.world().resource_mut<OpenGame>().game = GameId::Divozarar;
        s.h.tap(KeyCode::Tab); // the ring on the last game's tile
        s.h.frame();
        std::string size = std::to_string(int(width)) + "x" + std::to_string(int(height));
        fs::path picker = out / ("picker-" + size + ".png");
        ASSERT_TRUE(s.h.save_png(picker.string()));
        EXPECT_GT(fs::file_size(picker), 10'000u);

        s.h.tap(KeyCode::Enter);
        s.h.frame();
        s.h.tap(KeyCode::Tab); // the ring on the back button
        s.h.frame();
        ASSERT_EQ(s.world().resource<State<Screen>>().current, Screen::Game);
        ASSERT_EQ(s.world().resource<OpenGame>().game, GameId::Divozarar);
        fs::path soon = out / ("coming-soon-" + size + ".png");
        ASSERT_TRUE(s.h.save_png(soon.string()));
        EXPECT_GT(fs::file_size(soon), 1'000u);
    }
}

} // namespace
