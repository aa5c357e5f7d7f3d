// Time to make one Sudoku puzzle per difficulty, over 1,000 seeds: the mean and
// the worst single puzzle (a new puzzle is made inside one frame).
#include "core/random.hpp"
#include "core/sudoku/generator.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

using namespace core::sudoku;

constexpr int SEEDS = 1000;

void generate_over_seeds(benchmark::State& state) {
    const auto level = static_cast<Difficulty>(state.range(0));
    double total_ms = 0.0, worst_ms = 0.0;
    int made = 0;
    for (auto _ : state) {
        for (int i = 0; i < SEEDS; ++i) {
            // Seeds like the wall clock's nanoseconds: large and unrelated.
            const std::uint64_t seed = core::splitmix64_mix(static_cast<std::uint64_t>(i) + 1);
            const auto start = std::chrono::steady_clock::now();
            Puzzle p = generate(seed, level);
            const auto stop = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(p);
            const double ms = std::chrono::duration<double, std::milli>(stop - start).count();
            total_ms += ms;
            worst_ms = std::max(worst_ms, ms);
            ++made;
        }
    }
    state.SetLabel(std::string(difficulty_name(level)));
    state.counters["mean_ms"] = total_ms / made;
    state.counters["worst_ms"] = worst_ms;
    state.SetItemsProcessed(made);
}

BENCHMARK(generate_over_seeds)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
