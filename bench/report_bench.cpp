// Showing the report screen (the work before it appears and its first
// frame) without a photo, with a 1-megapixel and with a 12-megapixel photo,
// against decoding that 12-megapixel photo at full size; and the frames of
// the result presentation while the rings and the emitter run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "../tests/scenes/app_fixture.hpp"
#include "../tests/scenes/photo_files.hpp"
#include "engine/desktop/jpeg_decode.hpp"
#include "game/core/navigation.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/session.hpp"
#include "game/missions/rules/mission_list.hpp"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

enum PhotoKind { NoPhoto = 0, OneMP = 1, TwelveMP = 2 };

// The photos are made once: a 12-MP one takes a while to encode.
const fs::path& photoFile(PhotoKind kind, eng::Graphics& g) {
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / "plumora-report-bench";
        fs::create_directories(d);
        return d;
    }();
    static fs::path one, twelve;
    if (kind == OneMP && one.empty()) {
        one = dir / "one.jpg";
        writeTestJpeg(g, one, 1155, 866, 1, 60, 92);
    }
    if (kind == TwelveMP && twelve.empty()) {
        twelve = dir / "twelve.jpg";
        writeTestJpeg(g, twelve, 4000, 3000, 6, 60, 92);
    }
    return kind == OneMP ? one : twelve;
}

std::unique_ptr<AppHarness> reportGame(PhotoKind kind) {
    auto h = std::make_unique<AppHarness>();
    h->start();
    auto& app = h->app();
    {
        auto db = h->db();
        db->exec(
            "UPDATE missions SET status=3, report_text='Read it in the park', report_xp=26, "
            "date_complete=1767225600 WHERE id=1");
    }
    if (kind != NoPhoto)
        fs::copy_file(photoFile(kind, h->graphics()), app.platform().files().document(game::missionPhotoName(1)),
                      fs::copy_options::overwrite_existing);
    app.session().chooseCurrentMission(1, "Read 30 pages of a book you keep meaning to finish");
    return h;
}

// range(1): 1 keeps the scaled-down copy of the photo between showings (as
// the game does), 0 removes it first (the first showing of a new photo).
void BM_ShowReport(benchmark::State& state) {
    const auto kind = static_cast<PhotoKind>(state.range(0));
    const bool warm = state.range(1) != 0;
    auto h = reportGame(kind);
    auto& nav = h->app().nav();
    auto& engine = h->engine();
    const fs::path tmp = h->app().platform().files().temporaryDir();
    double showMs = 0, renderMs = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        nav.gotoScene("scene_menu", eng::SceneEffect::None, 0);
        h->advance(20);
        if (!warm)
            for (const auto& e : fs::directory_iterator(tmp))
                if (e.path().filename().string().rfind("photo_cache_", 0) == 0) fs::remove(e.path());
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        nav.gotoScene("scene_report", eng::SceneEffect::None, 0);
        engine.frame();  // the scene change: willShow reads the row and shows the photo
        const auto t1 = std::chrono::steady_clock::now();
        h->graphics().beginFrame();
        engine.render();
        const auto t2 = std::chrono::steady_clock::now();
        showMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
        renderMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
        ++n;
    }
    state.counters["showMs"] = n ? showMs / n : 0;
    state.counters["frameMs"] = n ? renderMs / n : 0;
    state.counters["photoDecodes"] = h->graphics().photoStats.decodes;
    state.counters["fullSizeDecodes"] = h->graphics().photoStats.fullSizeDecodes;
    state.counters["cacheHits"] = h->graphics().photoStats.cacheHits;
    if (kind == TwelveMP)
        state.counters["fileMB"] = static_cast<double>(fs::file_size(photoFile(kind, h->graphics()))) / 1e6;
}
BENCHMARK(BM_ShowReport)
    ->Args({NoPhoto, 1})
    ->Args({OneMP, 1})
    ->Args({TwelveMP, 1})
    ->Args({OneMP, 0})
    ->Args({TwelveMP, 0})
    ->Unit(benchmark::kMillisecond);

// The frame alone, with the report already shown: what any screen's first
// frame costs in the software renderer of the headless build.
void BM_ReportFrameOnly(benchmark::State& state) {
    auto h = reportGame(static_cast<PhotoKind>(state.range(0)));
    h->app().nav().gotoScene("scene_report", eng::SceneEffect::None, 0);
    h->advance(50);
    for (auto _ : state) {
        h->graphics().beginFrame();
        h->engine().render();
    }
}
BENCHMARK(BM_ReportFrameOnly)->Arg(NoPhoto)->Arg(TwelveMP)->Unit(benchmark::kMillisecond);

// The scaled decode alone, at the size the report screen asks for.
void BM_ScaledDecode12MP(benchmark::State& state) {
    eng::HeadlessEngine host(PLUMORA_TEST_RESOURCES);
    const fs::path& file = photoFile(TwelveMP, host.graphics());
    const int w = static_cast<int>(state.range(0)), hgt = static_cast<int>(state.range(1));
    for (auto _ : state) {
        auto d = eng::decodeJpegFile(file, w, hgt);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_ScaledDecode12MP)->Args({750, 1334})->Args({608, 281})->Unit(benchmark::kMillisecond);

// What the screen would cost decoding the whole photo: libjpeg-turbo at
// full size, and SDL_image's loader (what photos were loaded with before).
void BM_FullSizeDecode12MP(benchmark::State& state) {
    eng::HeadlessEngine host(PLUMORA_TEST_RESOURCES);
    const fs::path& file = photoFile(TwelveMP, host.graphics());
    for (auto _ : state) {
        if (state.range(0) == 0) {
            auto d = eng::decodeJpegFile(file, 0, 0);
            benchmark::DoNotOptimize(d);
        } else {
            auto img = host.graphics().loadImageFile(file.string());
            benchmark::DoNotOptimize(img);
        }
    }
}
BENCHMARK(BM_FullSizeDecode12MP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Every frame from the press to the end of the ring animation, as the loop
// runs it (timers, tweens, emitters, then drawing); the slowest is reported.
void BM_ResultPresentationFrames(benchmark::State& state) {
    double worst = 0, total = 0, worstAt = 0;
    int frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto h = reportGame(OneMP);
        h->app().progress().prefs.qv_acceptedNotify = true;
        h->app().nav().gotoScene("scene_report", eng::SceneEffect::None, 0);
        h->advance(50);
        auto& engine = h->engine();
        state.ResumeTiming();
        if (!h->run("tap \"UPDATE REPORT\"").ok) state.SkipWithError("no report to send");
        for (int i = 0; i < 60 * 10; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            h->clock().advance(16);
            engine.frame();
            h->graphics().beginFrame();
            engine.render();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            if (ms > worst) {
                worst = ms;
                worstAt = 16.0 * (i + 1);
            }
            total += ms;
            ++frames;
        }
        state.PauseTiming();
        h.reset();
        state.ResumeTiming();
    }
    state.counters["worstFrameMs"] = worst;
    state.counters["worstFrameAtMs"] = worstAt;  // after the press
    state.counters["meanFrameMs"] = frames ? total / frames : 0;
}
BENCHMARK(BM_ResultPresentationFrames)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
