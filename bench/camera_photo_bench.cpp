// The game's frames, as a window runs them (its budget for first pictures,
// a frame every 16 ms of real time), with a phone camera's photos: 12
// megapixels in every tenth report of a history of 95 % accomplished
// missions. Opening and dragging the expanded list, opening a report with a
// stored photo (its screen-sized copy not made yet), and choosing a photo
// for a report. The figures: the longest frame of game work (against
// 16.7 ms), and how many photos were decoded, beside the game or at full size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "../tests/scenes/app_fixture.hpp"
#include "../tests/scenes/photo_files.hpp"
#include "engine/widget/scroller.hpp"
#include "engine/widget/table_view.hpp"
#include "game/core/navigation.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/session.hpp"
#include "game/missions/rules/mission_list.hpp"
#include "game/missions/scene_list.hpp"
#include "history.hpp"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// One camera photo (4000 × 3000, turned by its EXIF orientation as a phone
// stores a portrait) made once; the history's photos are hard links to it,
// so a long history costs no disk.
const fs::path& cameraPhoto(eng::Graphics& g) {
    static const fs::path file = [&g] {
        auto d = fs::temp_directory_path() / "plumora-camera-bench";
        fs::create_directories(d);
        auto f = d / "camera.jpg";
        if (!fs::exists(f)) writeTestJpeg(g, f, 4000, 3000, 6, 24, 90);
        return f;
    }();
    return file;
}

struct Game {
    std::unique_ptr<AppHarness> h;
    std::int64_t photos = 0;
    std::int64_t firstPhotoId = 0;
};

Game cameraGame(std::int64_t missions) {
    Game game{std::make_unique<AppHarness>()};
    auto& h = *game.h;
    h.engine().setDrawBudget(eng::windowDrawBudget);
    h.start();
    h.log().setEcho(false);
    h.log().setKeep(false);
    h.app().progress().prefs.qv_expandedList = true;
    bench_history::fill(h, missions);
    const fs::path docs = h.app().platform().files().documentsDir();
    const fs::path& photo = cameraPhoto(h.graphics());
    for (const auto& e : fs::directory_iterator(docs)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("mimage_", 0) != 0) continue;
        fs::remove(e.path());
        fs::create_hard_link(photo, e.path());
        ++game.photos;
        const std::int64_t id = std::stoll(name.substr(7));
        if (game.firstPhotoId == 0 || id < game.firstPhotoId) game.firstPhotoId = id;
    }
    return game;
}

// One frame of game work as a window makes it (the loop's work, then the
// laying out of what it shows), timed; then the rest of 16 ms of real time
// passes, as the window waits for the next.
struct Frames {
    double worst = 0;
    int over = 0, count = 0;
    double run(AppHarness& h, const std::function<void()>& before = {}) {
        const auto t0 = std::chrono::steady_clock::now();
        if (before) before();
        h.advance(16);
        h.engine().prepareFrame();
        const auto t1 = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        worst = std::max(worst, ms);
        over += ms > 1000.0 / 60;
        ++count;
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(16));
        return ms;
    }
};

void removePhotoCopies(AppHarness& h) {
    for (const auto& e : fs::directory_iterator(h.app().platform().files().temporaryDir()))
        if (e.path().filename().string().rfind("photo_cache_", 0) == 0) fs::remove(e.path());
}

void BM_CameraPhotoList(benchmark::State& state) {
    const auto n = state.range(0);
    Game game = cameraGame(n);
    AppHarness& h = *game.h;
    Frames open, drag;
    double firstFrameMs = 0, openMs = 0;
    int photosShown = 0;
    for (auto _ : state) {
        removePhotoCopies(h);
        h.graphics().photoStats = {};
        h.app().nav().removeScene("scene_list");
        const auto t0 = std::chrono::steady_clock::now();
        firstFrameMs = open.run(h, [&] { h.app().nav().sfTrans("scene_list"); });
        auto* list = dynamic_cast<game::SceneList*>(h.engine().scenes().find("scene_list"));
        if (!list) {
            state.SkipWithError("no list");
            break;
        }
        while (list->loading() || h.engine().drawingLeft()) open.run(h);
        openMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        for (int i = 0; i < 40; ++i) open.run(h);  // the transition's end
        eng::TableView& t = *list->table();
        const double x = t.x + 100;
        // Strokes of 200 units, 20 a frame, as a quick finger moves, held
        // before lifting; every tenth report's photo comes into view.
        for (int s = 0; s < 30; ++s) {
            double y = t.y + t.height() - 20;
            h.engine().touch(eng::TouchPhase::Began, x, y);
            for (int k = 0; k < 11; ++k) {
                y -= k == 0 ? eng::VerticalScroller::dragThreshold + 1 : 20;
                drag.run(h, [&] { h.engine().touch(eng::TouchPhase::Moved, x, y); });
            }
            for (int k = 0; k < 6; ++k) drag.run(h);
            h.engine().touch(eng::TouchPhase::Ended, x, y);
        }
        for (int i = 0; i < 60; ++i) drag.run(h);
        photosShown = 0;
        for (std::size_t i = 0; i < t.rowCount(); ++i)
            if (eng::Group* row = t.rowGroup(i))
                for (const auto& c : row->children())
                    if (auto* img = dynamic_cast<eng::Image*>(c.get()); img && img->texture()) ++photosShown;
    }
    const auto& stats = h.graphics().photoStats;
    state.counters["missions"] = static_cast<double>(n);
    state.counters["photoFiles"] = static_cast<double>(game.photos);
    state.counters["fileMB"] = static_cast<double>(fs::file_size(cameraPhoto(h.graphics()))) / 1e6;
    state.counters["openFirstFrameMs"] = firstFrameMs;
    state.counters["openMs"] = openMs;
    state.counters["openWorstFrameMs"] = open.worst;
    state.counters["dragWorstFrameMs"] = drag.worst;
    state.counters["framesOver16ms"] = open.over + drag.over;
    state.counters["decodes"] = stats.decodes;
    state.counters["fullSizeDecodes"] = stats.fullSizeDecodes;
    state.counters["photosShownAtEnd"] = photosShown;
}
BENCHMARK(BM_CameraPhotoList)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

eng::Image* shownReportPhoto(AppHarness& h) {
    return dynamic_cast<eng::Image*>(findByName(h.engine().stage().root(), "report photo"));
}

// A report whose stored photo is a camera's (range 0), and the player
// choosing one for a report that had none (range 1).
void BM_CameraPhotoReport(benchmark::State& state) {
    const bool choose = state.range(0) != 0;
    Game game = cameraGame(1000);
    AppHarness& h = *game.h;
    Frames frames;
    double pixelsAfterMs = 0;
    for (auto _ : state) {
        removePhotoCopies(h);
        h.graphics().photoStats = {};
        auto& docs = h.app().platform().files();
        // A report with a photo, and the next one, which has none.
        const std::int64_t id = game.firstPhotoId + (choose ? 1 : 0);
        h.app().session().chooseCurrentMission(id, "A mission of the history");
        h.app().nav().gotoScene("scene_menu", eng::SceneEffect::None, 0);
        for (int i = 0; i < 10; ++i) frames.run(h);
        frames = {};
        const auto t0 = std::chrono::steady_clock::now();
        frames.run(h, [&] { h.app().nav().gotoScene("scene_report", eng::SceneEffect::None, 0); });
        if (choose) {
            for (int i = 0; i < 20; ++i) frames.run(h);
            if (!h.run("tap name=\"choose photo\"").ok || !h.photoPending()) {
                state.SkipWithError("no photo picker");
                break;
            }
            frames = {};
            const fs::path picked = docs.temporary("picked.jpg");
            fs::remove(picked);
            fs::copy_file(cameraPhoto(h.graphics()), picked);
            frames.run(h, [&] { h.answerPhoto(picked.string()); });
        }
        for (int i = 0; i < 90; ++i) {
            frames.run(h);
            if (auto* img = shownReportPhoto(h); img && img->texture() && pixelsAfterMs == 0)
                pixelsAfterMs =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        }
    }
    state.counters["worstFrameMs"] = frames.worst;
    state.counters["framesOver16ms"] = frames.over;
    state.counters["photoShownAfterMs"] = pixelsAfterMs;
    state.counters["decodes"] = h.graphics().photoStats.decodes;
    state.counters["fullSizeDecodes"] = h.graphics().photoStats.fullSizeDecodes;
}
BENCHMARK(BM_CameraPhotoReport)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
