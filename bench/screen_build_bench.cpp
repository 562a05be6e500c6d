// Building a screen (create + will-show, what happens before its first
// frame) at the device's own pixel density, on every device preset: the
// first visit of the menu and of the mission draw in a fresh game, and
// later visits of the same screens (discarded and built again).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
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

// Time of one build of `scene` (discarded first, so it is built afresh).
double buildMs(AppHarness& h, const char* scene) {
    h.app().nav().removeScene(scene);
    h.advance(0);
    const auto t0 = std::chrono::steady_clock::now();
    h.app().nav().gotoScene(scene, eng::SceneEffect::None, 0);
    h.advance(0);
    const auto t1 = std::chrono::steady_clock::now();
    h.advance(h.app().nav().sftime + 100);  // the menu's own entrance
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// A returning player's game, not yet launched.
std::unique_ptr<AppHarness> returningPlayer(const std::string& device, const fs::path& dir) {
    HarnessOptions o;
    o.device = device;
    o.dataDir = dir;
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
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

void BM_ScreenBuild(benchmark::State& state) {
    const std::string device = presets()[static_cast<std::size_t>(state.range(0))];
    const char* scene = state.range(1) == 0 ? game::scenes::scene_menu : game::scenes::scene_mission;
    state.SetLabel(device + " " + scene);
    fs::path dir;
    {
        AppHarness first;
        first.start();
        first.run("quit");
        dir = first.dataDir();
    }
    double firstSum = 0, laterSum = 0, laterMax = 0;
    int firsts = 0, laters = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto h = returningPlayer(device, dir);
        // The first visit in this game: nothing kept from before.
        if (scene == game::scenes::scene_menu) {
            firstSum += firstMenuMs(*h);
            state.ResumeTiming();
        } else {
            h->start();
            state.ResumeTiming();
            firstSum += buildMs(*h, scene);
        }
        ++firsts;
        state.PauseTiming();
        for (int i = 0; i < 3; ++i) {
            h->app().nav().gotoScene(
                scene == game::scenes::scene_menu ? game::scenes::scene_store : game::scenes::scene_menu,
                eng::SceneEffect::None, 0);
            h->advance(0);
            const double ms = buildMs(*h, scene);
            laterSum += ms;
            laterMax = std::max(laterMax, ms);
            ++laters;
        }
        h.reset();
        state.ResumeTiming();
    }
    state.counters["firstMs"] = firstSum / std::max(1, firsts);
    state.counters["laterMs"] = laterSum / std::max(1, laters);
    state.counters["laterMaxMs"] = laterMax;
}

}  // namespace

BENCHMARK(BM_ScreenBuild)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_MAIN();
