// Cold start to the first routed screen, headless, and the first-run
// database work on its own; the first start on a slow phone disk (5 ms a
// flush, every flush counted); later starts after a clean and an unclean
// end with a long history (1,000 / 10,000 / 100,000 missions, 95 %
// accomplished), and the whole-file check alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "../tests/scenes/app_fixture.hpp"
#include "engine/platform/clock.hpp"
#include "engine/platform/logger.hpp"
#include "flush_hook.hpp"
#include "game/core/rules/db_setup.hpp"
#include "game/core/rules/mission_store.hpp"
#include "history.hpp"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Times application starts through the test harness, and separately the import of the mission
// catalogue into a new database. The first-start benchmarks share one function and differ only in
// import mode, which must be set before start() runs. Pausing the clock keeps harness setup and
// teardown out of their figures.
void firstStart(benchmark::State& state, game::ImportMode mode) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            AppHarness h;
            h.app().catalogueImportMode = mode;
            state.ResumeTiming();
            h.start();
            benchmark::DoNotOptimize(h.app().nav().currentSceneName());
            state.PauseTiming();
        }
        // The clock must be running again when the loop body ends, and the harness is already
        // destroyed by then.
        state.ResumeTiming();
    }
}

void BM_ColdStartFirstRun(benchmark::State& state) { firstStart(state, game::ImportMode::Transaction); }
void BM_ColdStartFirstRunLinePerCommit(benchmark::State& state) { firstStart(state, game::ImportMode::LinePerCommit); }

// One untimed run fills the data directory, and each iteration then starts on it again. Nothing is
// paused here, so building and destroying the harness is part of the time.
void BM_LaterStart(benchmark::State& state) {
    AppHarness first;
    first.start();
    first.run("quit");
    const auto dir = first.dataDir();
    for (auto _ : state) {
        HarnessOptions o;
        o.dataDir = dir;
        AppHarness h(o);
        h.start();
        benchmark::DoNotOptimize(h.app().nav().currentSceneName());
    }
}

void BM_FirstRunDatabaseWorkPerLine(benchmark::State& state) {
    const fs::path catalogue = fs::path(PLUMORA_TEST_RESOURCES) / "MissionList.txt";
    eng::FakeClock clock;
    eng::ConsoleLogger log(false, false);
    std::int64_t lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto dir = freshTempDir();
        state.ResumeTiming();
        {
            // The inner scope ends the database's life before its directory is removed below.
            auto db = game::Database::open(dir / "QV_data.db", clock, log);
            game::Prefs prefs;
            prefs.qv_missionListVersion = 3;
            auto r =
                game::setupDatabase(*db, prefs, catalogue, clock, log,
                                    state.range(0) ? game::ImportMode::LinePerCommit : game::ImportMode::Transaction);
            lines = r.import.inserted;
        }
        state.PauseTiming();
        fs::remove_all(dir);
        state.ResumeTiming();
    }
    // Each iteration imports the same catalogue, so the last count times the iterations gives the
    // total.
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["lines"] = static_cast<double>(lines);
}

// The first start on a disk whose every flush costs 5 ms: the time and the
// flushes of the whole start; then those of the database set-up alone.
void BM_FirstStartSlowDisk(benchmark::State& state) {
    std::int64_t flushes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            AppHarness h;
            bench_flush::reset();
            bench_flush::setDelayMs(static_cast<int>(state.range(0)));
            state.ResumeTiming();
            h.start();
            state.PauseTiming();
            bench_flush::setDelayMs(0);
            flushes = bench_flush::count();
            benchmark::DoNotOptimize(h.app().nav().currentSceneName());
        }
        state.ResumeTiming();
    }
    state.counters["flushes"] = static_cast<double>(flushes);
}

void BM_FirstRunDatabaseFlushes(benchmark::State& state) {
    const fs::path catalogue = fs::path(PLUMORA_TEST_RESOURCES) / "MissionList.txt";
    eng::FakeClock clock;
    eng::ConsoleLogger log(false, false);
    std::int64_t flushes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto dir = freshTempDir();
        bench_flush::reset();
        bench_flush::setDelayMs(5);
        state.ResumeTiming();
        {
            auto db = game::Database::open(dir / "QV_data.db", clock, log);
            game::Prefs prefs;
            game::setupDatabase(*db, prefs, catalogue, clock, log);
        }
        state.PauseTiming();
        bench_flush::setDelayMs(0);
        flushes = bench_flush::count();
        fs::remove_all(dir);
        state.ResumeTiming();
    }
    state.counters["flushes"] = static_cast<double>(flushes);
}

// A later start with a long history, after a clean end (the exit event
// saved the preferences) or after the process was killed.
void laterStartWithHistory(benchmark::State& state, bool cleanEnd) {
    const ScratchDir scratch;
    double longestBeside = 0;  // the longest frame while the rows are read beside the game
    {
        HarnessOptions o;
        o.dataDir = scratch.path();
        AppHarness first(o);
        first.start();
        bench_history::fill(first, state.range(0));
        first.run("quit");
    }
    for (auto _ : state) {
        // As in a window: frames have a deadline, so work that may go
        // beside the game does.
        state.PauseTiming();
        {
            HarnessOptions o;
            o.dataDir = scratch.path();
            AppHarness h(o);
            h.engine().setDrawBudget(eng::windowDrawBudget);
            state.ResumeTiming();
            h.start();
            state.PauseTiming();
            benchmark::DoNotOptimize(h.app().nav().currentSceneName());
            // What is read beside the game is read to its end before the
            // next start.
            for (int i = 0; i < 2000 && h.app().progress().checkingBeside(); ++i) {
                const auto t = std::chrono::steady_clock::now();
                h.advance(16);
                longestBeside =
                    std::max(longestBeside,
                             std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
            }
            if (cleanEnd) h.run("quit");
        }
        state.ResumeTiming();
    }
    state.counters["longest_frame_beside_ms"] = longestBeside;
}
void BM_LaterStartWithHistory(benchmark::State& state) { laterStartWithHistory(state, true); }
void BM_LaterStartAfterAKill(benchmark::State& state) { laterStartWithHistory(state, false); }

// The whole-file check on its own.
void BM_WholeFileCheck(benchmark::State& state) {
    const ScratchDir scratch;
    {
        HarnessOptions o;
        o.dataDir = scratch.path();
        AppHarness first(o);
        first.start();
        bench_history::fill(first, state.range(0));
        first.run("quit");
    }
    eng::FakeClock clock;
    eng::ConsoleLogger log(false, false);
    auto db = game::Database::open(scratch.path() / "documents" / "QV_data.db", clock, log);
    for (auto _ : state) benchmark::DoNotOptimize(db->isIntact());
}

}  // namespace

BENCHMARK(BM_FirstStartSlowDisk)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstRunDatabaseFlushes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LaterStartWithHistory)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LaterStartAfterAKill)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WholeFileCheck)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ColdStartFirstRun)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ColdStartFirstRunLinePerCommit)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LaterStart)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstRunDatabaseWorkPerLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
