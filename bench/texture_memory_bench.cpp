// Texture memory of a tour of the game at a device's own pixel density: a
// new player through the first run's pages to the menu, then every screen
// in turn with the standard transition (so two screens are alive at once,
// as on the phone), the mission draw again afresh, and back to the menu.
// Reports the most texture bytes alive at any moment (peakMB), what is left
// at the end (endMB), the images kept by the cache (imageCacheMB), the
// blurred text layers kept (layerCacheMB) and the biggest glow or shadow
// layer of the mission draw (glowLayerKB, with its pixel size). Run with
// --benchmark_filter=android-tablet-large for the preset the budget is for;
// the table of each screen goes to standard error.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../tests/scenes/app_fixture.hpp"
#include "game/core/navigation.hpp"
#include "game/styledtext/lib_styled_text.hpp"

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
    state.SetLabel(device);
    double peak = 0, end = 0, images = 0, layers = 0;
    Layer glow;
    for (auto _ : state) {
        HarnessOptions o;
        o.device = device;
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
        h.start();
        h.advance(4600);
        h.run("tap \"AWESOME\"");
        h.advance(3100);
        h.run("tap \"PLUMORA !\"");
        h.advance(1500);
        note("first run, " + nav.currentSceneName());
        auto visit = [&](const std::string& name, bool fresh) {
            fresh ? nav.freshSfTrans(name) : nav.sfTrans(name);
            h.advance(nav.sftime + 100);
            h.advance(6000);  // past every screen's entrance animation
            note(name);
        };
        for (const auto& name : h.engine().scenes().registeredNames()) {
            if (name == game::scenes::scene_loading || name == game::scenes::scene_alert) continue;
            visit(name, false);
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
    }
    state.counters["peakMB"] = peak;
    state.counters["endMB"] = end;
    state.counters["imageCacheMB"] = images;
    state.counters["layerCacheMB"] = layers;
    state.counters["glowLayerKB"] = glow.w * glow.h * 4 / 1024.0;
    state.counters["glowLayerW"] = glow.w;
    state.counters["glowLayerH"] = glow.h;
}

}  // namespace

BENCHMARK(BM_TextureTour)->DenseRange(0, 3, 1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
