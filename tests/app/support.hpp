// Shared fixtures of the app tests: a temporary HOME, the staged asset
// folder of the build tree, and the shell assembled on a headless app.
#pragma once

#include "app/shell/startup.hpp"
#include "engine/engine.hpp"
#include "support/files.hpp"

#include <SDL_image.h>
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

// A PNG written by a headless app, read back to look at single pixels.
struct Picture {
    SDL_Surface* surface = nullptr;
    explicit Picture(const std::string& path) {
        if (SDL_Surface* loaded = IMG_Load(path.c_str())) {
            surface = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
            SDL_FreeSurface(loaded);
        }
    }
    ~Picture() {
        if (surface) SDL_FreeSurface(surface);
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    // The pixel at logical (x, y) of a picture drawn at scale factor 1.
    SDL_Color at(float x, float y) const {
        int px = int(x), py = int(y);
        if (!surface || px < 0 || py < 0 || px >= surface->w || py >= surface->h)
            return SDL_Color{0, 0, 0, 0};
        auto* p = static_cast<const Uint8*>(surface->pixels) + py * surface->pitch + px * 4;
        return SDL_Color{p[0], p[1], p[2], p[3]};
    }
    // Whether the pixel is within `tolerance` of an opaque colour on every channel.
    bool near(float x, float y, engine::Color want, int tolerance = 3) const {
        SDL_Color c = at(x, y);
        auto close = [&](Uint8 got, float v) {
            return std::abs(int(got) - int(v * 255.f + 0.5f)) <= tolerance;
        };
        return close(c.r, want.r) && close(c.g, want.g) && close(c.b, want.b);
    }
};

} // namespace testing_support
