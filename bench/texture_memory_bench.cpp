// Texture memory of a tour of the game at a device's own pixel density: a
// new player through the first run's pages to the menu, then the player's
// round (the mission draw, the list, a report, the records, the options and
// the menu; third argument 0) or every screen in turn (1), each with the
// standard transition (so two screens are alive at once, as on the phone),
// the mission draw again afresh, and back to the menu.
// Reports the most texture bytes alive at any moment (peakMB), what is left
// at the end (endMB), the images kept by the cache (imageCacheMB), the
// blurred text layers kept (layerCacheMB) and the biggest glow or shadow
// layer of the mission draw (glowLayerKB, with its pixel size), and what
// drawing the texts of the menu and of the about page again costs
// (menuGlyphsAgainMs, aboutGlyphsAgainMs: a screen that is hidden lets go
// of its texts' textures; measured after the peak). The first argument is the
// preset, the second 1 for the device's own density (0, the half density
// the tests draw at, can be added below); the budget is for
// android-tablet-large: --benchmark_filter=TextureTour/0/1/0. The fourth is
// 0 to draw every frame whole at once (as a screenshot does), 1 to draw as
// a window does: within its frame's time, and keeping long texts' textures
// only near the window. The table of each screen goes to standard error.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "../tests/scenes/app_fixture.hpp"
#include "game/core/navigation.hpp"
#include "game/core/styled_text.hpp"

using namespace testing_support;

namespace {

const std::vector<std::string>& presets() {
    static const std::vector<std::string> names = {"android-tablet-large", "ipad", "iphone", "android"};
    return names;
}

double mb(std::size_t bytes) { return bytes / (1024.0 * 1024.0); }

struct Layer {
    int w = 0, h = 0;
};

// The biggest blurred layer of the styled texts under `o`.
void biggestLayer(eng::DisplayObject& o, Layer& out) {
    if (auto* st = dynamic_cast<game::StyledText*>(&o)) {
        for (const auto& layer : {st->glowLayer(), st->shadowLayer()})
            if (auto* img = layer.get(); img && img->texture()) {
                const auto& t = *img->texture();
                if (static_cast<long long>(t.pixelWidth()) * t.pixelHeight() > static_cast<long long>(out.w) * out.h)
                    out = {t.pixelWidth(), t.pixelHeight()};
            }
    }
    if (auto* g = dynamic_cast<eng::Group*>(&o))
        for (const auto& c : g->children()) biggestLayer(*c, out);
}

void BM_TextureTour(benchmark::State& state) {
    const std::string device = presets()[static_cast<std::size_t>(state.range(0))];
    const bool window = state.range(3) == 1;
    state.SetLabel(device + (state.range(1) == 1 ? " at its own density" : " at half density (as the tests)") +
                   (state.range(2) == 0 ? ", the player's round" : ", every screen") +
                   (window ? ", drawn as a window" : ", drawn whole"));
    double peak = 0, end = 0, images = 0, layers = 0, redraw = 0, redrawAbout = 0;
    Layer glow;
    for (auto _ : state) {
        HarnessOptions o;
        o.device = device;
        o.deviceDensity = state.range(1) == 1;
        AppHarness h(o);
        h.log().setEcho(false);
        h.log().setKeep(false);
        auto& g = h.graphics();
        auto& nav = h.app().nav();
        std::fprintf(stderr, "%-24s %10s %10s\n", device.c_str(), "live MB", "peak MB");
        auto note = [&](const std::string& what) {
            std::fprintf(stderr, "  %-22s %10.1f %10.1f\n", what.c_str(), mb(g.textureBytes()),
                         mb(g.peakTextureBytes()));
        };
        // The tests' headless game draws only when asked to: here a frame
        // is drawn every `every` ms (a window draws every 16 ms; drawing a
        // tablet's frame in software takes longer than that).
        if (window) h.engine().setDrawBudget(eng::windowDrawBudget);
        auto drawWhole = [&] {
            g.beginFrame();
            h.engine().render();
        };
        auto draw = [&] {
            if (!window) return drawWhole();
            h.engine().prepareFrame();
            g.beginFrame();
            h.engine().drawPrepared();
        };
        auto run = [&](std::int64_t ms, std::int64_t every = 1000) {
            for (std::int64_t t = 0; t < ms; t += every) {
                h.advance(std::min<std::int64_t>(every, ms - t));
                draw();
            }
        };
        h.start();
        draw();
        run(4600);
        h.run("tap \"AWESOME\"");
        run(3100);
        h.run("tap \"PLUMORA !\"");
        run(1500);
        note("first run, " + nav.currentSceneName());
        auto visit = [&](const std::string& name, bool fresh) {
            fresh ? nav.freshSfTrans(name) : nav.sfTrans(name);
            run(nav.sftime + 100, 50);  // both screens alive
            run(6000);                  // past every screen's entrance animation
            note(name);
        };
        if (state.range(2) == 0) {
            for (const char* name : {game::scenes::scene_mission, game::scenes::scene_list, game::scenes::scene_report,
                                     game::scenes::scene_awards, game::scenes::scene_store, game::scenes::scene_menu})
                visit(name, false);
        } else {
            for (const auto& name : h.engine().scenes().registeredNames()) {
                if (name == game::scenes::scene_loading || name == game::scenes::scene_alert) continue;
                visit(name, false);
            }
        }
        visit(game::scenes::scene_mission, true);
        Layer l;
        if (auto* s = h.engine().scenes().current()) biggestLayer(s->view(), l);
        glow = l;
        visit(game::scenes::scene_menu, false);
        peak = mb(g.peakTextureBytes());
        end = mb(g.textureBytes());
        images = mb(g.cachedImageBytes());
        layers = mb(h.engine().layers().bytes());
        // What coming back to a kept screen costs for its texts: a frame of
        // the screen with its glyphs let go (as a hidden screen's are)
        // against one with them kept; the menu, and the about page with the
        // longest texts of all.
        auto againMs = [&] {
            auto* s = h.engine().scenes().current();
            if (!s) return 0.0;
            auto frameMs = [&](bool release) {
                if (release) eng::releaseGlyphs(s->view());
                const auto t0 = std::chrono::steady_clock::now();
                drawWhole();
                return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            };
            frameMs(false);
            return frameMs(true) - frameMs(false);
        };
        redraw = againMs();
        // The menu discards the about page before each visit.
        visit(game::scenes::scene_about, true);
        redrawAbout = againMs();
    }
    state.counters["peakMB"] = peak;
    state.counters["endMB"] = end;
    state.counters["imageCacheMB"] = images;
    state.counters["layerCacheMB"] = layers;
    state.counters["glowLayerKB"] = glow.w * glow.h * 4 / 1024.0;
    state.counters["glowLayerW"] = glow.w;
    state.counters["glowLayerH"] = glow.h;
    state.counters["menuGlyphsAgainMs"] = redraw;
    state.counters["aboutGlyphsAgainMs"] = redrawAbout;
}

}  // namespace

BENCHMARK(BM_TextureTour)
    ->ArgsProduct({{0, 1, 2, 3}, {1}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_MAIN();
