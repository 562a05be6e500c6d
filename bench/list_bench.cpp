// Building the mission list from the database and one redraw of its rows,
// for short and very long histories. Half of the missions are Accomplished
// with a 300-byte report and a photo; the rest are running or expired.
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../tests/scenes/app_fixture.hpp"
#include "engine/widget/scroller.hpp"
#include "engine/widget/table_view.hpp"
#include "game/core/rules/database.hpp"
#include "game/missions/rules/mission_list.hpp"
#include "game/missions/scene_list.hpp"
#include "history.hpp"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

std::size_t heapInUse() { return mallinfo2().uordblks; }

std::string report300() {
    std::string s;
    while (s.size() < 300) s += "Walked the long way round and talked to the baker about bread. ";
    s.resize(300);
    return s;
}

// A game with `n` taken missions on a fresh data directory.
std::unique_ptr<AppHarness> gameWith(std::int64_t n, bool expanded, bool distinctReports = false) {
    auto h = std::make_unique<AppHarness>();
    // Frames are laid out as a window lays them out (`frame` below), with
    // its budget for first pictures.
    h->engine().setDrawBudget(eng::windowDrawBudget);
    h->start();
    h->app().progress().prefs.qv_expandedList = expanded;
    auto& app = h->app();
    // One photo, copied for every Accomplished mission.
    eng::PixelBuffer px;
    px.width = 640;
    px.height = 480;
    px.rgba.assign(static_cast<std::size_t>(px.width) * px.height * 4, 180);
    const fs::path model = app.platform().files().temporary("model.jpg");
    app.platform().graphics().writeJpeg(px, model.string(), 85);

    auto db = h->db();
    game::Transaction tx(*db);
    auto st =
        db->prepare("INSERT INTO missions (text, level, status, date_assigned, report_text) VALUES (?, ?, ?, ?, ?)");
    const std::string report = report300();
    const auto now = app.platform().now();
    for (std::int64_t i = 0; i < n; ++i) {
        const bool done = i % 2 == 0;
        st.reset();
        st.bind(1, "Mission number " + std::to_string(i) + ": do something kind for a stranger today");
        st.bind(2, i == 1 ? std::int64_t{1} : std::int64_t{1 + i % 9});
        st.bind(3, done ? game::toInt(game::MissionStatus::Accomplished)
                        : (i % 4 == 1 ? game::toInt(game::MissionStatus::Active)
                                      : game::toInt(game::MissionStatus::Expired)));
        // The newest one is a level-1 mission in its last hour, so the list
        // redraws every second.
        st.bind(4, i == 1 ? now - 176400 + 1800 : now - 200000 - 100 * i);
        // Distinct reports keep any cache of measured texts from hiding the
        // cost of a list whose every report differs.
        std::string text = report;
        if (distinctReports) text.replace(0, 12, fmt::format("Report {:>5} ", i));
        st.bind(5, done ? text : std::string());
        st.step();
        if (done) fs::copy_file(model, app.platform().files().document(game::missionPhotoName(db->lastInsertRowId())));
    }
    tx.commit();
    return h;
}

// One frame of `ms` on the game thread as in a window: its work and the
// laying out of what it shows, where first pictures are made.
void frame(AppHarness& h, std::int64_t ms) {
    h.advance(ms);
    h.engine().prepareFrame();
}

game::SceneList* buildList(AppHarness& h) {
    h.app().nav().removeScene("scene_list");
    h.app().nav().sfTrans("scene_list");
    frame(h, 0);
    return dynamic_cast<game::SceneList*>(h.engine().scenes().find("scene_list"));
}

void finishTransition(AppHarness& h) {
    for (std::int64_t t = 0; t < h.app().nav().sftime + 50; t += 16) frame(h, 16);
}

// Opens the list and runs frames until every row is read and the photos of
// the first screen are decoded. The list spreads that work over a few
// frames: the first (the opening) and the worst of them are kept too.
struct Opening {
    double totalMs = 0, firstFrameMs = 0, worstFrameMs = 0;
    game::SceneList* list = nullptr;
};
Opening openList(AppHarness& h) {
    using clock = std::chrono::steady_clock;
    auto ms = [](clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    Opening o;
    auto t0 = clock::now();
    o.list = buildList(h);
    o.firstFrameMs = o.worstFrameMs = o.totalMs = ms(clock::now() - t0);
    while (o.list && (o.list->loading() || h.engine().drawingLeft())) {
        t0 = clock::now();
        frame(h, 16);
        const double frame = ms(clock::now() - t0);
        o.totalMs += frame;
        o.worstFrameMs = std::max(o.worstFrameMs, frame);
    }
    return o;
}

void BM_BuildList(benchmark::State& state) {
    const auto n = state.range(0);
    const bool expanded = state.range(1) != 0;
    auto h = gameWith(n, expanded, state.range(2) != 0);
    h->log().setEcho(false);
    h->log().setKeep(false);

    // Memory the built list keeps (rows, the rows on screen, their photos),
    // and the first opening on its own: nothing measured before it (the
    // timed loop below shows later openings).
    const std::size_t before = heapInUse();
    const Opening first = openList(*h);
    finishTransition(*h);
    const std::size_t after = heapInUse();
    state.counters["firstOpenMs"] = first.totalMs;
    state.counters["firstOpenFrameMs"] = first.firstFrameMs;
    state.counters["firstOpenWorstFrameMs"] = first.worstFrameMs;

    double worst = 0;
    for (auto _ : state) {
        const Opening later = openList(*h);
        benchmark::DoNotOptimize(later.list);
        worst = std::max(worst, later.worstFrameMs);
        state.PauseTiming();
        finishTransition(*h);
        state.ResumeTiming();
    }
    state.counters["laterWorstFrameMs"] = worst;
    state.counters["missions"] = static_cast<double>(n);
    state.counters["heapGrowthKB"] = (static_cast<double>(after) - static_cast<double>(before)) / 1024.0;
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_ReloadRows(benchmark::State& state) {
    const auto n = state.range(0);
    auto h = gameWith(n, true);
    h->log().setEcho(false);
    h->log().setKeep(false);
    auto* list = openList(*h).list;
    finishTransition(*h);
    std::size_t built = 0;
    for (std::size_t i = 0; i < list->table()->rowCount(); ++i)
        if (list->table()->rowGroup(i)) ++built;
    const std::size_t before = heapInUse();
    for (auto _ : state) list->table()->reloadData();
    state.counters["missions"] = static_cast<double>(n);
    state.counters["rowsBuilt"] = static_cast<double>(built);
    state.counters["heapGrowthKB"] = (static_cast<double>(heapInUse()) - static_cast<double>(before)) / 1024.0;
    state.counters["closeToExpiry"] = list->closeToExpiryFlag() ? 1 : 0;
}

// The frames of a finger dragging through a long list that was just
// opened: down from the top, a jump to the end, and back up. Rows come into
// view (measured, laid out, their texts and photos made) on the way; the
// worst frame is the figure. The game's own work only: a headless frame
// draws nothing (the window's figures come from --frame-stats).
void BM_ScrollList(benchmark::State& state) {
    const auto n = state.range(0);
    const bool expanded = state.range(1) != 0;
    auto h = gameWith(n, expanded, true);
    h->log().setEcho(false);
    h->log().setKeep(false);
    std::vector<double> frames;
    std::size_t measured = 0;
    for (auto _ : state) {
        auto* list = openList(*h).list;
        finishTransition(*h);
        eng::TableView& t = *list->table();
        const double x = t.x + 100;
        auto timed = [&](const std::function<void()>& f) {
            const auto t0 = std::chrono::steady_clock::now();
            f();
            frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        };
        // Strokes of 200 units, 20 a frame, as a quick finger moves.
        auto drag = [&](int strokes, double direction) {
            for (int s = 0; s < strokes; ++s) {
                double y = direction < 0 ? t.y + t.height() - 20 : t.y + 20;
                h->engine().touch(eng::TouchPhase::Began, x, y);
                for (int k = 0; k < 11; ++k) {
                    y += direction * (k == 0 ? eng::VerticalScroller::dragThreshold + 1 : 20);
                    timed([&] {
                        h->engine().touch(eng::TouchPhase::Moved, x, y);
                        frame(*h, 16);
                    });
                }
                // Held still before lifting: no glide between strokes.
                h->advance(200);
                h->engine().touch(eng::TouchPhase::Ended, x, y);
                h->advance(16);
            }
        };
        drag(30, -1);
        timed([&] {
            t.scrollToY(t.contentHeight());
            frame(*h, 16);
        });
        drag(30, 1);
        measured = 0;
        for (std::size_t i = 0; i < t.rowCount(); ++i)
            if (!t.isRowHeightEstimated(i)) ++measured;
    }
    std::sort(frames.begin(), frames.end());
    state.counters["maxFrameMs"] = frames.empty() ? 0 : frames.back();
    state.counters["p50FrameMs"] = frames.empty() ? 0 : frames[frames.size() / 2];
    state.counters["p99FrameMs"] = frames.empty() ? 0 : frames[frames.size() * 99 / 100];
    state.counters["rowsMeasured"] = static_cast<double>(measured);
    state.counters["missions"] = static_cast<double>(n);
}

// A player's long history (95 % accomplished, a photo file with every
// tenth report): the list opened until every row is read, in the frames of
// a window (its budget for first pictures), then opened again.
void BM_ReadEveryRow(benchmark::State& state) {
    const auto n = state.range(0);
    auto h = std::make_unique<AppHarness>();
    h->engine().setDrawBudget(eng::windowDrawBudget);
    h->start();
    h->log().setEcho(false);
    h->log().setKeep(false);
    h->app().progress().prefs.qv_expandedList = state.range(1) != 0;
    bench_history::fill(*h, n);
    double allRowsMs = 0, worstFrameMs = 0, firstFrameMs = 0, leaveWorstFrameMs = 0;
    std::size_t rows = 0;
    int runs = 0;
    for (auto _ : state) {
        // The list before goes first, outside the figures: each opening is
        // one of a list that is not there yet. Its frames, those of leaving
        // a long list (its rows let go), are a figure of their own.
        state.PauseTiming();
        h->app().nav().gotoScene("scene_menu", eng::SceneEffect::None, 0);
        h->app().nav().removeScene("scene_list");
        for (int i = 0; i < 10; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            frame(*h, 16);
            leaveWorstFrameMs =
                std::max(leaveWorstFrameMs,
                         std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        state.ResumeTiming();
        const Opening o = openList(*h);
        allRowsMs += o.totalMs;
        firstFrameMs = std::max(firstFrameMs, o.firstFrameMs);
        worstFrameMs = std::max(worstFrameMs, o.worstFrameMs);
        rows = o.list ? o.list->table()->rowCount() : 0;
        ++runs;
        state.PauseTiming();
        finishTransition(*h);
        state.ResumeTiming();
    }
    state.counters["missions"] = static_cast<double>(n);
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["allRowsMs"] = runs ? allRowsMs / runs : 0;
    state.counters["firstFrameMs"] = firstFrameMs;
    state.counters["worstFrameMs"] = worstFrameMs;
    state.counters["leaveWorstFrameMs"] = leaveWorstFrameMs;
}

}  // namespace

BENCHMARK(BM_ReadEveryRow)
    ->ArgNames({"missions", "expanded"})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_BuildList)
    ->ArgNames({"missions", "expanded", "distinct"})
    ->Args({50, 1, 0})
    ->Args({500, 1, 0})
    ->Args({5000, 1, 0})
    ->Args({5000, 0, 0})
    ->Args({5000, 1, 1})
    ->Args({5000, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_ScrollList)
    ->ArgNames({"missions", "expanded"})
    ->Args({5000, 1})
    ->Args({5000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_ReloadRows)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
