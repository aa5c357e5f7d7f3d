// Drawing and idle costs of the platform layer.
//   draw_mesh_2000: one off-screen frame with a 2,000-vertex mesh.
//   draw_ui_500_and_mesh: the same with a 500-node UI over it (a grid of
//   cells with rounded borders and 100 texts).
//   reactive_idle_cpu: CPU time of a real window waiting 10 s in the
//   reactive mode with a 5 s wait (run under a display, e.g. xvfb-run -a);
//   the goal is well under 0.05 s.
#include "engine/engine.hpp"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <cmath>
#include <sys/resource.h>

using namespace engine;
using namespace std::chrono_literals;

namespace {

// Serves two benchmarks: argument 0 draws the mesh alone, argument 1 adds the UI. Building the
// world, loading the font and running the first frame all happen before the timed loop, which
// holds nothing but Renderer::draw.
void draw_mesh_2000(benchmark::State& state) {
    App app;
    Headless h(app, 430, 880, 1, std::string(TG_SOURCE_DIR) + "/node_modules/@expo-google-fonts/outfit");
    World& w = app.world();
    w.spawn(Camera2d{});
    Mesh m;
    // Each step adds a top and a bottom vertex, giving 2,000 in all. x runs from -215 to about
    // 214.6, the width of the 430-pixel surface centred on zero.
    for (int i = 0; i < 1000; ++i) {
        float x = float(i) * 0.43f - 215;
        m.positions.push_back({x, 100.f * std::sin(float(i) * 0.05f), 0});
        m.positions.push_back({x, -440, 0});
        m.colors.push_back(LinearRgba{0.2f, 0.6f, 0.3f, 1});
        m.colors.push_back(LinearRgba{0.1f, 0.2f, 0.1f, 1});
        if (i > 0) {
            // Joins the previous column (a top, b bottom) to this one (c top, d bottom) with two
            // triangles. For i = 1 these are 0, 1, 2 and 1, 3, 2; the first column has nothing to
            // its left, hence the i > 0 check.
            std::uint32_t a = 2 * (i - 1), b = a + 1, c = a + 2, d = a + 3;
            m.indices.insert(m.indices.end(), {a, b, c, b, d, c});
        }
    }
    auto mesh = w.resource_mut<Meshes>().add(m);
    w.spawn(Mesh2d{mesh}, Transform{});
    if (state.range(0)) {
        auto font = w.resource_mut<AssetServer>().load_font("400Regular/Outfit_400Regular.ttf");
        h.finish_loading();
        Node root;
        root.width = percent(100);
        root.height = percent(100);
        root.display = Display::Grid;
        // 500 cells in 20 equal columns fill 25 rows.
        root.grid_template_columns = GridTrack::repeat(20, GridTrack::Fr(1));
        Entity r = w.spawn(root);
        for (int i = 0; i < 500; ++i) {
            Node cell;
            cell.border = UiRect{px(1), px(1), px(1), px(1)};
            Entity c = w.spawn(cell, BackgroundColor{Color::srgb8(34, 40, 70)},
                               BorderColor::all(Color::srgb8(51, 59, 99)), BorderRadius::all(px(4)));
            w.set_parent(c, r);
            // Every fifth cell gets a text, 100 in all. They are entities of their own, on top of
            // the 500 cells and the root.
            if (i % 5 == 0) {
                Entity t = w.spawn(Text{std::to_string(i)}, TextFont{font, 12, {}});
                w.set_parent(t, c);
            }
        }
    }
    // Runs the app's systems once, so the draws below work on a prepared world that does not
    // change between passes.
    h.frame();
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 430, 880, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* soft = SDL_CreateSoftwareRenderer(surface);
    {
        // The inner scope ends the Renderer before the SDL renderer it was built on is destroyed.
        // The surface is freed last because the software renderer draws into it.
        Renderer r(soft);
        for (auto _ : state)
            r.draw(w);
    }
    SDL_DestroyRenderer(soft);
    SDL_FreeSurface(surface);
}
BENCHMARK(draw_mesh_2000)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(draw_mesh_2000)->Name("draw_ui_500_and_mesh")->Arg(1)->Unit(benchmark::kMillisecond);

// User plus system time of the whole process, all threads included. Time spent asleep does not
// count, so a waiting loop adds next to nothing.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void reactive_idle_cpu(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs a display (run under xvfb-run -a)");
        return;
    }
    for (auto _ : state) {
        App app;
        app.add_plugin(DefaultPlugins{WindowSettings{"idle", 320, 480}, "assets", false, 1});
        app.insert_resource(UpdateModes{UpdateMode::Reactive(5s, false), UpdateMode::Reactive(5s, false)});
        double start_cpu = 0;
        // The system holds start_cpu by reference, so that variable has to live until app.run()
        // has returned.
        app.add_systems(Update, System("stop_after_10s", [&](World& w) {
                            auto elapsed = w.resource<Time>().elapsed;
                            // The count starts at frame 2, which leaves the cost of opening the
                            // window and starting up out of the result.
                            if (w.resource<Time>().frame == 2) start_cpu = cpu_seconds();
                            // Checked only when a frame runs, so the quit comes with the first
                            // frame past 10 s, not at 10 s sharp.
                            if (elapsed > 10s) {
                                SDL_Event quit{};
                                quit.type = SDL_QUIT;
                                SDL_PushEvent(&quit);
                            }
                        }));
        app.run();
        state.counters["cpu_s"] = cpu_seconds() - start_cpu;
    }
}
// One pass already waits more than ten seconds of real time, so the count is fixed instead of
// letting the library repeat it.
BENCHMARK(reactive_idle_cpu)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
