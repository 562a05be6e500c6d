// The full reset of a long-played game, from the tap on "FULL RESET" to the
// end of the process: the longest frame of game work on the way, and the
// whole, as a window runs it (frames with a deadline). Histories of 1,000 /
// 10,000 / 100,000 missions (95 % accomplished, a photo with every tenth
// report).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "../tests/scenes/app_fixture.hpp"
#include "history.hpp"

using namespace testing_support;

namespace {

double msSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

void BM_FullReset(benchmark::State& state) {
    double longest = 0, whole = 0;
    std::int64_t photos = 0, frames = 0, busyFrames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto h = std::make_unique<AppHarness>();
        // As in a window: frames have a deadline.
        h->engine().setDrawBudget(eng::windowDrawBudget);
        h->start();
        photos = bench_history::fill(*h, state.range(0)).photos;
        h->app().progress().prefs.qv_lvl = 4;
        h->app().progress().savePrefs();
        h->app().nav().gotoScene("scene_store", eng::SceneEffect::None, 0);
        h->advance(600);
        h->run("tap \"[OPS]: Reset app to beginning\"");
        h->advance(600);
        state.ResumeTiming();
        // Each step is one frame's game work: the tap, then 60 frames a
        // second until the process is told to end.
        const auto begin = std::chrono::steady_clock::now();
        auto t = std::chrono::steady_clock::now();
        h->run("tap \"FULL RESET\"");
        longest = msSince(t);
        frames = 1;
        busyFrames = 1;
        while (!h->extras().process.ended && frames < 100000) {
            t = std::chrono::steady_clock::now();
            h->advance(16);
            const double ms = msSince(t);
            longest = std::max(longest, ms);
            ++frames;
            // The rest wait for the drops' commit beside the game.
            if (ms > 1) ++busyFrames;
        }
        whole = msSince(begin);
        state.PauseTiming();
        if (!h->extras().process.ended) state.SkipWithError("the reset never ended the process");
        h.reset();
        state.ResumeTiming();
    }
    state.counters["longest_frame_ms"] = longest;
    state.counters["whole_ms"] = whole;
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["busy_frames"] = static_cast<double>(busyFrames);
    state.counters["photos"] = static_cast<double>(photos);
}

}  // namespace

BENCHMARK(BM_FullReset)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
