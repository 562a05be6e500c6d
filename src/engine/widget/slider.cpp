/*
 * Builds a slider out of child display objects and turns touches into a value from 0 to 100. The
 * constructor picks sheet pictures or vector shapes; both builders record the knob's travel, the
 * fill's left edge and handles to the parts, and layout() and the touch code work from those
 * alone. A touch runs from handleTouch() through valueAt(), which maps a point to a value, to
 * setValue(), which stores it and has layout() move the knob and stretch the fill. onChange is
 * called by handleTouch() only, after the new value is in place.
 */
#include "engine/widget/slider.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/facade/engine.hpp"
#include "engine/platform/file_system.hpp"
#include "engine/widget/shapes.hpp"

namespace eng {

// Gives a complete layout or nullopt, never a half-filled one. A frame count other than 5, a
// missing or non-numeric field, or a size of zero or less rejects the whole text; x and y may be
// any number.
std::optional<SliderSheetLayout> SliderSheetLayout::fromJson(std::string_view json) {
    // With exceptions turned off here, malformed text comes back as a discarded value instead of
    // throwing.
    auto doc = nlohmann::json::parse(json, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    auto frames = doc.find("frames");
    if (frames == doc.end() || !frames->is_array() || frames->size() != 5) return std::nullopt;
    SliderSheetLayout l;
    auto num = [](const nlohmann::json& o, const char* key) -> std::optional<double> {
        auto it = o.find(key);
        if (it == o.end() || !it->is_number()) return std::nullopt;
        return it->get<double>();
    };
    for (std::size_t i = 0; i < 5; ++i) {
        const auto& f = (*frames)[i];
        if (!f.is_object()) return std::nullopt;
        auto x = num(f, "x"), y = num(f, "y"), w = num(f, "width"), h = num(f, "height");
        if (!x || !y || !w || !h || *w <= 0 || *h <= 0) return std::nullopt;
        l.frames[i] = {*x, *y, *w, *h};
    }
    // buildFromSheet() divides by the sheet width, so a zero must not get past this point.
    auto sw = num(doc, "sheetContentWidth"), sh = num(doc, "sheetContentHeight");
    if (!sw || !sh || *sw <= 0 || *sh <= 0) return std::nullopt;
    l.sheetContentWidth = *sw;
    l.sheetContentHeight = *sh;
    return l;
}

std::optional<SliderSheetLayout> SliderSheetLayout::load(const FileSystem& files, const std::string& name) {
    auto text = files.readText(files.resource(name));
    if (!text) return std::nullopt;
    return fromJson(*text);
}

Slider::Slider(Engine& engine, SliderOptions options) : engine_(engine), options_(std::move(options)) {
    name = options_.name;
    automationLabel = options_.name.empty() ? options_.id : options_.name;
    // The callback moves out of options_, so from here on only the member onChange is called.
    onChange = std::move(options_.onChange);
    value_ = std::clamp(options_.value, 0, 100);
    std::optional<LoadedImage> sheet;
    // A sheet without a frame layout is not loaded at all, since there would be no way to cut it
    // up.
    if (options_.layout && !options_.sheet.empty()) sheet = engine_.graphics().loadImage(options_.sheet);
    if (sheet && sheet->texture) {
        buildFromSheet(*sheet, *options_.layout);
    } else {
        if (!options_.sheet.empty())
            engine_.log().line(fmt::format("Slider {}: {} {}, drawing it plainly", options_.id, options_.sheet,
                                           options_.layout ? "missing" : "has no frame layout"));
        buildVector();
    }
    onTouch = [](DisplayObject& self, const TouchEvent& e) { return static_cast<Slider&>(self).handleTouch(e); };
}

void Slider::buildFromSheet(const LoadedImage& img, const SliderSheetLayout& l) {
    // Frames are in content units of the sheet; the texture may be a 2x/3x
    // variant, so convert to its pixels.
    const double k = img.texture->pixelWidth() / l.sheetContentWidth;
    auto piece = [&](int frame, double w) -> Image& {
        const auto& f = l.frames[static_cast<std::size_t>(frame)];
        auto& im = add<Image>();
        im.setPicture(options_.sheet, img);
        im.fileName = options_.sheet;
        im.sourceRect =
            std::array<int, 4>{static_cast<int>(std::lround(f.x * k)), static_cast<int>(std::lround(f.y * k)),
                               static_cast<int>(std::lround(f.width * k)), static_cast<int>(std::lround(f.height * k))};
        // Only sourceRect is in texture pixels; the size on screen stays in content units. With
        // anchorX 0, x is the piece's left edge.
        im.setWidth(w);
        im.setHeight(f.height);
        im.anchorX = 0;
        return im;
    };
    const double W = options_.width;
    height_ = l.frames[4].height;
    // On a slider too narrow for both caps each gets half the width: W = 30 with caps of 20 gives
    // 15 each and a travel from -7.5 to 7.5.
    const double capWidth = std::min(l.frames[0].width, W / 2);
    travelStart_ = -W / 2 + capWidth / 2;
    travelEnd_ = W / 2 - capWidth / 2;
    fillStart_ = travelStart_;
    auto& hit = add<Rect>(W, height_);
    // Invisible but still hit-testable: handleTouch() tests this one rectangle, so the gaps around
    // the drawn parts take touches too.
    hit.alpha = 0;
    hit.isHitTestable = true;
    hit.name = "hit area";
    hitArea_ = hit.handle();
    // The middle reaches a little under the caps: pieces that only touch
    // leave a hairline gap on the software renderer.
    auto& middle = piece(1, std::max(0.0, W - 2 * capWidth + 2));
    middle.x = -W / 2 + capWidth - 1;
    middle.name = "middle";
    auto& left = piece(0, capWidth);
    left.x = -W / 2;
    left.name = "left cap";
    auto& right = piece(2, capWidth);
    right.x = W / 2 - capWidth;
    right.name = "right cap";
    // The width of 0 is a placeholder until layout() runs at the end.
    auto& fill = piece(3, 0);
    fill.x = fillStart_;
    fill.name = "fill";
    fill_ = fill.handle();
    auto& knob = piece(4, l.frames[4].width);
    knob.anchorX = 0.5;
    knob.name = "handle";
    handle_ = knob.handle();
    layout();
}

void Slider::buildVector() {
    const double W = options_.width, trackH = 8, knobR = 12;
    height_ = 2 * knobR + 4;
    travelStart_ = -W / 2 + knobR;
    travelEnd_ = W / 2 - knobR;
    // The fill starts at the track's left end, not at the knob's first position. At value 0 it is
    // therefore still 12 wide, but the knob covers it.
    fillStart_ = -W / 2;
    auto& hit = add<Rect>(W, height_);
    hit.alpha = 0;
    hit.isHitTestable = true;
    hit.name = "hit area";
    hitArea_ = hit.handle();
    auto& track = add<RoundedRect>(W, trackH, trackH / 2);
    track.fill = Color::rgb255(200, 204, 214);
    track.fillBottom = Color{1, 1, 1, 1};
    track.stroke = Color::rgb255(120, 130, 160, 160);
    track.strokeWidth = 1;
    track.name = "track";
    auto& fill = add<RoundedRect>(0, trackH, trackH / 2);
    fill.anchorX = 0;
    fill.x = -W / 2;
    fill.fill = style::blueLight();
    fill.fillBottom = style::blue();
    fill.name = "fill";
    fill_ = fill.handle();
    auto& knob = add<RoundedRect>(2 * knobR, 2 * knobR, knobR);
    knob.fill = Color{1, 1, 1, 1};
    knob.fillBottom = style::yellow();
    knob.stroke = style::blueDark();
    knob.strokeWidth = 1.25;
    knob.shadow = Shadow{0, 2, 4, style::shadow()};
    knob.name = "handle";
    handle_ = knob.handle();
    layout();
}

// Places knob and fill from value_ alone, so it can run at any time. With the vector parts and W =
// 200 the travel is -88 to 88; value 25 puts the knob at -44 and makes the fill 56 wide.
void Slider::layout() {
    const double hx = travelStart_ + (travelEnd_ - travelStart_) * value_ / 100.0;
    if (auto* h = handle_.get()) h->x = hx;
    if (auto* f = fill_.get()) {
        f->setWidth(std::max(0.0, hx - fillStart_));
        f->isVisible = hx - fillStart_ > 0.5;
    }
}

void Slider::setValue(int v) {
    value_ = std::clamp(v, 0, 100);
    layout();
}

int Slider::valueAt(double cx, double cy) const {
    double lx = cx, ly = cy;
    // If the transform has no inverse, for instance at zero scale, the point is used unconverted.
    if (auto inv = worldTransform().inverse()) inv->apply(cx, cy, lx, ly);
    const double span = travelEnd_ - travelStart_;
    // Points beyond either end clamp to 0 or 100, and the span test avoids dividing by zero on a
    // slider with no travel.
    const double t = span > 0 ? std::clamp((lx - travelStart_) / span, 0.0, 1.0) : 0.0;
    return static_cast<int>(std::lround(t * 100));
}

bool Slider::handleTouch(const TouchEvent& e) {
    switch (e.phase) {
        case TouchPhase::Began: {
            DisplayObject* hit = hitArea_.get();
            if (!hit || !hit->containsPoint(e.x, e.y) || worldAlpha() <= 0.01) return false;
            tracking_ = true;
            setValue(valueAt(e.x, e.y));
            // The callback runs from a copy, so it may replace onChange while it is being called.
            if (auto cb = onChange) cb(SliderEvent{*this, options_.id, value_, SliderPhase::Began});
            return true;
        }
        case TouchPhase::Moved: {
            if (!tracking_) return true;
            const int v = valueAt(e.x, e.y);
            // Small moves that round to the same whole value fire no event.
            if (v == value_) return true;
            setValue(v);
            if (auto cb = onChange) cb(SliderEvent{*this, options_.id, value_, SliderPhase::Moved});
            return true;
        }
        case TouchPhase::Ended:
        case TouchPhase::Cancelled:
            if (!tracking_) return true;
            // A cancelled touch ends like a lifted one: it takes the last position and reports
            // Ended, even if the value did not change.
            tracking_ = false;
            setValue(valueAt(e.x, e.y));
            if (auto cb = onChange) cb(SliderEvent{*this, options_.id, value_, SliderPhase::Ended});
            return true;
    }
    return true;
}

}  // namespace eng
