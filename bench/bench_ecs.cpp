// World and scheduler overhead: spawning, querying, and an idle frame.
#include "engine/app/app.hpp"

#include <benchmark/benchmark.h>

using namespace engine;

namespace {

struct A {
    float x = 0;
};
struct B {
    int y = 0;
};
struct C {
    double z = 0;
};

// The world and the handle vector outlive the passes, so only the first pass spawns into a world
// that has never held entities. Each pass despawns what it spawned, which keeps the count from
// growing.
void spawn_despawn_10k(benchmark::State& state) {
    World w;
    std::vector<Entity> es(10'000);
    for (auto _ : state) {
        for (auto& e : es)
            e = w.spawn(A{1}, B{2}, C{3});
        for (auto e : es)
            w.despawn(e);
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(spawn_despawn_10k)->Unit(benchmark::kMillisecond);

void query_10k(benchmark::State& state) {
    World w;
    // Odd numbers get a B and even ones do not, so the query has to pick 5,000 of the 10,000
    // entities.
    for (int i = 0; i < 10'000; ++i)
        if (i % 2)
            w.spawn(A{float(i)}, B{i});
        else
            w.spawn(A{float(i)});
    for (auto _ : state) {
        float sum = 0;
        // The sum gives the loop a result, and DoNotOptimize keeps the compiler from dropping the
        // reads.
        w.query<A, B>().each([&](Entity, const A& a, const B&) { sum += a.x; });
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(query_10k)->Unit(benchmark::kMicrosecond);

// One frame of an app with many idle systems and a screen's worth of entities.
void idle_frame(benchmark::State& state) {
    App app;
    app.use_manual_clock();
    for (int i = 0; i < 500; ++i)
        app.world().spawn(A{}, B{});
    // The condition holds every time, so a frame pays for both the check and the empty body of 100
    // or 200 systems.
    for (int i = 0; i < state.range(0); ++i)
        app.add_systems(Update,
                        System("idle", [](World&) {}).run_if(Condition{"yes", [](World&) { return true; }}));
    for (auto _ : state)
        app.update();
}
BENCHMARK(idle_frame)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

} // namespace
