// Shared fixtures of the app tests: a temporary HOME, the staged asset
// folder of the build tree, and the shell assembled on a headless app.
#pragma once

#include "app/shell/picker.hpp"
#include "app/shell/startup.hpp"
#include "engine/engine.hpp"
#include "engine/ui/text.hpp"
#include "support/files.hpp"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace testing_support {

namespace fs = std::filesystem;

using test_support::TempHome;

// The asset folder the build stages beside the app: build/<kind>/app/assets,
// found from this test program at build/<kind>/tests/.
inline std::string staged_assets() {
    fs::path exe = fs::read_symlink("/proc/self/exe");
    return (exe.parent_path().parent_path() / "app" / "assets").string();
}

// The whole shell on a headless app at a logical size, as main builds it,
// under a temporary HOME of its own (in place before the app is built).
struct Shell {
    TempHome home;
    engine::App app;
    engine::Headless h;

    explicit Shell(float width = 430, float height = 880, std::string assets = staged_assets())
        : h(app, width, height, 1, std::move(assets)) {
        shell::StartOptions options;
        options.headless = true;
        shell::build_app(app, options);
    }
    engine::World& world() { return app.world(); }
};

// Scrolls `e` into the window first when its box reaches past an edge (a
// picker tile below the fold of a small window), as a player scrolls before
// clicking it: a click outside the window's box would land on nothing.
inline void bring_into_view(engine::Headless& h, engine::Entity e) {
    engine::World& w = h.world();
    auto r = engine::node_rect(w, e);
    const engine::Window& win = w.resource<engine::Window>();
    if (!r || (r->x >= 0 && r->y >= 0 && r->x + r->width <= win.width && r->y + r->height <= win.height))
        return;
    w.send(engine::ScrollIntoView{e});
    h.frame();
}

// The HOME of a run, in place before its app is built: a temporary one of its own, or a folder the
// test holds (made HOME), so a second run starts again on the first one's files.
struct RunHome {
    std::optional<TempHome> own_home;
    fs::path home;
    explicit RunHome(const fs::path* reuse = nullptr)
        : own_home(reuse ? std::nullopt : std::make_optional<TempHome>()),
          home(reuse ? *reuse : own_home->path()) {
        if (reuse) setenv("HOME", reuse->c_str(), 1);
    }
};

// The whole app as main builds it on a headless window, settled on the picker with its fonts and
// posters loaded, under whatever HOME is set; a game screen's tests open their game from here.
struct GameApp {
    engine::App app;
    engine::Headless h;

    explicit GameApp(float width = 430, float height = 880) : h(app, width, height, 1, staged_assets()) {
        shell::StartOptions options;
        options.headless = true;
        shell::build_app(app, options);
        h.frame();
        h.finish_loading();
        h.frames(2);
    }
    engine::World& w() { return app.world(); }
    engine::World& world() { return app.world(); }
    shell::Screen screen() { return w().resource<engine::State<shell::Screen>>().current; }
    std::optional<engine::LogicalRect> rect(engine::Entity e) { return engine::node_rect(w(), e); }
    // The middle of a node's box; a failure when it has none.
    engine::Vec2 centre(engine::Entity e) {
        auto r = rect(e);
        EXPECT_TRUE(r.has_value());
        if (!r) return {};
        return engine::Vec2{r->x + r->width / 2, r->y + r->height / 2};
    }
    // Clicks the picker's tile of `game` (scrolled into the window first), loads what the new screen
    // asks for and lets it settle over `settle` frames.
    void open_game(shell::GameId game, int settle = 2);
};

// The same for any app on a headless window.
inline void open_game(engine::World& w, engine::Headless& h, shell::GameId game, int settle = 2) {
    for (auto [e, tile] : w.query<shell::PickerTile>())
        if (tile.game == game) {
            bring_into_view(h, e);
            if (auto r = engine::node_rect(w, e)) h.click(r->x + r->width / 2, r->y + r->height / 2);
            break;
        }
    h.frame();
    h.finish_loading();
    h.frames(settle);
}

inline void GameApp::open_game(shell::GameId game, int settle) {
    testing_support::open_game(w(), h, game, settle);
}

// The lines a text node is broken into at its laid-out width (none before it is laid out).
inline std::vector<std::string> text_lines(engine::World& w, engine::Entity e) {
    auto box = engine::node_rect(w, e);
    const engine::Text* text = w.get<engine::Text>(e);
    if (!box || !text) return {};
    engine::text::WordCache cache;
    const engine::TextLayout* layout = w.get<engine::TextLayout>(e);
    engine::text::Shaped shaped =
        engine::text::shape(text->text, *w.get<engine::TextFont>(e), layout ? *layout : engine::TextLayout{},
                            &w.resource<engine::AssetServer>(), 1, cache);
    std::vector<std::string> out;
    for (const engine::text::BrokenLine& l : engine::text::break_lines(shaped, box->width))
        out.push_back(text->text.substr(l.begin, l.end - l.begin));
    return out;
}

} // namespace testing_support
