// What building styled texts costs. The game builds them synchronously when a
// screen is built or shown, so a screen of ten of them should fit in a frame.
//
// Every benchmark runs at two screen densities: the argument is the pixels
// per unit of the headless display (about 1.2 for a 750 × 1334 phone drawn at
// half size, about 2.3 for one twice as dense); those that make layers also
// at 5, the large tablet's own density (argument 5).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/desktop/headless.hpp"
#include "engine/display/blur.hpp"
#include "engine/display/snapshot.hpp"
#include "game/core/styled_text.hpp"

namespace {

// A headless display at the density a benchmark asks for.
std::unique_ptr<eng::HeadlessEngine> hostFor(const benchmark::State& state) {
    if (state.range(0) == 5)  // the large tablet at its own density
        return std::make_unique<eng::HeadlessEngine>(PLUMORA_TEST_RESOURCES, 3200, 5120);
    return state.range(0) == 2 ? std::make_unique<eng::HeadlessEngine>(PLUMORA_TEST_RESOURCES, 1500, 2668)
                               : std::make_unique<eng::HeadlessEngine>(PLUMORA_TEST_RESOURCES, 750, 1334);
}

std::string paragraph() {
    std::string s;
    const std::string words = "Take a photo of something blue and tell a friend why it made you smile today. ";
    while (s.size() < 300) s += words;
    s.resize(300);
    return s;
}

game::StyledOptions title() {
    game::StyledOptions o;
    o.text = "CHOOSE YOUR\nMISSION...";
    o.font = "Adventure";
    o.size = 48;
    o.textColor = game::ColorSpec{255, 255, 255, 255};
    o.glowColor = game::ColorSpec{41, 75, 160, 255};
    o.shadowOffset = 2;
    o.glowOffset = 1;
    return o;
}

game::StyledOptions body(bool glow) {
    game::StyledOptions o;
    o.text = paragraph();
    o.font = "Lato-Regular";
    o.size = 20;
    o.width = 280;
    o.textColor = game::ColorSpec{41, 75, 160, 255};
    if (glow) {
        o.shadowOffset = 1;  // no shadow: glow only, as the game's body texts
        o.shadowColor = game::ColorSpec{0, 0, 0, 80};
        o.glowOffset = 1;
        o.glowColor = game::ColorSpec{239, 231, 145, 255};
    }
    return o;
}

void build(benchmark::State& state, const game::StyledOptions& o) {
    auto host = hostFor(state);
    // Opening the fonts happens once in a run; it is not what is measured.
    game::addStyledText(host->engine().stage().topLayer(), host->engine(), o, eng::Platform::iOS).removeSelf();
    for (auto _ : state) {
        auto& t = game::addStyledText(host->engine().stage().topLayer(), host->engine(), o, eng::Platform::iOS);
        benchmark::DoNotOptimize(&t);
        t.removeSelf();
    }
    state.counters["ppu"] = host->graphics().pixelsPerUnit();
}

// The same with nothing kept from before: the layers are made every time,
// as on a screen's first build. layerKB is what the layers' textures take.
void made(benchmark::State& state, const game::StyledOptions& o) {
    auto host = hostFor(state);
    game::addStyledText(host->engine().stage().topLayer(), host->engine(), o, eng::Platform::iOS).removeSelf();
    double kb = 0;
    for (auto _ : state) {
        host->engine().layers().clear();
        auto& t = game::addStyledText(host->engine().stage().topLayer(), host->engine(), o, eng::Platform::iOS);
        benchmark::DoNotOptimize(&t);
        kb = host->engine().layers().bytes() / 1024.0;
        t.removeSelf();
    }
    state.counters["ppu"] = host->graphics().pixelsPerUnit();
    state.counters["layerKB"] = kb;
}

void BM_Title48ShadowAndGlow(benchmark::State& state) { build(state, title()); }
void BM_Title48LayersMade(benchmark::State& state) { made(state, title()); }
void BM_Paragraph20GlowMade(benchmark::State& state) { made(state, body(true)); }
void BM_Paragraph20GlowOnly(benchmark::State& state) { build(state, body(true)); }
void BM_Paragraph20Plain(benchmark::State& state) { build(state, body(false)); }

// Where the title's time goes: the glyphs alone; their snapshot (the mask);
// one layer of 16 copies stamped from it (what a styled text does) and, for
// comparison, drawn one by one in colour through the renderer; tinting a
// layer into pixels; the blur.
const eng::TextSpec kTitleSpec{"CHOOSE YOUR\nMISSION...", "Adventure", 48, std::nullopt, eng::TextAlign::Left};
const std::vector<double> kReach15{-1.5, -0.5, 0.5, 1.5};

void BM_TitleGlyphsOnly(benchmark::State& state) {
    auto host = hostFor(state);
    auto& g = host->graphics();
    g.renderText(kTitleSpec);
    for (auto _ : state) benchmark::DoNotOptimize(g.renderText(kTitleSpec));
}

eng::PixelBuffer glyphMask(eng::Graphics& g, const eng::RenderedText& glyphs) {
    eng::Group one;
    one.add<eng::Image>().setTexture(glyphs.texture, glyphs.contentWidth, glyphs.contentHeight);
    return eng::snapshotGroup(g, one, eng::drawnArea(one)).pixels;
}

eng::AlphaPlane stampedLayer(eng::Graphics& g, const eng::PixelBuffer& mask) {
    const double ppu = g.pixelsPerUnit();
    std::vector<double> at;
    for (double o : kReach15) at.push_back((o + 1.5) * ppu + 4);
    return eng::stampCopies(mask, at, at, 1, mask.width + static_cast<int>(3 * ppu) + 10,
                            mask.height + static_cast<int>(3 * ppu) + 10);
}

void BM_TitleMaskSnapshot(benchmark::State& state) {
    auto host = hostFor(state);
    auto& g = host->graphics();
    const auto glyphs = g.renderText(kTitleSpec);
    for (auto _ : state) benchmark::DoNotOptimize(glyphMask(g, glyphs));
}

void BM_TitleLayerStamped(benchmark::State& state) {
    auto host = hostFor(state);
    auto& g = host->graphics();
    const auto mask = glyphMask(g, g.renderText(kTitleSpec));
    for (auto _ : state) benchmark::DoNotOptimize(stampedLayer(g, mask));
    state.counters["px"] = (mask.width + 3 * g.pixelsPerUnit() + 10) * (mask.height + 3 * g.pixelsPerUnit() + 10);
}

void BM_TitleLayerTinted(benchmark::State& state) {
    auto host = hostFor(state);
    auto& g = host->graphics();
    const auto layer = stampedLayer(g, glyphMask(g, g.renderText(kTitleSpec)));
    for (auto _ : state) benchmark::DoNotOptimize(eng::tintedPixels(layer, {0.16f, 0.29f, 0.63f, 1}));
}

void BM_TitleLayerDrawnTinted(benchmark::State& state) {
    auto host = hostFor(state);
    auto& g = host->graphics();
    const auto glyphs = g.renderText(kTitleSpec);
    for (auto _ : state) {
        eng::Group temp;
        for (double i : kReach15)
            for (double j : kReach15) {
                auto& c = temp.add<eng::Image>();
                c.setTexture(glyphs.texture, glyphs.contentWidth, glyphs.contentHeight);
                c.x = i;
                c.y = j;
                c.tint = {0.16f, 0.29f, 0.63f, 1};
            }
        benchmark::DoNotOptimize(eng::snapshotGroup(g, temp, eng::drawnArea(temp).expanded(4)));
    }
}

// The blur by itself over a title layer, in megapixels a second: the
// general one over RGBA pixels, and the one-colour one over coverage.
void BM_BlurRgba(benchmark::State& state) {
    auto host = hostFor(state);
    auto& g = host->graphics();
    const auto layer =
        eng::tintedPixels(stampedLayer(g, glyphMask(g, g.renderText(kTitleSpec))), {0.16f, 0.29f, 0.63f, 1});
    const auto b = eng::blurInPixels(2, 1.5, g.pixelsPerUnit());
    const double pixels = double(layer.width) * layer.height;
    for (auto _ : state) {
        state.PauseTiming();
        eng::PixelBuffer p = layer;
        state.ResumeTiming();
        eng::gaussianBlur(p, b.blurSize, b.sigma);
        benchmark::DoNotOptimize(p.rgba.data());
    }
    state.counters["Mpx/s"] = benchmark::Counter(pixels * state.iterations() / 1e6, benchmark::Counter::kIsRate);
    state.counters["px"] = pixels;
    state.counters["taps"] = 2 * b.blurSize + 1;
}

void BM_BlurAlpha(benchmark::State& state) {
    auto host = hostFor(state);
    auto& g = host->graphics();
    const auto layer = stampedLayer(g, glyphMask(g, g.renderText(kTitleSpec)));
    const auto b = eng::blurInPixels(2, 1.5, g.pixelsPerUnit());
    const double pixels = double(layer.width) * layer.height;
    for (auto _ : state) {
        state.PauseTiming();
        eng::AlphaPlane p = layer;
        state.ResumeTiming();
        eng::gaussianBlur(p, b.blurSize, b.sigma);
        benchmark::DoNotOptimize(p.alpha.data());
    }
    state.counters["Mpx/s"] = benchmark::Counter(pixels * state.iterations() / 1e6, benchmark::Counter::kIsRate);
    state.counters["px"] = pixels;
}

}  // namespace

BENCHMARK(BM_Title48ShadowAndGlow)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Title48LayersMade)->Arg(1)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paragraph20GlowMade)->Arg(1)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paragraph20GlowOnly)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paragraph20Plain)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TitleGlyphsOnly)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TitleMaskSnapshot)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TitleLayerStamped)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TitleLayerTinted)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TitleLayerDrawnTinted)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlurRgba)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlurAlpha)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
