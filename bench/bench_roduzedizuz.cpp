// Hot paths of the Roduze Dizuz rules: one physics step (the screen runs up to
// 40 a frame; the goal is under a microsecond each), building the hills far out,
// and coin queries far along a course.
#include "core/roduzedizuz/glide.hpp"

#include <benchmark/benchmark.h>
#include <limits>

namespace {

using core::roduzedizuz::Glide;
using core::roduzedizuz::Terrain;

void glide_step(benchmark::State& state) {
    Glide g(0x5EED, 2 | 1 << 8 | 3 << 16);
    g.night_x = -1e18; // the run never ends while measured
    std::uint64_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(g.step((i / 40) % 3 == 0));
        ++i;
    }
    state.counters["x"] = g.pos.x;
}
BENCHMARK(glide_step);

void terrain_ensure(benchmark::State& state) {
    const double x = static_cast<double>(state.range(0));
    for (auto _ : state) {
        Terrain t(42);
        t.ensure(x);
        benchmark::DoNotOptimize(t.keys.data());
    }
}
BENCHMARK(terrain_ensure)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

// The window a step asks for around the marble.
void coins_in_window(benchmark::State& state) {
    const double x = static_cast<double>(state.range(0));
    Terrain t(42);
    t.ensure(x);
    for (auto _ : state)
        benchmark::DoNotOptimize(t.coins_in(x - 33, x + 33));
}
BENCHMARK(coins_in_window)->Arg(1'000'000)->Arg(10'000'000);

// Everything behind the marble, as pruning the collected set asks for.
void coins_in_behind(benchmark::State& state) {
    const double x = static_cast<double>(state.range(0));
    Terrain t(42);
    t.ensure(x);
    for (auto _ : state)
        benchmark::DoNotOptimize(t.coins_in(std::numeric_limits<double>::lowest(), x - 2000));
}
BENCHMARK(coins_in_behind)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMicrosecond);

} // namespace
