// Shared fixtures of the app tests: a temporary HOME, the staged asset
// folder of the build tree, and the shell assembled on a headless app.
#pragma once

#include "app/shell/startup.hpp"
#include "engine/engine.hpp"
#include "support/files.hpp"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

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

} // namespace testing_support
