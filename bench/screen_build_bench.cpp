// Building a screen (create + will-show and laying out its first frame, as
// the window does with its budget for first pictures) at the device's own
// pixel density, on every device preset: the first visit of every screen in
// a fresh game, and later visits of the same screen (discarded and built
// again), with the worst of the frames after and how many frames the screen
// took to show whole. Times are wall-clock milliseconds of the real
// renderer (the software one, drawing offscreen).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "../tests/scenes/app_fixture.hpp"
#include "engine/desktop/device_presets.hpp"
#include "game/core/navigation.hpp"

using namespace testing_support;

namespace {

const std::vector<std::string>& presets() {
    static const std::vector<std::string> names = {
        "iphone",    "iphone-notch", "ipad", "android", "android-nodpi", "android-tablet-small", "android-tablet-large",
        "android-43"};
    return names;
}

// Every screen a player reaches (the alert overlay is not a screen of its own).
const std::vector<const char*>& screens() {
    using namespace game::scenes;
    static const std::vector<const char*> names = {
        scene_menu,        scene_mission,        scene_list,   scene_report, scene_levelup_describe,
        scene_levelup_yay, scene_levelup_select, scene_awards, scene_social, scene_suggest,
        scene_suggest_xp,  scene_invite,         scene_about,  scene_store};
    return names;
}

constexpr std::int64_t activeMission = 21;

using Steady = std::chrono::steady_clock;
double msSince(Steady::time_point t0) { return std::chrono::duration<double, std::milli>(Steady::now() - t0).count(); }

// The game thread's part of a window's frame is its work and laying out
// what it shows (where first pictures are made, as far as the frame has
// time). The renderer's painting after that is left out: a phone's GPU
// does it, and the software renderer here would take most of the run.
void layOut(AppHarness& h) { h.engine().prepareFrame(); }

// Frames until what is shown is all made: the screen a player comes from
// has stood for a while.
void settle(AppHarness& h) {
    layOut(h);
    for (int i = 0; i < 100 && h.engine().drawingLeft(); ++i) {
        h.advance(16);
        layOut(h);
    }
}

// Worst of the frames of the three seconds after a screen's first:
// work a screen leaves for later frames lands there, and so do pictures
// first drawn when something fades in. `frames` gets how many of them had
// first pictures left over for the next.
double worstNextFramesMs(AppHarness& h, int& frames) {
    double worst = 0;
    frames = 0;
    for (int i = 0; i < 188; ++i) {
        const bool left = h.engine().drawingLeft();
        if (left) ++frames;
        const auto t0 = Steady::now();
        h.advance(16);
        layOut(h);
        worst = std::max(worst, msSince(t0));
        // Work beside the game (blurring a glow) has a window's frame of
        // real time between two frames.
        if (left) std::this_thread::sleep_until(t0 + std::chrono::milliseconds(16));
    }
    return worst;
}

// Texts on show whose glyphs are still to be made: a screen that has all
// its pictures has none. (Texts waiting unseen to fade in are made when they
// start to.)
int pendingTexts(const eng::DisplayObject& o) {
    if (!o.isVisible || o.alpha <= 0) return 0;
    if (auto* t = dynamic_cast<const eng::Text*>(&o)) return t->glyphsPending() ? 1 : 0;
    int n = 0;
    if (auto* g = dynamic_cast<const eng::Group*>(&o))
        for (const auto& c : g->children()) n += pendingTexts(*c);
    return n;
}

// Time of one build of `scene` (discarded first, so it is built afresh),
// up to its first frame laid out; `next` gets the worst of the frames
// after it, `whole` the most frames it took to show everything.
double buildMs(AppHarness& h, const char* scene, double& next, int& whole, int& pendingAfter) {
    h.app().nav().removeScene(scene);
    h.advance(0);
    settle(h);
    // The screen the player comes from stands for seconds before a button
    // leads on: long enough for the pictures it gets ready for the next.
    h.graphics().waitForPrefetch();
    if (std::string_view(scene) == game::scenes::scene_report)
        h.app().session().chooseCurrentMission(activeMission, "");
    const auto t0 = Steady::now();
    h.app().nav().gotoScene(scene, eng::SceneEffect::None, 0);
    h.advance(0);
    layOut(h);
    const double ms = msSince(t0);
    int frames = 0;
    next = std::max(next, worstNextFramesMs(h, frames));
    whole = std::max(whole, frames + 1);
    pendingAfter = std::max(pendingAfter, pendingTexts(h.engine().stage().sceneLayer()));
    return ms;
}

// A returning player's game, not yet launched.
std::unique_ptr<AppHarness> returningPlayer(const std::string& device, const fs::path& dir) {
    HarnessOptions o;
    o.device = device;
    o.dataDir = dir;
    o.deviceDensity = true;
    auto h = std::make_unique<AppHarness>(o);
    h->log().setEcho(false);
    h->log().setKeep(false);
    h->engine().setDrawBudget(eng::windowDrawBudget);
    return h;
}

// The first menu of a game: launched, the loading screen up for the half
// second of its fade (real time, as in a window, so what start-up does in
// the background has the time it has there), then the worst frame from the
// end of that fade to the menu standing: the rest of start-up and the
// menu's build, frame by frame.
double firstMenuMs(AppHarness& h, double& next, int& whole) {
    h.app().launch();
    h.advance(0);
    layOut(h);
    std::this_thread::sleep_for(std::chrono::milliseconds(h.app().nav().sftime));
    double worst = 0;
    for (std::int64_t t = 0; t < h.app().nav().sftime + 100; t += 16) {
        const auto t0 = Steady::now();
        h.advance(16);
        layOut(h);
        worst = std::max(worst, msSince(t0));
    }
    int frames = 0;
    next = std::max(next, worstNextFramesMs(h, frames));
    whole = std::max(whole, frames + 1);
    h.advance(h.app().nav().sftime + 100);  // the menu's own entrance
    layOut(h);
    return worst;
}

// A player with twenty accomplished missions (reports of 300 bytes) and one
// under way, so the list, the records and the report have something to show.
fs::path playerWithHistory() {
    // A directory of our own: the harness removes only the ones it made.
    HarnessOptions o;
    o.dataDir = freshTempDir();
    AppHarness first(o);
    first.start();
    first.run("quit");
    auto db = first.db();
    const std::int64_t now = first.app().platform().now();
    auto st = db->prepare(
        "UPDATE missions SET status=3, date_assigned=?, date_complete=?, report_text=?, report_xp=20 WHERE id=?");
    for (std::int64_t id = 1; id <= 20; ++id) {
        st.reset();
        st.bind(1, now - id * 86400 - 3600);
        st.bind(2, now - id * 86400);
        st.bind(3, std::string(300, 'a' + static_cast<char>(id % 26)));
        st.bind(4, id);
        st.step();
    }
    auto active = db->prepare("UPDATE missions SET status=2, date_assigned=? WHERE id=?");
    active.bind(1, now - 3600);
    active.bind(2, activeMission);
    active.step();
    return first.dataDir();
}

void BM_ScreenBuild(benchmark::State& state) {
    const std::string device = presets()[static_cast<std::size_t>(state.range(0))];
    const char* scene = screens()[static_cast<std::size_t>(state.range(1))];
    const bool menu = std::string_view(scene) == game::scenes::scene_menu;
    state.SetLabel(device + " " + scene);
    const fs::path dir = playerWithHistory();
    double firstSum = 0, laterSum = 0, laterMax = 0, firstMax = 0, nextMax = 0;
    int firsts = 0, laters = 0, whole = 0, pending = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto h = returningPlayer(device, dir);
        // The first visit in this game: nothing of this screen kept from before.
        double first = 0;
        if (menu) {
            first = firstMenuMs(*h, nextMax, whole);
        } else {
            h->start();
            settle(*h);
            // The screen a player comes from, up long enough for what it
            // gets ready for the next one (the congratulation stands for
            // seconds before its button leads to the choice).
            if (std::string_view(scene) == game::scenes::scene_levelup_select) {
                h->app().nav().gotoScene(game::scenes::scene_levelup_yay, eng::SceneEffect::None, 0);
                h->advance(0);
                settle(*h);
                h->graphics().waitForPrefetch();
            }
            first = buildMs(*h, scene, nextMax, whole, pending);
        }
        firstSum += first;
        firstMax = std::max(firstMax, first);
        ++firsts;
        for (int i = 0; i < 3; ++i) {
            h->app().nav().gotoScene(menu ? game::scenes::scene_store : game::scenes::scene_menu,
                                     eng::SceneEffect::None, 0);
            h->advance(0);
            settle(*h);
            const double ms = buildMs(*h, scene, nextMax, whole, pending);
            laterSum += ms;
            laterMax = std::max(laterMax, ms);
            ++laters;
        }
        h.reset();
        state.ResumeTiming();
    }
    state.counters["firstMs"] = firstSum / std::max(1, firsts);
    state.counters["firstMaxMs"] = firstMax;
    state.counters["laterMs"] = laterSum / std::max(1, laters);
    state.counters["laterMaxMs"] = laterMax;
    state.counters["nextFramesMaxMs"] = nextMax;
    state.counters["framesToWhole"] = whole;
    state.counters["textsLeft"] = pending;
}

// Every screen shown again, kept from its first visit, and the menu between
// them, with the standard transition: the worst frame of game work from the
// tap to a second after, while what a hidden screen lets go of (its
// pictures, layers and glyphs) comes back, with a window's frame of real
// time for the work beside the game between frames. The screen of the
// worst frame goes to standard error.
void BM_ScreenShownAgain(benchmark::State& state) {
    using namespace game::scenes;
    const std::string device = presets()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(device);
    const fs::path dir = playerWithHistory();
    double worst = 0;
    std::string worstAt;
    for (auto _ : state) {
        state.PauseTiming();
        auto h = returningPlayer(device, dir);
        h->start();
        settle(*h);
        auto& nav = h->app().nav();
        auto visit = [&](const char* scene, bool timed) {
            if (std::string_view(scene) == scene_report) h->app().session().chooseCurrentMission(activeMission, "");
            nav.sfTrans(scene);
            if (!timed) {
                h->advance(nav.sftime + 100);
                settle(*h);
                h->advance(3000);
                settle(*h);
                return;
            }
            for (int i = 0; i < 60; ++i) {
                const auto t0 = Steady::now();
                h->advance(16);
                layOut(*h);
                if (const double ms = msSince(t0); ms > worst) {
                    worst = ms;
                    worstAt = scene;
                }
                std::this_thread::sleep_until(t0 + std::chrono::milliseconds(16));
            }
            h->advance(3000);
            settle(*h);
        };
        for (bool timed : {false, true})
            for (const char* scene : screens()) {
                if (std::string_view(scene) == scene_menu) continue;
                visit(scene, timed);
                visit(scene_menu, timed);
            }
        h.reset();
        state.ResumeTiming();
    }
    std::fprintf(stderr, "%s: worst frame shown again %.2f ms, going to %s\n", device.c_str(), worst, worstAt.c_str());
    state.counters["worstFrameMs"] = worst;
}

}  // namespace

BENCHMARK(BM_ScreenShownAgain)->DenseRange(0, 7, 1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ScreenBuild)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1),
                   benchmark::CreateDenseRange(0, static_cast<int>(screens().size()) - 1, 1)})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_MAIN();
