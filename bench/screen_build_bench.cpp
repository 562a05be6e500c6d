// Building a screen (create + will-show, what happens before its first
// frame) at the device's own pixel density, on every device preset: the
// first visit of every screen in a fresh game, and later visits of the same
// screen (discarded and built again). Times are wall-clock milliseconds of
// the real renderer (the software one, drawing offscreen).
#include <benchmark/benchmark.h>

#include <chrono>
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

// Worst of the frames right after a screen's first: work a screen leaves
// for the frames after its first lands there.
double worstNextFramesMs(AppHarness& h) {
    double worst = 0;
    for (int i = 0; i < 6; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        h.advance(16);
        worst =
            std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return worst;
}

// Time of one build of `scene` (discarded first, so it is built afresh),
// up to its first frame; `next` gets the worst of the frames after it.
double buildMs(AppHarness& h, const char* scene, double& next) {
    h.app().nav().removeScene(scene);
    h.advance(0);
    // The screen the player comes from stands for seconds before a button
    // leads on: long enough for the pictures it gets ready for the next.
    h.graphics().waitForPrefetch();
    if (std::string_view(scene) == game::scenes::scene_report)
        h.app().session().chooseCurrentMission(activeMission, "");
    const auto t0 = std::chrono::steady_clock::now();
    h.app().nav().gotoScene(scene, eng::SceneEffect::None, 0);
    h.advance(0);
    const auto t1 = std::chrono::steady_clock::now();
    next = std::max(next, worstNextFramesMs(h));
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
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
    return h;
}

// The first menu of a game: launched, the loading screen up for the half
// second of its fade (real time, as in a window, so what start-up does in
// the background has the time it has there), then the time from the end of
// that fade to the menu standing: the rest of start-up and the menu's build.
double firstMenuMs(AppHarness& h) {
    h.app().launch();
    h.advance(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(h.app().nav().sftime));
    const auto t0 = std::chrono::steady_clock::now();
    h.advance(h.app().nav().sftime + 100);
    const auto t1 = std::chrono::steady_clock::now();
    h.advance(h.app().nav().sftime + 100);  // the menu's own entrance
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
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
    int firsts = 0, laters = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto h = returningPlayer(device, dir);
        // The first visit in this game: nothing of this screen kept from before.
        double first = 0;
        if (menu) {
            first = firstMenuMs(*h);
        } else {
            h->start();
            // The screen a player comes from, up long enough for what it
            // gets ready for the next one (the congratulation stands for
            // seconds before its button leads to the choice).
            if (std::string_view(scene) == game::scenes::scene_levelup_select) {
                h->app().nav().gotoScene(game::scenes::scene_levelup_yay, eng::SceneEffect::None, 0);
                h->advance(0);
                h->graphics().waitForPrefetch();
            }
            first = buildMs(*h, scene, nextMax);
        }
        firstSum += first;
        firstMax = std::max(firstMax, first);
        ++firsts;
        for (int i = 0; i < 3; ++i) {
            h->app().nav().gotoScene(menu ? game::scenes::scene_store : game::scenes::scene_menu,
                                     eng::SceneEffect::None, 0);
            h->advance(0);
            const double ms = buildMs(*h, scene, nextMax);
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
}

}  // namespace

BENCHMARK(BM_ScreenBuild)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1),
                   benchmark::CreateDenseRange(0, static_cast<int>(screens().size()) - 1, 1)})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_MAIN();
