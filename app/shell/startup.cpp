// The start-up order of the app and what it reads from the environment.
#include "app/shell/startup.hpp"

#include "app/crashlog/report.hpp"
#include "app/desktop/desktop.hpp"
#include "app/family/family.hpp"
#include "app/games/games.hpp"
#include "app/shell/focus.hpp"
#include "app/shell/pacing.hpp"
#include "app/shell/picker.hpp"
#include "app/shell/screens.hpp"
#include "app/ui/ui.hpp"
#include "core/save/utf8.hpp"
#include "engine/engine.hpp"

#include <charconv>

namespace shell {

namespace fs = std::filesystem;
using core::save::next_code_point;
using core::save::valid_utf8;

namespace {

// The Unicode White_Space characters.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The code point at `i`, advancing past it; a malformed byte is stepped over
// alone and counts as a character that is not white space.
char32_t step_code_point(std::string_view s, std::size_t& i) {
    char32_t cp = 0;
    if (next_code_point(s, i, cp)) return cp;
    ++i;
    return 0xFFFD;
}

// Trims white space at both ends of UTF-8 text.
std::string_view trim(std::string_view s) {
    std::size_t start = 0, end = s.size();
    // From the front: skip white code points.
    for (std::size_t i = 0; i < s.size();) {
        std::size_t at = i;
        char32_t cp = step_code_point(s, i);
        if (!is_white_space(cp)) {
            start = at;
            break;
        }
        start = i;
    }
    // From the back: find the end of the last code point that is not white.
    std::size_t last_end = start;
    for (std::size_t i = start; i < s.size();) {
        char32_t cp = step_code_point(s, i);
        if (!is_white_space(cp)) last_end = i;
    }
    end = last_end;
    return s.substr(start, end - start);
}

// An optional single '+', then one or more ASCII digits, at most 4,294,967,295.
std::optional<std::uint32_t> read_u32(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

} // namespace

WindowSize window_size_from(const char* value) {
    if (!value) return {};
    std::string_view s(value);
    if (!valid_utf8(s)) return {};
    std::size_t x = s.find('x');
    if (x == std::string_view::npos) return {};
    auto width = read_u32(trim(s.substr(0, x)));
    auto height = read_u32(trim(s.substr(x + 1)));
    if (!width || !height) return {};
    return WindowSize{*width, *height};
}

engine::WindowSettings window_settings(WindowSize size) {
    engine::WindowSettings ws;
    ws.title = "Tolvane Games";
    ws.width = size.width;
    ws.height = size.height;
    ws.min_width = 360;
    ws.min_height = 640;
    ws.centred = true;
    return ws;
}

std::string asset_folder(bool asset_root_set, const std::optional<fs::path>& executable) {
    if (asset_root_set || !executable || !executable->has_parent_path()) return "assets";
    fs::path dir = executable->parent_path();
    fs::path macos = dir.filename(), contents = dir.parent_path().filename();
    if (macos == "MacOS" && contents == "Contents") {
        std::error_code ec;
        if (fs::is_directory(dir / "../Resources/assets", ec)) return "../Resources/assets";
    }
    return "assets";
}

std::string asset_root_from(const char* asset_root_var, const std::optional<fs::path>& executable) {
    std::string folder = asset_folder(asset_root_var != nullptr, executable);
    fs::path base;
    if (asset_root_var)
        base = asset_root_var;
    else if (executable && executable->has_parent_path())
        base = executable->parent_path();
    return (base / folder).string();
}

std::optional<fs::path> executable_path() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

void build_app(engine::App& app, const StartOptions& options) {
    using namespace engine;
    // Failures of systems, run conditions, commands and observers go to the crash log.
    app.set_error_handler(crashlog::report_error);
    if (!options.headless) app.add_plugin(DefaultPlugins{options.window, options.asset_root});

    // The shared resources, in this order; the first three always, the rest
    // only when a facility did not already put them in.
    app.insert_resource(startup_pacing());
    app.insert_resource(ClearColor{Color::srgb8(18, 21, 39)});
    app.insert_resource(OpenGame{GameId::Dezerodov});
    if (!app.world().has_resource<Fonts>()) {
        auto& assets = app.world().resource_mut<AssetServer>();
        app.insert_resource(Fonts{assets.load_font(REGULAR_FONT), assets.load_font(BOLD_FONT)});
    }
    if (!app.world().has_resource<ui::IconFont>())
        app.insert_resource(ui::IconFont{app.world().resource_mut<AssetServer>().load_font(ui::ICON_FONT)});
    // The picker's posters, asked for now: they decode while the window loop
    // connects to the display, so the picker's first frame already shows them.
    // The picker's tiles ask for the same paths and get the same pictures.
    for (const GameInfo& row : CATALOGUE)
        if (row.poster) app.world().resource_mut<AssetServer>().load_image(std::string(*row.poster));
    app.init_resource<Playable>();
    app.init_resource<SteadyFrames>();
    app.init_resource<SettleFrames>();
    app.init_resource<KeyFocus>();
    // Queues the first screen change (left: none, entered: Picker).
    app.init_state(Screen::Picker);

    // The family board, before the games: its build step opens the family
    // files and starts the "family-sync" thread before the first frame.
    app.add_plugin(family::FamilyPlugin{options.family});

    app.add_plugin(games::GamesPlugin{});

    app.add_systems(Startup, TG_SYSTEM(spawn_camera));
    app.add_systems(OnEnter(Screen::Picker), TG_SYSTEM(spawn_picker));
    app.add_systems(OnEnter(Screen::Picker), TG_SYSTEM(apply_frame_pacing));
    app.add_systems(OnEnter(Screen::SignIn), TG_SYSTEM(apply_frame_pacing));
    app.add_systems(OnEnter(Screen::Game),
                    TG_SYSTEM(spawn_coming_soon).run_if(TG_CONDITION(open_game_unplayable)));
    app.add_systems(OnEnter(Screen::Game), TG_SYSTEM(apply_frame_pacing));
    app.add_systems(Update, TG_SYSTEM(layout_picker_grid).run_if(in_state(Screen::Picker, "on_picker")));
    // settle_assets before note_screen_change: the frame of a screen change
    // then ends with the full count of 30 still to come.
    app.add_systems(Update, TG_SYSTEM(settle_assets));
    app.add_systems(Update, TG_SYSTEM(note_screen_change));
    // After the screen change's line: the picker's first frame can be whole.
    app.add_systems(Update, TG_SYSTEM(note_picker_complete).run_if(in_state(Screen::Picker, "on_picker")));

    app.add_plugin(desktop::DesktopPlugin{});
}

} // namespace shell
