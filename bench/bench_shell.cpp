// Start-up of the shell to the first drawn frame of the picker (goal: under
// 300 ms in the release build), and the cost of an idle picker frame.
//
// Draws with the engine's renderer into an off-screen surface, as the window
// would. The asset folder is the one the build stages beside the app.
#include "app/shell/pacing.hpp"
#include "app/shell/screens.hpp"
#include "app/shell/startup.hpp"
#include "engine/engine.hpp"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string staged_assets() {
    return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "assets").string();
}

// A throw-away HOME, so nothing of the user's is touched.
struct BenchHome {
    fs::path path;
    BenchHome() {
        std::string tmpl = (fs::temp_directory_path() / "tg-bench-XXXXXX").string();
        path = mkdtemp(tmpl.data());
        setenv("HOME", path.c_str(), 1);
    }
    ~BenchHome() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

struct Surface {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 430, 880, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(surface);
    ~Surface() {
        SDL_DestroyRenderer(sdl);
        SDL_FreeSurface(surface);
    }
};

// Assembly, the first frame and its drawing; then, with the fonts and
// posters in, the frame that shows the whole picker.
void startup_to_drawn_picker(benchmark::State& state) {
    BenchHome home;
    Surface target;
    std::string assets = staged_assets();
    for (auto _ : state) {
        engine::App app;
        engine::Headless h(app, 430, 880, 1, assets);
        shell::StartOptions options;
        options.headless = true;
        shell::build_app(app, options);
        h.frame();
        engine::Renderer renderer(target.sdl);
        renderer.draw(app.world());
        h.finish_loading();
        h.frame();
        renderer.draw(app.world());
        benchmark::DoNotOptimize(app.world().entity_count());
    }
}
BENCHMARK(startup_to_drawn_picker)->Unit(benchmark::kMillisecond);

// One frame of a settled picker with nothing to do (what each 5 s wake costs).
void idle_picker_frame(benchmark::State& state) {
    BenchHome home;
    engine::App app;
    engine::Headless h(app, 430, 880, 1, staged_assets());
    shell::StartOptions options;
    options.headless = true;
    shell::build_app(app, options);
    h.frame();
    h.finish_loading();
    h.frames(int(shell::SETTLE_FRAMES) + 2);
    for (auto _ : state)
        h.frame(std::chrono::seconds(5));
    state.counters["redraw_requested"] = h.redraw_requested() ? 1 : 0;
}
BENCHMARK(idle_picker_frame)->Unit(benchmark::kMicrosecond);

} // namespace
