// Speed of dealing a Dezerodov tray, which runs between two frames inside a placement.
// Each benchmark deals on a fixed corpus of boards, one board per iteration, and reports
// the mean deal and the slowest board in milliseconds (goal: mean < 0.5, worst < 5).
#include "core/dezerodov/state.hpp"
#include "core/random.hpp"
#include "tests/core/dezerodov/fixtures.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace {

using namespace core::dezerodov;

// The states met by a player who picks a random slot and a random fitting cell.
using dezerodov_test::seeded_play;

bool has_full_line(const Grid& g) {
    for (int r = 0; r < ROWS; ++r)
        if (row_fill(g, r) == COLS) return true;
    for (int c = 0; c < COLS; ++c)
        if (col_fill(g, c) == ROWS) return true;
    return false;
}

State on(const Grid& g, core::SplitMix64& pick) {
    State s;
    s.grid = g;
    s.rng = static_cast<std::uint32_t>(pick.next());
    return s;
}

// 1 to 20 scattered cells: every board goes through the full clear-plan search.
std::vector<State> nearly_empty() {
    core::SplitMix64 pick{31};
    std::vector<State> out;
    while (out.size() < 400) {
        Grid g{};
        const auto filled = 1 + pick.below(20);
        for (std::uint64_t n = 0; n < filled;) {
            auto& cell = g[pick.below(ROWS)][pick.below(COLS)];
            if (cell != 0) continue;
            cell = 1;
            ++n;
        }
        if (!has_full_line(g)) out.push_back(on(g, pick));
    }
    return out;
}

// A full board with random holes until no line is full (about 45 to 50 filled cells).
std::vector<State> nearly_full() {
    core::SplitMix64 pick{47};
    std::vector<State> out;
    while (out.size() < 400) {
        Grid g;
        for (auto& row : g)
            row.fill(2);
        while (has_full_line(g))
            g[pick.below(ROWS)][pick.below(COLS)] = 0;
        out.push_back(on(g, pick));
    }
    return out;
}

// Patterns where most shapes cannot go: checkerboards, a lattice of single holes,
// stripes of one-cell gaps. The random trays fail and the checks search widely.
std::vector<State> patterns() {
    core::SplitMix64 pick{53};
    std::vector<Grid> grids(4);
    for (int r = 0; r < ROWS; ++r) {
        for (int c = 0; c < COLS; ++c) {
            grids[0][r][c] = (r + c) % 2 == 0;
            grids[1][r][c] = (r + c) % 2 == 1;
            grids[2][r][c] = r % 3 != 2 && c % 3 != 2; // 2 x 2 blocks in a lattice of gaps
            grids[3][r][c] = c % 2 == 1 && r != (c * 3) % ROWS;
        }
    }
    std::vector<State> out;
    for (int rep = 0; rep < 50; ++rep)
        for (const Grid& g : grids)
            out.push_back(on(g, pick));
    return out;
}

// Deals the corpus round and round. `worst_ms` is the slowest board, each board timed by
// its fastest run, so that a thread switch during one run does not count as a slow deal.
void deal_corpus(benchmark::State& bench, const std::vector<State>& corpus) {
    std::vector<double> fastest(corpus.size(), 1e300);
    std::size_t i = 0;
    double total = 0;
    std::int64_t deals = 0;
    for (auto _ : bench) {
        State s = corpus[i];
        auto start = std::chrono::steady_clock::now();
        s.deal();
        auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(s.tray);
        fastest[i] = std::min(fastest[i], ms);
        total += ms;
        ++deals;
        i = (i + 1) % corpus.size();
    }
    double worst = 0;
    for (double ms : fastest)
        if (ms < 1e300) worst = std::max(worst, ms);
    bench.counters["mean_ms"] = total / static_cast<double>(std::max<std::int64_t>(deals, 1));
    bench.counters["worst_ms"] = worst;
}

void BM_DealSeededPlay(benchmark::State& bench) {
    static const std::vector<State> corpus = seeded_play(40, 9);
    deal_corpus(bench, corpus);
}
BENCHMARK(BM_DealSeededPlay)->Unit(benchmark::kMicrosecond);

void BM_DealNearlyEmpty(benchmark::State& bench) {
    static const std::vector<State> corpus = nearly_empty();
    deal_corpus(bench, corpus);
}
BENCHMARK(BM_DealNearlyEmpty)->Unit(benchmark::kMicrosecond);

void BM_DealNearlyFull(benchmark::State& bench) {
    static const std::vector<State> corpus = nearly_full();
    deal_corpus(bench, corpus);
}
BENCHMARK(BM_DealNearlyFull)->Unit(benchmark::kMicrosecond);

void BM_DealPatterns(benchmark::State& bench) {
    static const std::vector<State> corpus = patterns();
    deal_corpus(bench, corpus);
}
BENCHMARK(BM_DealPatterns)->Unit(benchmark::kMicrosecond);

} // namespace
