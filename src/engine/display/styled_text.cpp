#include "engine/display/styled_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "engine/display/blur.hpp"

namespace eng {

namespace {

// The shadow and the glow are blurred alike: a reach of 2 units, sigma 1.5.
constexpr double kBlurSize = 2;
constexpr double kBlurSigma = 1.5;

constexpr StyledColor kWhite{1, 1, 1, 1};
constexpr StyledColor kShadowColor{0, 0, 0, 0.5};
constexpr StyledColor kGlowColor{0.5, 0.5, 0.5, 1};

// An infinite offset would ask for endless copies, and an infinite size or
// position places nothing: neither is a usable number.
void dropNonFinite(std::optional<double>& v) {
    if (v && !std::isfinite(*v)) v.reset();
}

Color drawColor(const StyledColor& c) {
    return {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]), static_cast<float>(c[3])};
}

// Offsets from -reach to +reach in steps of one (a reach of 1.5 gives
// -1.5, -0.5, 0.5, 1.5).
std::vector<double> offsetsUpTo(double reach) {
    std::vector<double> out;
    if (reach < 0) return out;
    const int n = static_cast<int>(std::floor(2 * reach + 1e-9)) + 1;
    for (int k = 0; k < n; ++k) out.push_back(-reach + k);
    return out;
}

// Where a layer of the glyphs lies and how many pixels it has: copies at
// every pair of `offsets`, with room for the blur to spread without being
// cut. Known from the text's layout, before any glyph is drawn.
struct LayerGeometry {
    int factor = 1, pad = 0, w = 0, h = 0;
    std::vector<double> at;  // each copy's pixel offset within the layer
    CachedLayer placed;      // size and place, no picture yet
};

LayerGeometry layerGeometry(double ppu, const Text& glyphs, const std::vector<double>& offsets) {
    LayerGeometry g;
    const auto blur = blurInPixels(kBlurSize, kBlurSigma, ppu);
    g.factor = reducedBlurFactor(blur.sigma);
    // Room for the blur to spread without being cut, plus a pixel of slack;
    // stored coarser, the blur reaches over whole blocks.
    g.pad = std::max(blur.blurSize + 1, reducedBlurReach(blur.blurSize, g.factor) * g.factor);
    const double lo = offsets.front(), hi = offsets.back();
    // The glyphs' picture has the text's own pixel size.
    const double maskW = static_cast<double>(std::lround(glyphs.width() * ppu));
    const double maskH = static_cast<double>(std::lround(glyphs.height() * ppu));
    auto whole = [&](double px) { return (static_cast<int>(std::ceil(px)) + g.factor - 1) / g.factor * g.factor; };
    g.w = whole((hi - lo) * ppu + maskW + 2 * g.pad);
    g.h = whole((hi - lo) * ppu + maskH + 2 * g.pad);
    for (double o : offsets) g.at.push_back((o - lo) * ppu + g.pad);
    g.placed.width = g.w / ppu;
    g.placed.height = g.h / ppu;
    // The layer's left edge lies `pad` pixels left of the leftmost copy.
    g.placed.x = lo - glyphs.width() / 2 - g.pad / ppu + g.w / (2 * ppu);
    g.placed.y = lo - glyphs.height() / 2 - g.pad / ppu + g.h / (2 * ppu);
    return g;
}

// One blurred layer: copies of the glyphs at (i, j) for every pair of
// offsets, each at `opacity`, laid over each other and blurred. The copies
// are stamped from the glyph mask rather than drawn one by one (the same
// picture, at a fraction of the cost). A layer has one colour, so only its
// coverage is stored, in white, and the image is tinted when drawn; and a
// blur this wide has no detail finer than a few pixels, so it is stored at
// the fraction of the resolution the blur allows and drawn back up with
// linear filtering. Touches nothing but its arguments, so it runs beside
// the game.
PixelBuffer blurredPixels(double ppu, const LayerGeometry& geo, const PixelBuffer& mask, double opacity) {
    const auto blur = blurInPixels(kBlurSize, kBlurSigma, ppu);
    return reducedBlurredCopies(mask, geo.at, geo.at, opacity, geo.w, geo.h, blur.blurSize, blur.sigma, geo.factor);
}

// The glyphs' picture, put together from their bands by the first of a
// text's blurs that needs it (for a long text that is megabytes of copying,
// done beside the game too); the others wait for it.
class StackedMask {
public:
    explicit StackedMask(std::vector<PixelBuffer> bands) : bands_(std::move(bands)) {}
    const PixelBuffer& pixels() {
        std::call_once(made_, [this] { mask_ = stackedBands(std::move(bands_)); });
        return mask_;
    }

private:
    std::once_flag made_;
    std::vector<PixelBuffer> bands_;
    PixelBuffer mask_;
};

// Everything a layer's pixels follow from: the same key, the same picture.
// Neither the colour (tinted when drawn) nor the offset of the whole layer
// (where it is placed) is among them, so a shadow shares the picture of a
// glow of the same opacity.
std::string layerKey(const TextSpec& t, double ppu, double opacity, const std::vector<double>& offsets) {
    std::string k = fmt::format("{}|{}|{}|{}|{}|{}|{}|", t.font, t.size, t.wrapWidth.value_or(-1),
                                static_cast<int>(t.align), ppu, offsets.empty() ? 0.0 : offsets.back(), opacity);
    k += t.text;
    return k;
}

std::unique_ptr<Image> imageOf(const CachedLayer& layer, const Color& tint, double dx, double dy) {
    auto img = std::make_unique<Image>();
    img->setTexture(layer.texture, layer.width, layer.height);
    img->x = layer.x + dx;
    img->y = layer.y + dy;
    img->tint = {tint.r, tint.g, tint.b, 1};
    return img;
}

}  // namespace

void StyledText::draw(DrawContext& ctx, const Affine& world, double alpha) {
    // The glow comes with its letters: until the layers are made, nothing of
    // the styled text shows. On a frame with the time, the glyphs are drawn
    // and the layers blurred beside the game; a later frame shows them.
    if (!pending_.empty()) {
        if (!blurring_ && !layersCached() && !startWhenGlyphsMade(ctx, world)) return;
        if (ctx.hasDeadline() && !layersReady()) {
            ctx.budget->notDone();
            return;
        }
        finishLayers();
    }
    Group::draw(ctx, world, alpha);
}

void StyledText::prepare(DrawContext& ctx, const Affine& world) {
    if (pending_.empty()) return Group::prepare(ctx, world);
    if (!blurring_ && !layersCached() && (!ctx.hasSpareTime() || !startWhenGlyphsMade(ctx, world))) return;
    if (layersReady()) finishLayers();
}

bool StyledText::layersCached() const {
    for (const auto& p : pending_)
        if (!layers_.find(p.recipe.key)) return false;
    return true;
}

void StyledText::releasePictures() {
    Group::releasePictures();
    if (!pending_.empty()) return;  // still to be made, or being blurred
    for (const auto& r : recipes_)
        if (Image* img = r.image.get(); img && img->texture()) {
            img->replaceTexture(nullptr);
            pending_.push_back({r, {}});
        }
    layers_.trim();
}

bool StyledText::startWhenGlyphsMade(DrawContext& ctx, const Affine& world) {
    // The letters first, band by band for a long text.
    if (Text* glyphs = main_.get()) {
        const Affine at = world * glyphs->localTransform();
        if (!glyphs->makeGlyphs(ctx, true, &at)) return false;
    }
    startLayers();
    return true;
}

void StyledText::startLayers() {
    blurring_ = true;
    Text* glyphs = main_.get();
    if (!glyphs) return;
    // Blurred beside the game; a draw without a deadline waits for them at
    // once (and blurs here what no worker has begun).
    auto mask = std::make_shared<StackedMask>(glyphs->takeGlyphBands());
    const double ppu = graphics_.pixelsPerUnit();
    for (auto& p : pending_) {
        if (layers_.find(p.recipe.key)) continue;  // made meanwhile by another styled text
        p.pixels = work_.submit("blurring a text's layer", [ppu, geo = layerGeometry(ppu, *glyphs, p.recipe.offsets),
                                                            mask, opacity = p.recipe.opacity] {
            return blurredPixels(ppu, geo, mask->pixels(), opacity);
        });
    }
}

bool StyledText::layersReady() const {
    for (const auto& p : pending_)
        if (p.pixels.pending() && !p.pixels.ready()) return false;
    return true;
}

void StyledText::finishLayers() {
    auto pending = std::move(pending_);
    pending_.clear();
    blurring_ = false;
    const Text* glyphs = main_.get();
    const double ppu = graphics_.pixelsPerUnit();
    for (auto& p : pending) {
        std::optional<PixelBuffer> pixels;
        if (p.pixels.pending()) pixels = p.pixels.wait().value;  // a blur that threw leaves the layer out
        Image* img = p.recipe.image.get();
        if (!img || !glyphs) continue;
        CachedLayer made;
        if (auto cached = layers_.find(p.recipe.key)) {
            made = *cached;
        } else if (pixels) {
            made = layerGeometry(ppu, *glyphs, p.recipe.offsets).placed;
            made.texture = graphics_.textureFromPixels(*pixels);
            layers_.put(p.recipe.key, made);
        } else {
            continue;
        }
        img->setTexture(made.texture, made.width, made.height);
        img->x = made.x + p.recipe.dx;
        img->y = made.y + p.recipe.dy;
    }
}

void StyledText::clear() {
    if (!parent()) return;
    Group::clear();
}

std::string StyledText::label() const {
    if (auto* t = main_.get()) return t->text();
    return {};
}

std::unique_ptr<DisplayObject> makeStyledText(const StyledTextServices& services, StyledOptions o, Platform platform) {
    for (auto* v : {&o.size, &o.x, &o.y, &o.width, &o.shadowOffset, &o.glowOffset, &o.fontSize, &o.height, &o.anchorX,
                    &o.anchorY})
        dropNonFinite(*v);
    Graphics& g = services.graphics;

    TextSpec textSpec;
    textSpec.text = o.text.value_or(" ");
    textSpec.font = o.font.value_or(kSystemBoldFont);
    textSpec.size = o.size.value_or(24);
    textSpec.wrapWidth = o.width;
    textSpec.align = o.width ? o.align.value_or(TextAlign::Left) : TextAlign::Left;
    const double x = o.x.value_or(160), y = o.y.value_or(240);

    if (o.safeAndroid.value_or(false) && platform == Platform::Android) {
        textSpec.size = o.fontSize.value_or(textSpec.size);
        auto plain = std::make_unique<Text>(g, textSpec);
        plain->x = x;
        plain->y = y;
        plain->color = drawColor(o.textColor.value_or(kWhite));
        return plain;
    }

    double glowOffset = o.glowOffset.value_or(0);
    if (glowOffset == 1) glowOffset = 1.5;
    const double shadowOffset = o.shadowOffset.value_or(0);

    auto owned = std::make_unique<StyledText>(g, services.layers, services.work);
    StyledText& st = *owned;
    // One rendering of the glyphs serves the main text and every copy.
    auto mainOwned = std::make_unique<Text>(g, textSpec);
    mainOwned->color = drawColor(o.textColor.value_or(kWhite));
    // Blurred layers made before (the same text, options and density, a
    // screen built again) are taken as they are. The others are placed now
    // and made the first time the styled text is drawn, from the glyphs the
    // main text draws then.
    auto layer = [&](const Color& tint, double dx, double dy, const std::vector<double>& offsets, int& copies) {
        copies += static_cast<int>(offsets.size() * offsets.size());
        std::string key = layerKey(textSpec, g.pixelsPerUnit(), tint.a, offsets);
        auto cached = services.layers.find(key);
        auto img =
            imageOf(cached ? *cached : layerGeometry(g.pixelsPerUnit(), *mainOwned, offsets).placed, tint, dx, dy);
        StyledText::LayerRecipe recipe{img->handle<Image>(), std::move(key), tint.a, offsets, dx, dy};
        if (!cached) st.pending_.push_back({recipe, {}});
        st.recipes_.push_back(std::move(recipe));
        return img;
    };

    if (shadowOffset > 1) {
        const auto offsets = glowOffset > 0 ? offsetsUpTo(glowOffset) : std::vector<double>{0};
        auto img = layer(drawColor(o.shadowColor.value_or(kShadowColor)), shadowOffset, shadowOffset, offsets,
                         st.stats_.shadowCopies);
        if (img) st.shadow_ = st.insert(std::move(img)).handle<Image>();
    }
    if (glowOffset > 1) {
        auto img =
            layer(drawColor(o.glowColor.value_or(kGlowColor)), 0, 0, offsetsUpTo(glowOffset), st.stats_.glowCopies);
        if (img) st.glow_ = st.insert(std::move(img)).handle<Image>();
    }
    st.main_ = st.insert(std::move(mainOwned)).handle<Text>();

    st.x = x;
    st.y = y;
    st.options_ = std::move(o);
    return owned;
}

DisplayObject& addStyledText(Group& parent, const StyledTextServices& services, StyledOptions options,
                             Platform platform) {
    return parent.insert(makeStyledText(services, std::move(options), platform));
}

Handle<DisplayObject> recreateStyledText(const StyledTextServices& services, Group& topLayer,
                                         const Handle<DisplayObject>& old, Platform platform) {
    DisplayObject* obj = old.get();
    if (!obj) return {};
    auto* st = dynamic_cast<StyledText*>(obj);
    if (!st) return old;
    StyledOptions opts = st->options();
    Group* parent = st->parent();
    const double alpha = st->alpha;
    const bool visible = st->isVisible;
    // Screens and the automation driver find texts by name.
    std::string name = st->name, automationLabel = st->automationLabel;
    // Its place among its siblings: whatever lay above it still does.
    const std::size_t index = parent ? parent->indexOf(*st).value_or(parent->numChildren()) : 0;
    st->clear();
    st->removeSelf();  // st may be gone from here on
    std::unique_ptr<DisplayObject> made = makeStyledText(services, std::move(opts), platform);
    made->alpha = alpha;
    made->isVisible = visible;
    made->name = std::move(name);
    made->automationLabel = std::move(automationLabel);
    // Removed at once, the old one left its index free; removed later (during
    // dispatch), it still sits there, and the new one goes just below it.
    DisplayObject& fresh = parent ? parent->insertAt(index, std::move(made)) : topLayer.insert(std::move(made));
    return fresh.handle();
}

}  // namespace eng
