// Start-up: the window size from TG_WINDOW, the asset folder, the shared
// resources and the first frame of the assembled app.
#include "app/shell/focus.hpp"
#include "app/shell/pacing.hpp"
#include "app/shell/screens.hpp"
#include "app/shell/startup.hpp"
#include "engine/log.hpp"
#include "support.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <vector>

using namespace shell;
using testing_support::Shell;
using testing_support::TempHome;
namespace fs = std::filesystem;

namespace {

// A value needs exactly one lower-case x with a whole number on each side. White space around a
// number and a single plus sign are accepted. Numbers must fit in 32 bits: 4294967295 passes, and
// 4294967296 makes the whole value fall back. Zero is a valid size.
TEST(WindowSize, TakesWidthAndHeightOrFallsBackTo430By880) {
    const WindowSize fallback{430, 880}, wanted{800, 600};
    struct Case {
        const char* value;
        WindowSize size;
    } cases[] = {
        {nullptr, fallback},
        {"", fallback},
        {"800", fallback},
        {"x600", fallback},
        {"800x", fallback},
        {"800X600", fallback},
        {"800x600x2", fallback},
        {"-800x600", fallback},
        {"80 0x600", fallback},
        {"4294967296x600", fallback},
        {"+x600", fallback},
        {"++800x600", fallback},
        {"800x600\xff", fallback}, // not UTF-8
        {"800x600", wanted},
        {" 800 x 600 ", wanted},
        {"\t800\nx\u3000600\u00a0", wanted}, // Unicode white space trims too
        {"+800x+600", wanted},
        {"0800x0600", wanted},
        {"0x0", WindowSize{0, 0}},
        {"4294967295x1", WindowSize{4294967295u, 1}},
    };
    // An unset variable is a null pointer, which must not be streamed as text, so the failure
    // message names it instead.
    for (const Case& c : cases)
        EXPECT_EQ(window_size_from(c.value), c.size) << (c.value ? c.value : "(unset)");
}

// The minimum size travels beside the requested one and does not raise it: a request of 0 x 0
// stays 0 x 0 in the settings.
TEST(WindowSize, SettingsCarryTitleMinimumAndTheSizeUnchanged) {
    engine::WindowSettings ws = window_settings(WindowSize{0, 0});
    EXPECT_EQ(ws.title, "Tolvane Games");
    EXPECT_EQ(ws.width, 0u);
    EXPECT_EQ(ws.height, 0u);
    EXPECT_EQ(ws.min_width, 360u);
    EXPECT_EQ(ws.min_height, 640u);
    EXPECT_TRUE(ws.centred);
}

// A fake program tree in a temporary folder.
struct Tree {
    TempHome home;
    fs::path root = home.path();
    // Takes a path relative to the tree and returns the full one, so callers can append the
    // program's name. That program file is never created; only the folders around it exist.
    fs::path make_dir(const fs::path& p) {
        fs::create_directories(root / p);
        return root / p;
    }
    void make_file(const fs::path& p) {
        fs::create_directories((root / p).parent_path());
        std::ofstream(root / p) << "x";
    }
};

TEST(AssetFolder, BundleResourcesOnlyWithoutTheVariableAndWhenTheFolderExists) {
    Tree t;
    fs::path exe = t.make_dir("Game.app/Contents/MacOS") / "tolvane-games";
    t.make_dir("Game.app/Contents/Resources/assets");
    EXPECT_EQ(asset_folder(false, exe), "../Resources/assets");
    EXPECT_EQ(asset_folder(true, exe), "assets"); // the variable wins, whatever its value
    // The folder found above is relative to the executable, so the root is that path joined to the
    // executable's folder, with the ".." left in. A variable that is set but empty counts as set
    // and gives plain "assets".
    EXPECT_EQ(asset_root_from(nullptr, exe), (exe.parent_path() / "../Resources/assets").string());
    EXPECT_EQ(asset_root_from("", exe), "assets");
    EXPECT_EQ(asset_root_from("/opt/tg", exe), "/opt/tg/assets");

    // Resources/assets is a plain file: not a bundle.
    fs::path exe2 = t.make_dir("Plain.app/Contents/MacOS") / "tolvane-games";
    t.make_file("Plain.app/Contents/Resources/assets");
    EXPECT_EQ(asset_folder(false, exe2), "assets");

    // Case matters, and both components must be there.
    fs::path exe3 = t.make_dir("Odd.app/contents/MacOS") / "tolvane-games";
    // The assets folder does exist in this tree and the next, so each refusal comes from the names
    // in the executable's path alone.
    t.make_dir("Odd.app/contents/Resources/assets");
    EXPECT_EQ(asset_folder(false, exe3), "assets");
    fs::path exe4 = t.make_dir("build/MacOS") / "tolvane-games";
    t.make_dir("build/Resources/assets");
    EXPECT_EQ(asset_folder(false, exe4), "assets");

    // No executable, or one without a folder.
    EXPECT_EQ(asset_folder(false, std::nullopt), "assets");
    // A bare file name has an empty parent path, so there is no folder to look beside.
    EXPECT_EQ(asset_folder(false, fs::path("tolvane-games")), "assets");
    EXPECT_EQ(asset_root_from(nullptr, std::nullopt), "assets");

    // The build tree: the executable's own folder holds "assets".
    fs::path built = t.make_dir("build/release/app") / "tolvane-games";
    EXPECT_EQ(asset_root_from(nullptr, built), (built.parent_path() / "assets").string());
}

TEST(AssetFolder, TheBuildStagesFontsAndPostersBesideTheApp) {
    fs::path assets = testing_support::staged_assets();
    // The size limits also catch a file that was staged empty or cut short. A missing file makes
    // file_size throw, which fails the test as well.
    for (const char* f : {"fonts/Outfit-Regular.ttf", "fonts/Outfit-Bold.ttf", "dezerodov/Phosphor-Bold.ttf"})
        EXPECT_GT(fs::file_size(assets / f), 10'000u) << f;
    for (const GameInfo& row : CATALOGUE)
        EXPECT_GT(fs::file_size(assets / std::string(*row.poster)), 5'000u) << *row.poster;
}

std::mutex lines_mutex;
std::vector<std::string> lines;
// Keeps lines of every target, with the target in front, so the check on the first line also
// proves that nothing was logged before the screen change.
void capture(engine::log::Level, std::string_view target, std::string_view text) {
    std::lock_guard lock(lines_mutex);
    lines.push_back(std::string(target) + "|" + std::string(text));
}

TEST(StartUp, ResourcesAndTheFirstFrame) {
    Shell s;
    engine::World& w = s.world();
    // Before the first frame: the resources with their start values, no entity.
    EXPECT_EQ(w.resource<engine::UpdateModes>(), startup_pacing());
    // One nanosecond longer than the 16'666'667 of a steady game, so the start-up modes do not
    // compare equal to the steady ones.
    EXPECT_EQ(w.resource<engine::UpdateModes>().focused.wait, std::chrono::nanoseconds(16'666'668));
    EXPECT_FALSE(w.resource<engine::UpdateModes>().unfocused.react_to_device);
    EXPECT_EQ(w.resource<engine::ClearColor>().color, engine::Color::srgb8(18, 21, 39));
    EXPECT_EQ(w.resource<OpenGame>().game, GameId::Dezerodov);
    EXPECT_FALSE(w.resource<Fonts>().regular.is_null());
    EXPECT_FALSE(w.resource<Fonts>().bold.is_null());
    EXPECT_NE(w.resource<Fonts>().regular, w.resource<Fonts>().bold);
    EXPECT_FALSE(w.resource<Playable>().contains(GameId::Divozarar));
    // Of the games only Raviva Zuzav asks for steady frames.
    EXPECT_EQ(w.resource<SteadyFrames>().games, (std::set<GameId>{GameId::RavivaZuzav}));
    EXPECT_EQ(w.resource<SettleFrames>().frames, 0u);
    EXPECT_EQ(w.resource<KeyFocus>(), KeyFocus{});
    // The state already says Picker before any frame has run, yet nothing has been spawned.
    // Entering the screen, with its log line and its camera, happens in the first frame.
    EXPECT_EQ(w.resource<engine::State<Screen>>().current, Screen::Picker);
    EXPECT_EQ(w.entity_count(), 0u);

    engine::log::set_sink(capture);
    s.h.frame();
    engine::log::set_sink(nullptr);

    EXPECT_EQ(w.resource<SettleFrames>().frames, SETTLE_FRAMES);
    // Entering the picker replaces the short start-up wait with the idle one. The full settle
    // count keeps frames coming meanwhile, hence the redraw request checked at the end.
    EXPECT_EQ(w.resource<engine::UpdateModes>().focused.wait, IDLE_FOCUSED_WAIT);
    EXPECT_EQ(w.query<engine::Camera2d>().count(), 1u);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "shell|screen: None -> Some(Picker) (game Dezerodov)");
    EXPECT_TRUE(s.h.redraw_requested());
}

TEST(StartUp, FailuresOfSystemsGoToTheCrashLog) {
    Shell s;
    // The exception must not escape from frame(): it is caught there and written to the log under
    // the system's name, and the test goes on.
    s.app.add_systems(engine::Update, engine::System("always_fails", [](engine::World&) {
                          throw std::runtime_error("nothing to stand on");
                      }));
    s.h.frame();
    std::ifstream in(s.home.log_file());
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    // Searches within the line, so other text around the message does not matter.
    EXPECT_NE(line.find("error in system `always_fails`: nothing to stand on"), std::string::npos) << line;
}

} // namespace
