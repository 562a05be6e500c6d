// Cold start to the first routed screen, headless, and the first-run
// database work on its own.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "../tests/scenes/app_fixture.hpp"
#include "engine/platform/clock.hpp"
#include "engine/platform/logger.hpp"
#include "game/core/rules/db_setup.hpp"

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

}  // namespace

BENCHMARK(BM_ColdStartFirstRun)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ColdStartFirstRunLinePerCommit)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LaterStart)->Unit(benchmark::kMillisecond)->Iterations(5);
// Argument 0 imports in Transaction mode, 1 in LinePerCommit.
BENCHMARK(BM_FirstRunDatabaseWorkPerLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
