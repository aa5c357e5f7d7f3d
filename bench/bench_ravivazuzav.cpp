// Raviva Zuzav rules cost per frame: the worst single frame (a tick that locks a piece with
// a four-row clear at level 20 and spawns the next one), and whole simulated games of a
// thousand pieces driven one frame at a time. A frame's rules work should stay under 5 µs.

#include "core/random.hpp"
#include "core/ravivazuzav/stack.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace core::ravivazuzav;

constexpr double FRAME_MS = 1000.0 / 60.0;

// Level 20, a standing bar resting in the one open column of four full rows, its lock
// delay all but run out: the next tick locks it.
Stack about_to_clear_four() {
    Stack s = Stack::new_game(7);
    s.lines = 190;
    s.level = 20;
    s.combo = 3;
    s.b2b = true;
    for (int y = 18; y < 22; ++y)
        for (int x = 1; x < 10; ++x)
            s.board[static_cast<std::size_t>(y * 10 + x)] = 3;
    s.board[17 * 10 + 5] = 2;
    s.active = Active{-2, 18, 1, BAR};
    s.lowest_y = 18;
    s.lock_ms = LOCK_DELAY_MS - 1.0;
    return s;
}

void BM_TickAndLockFourRowsAtLevel20(benchmark::State& state) {
    const Stack start = about_to_clear_four();
    for (auto _ : state) {
        Stack s = start;
        auto result = s.tick(false, FRAME_MS);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_TickAndLockFourRowsAtLevel20);

void BM_TickFallingAtLevel20(benchmark::State& state) {
    Stack start = Stack::new_game(7);
    start.lines = 190;
    start.spawn();
    for (auto _ : state) {
        Stack s = start;
        auto result = s.tick(true, FRAME_MS);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_TickFallingAtLevel20);

// A thousand pieces, each steered one move a frame towards a random column and rotation,
// then soft-dropped frame by frame until it locks; a game that ends starts over.
void BM_ThousandPieceGame(benchmark::State& state) {
    std::int64_t frames = 0;
    std::uint32_t seed = 1;
    for (auto _ : state) {
        Stack s = Stack::new_game(seed);
        std::uint32_t r = seed++;
        s.spawn();
        for (int piece = 0; piece < 1000; ++piece) {
            if (s.over) {
                s = Stack::new_game(r);
                s.spawn();
            }
            const int target_x = static_cast<int>(core::mulberry32_next(r) * 10) - 1;
            int turns = static_cast<int>(core::mulberry32_next(r) * 4);
            if (core::mulberry32_next(r) < 0.1) s.hold_piece();
            std::optional<LockResult> locked;
            while (!locked && !s.over) {
                if (turns > 0) {
                    s.rotate(false);
                    --turns;
                } else if (s.active && s.active->x != target_x) {
                    s.shift(s.active->x < target_x ? 1 : -1);
                }
                locked = s.tick(true, FRAME_MS);
                ++frames;
            }
            benchmark::DoNotOptimize(locked);
        }
        benchmark::DoNotOptimize(s);
    }
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_ThousandPieceGame)->Unit(benchmark::kMillisecond);

} // namespace
