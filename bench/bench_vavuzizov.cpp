// Vavuzizov rules hot paths: reading the built-in level text, and a level played to the end with every
// bonus word and a few hints (what one player action costs, many times over).
#include "core/vavuzizov/level.hpp"
#include "core/vavuzizov/puzzle.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace core::vavuzizov;

void parse_builtin_levels(benchmark::State& state) {
    for (auto _ : state) {
        auto levels = parse_levels(builtin_level_text());
        benchmark::DoNotOptimize(levels);
    }
}
BENCHMARK(parse_builtin_levels);

void play_largest_level(benchmark::State& state) {
    std::size_t largest = 0;
    for (std::size_t i = 0; i < LEVELS.size(); ++i)
        if (LEVELS[i].bonus.size() > LEVELS[largest].bonus.size()) largest = i;
    const Level& level = LEVELS[largest];
    for (auto _ : state) {
        Puzzle p(level);
        p.hint();
        p.hint();
        for (const std::string& b : level.bonus)
            benchmark::DoNotOptimize(p.submit(b));
        for (const PlacedWord& w : level.words)
            benchmark::DoNotOptimize(p.submit(w.text));
        benchmark::DoNotOptimize(p.to_saved(largest, level.letters));
    }
}
BENCHMARK(play_largest_level);

} // namespace
