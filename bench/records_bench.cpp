// The records of one trophy visit for histories of 100, 1,000, 10,000 and
// 100,000 missions, 95 % of them accomplished, over the last two years:
// what the game does (one connection, the date_complete index), against a
// connection opened for every count on a file without the index. Then
// entering scene_awards with a record of 40 ribbons and with those
// histories (the build and the worst frame of its presentation, ribbons and
// all), and scene_levelup_describe; each frame must fit in 16.7 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "../tests/scenes/app_fixture.hpp"
#include "engine/platform/clock.hpp"
#include "engine/platform/logger.hpp"
#include "game/core/rules/database.hpp"
#include "game/progression/rules/records.hpp"
#include "game/progression/scene_awards.hpp"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t benchNow = 1775649600;  // 2026-04-08 12:00 UTC

// Drops every line, so that writing log output takes no part in the timed loops, which open
// databases with this logger.
class QuietLogger final : public eng::Logger {
public:
    void line(std::string_view) override {}
};

// A history of `missions` taken missions, 95 % of them accomplished, the
// rest expired: at moments spread over the last two years, or one a minute
// up to now (as bench/list_window.sh makes them: 100,000 fill ten weeks,
// so the records of the days and weeks run into the thousands).
constexpr std::int64_t accomplishedOf(std::int64_t missions) { return missions * 95 / 100; }
enum Spread { TwoYears = 0, OneAMinute = 1 };

void insertHistory(game::Database& db, std::int64_t missions, std::int64_t now, std::int64_t spread) {
    game::Transaction tx(db);
    auto st = db.prepare(
        "INSERT INTO missions (text, level, status, date_assigned, date_complete, report_text) VALUES (?, ?, ?, ?, ?, "
        "?)");
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::int64_t> when(now - 730 * 86400, now);
    for (std::int64_t i = 0; i < missions; ++i) {
        const bool done = i < accomplishedOf(missions);
        const std::int64_t at = spread == OneAMinute ? now - 60 * i - 1 : when(rng);
        st.reset();
        st.bind(1, "Mission " + std::to_string(i) + ": say something kind to a stranger");
        st.bind(2, 1 + i % 9);
        st.bind(3, done ? game::toInt(game::MissionStatus::Accomplished) : game::toInt(game::MissionStatus::Expired));
        st.bind(4, at - 3600);
        st.bind(5, done ? at : std::int64_t{0});
        st.bind(6, done ? "Done, and it went well." : "");
        st.step();
    }
    tx.commit();
}

// A database file like a long-played game's: the catalogue's missions
// (never taken) and a history of `missions`.
fs::path makeDatabase(std::int64_t missions, bool withIndex, std::int64_t spread = TwoYears) {
    static int serial = 0;
    const fs::path dir = freshTempDir();
    const fs::path file = dir / ("records" + std::to_string(++serial) + ".db");
    eng::FakeClock clock(benchNow);
    QuietLogger log;
    auto db = game::Database::open(file, clock, log);
    db->exec(
        "CREATE TABLE missions (id INTEGER PRIMARY KEY autoincrement, text, level INTEGER, status INTEGER, "
        "date_assigned INTEGER DEFAULT 0, date_complete INTEGER DEFAULT 0, report_text, report_image, "
        "report_xp INTEGER, report_twitter, report_facebook, report_instagram);");
    if (withIndex) db->exec("CREATE INDEX missions_date_complete ON missions (date_complete)");
    {
        game::Transaction tx(*db);
        auto st = db->prepare("INSERT INTO missions (text, level, status) VALUES (?, ?, 0)");
        for (int i = 0; i < 450; ++i) {
            st.reset();
            st.bind(1, "Catalogue mission " + std::to_string(i));
            st.bind(2, 1 + i % 9);
            st.step();
        }
        tx.commit();
    }
    insertHistory(*db, missions, benchNow, spread);
    return file;
}

void BM_RecordsOneConnectionIndexed(benchmark::State& state) {
    const fs::path file = makeDatabase(state.range(0), true, state.range(1));
    eng::FakeClock clock(benchNow);
    QuietLogger log;
    int queries = 0;
    for (auto _ : state) {
        auto db = game::Database::open(file, clock, log);
        auto r = game::computeRecords(*db, benchNow, {}, &queries);
        benchmark::DoNotOptimize(r);
    }
    state.counters["queries"] = queries;
    state.counters["accomplished"] = static_cast<double>(accomplishedOf(state.range(0)));
    fs::remove_all(file.parent_path());
}

void BM_RecordsConnectionPerQueryNoIndex(benchmark::State& state) {
    const fs::path file = makeDatabase(state.range(0), false);
    eng::FakeClock clock(benchNow);
    QuietLogger log;
    int queries = 0;
    for (auto _ : state) {
        // Starts again at each pass, so the counter shows the queries of one visit and not their
        // sum over all passes.
        queries = 0;
        // Counts the half-open range from start up to but not including end, so a mission dated
        // exactly on the border of two adjoining ranges falls into the later one only.
        auto count = [&](std::int64_t start, std::int64_t end) -> std::int64_t {
            ++queries;
            auto db = game::Database::open(file, clock, log);
            auto st =
                db->prepare("SELECT count(id) AS count FROM missions WHERE date_complete >= ? AND date_complete < ?");
            st.bind(1, start);
            st.bind(2, end);
            return st.step() == game::StepResult::Row ? st.columnInt(0) : 0;
        };
        std::optional<std::int64_t> first;
        {
            ++queries;
            auto db = game::Database::open(file, clock, log);
            // Skips the zero dates of missions not completed, which would otherwise be the
            // minimum. With no completed mission, min() still yields one row holding NULL, and
            // `first` stays empty.
            auto st = db->prepare("SELECT min(date_complete) FROM missions WHERE date_complete > 0");
            if (st.step() == game::StepResult::Row && !st.columnIsNull(0)) first = st.columnInt(0);
        }
        auto r = game::computeRecords(count, benchNow, {}, first);
        benchmark::DoNotOptimize(r);
    }
    state.counters["queries"] = queries;
    fs::remove_all(file.parent_path());
}

// The calendar arithmetic alone, every count answered without a database.
void BM_RecordsCalendarOnly(benchmark::State& state) {
    for (auto _ : state) {
        auto r = game::computeRecords([](std::int64_t, std::int64_t) { return std::int64_t{0}; }, benchNow, {},
                                      std::nullopt);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_RecordsCalendarOnly)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_RecordsOneConnectionIndexed)
    ->ArgsProduct({{100, 1000, 10000, 100000}, {TwoYears, OneAMinute}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordsConnectionPerQueryNoIndex)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Entering a scene: created, about to show and shown within one frame.
void enter(AppHarness& h, const std::string& name) {
    // Discards the scene kept from the pass before, so that going to it has to build it again.
    h.app().nav().removeScene(name);
    h.app().nav().gotoScene(name, eng::SceneEffect::None, 0);
    h.advance(0);
}

void BM_EnterAwardsWithARecordOf40(benchmark::State& state) {
    AppHarness h;
    h.start();
    h.log().setEcho(false);
    h.log().setKeep(false);
    auto& app = h.app();
    app.progress().prefs.qv_mostDayCount = 40;
    // Dates the record 30 days back, within the 40 days of missions inserted below.
    app.progress().prefs.qv_mostDayDate = app.platform().now() - 30 * 86400;
    {
        auto db = h.db();
        auto st = db->prepare("INSERT INTO missions (text, level, status, date_complete) VALUES ('m', 1, 3, ?)");
        // One accomplished mission per day, from now (d = 0) back to 39 days ago.
        for (int d = 0; d < 40; ++d) {
            st.reset();
            st.bind(1, app.platform().now() - d * 86400);
            st.step();
        }
    }
    std::size_t ribbons = 0;
    for (auto _ : state) {
        enter(h, "scene_awards");
        // Looking up the ribbons and going back to the menu stay out of the measured time.
        state.PauseTiming();
        ribbons = 0;
        for (int k = 1; k <= 40; ++k)
            if (findByName(app.platform().engine().scenes().current()->view(), "ribbon 5." + std::to_string(k)))
                ++ribbons;
        // Leaves the scene, so that the next pass removes one that is no longer on show.
        app.nav().gotoScene("scene_menu", eng::SceneEffect::None, 0);
        h.advance(0);
        state.ResumeTiming();
    }
    state.counters["ribbonsOfLine5"] = static_cast<double>(ribbons);
}

void BM_EnterLevelupDescribe(benchmark::State& state) {
    AppHarness h;
    h.start();
    h.log().setEcho(false);
    h.log().setKeep(false);
    auto& app = h.app();
    app.progress().prefs.qv_lvl = 8;
    // The level was written straight into the prefs, so the name that goes with it is brought up
    // to date by hand.
    app.progress().updateLevelName();
    for (auto _ : state) {
        enter(h, "scene_levelup_describe");
        state.PauseTiming();
        app.nav().gotoScene("scene_menu", eng::SceneEffect::None, 0);
        h.advance(0);
        state.ResumeTiming();
    }
}

using Steady = std::chrono::steady_clock;
double msSince(Steady::time_point t0) { return std::chrono::duration<double, std::milli>(Steady::now() - t0).count(); }

// A player with a history of `missions` entering the records: the build up
// to its first frame laid out (the game thread's part of a window's frame,
// as bench_screen_build measures it), then every frame of the first eight
// seconds of its presentation, in which every line and the button fade in
// and hundreds of ribbons start theirs.
void BM_EnterAwardsWithAHistory(benchmark::State& state) {
    HarnessOptions o;
    o.deviceDensity = true;
    AppHarness h(o);
    h.log().setEcho(false);
    h.log().setKeep(false);
    h.engine().setDrawBudget(eng::windowDrawBudget);
    h.start();
    auto& app = h.app();
    {
        auto db = h.db();
        insertHistory(*db, state.range(0), app.platform().now(), state.range(1));
    }
    double buildMax = 0, buildSum = 0, frameMax = 0;
    int builds = 0, over = 0, ribbons = 0;
    for (auto _ : state) {
        const auto t0 = Steady::now();
        enter(h, "scene_awards");
        h.engine().prepareFrame();
        const double build = msSince(t0);
        buildMax = std::max(buildMax, build);
        buildSum += build;
        ++builds;
        for (int f = 0; f < 500; ++f) {
            const auto f0 = Steady::now();
            h.advance(16);
            h.engine().prepareFrame();
            const double ms = msSince(f0);
            frameMax = std::max(frameMax, ms);
            if (ms > 1000.0 / 60) ++over;
        }
        state.PauseTiming();
        const auto& r = dynamic_cast<game::SceneAwards&>(*app.platform().engine().scenes().current()).records();
        ribbons = static_cast<int>(r.weekCount + r.dayStreak + r.weekStreak + r.mostWeekCount + r.mostDayCount);
        app.nav().gotoScene("scene_menu", eng::SceneEffect::None, 0);
        h.advance(0);
        state.ResumeTiming();
    }
    state.counters["buildMs"] = buildSum / std::max(1, builds);
    state.counters["buildMaxMs"] = buildMax;
    state.counters["laterFrameMaxMs"] = frameMax;
    state.counters["framesOver16.7"] = over;
    state.counters["ribbons"] = ribbons;
}

BENCHMARK(BM_EnterAwardsWithARecordOf40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnterAwardsWithAHistory)
    ->ArgsProduct({{1000, 10000, 100000}, {TwoYears, OneAMinute}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_EnterLevelupDescribe)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
