// The journal's export and import of a long-played game, from the tap on
// the Options row to the alert that tells how it ended, as a window runs
// it (frames with a deadline, the work beside the game): 10,000
// accomplished missions, 1,000 of them with a photo of 1024 × 768 (about
// 100 KB, a photo as a phone's camera app sends it scaled down; a
// 12-megapixel original makes the archive 20 times bigger and is bound by
// the disk, not by the game). The longest frame of game work on the way is
// counted too: the progress alert must go on moving.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>

#include <fmt/format.h>

#include "../tests/scenes/app_fixture.hpp"
#include "engine/desktop/jpeg_decode.hpp"
#include "engine/platform/journal_files.hpp"
#include "game/core/navigation.hpp"
#include "game/core/rules/database.hpp"
#include "game/core/screen_kit.hpp"
#include "game/missions/rules/mission_list.hpp"

using namespace testing_support;

namespace {

constexpr std::int64_t missions = 10000;
constexpr std::int64_t photoEvery = 10;

double msSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

const std::string& photo() {
    static const std::string bytes = [] {
        eng::PixelBuffer px;
        px.width = 1024;
        px.height = 768;
        px.rgba.resize(static_cast<std::size_t>(px.width) * px.height * 4);
        for (int y = 0; y < px.height; ++y)
            for (int x = 0; x < px.width; ++x) {
                std::uint8_t* p = px.at(x, y);
                p[0] = static_cast<std::uint8_t>((x * 7 + y * 3) & 255);
                p[1] = static_cast<std::uint8_t>((x ^ y) & 255);
                p[2] = static_cast<std::uint8_t>((x * y / 64) & 255);
                p[3] = 255;
            }
        return *eng::encodeJpeg(px, 85);
    }();
    return bytes;
}

void fill(AppHarness& h) {
    auto& files = h.app().platform().files();
    std::string report;
    while (report.size() < 300) report += "Walked the long way round and talked to the baker about bread. ";
    report.resize(300);
    auto db = h.db();
    const auto now = h.app().platform().now();
    game::Transaction tx(*db);
    auto st = db->prepare(
        "INSERT INTO missions (text, level, status, date_assigned, date_complete, report_text, report_xp, "
        "report_twitter) VALUES (?, ?, 3, ?, ?, ?, 30, ?)");
    for (std::int64_t i = 0; i < missions; ++i) {
        st.reset();
        st.bind(1, fmt::format("Mission number {}: do something kind for a stranger today", i));
        st.bind(2, std::int64_t{1 + i % 9});
        const std::int64_t assigned = now - 600 * (missions - i) - 3600;
        st.bind(3, assigned);
        st.bind(4, assigned + 1800);
        st.bind(5, report);
        st.bind(6, i % 3 == 0 ? "1234567890" : "");
        st.step();
        if (i % photoEvery == 1)
            std::ofstream(files.document(game::missionPhotoName(db->lastInsertRowId())), std::ios::binary) << photo();
    }
    tx.commit();
}

struct Run {
    double whole = 0, longest = 0;
    std::int64_t frames = 0, slowFrames = 0;  // slow: over 50 ms of game work
    bool ended = false;
};

// The tap on `row`, then frames of 16 ms until an alert with a button shows
// (two minutes at most).
Run tapAndRun(AppHarness& h, const std::string& row, const std::string& title) {
    h.app().nav().removeScene("scene_store");
    h.app().nav().gotoScene("scene_store", eng::SceneEffect::None, 0);
    h.advance(600);
    h.run("scroll name=\"options list\" 100000\nwait 500");
    Run r;
    const auto begin = std::chrono::steady_clock::now();
    auto t = begin;
    h.run("tap \"" + row + "\"");
    r.longest = msSince(t);
    r.slowFrames = r.longest > 50;
    auto& kit = h.app().kit();
    while (msSince(begin) < 120000) {
        if (kit.overlay_title == title && !kit.overlay_buttons.empty()) {
            r.ended = true;
            break;
        }
        t = std::chrono::steady_clock::now();
        h.advance(16);
        const double took = msSince(t);
        r.longest = std::max(r.longest, took);
        r.slowFrames += took > 50;
        ++r.frames;
    }
    r.whole = msSince(begin);
    return r;
}

// threads:1, the work beside the game on the pool's workers; threads:0,
// every task on the game thread at the frame's pump, as in a browser.
HarnessOptions harnessFor(const benchmark::State& state) {
    HarnessOptions o;
    if (state.range(0) == 0) o.workThreads = 0;
    return o;
}

void report(benchmark::State& state, const Run& r) {
    state.counters["whole_ms"] = r.whole;
    state.counters["longest_frame_ms"] = r.longest;
    state.counters["frames"] = static_cast<double>(r.frames);
    state.counters["frames_over_50ms"] = static_cast<double>(r.slowFrames);
}

void BM_JournalExport(benchmark::State& state) {
    Run r;
    for (auto _ : state) {
        state.PauseTiming();
        auto h = std::make_unique<AppHarness>(harnessFor(state));
        h->engine().setDrawBudget(eng::windowDrawBudget);
        h->start();
        fill(*h);
        state.ResumeTiming();
        r = tapAndRun(*h, "Export my journal", "Journal Exported");
        state.PauseTiming();
        const bool ended = r.ended;
        if (!ended)
            std::fprintf(stderr, "%s %.0f ms %ld frames\n", h->app().kit().overlay_title.c_str(), r.whole,
                         static_cast<long>(r.frames));
        h.reset();
        state.ResumeTiming();
        if (!ended) {
            state.SkipWithError("the export never ended");
            break;
        }
    }
    report(state, r);
}

void BM_JournalImport(benchmark::State& state) {
    // One export, imported into a fresh game each time.
    const ScratchDir keep;
    const fs::path archive = keep.path() / eng::JournalFiles::archiveName;
    {
        AppHarness h;
        h.start();
        fill(h);
        if (!tapAndRun(h, "Export my journal", "Journal Exported").ended) {
            state.SkipWithError("no export");
            return;
        }
        fs::copy_file(h.app().platform().files().document(eng::JournalFiles::archiveName), archive);
    }
    state.counters["archive_mb"] = static_cast<double>(fs::file_size(archive)) / 1e6;
    Run r;
    for (auto _ : state) {
        state.PauseTiming();
        auto h = std::make_unique<AppHarness>(harnessFor(state));
        h->engine().setDrawBudget(eng::windowDrawBudget);
        h->start();
        fs::copy_file(archive, h->app().platform().files().document(eng::JournalFiles::archiveName));
        state.ResumeTiming();
        r = tapAndRun(*h, "Import a journal", "Journal Imported");
        state.PauseTiming();
        const bool ended = r.ended;
        if (!ended)
            std::fprintf(stderr, "%s: %s\n", h->app().kit().overlay_title.c_str(), h->app().kit().overlay_text.c_str());
        h.reset();
        state.ResumeTiming();
        if (!ended) {
            state.SkipWithError("the import never ended");
            break;
        }
    }
    report(state, r);
}

}  // namespace

BENCHMARK(BM_JournalExport)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JournalImport)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
