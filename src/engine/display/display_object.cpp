/*
 * Runs a tree of drawable objects in which groups own their children through unique_ptr and each
 * child points back to its parent. Positions and opacity combine from the root down: drawing
 * passes a world transform and an alpha into the children, while bounds and hit tests climb the
 * parent chain to work out the same transform. Images and texts hold textures that can be dropped
 * and made again, during draw or ahead of it in prepare, as far as the DrawContext's time allows.
 * Whatever is not ready is left out of that frame and tried again later. While the stage is
 * dispatching, removals only hide the object and queue it, so objects are not destroyed under a
 * running dispatch.
 */
#include "engine/display/display_object.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/display/stage.hpp"

namespace eng {

// Scales first, then rotates, then moves. With sx = 2 and a rotation of 90 degrees, the point (1,
// 0) becomes (2, 0), then (0, 2), and lands at (x, y + 2).
Affine Affine::make(double x, double y, double sx, double sy, double rotationDeg) {
    const double r = rotationDeg * M_PI / 180.0;
    const double cs = std::cos(r), sn = std::sin(r);
    return {cs * sx, sn * sx, -sn * sy, cs * sy, x, y};
}

// The product applies `o` first and this transform second, so a parent's transform stands on the
// left and the child's on the right. Swapping the operands would move children along the wrong
// axes under a rotated or scaled parent.
Affine Affine::operator*(const Affine& o) const {
    return {a * o.a + c * o.b, b * o.a + d * o.b,        a * o.c + c * o.d,
            b * o.c + d * o.d, a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
}

std::optional<Affine> Affine::inverse() const {
    const double det = a * d - b * c;
    // A scale of 0 on either axis flattens the plane to a line and gives a determinant of 0, so
    // there is nothing to invert. Callers must handle the empty result; containsPoint takes it as
    // a miss.
    if (std::abs(det) < 1e-12) return std::nullopt;
    const double id = 1.0 / det;
    return Affine{d * id, -b * id, -c * id, a * id, (c * ty - d * tx) * id, (b * tx - a * ty) * id};
}

// The shared cell holds this object's own address. A weak_ptr to it expires with the object, as
// long as nobody else keeps a shared copy.
DisplayObject::DisplayObject() : life_(std::make_shared<DisplayObject*>(this)) {}

DisplayObject::~DisplayObject() = default;

// Climbs to the root and reads the stage there. The result is null for an object in a detached
// tree or when the root is not a Group, so callers have to check it.
static Stage* stageOf(const DisplayObject& o) {
    const DisplayObject* cur = &o;
    while (cur->parent()) cur = cur->parent();
    if (auto* g = dynamic_cast<const Group*>(cur)) return g->stage;
    return nullptr;
}

// Outside a dispatch the object is destroyed before this returns, so the caller must not touch it
// afterwards. During a dispatch it stays in its parent's list, hidden, until the stage carries out
// the queued removal.
void DisplayObject::removeSelf() {
    if (!parent_) return;
    Stage* st = stageOf(*this);
    if (st && st->dispatching()) {
        isVisible = false;
        st->deferRemoval(*this);
        return;
    }
    parent_->detach(*this);  // returned unique_ptr dies here
}

void DisplayObject::toFront() {
    if (!parent_) return;
    // The parent is kept in a local because detach sets parent_ to null. `self` owns the object
    // between the two calls, which keeps it alive while it is in no list.
    Group* p = parent_;
    auto self = p->detach(*this);
    p->insert(std::move(self));
}

void DisplayObject::toBack() {
    if (!parent_) return;
    Group* p = parent_;
    auto self = p->detach(*this);
    p->insertAt(0, std::move(self));
}

Affine DisplayObject::worldTransform() const {
    Affine t = localTransform();
    // Each ancestor is multiplied on the left, from the nearest to the root, so the object's own
    // transform is applied first.
    for (const Group* p = parent_; p; p = p->parent()) t = p->localTransform() * t;
    return t;
}

bool DisplayObject::visibleInTree() const {
    for (const DisplayObject* o = this; o; o = o->parent())
        if (!o->isVisible) return false;
    return true;
}

double DisplayObject::worldAlpha() const {
    double a = 1;
    for (const DisplayObject* o = this; o; o = o->parent()) a *= o->alpha;
    return a;
}

DisplayObject::Bounds DisplayObject::contentBounds() const {
    const Affine w = worldTransform();
    double l, t;
    localRect(l, t);
    // All four corners are transformed, since under a rotation any of them may be the outermost. A
    // 10 × 10 square turned by 45 degrees gets bounds about 14.1 wide.
    const double xs[4] = {l, l + width(), l + width(), l};
    const double ys[4] = {t, t, t + height(), t + height()};
    Bounds b{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
             std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    for (int i = 0; i < 4; ++i) {
        double ox, oy;
        w.apply(xs[i], ys[i], ox, oy);
        b.xMin = std::min(b.xMin, ox);
        b.yMin = std::min(b.yMin, oy);
        b.xMax = std::max(b.xMax, ox);
        b.yMax = std::max(b.yMax, oy);
    }
    return b;
}

bool DisplayObject::containsPoint(double cx, double cy) const {
    // The point is brought into local space instead of testing contentBounds, so a rotated object
    // is hit on its real shape and not in the empty corners of its bounding box. Edges count as
    // inside.
    auto inv = worldTransform().inverse();
    if (!inv) return false;
    double lx, ly;
    inv->apply(cx, cy, lx, ly);
    double l, t;
    localRect(l, t);
    return lx >= l && lx <= l + width() && ly >= t && ly <= t + height();
}

// ---- Group -------------------------------------------------------------

Group::~Group() {
    // Children die first, newest on top first, while the group still exists.
    while (!children_.empty()) children_.pop_back();
}

DisplayObject& Group::insert(std::unique_ptr<DisplayObject> child) {
    return insertAt(children_.size(), std::move(child));
}

// An index past the end is clamped to the end. The returned reference outlives later insertions,
// because a growing vector moves the unique_ptrs and not the objects they own.
DisplayObject& Group::insertAt(std::size_t index, std::unique_ptr<DisplayObject> child) {
    child->parent_ = this;
    index = std::min(index, children_.size());
    auto it = children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), std::move(child));
    return **it;
}

void Group::adopt(DisplayObject& child) {
    if (child.parent_ == this) {
        child.toFront();
        return;
    }
    // An object without a parent is left alone: its unique_ptr is held elsewhere and cannot be
    // taken over from a plain reference.
    if (!child.parent_) return;
    auto owned = child.parent_->detach(child);
    if (owned) insert(std::move(owned));
}

std::unique_ptr<DisplayObject> Group::detach(DisplayObject& child) {
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (it->get() == &child) {
            // Ownership is moved out before the erase; erasing first would destroy the child. A
            // child that is not in this group gives null and changes nothing.
            auto owned = std::move(*it);
            children_.erase(it);
            owned->parent_ = nullptr;
            return owned;
        }
    }
    return nullptr;
}

// During a dispatch the children are only hidden and queued, so children_ is not yet empty when
// this returns.
void Group::clear() {
    Stage* st = stageOf(*this);
    if (st && st->dispatching()) {
        for (auto& c : children_) {
            c->isVisible = false;
            st->deferRemoval(*c);
        }
        return;
    }
    while (!children_.empty()) children_.pop_back();
}

// The index is also the drawing order: 0 lies at the back, the last one in front.
std::optional<std::size_t> Group::indexOf(const DisplayObject& c) const {
    for (std::size_t i = 0; i < children_.size(); ++i)
        if (children_[i].get() == &c) return i;
    return std::nullopt;
}

DisplayObject::Bounds Group::contentBounds() const {
    // The box starts inside out, so the first child's bounds replace it whatever their values.
    Bounds b{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
             std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    bool any = false;
    for (const auto& c : children_) {
        if (!c->isVisible) continue;
        auto cb = c->contentBounds();
        // Inside-out bounds mean nothing to cover, and would spoil the minimum and maximum.
        if (cb.xMin > cb.xMax) continue;
        any = true;
        b.xMin = std::min(b.xMin, cb.xMin);
        b.yMin = std::min(b.yMin, cb.yMin);
        b.xMax = std::max(b.xMax, cb.xMax);
        b.yMax = std::max(b.yMax, cb.yMax);
    }
    // With nothing visible inside, the result is a single point at the group's origin, so width
    // and height come out as 0 instead of a huge negative span.
    if (!any) {
        double ox, oy;
        worldTransform().apply(0, 0, ox, oy);
        return {ox, oy, ox, oy};
    }
    return b;
}

// Measured in content space, after the group's own scale and that of its ancestors: a child 10
// wide in a group scaled by 2 makes this 20. Each call walks the whole subtree.
double Group::width() const {
    auto b = contentBounds();
    return std::max(0.0, b.xMax - b.xMin);
}

double Group::height() const {
    auto b = contentBounds();
    return std::max(0.0, b.yMax - b.yMin);
}

// Children are drawn from index 0 up, so later ones cover earlier ones. Alpha multiplies on the
// way down: 0.5 in a group of 0.5 is drawn at 0.25. A hidden child is skipped with its subtree,
// while a visible one at alpha 0 may still prepare its textures, ready for a fade-in.
void Group::draw(DrawContext& ctx, const Affine& world, double alpha) {
    for (std::size_t i = 0; i < children_.size(); ++i) {
        DisplayObject& c = *children_[i];
        if (!c.isVisible) continue;
        if (c.alpha <= 0) {
            // Only what has a picture to make asks the clock.
            if (ctx.hasDeadline()) c.prepare(ctx, world * c.localTransform());
            continue;
        }
        c.draw(ctx, world * c.localTransform(), alpha * c.alpha);
    }
}

void Group::prepare(DrawContext& ctx, const Affine& world) {
    for (const auto& c : children_)
        if (c->isVisible) c->prepare(ctx, world * c->localTransform());
}

// Hidden children are included, since they may hold textures too.
void Group::releasePictures() {
    for (const auto& c : children_) c->releasePictures();
}

// ---- Drawing helpers -----------------------------------------------------

void drawQuad(DrawContext& ctx, const Affine& world, double left, double top, double w, double h, const Color& color,
              double alpha, const Texture* tex, float u0, float v0, float u1, float v1) {
    const Affine m = ctx.contentToPixels * world;
    Color c = color;
    // Only the alpha is scaled; red, green and blue stay as they are because colours are straight,
    // not premultiplied.
    c.a = static_cast<float>(c.a * alpha);
    auto vtx = [&](double lx, double ly, float u, float v) {
        double px, py;
        m.apply(lx, ly, px, py);
        return Vertex{static_cast<float>(px), static_cast<float>(py), c, u, v};
    };
    // The corners are transformed one by one, so rotated and skewed quads work. The two triangles
    // share the diagonal from top left to bottom right.
    Vertex tl = vtx(left, top, u0, v0), tr = vtx(left + w, top, u1, v0);
    Vertex br = vtx(left + w, top + h, u1, v1), bl = vtx(left, top + h, u0, v1);
    ctx.graphics.drawTriangles({tl, tr, br, tl, br, bl}, tex);
}

void Rect::draw(DrawContext& ctx, const Affine& world, double alpha) {
    double l, t;
    localRect(l, t);
    if (fill.a > 0) drawQuad(ctx, world, l, t, width(), height(), fill, alpha, nullptr);
    if (stroke && strokeWidth > 0 && stroke->a > 0) {
        // The stroke is centred on the edge, half outside and half inside. The top and bottom
        // strips take the corners and the sides fit between them, so a translucent stroke is not
        // doubled there. For a 100 × 50 rectangle with a stroke of 4, the horizontal strips are
        // 104 × 4 and the vertical ones 4 × 46.
        const double s = strokeWidth;
        drawQuad(ctx, world, l - s / 2, t - s / 2, width() + s, s, *stroke, alpha, nullptr);
        drawQuad(ctx, world, l - s / 2, t + height() - s / 2, width() + s, s, *stroke, alpha, nullptr);
        drawQuad(ctx, world, l - s / 2, t + s / 2, s, height() - s, *stroke, alpha, nullptr);
        drawQuad(ctx, world, l + width() - s / 2, t + s / 2, s, height() - s, *stroke, alpha, nullptr);
    }
}

// Also resets the laid-out size to the picture's own, so a size set before is lost.
void Image::setImage(LoadedImage img) {
    texture_ = std::move(img.texture);
    widthOriginal = img.contentWidth;
    heightOriginal = img.contentHeight;
    w_ = img.contentWidth;
    h_ = img.contentHeight;
}

void Image::setTexture(std::shared_ptr<Texture> t, double w, double h) {
    texture_ = std::move(t);
    w_ = w;
    h_ = h;
    widthOriginal = w;
    heightOriginal = h;
}

void Image::setPicture(std::string name, LoadedImage img) {
    setImage(std::move(img));
    pictureName = std::move(name);
}

void Image::releasePictures() {
    // Only a picture with a name can be loaded again; a texture handed in without one would be
    // gone for good.
    if (!pictureName.empty()) texture_.reset();
}

void Image::reloadPicture(DrawContext& ctx, bool seen) {
    // A picture that must show now, or a frame without a deadline, loads it on the spot. Otherwise
    // the result may be empty, and texture_ is then left untouched for a later try.
    std::optional<LoadedImage> img =
        seen || !ctx.hasDeadline() ? ctx.graphics.loadImage(pictureName) : ctx.graphics.loadImageWhenReady(pictureName);
    // The size stays the one laid out, whatever the file says now.
    if (img) texture_ = std::move(img->texture);
}

void Image::prepare(DrawContext& ctx, const Affine& world) {
    (void)world;
    // Making the texture of a large picture is a few milliseconds: only in
    // a frame's spare time.
    if (picturePending() && ctx.hasSpareTime()) reloadPicture(ctx, false);
}

void Image::draw(DrawContext& ctx, const Affine& world, double alpha) {
    if (picturePending()) {
        // In a window, one not decoded yet is drawn by a later frame, as a
        // text's glyphs are.
        if (ctx.hasDeadline() && ctx.mayMakeCostly()) reloadPicture(ctx, false);
        if (!ctx.hasDeadline()) reloadPicture(ctx, true);
        // Tells the budget that this frame lacks something, so that it does not pass for complete.
        if (picturePending() && ctx.budget) ctx.budget->notDone();
    }
    if (!texture_) return;
    double l, t;
    localRect(l, t);
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    // The source rectangle is x, y, width, height in texture pixels. In a texture 200 pixels wide,
    // x = 50 and width = 100 give u from 0.25 to 0.75. The quad keeps the size w_ × h_, so the
    // cut-out is stretched to fill it.
    if (sourceRect) {
        const float tw = static_cast<float>(texture_->pixelWidth());
        const float th = static_cast<float>(texture_->pixelHeight());
        u0 = (*sourceRect)[0] / tw;
        v0 = (*sourceRect)[1] / th;
        u1 = ((*sourceRect)[0] + (*sourceRect)[2]) / tw;
        v1 = ((*sourceRect)[1] + (*sourceRect)[3]) / th;
    }
    drawQuad(ctx, world, l, t, w_, h_, tint, alpha, texture_.get(), u0, v0, u1, v1);
}

Text::Text(Graphics& g, TextSpec textSpec) : g_(g), textSpec_(std::move(textSpec)) {
    // Only laid out: a screen places its texts by their size at once, while
    // the glyphs are drawn into a texture when the text is first drawn.
    rendered_ = g_.measureText(textSpec_);
}

// A text already on screen is drawn again at once: left for a later frame
// it would blink out for one.
void Text::setText(const std::string& t) {
    // Setting the same text again costs nothing, whereas setSpec and setSize render each time.
    if (t == textSpec_.text) return;
    textSpec_.text = t;
    redrawNow();
}

void Text::setSpec(TextSpec textSpec) {
    textSpec_ = std::move(textSpec);
    redrawNow();
}

void Text::setSize(double s) {
    textSpec_.size = s;
    redrawNow();
}

void Text::redrawNow() {
    rendered_ = g_.renderText(textSpec_);
    // draw prefers bands_ over the whole texture, so bands left here would go on showing the old
    // text.
    bands_.clear();
    bandPixels_.clear();
    glyphsMade();
}

void Text::glyphsMade() {
    glyphsPending_ = false;
    nextLine_ = 0;
}

// Only textures and pixels go; the measured size and line count stay, so the layout does not move
// while the glyphs are away.
void Text::releaseGlyphs() {
    if (!rendered_.texture && !rendered_.colorTexture && bands_.empty()) return;
    rendered_.texture.reset();
    rendered_.colorTexture.reset();
    bands_.clear();
    bandPixels_.clear();
    glyphsPending_ = true;
    nextLine_ = 0;
}

// Lines to draw per band, or 0 when the text is to be made in one piece. A page of 600 × 2000
// pixels with 50 lines has 24000 pixels a line, so a band gets textBandPixels / 24000 lines,
// rounded down but at least one.
int Text::linesPerBand() const {
    const double ppu = g_.pixelsPerUnit();
    const double w = rendered_.contentWidth * ppu, h = rendered_.contentHeight * ppu;
    if (rendered_.lineCount < 2 || w * h <= bandedTextPixels) return 0;
    return std::max(1, static_cast<int>(textBandPixels / (w * h / rendered_.lineCount)));
}

// The last band may be shorter: 10 lines at 4 a band give {0, 4}, {4, 4} and {8, 2}.
Text::BandSpan Text::bandSpan(int i) const {
    const int first = i * bandLines_;
    return {first, std::min(bandLines_, rendered_.lineCount - first)};
}

double Text::lineHeight() const { return rendered_.contentHeight / std::max(1, rendered_.lineCount); }

Text::Reach Text::bandReach(const DrawContext& ctx, const Affine* world, int i) const {
    // Without a place, shown rows or a band size there is nothing to compare, and the band counts
    // as near so that it gets made.
    if (!world || !ctx.shownRows || bandLines_ <= 0) return Reach::Near;
    double l, t;
    localRect(l, t);
    const double lineH = lineHeight();
    const auto [first, lines] = bandSpan(i);
    const Affine m = ctx.contentToPixels * *world;
    double top = 0, bottom = 0;
    bool any = false;
    for (const double y : {t + first * lineH, t + (first + lines) * lineH})
        for (const double x : {l, l + rendered_.contentWidth}) {
            double px, py;
            m.apply(x, y, px, py);
            top = any ? std::min(top, py) : py;
            bottom = any ? std::max(bottom, py) : py;
            any = true;
        }
    // Half a screen ahead is made, so that a scroll finds it there (a fast
    // fling moves a few per cent of a screen a frame); only what is further
    // than a screen away is let go.
    const double shownTop = ctx.shownRows->first, shownBottom = ctx.shownRows->second;
    const double screen = shownBottom - shownTop;
    auto within = [&](double margin) { return bottom >= shownTop - margin && top <= shownBottom + margin; };
    // With rows 0 to 800 on show, a band is Near down to a top of 1200 and Far once its top is
    // past 1600. In between it is neither made nor dropped, so scrolling to and fro across one
    // limit does not make the same band over and over.
    if (within(screen / 2)) return Reach::Near;
    return within(screen) ? Reach::Between : Reach::Far;
}

// One entry per band reached so far. A false one is made by draw once it comes near.
std::vector<bool> Text::bandsHeld() const {
    std::vector<bool> held;
    for (const auto& b : bands_) held.push_back(static_cast<bool>(b));
    return held;
}

// Returns true once the glyphs are complete and false when the time ran out. bands_ and nextLine_
// keep the progress, so the next call goes on where this one stopped. With keepPixels, finished
// glyphs are made again if their pixels were not kept.
bool Text::makeGlyphs(DrawContext& ctx, bool keepPixels, const Affine* world) {
    if (!glyphsPending_ && (!keepPixels || !bandPixels_.empty())) return true;
    auto whole = [&] {
        if (!ctx.mayMakeCostly()) return false;
        bands_.clear();
        bandPixels_.clear();
        if (keepPixels) {
            PixelBuffer pixels;
            rendered_ = g_.renderTextWithPixels(textSpec_, pixels);
            bandPixels_.push_back(std::move(pixels));
        } else {
            rendered_ = g_.renderText(textSpec_);
        }
        glyphsMade();
        return true;
    };
    const int band = ctx.hasDeadline() ? linesPerBand() : 0;
    // Bands already begun are carried on even if this frame has no deadline; a text that only
    // lacks its pixels is made whole.
    if ((band == 0 && nextLine_ == 0) || !glyphsPending_) return whole();
    if (nextLine_ == 0) {
        // Fixed for the whole run, since linesPerBand depends on the current pixel density and a
        // change midway would shift the bands already made.
        bandLines_ = band;
        bands_.clear();
        bandPixels_.clear();
    }
    while (nextLine_ < rendered_.lineCount) {
        const int i = nextLine_ / bandLines_;
        const int lines = bandSpan(i).lines;
        const bool near = bandReach(ctx, world, i) == Reach::Near;
        if (!near && !keepPixels) {
            // The empty entry holds the place: draw finds a band's lines from its index, so
            // leaving it out would move all later bands up.
            bands_.emplace_back();  // made when it comes near the rows on show
            nextLine_ += lines;
            continue;
        }
        if (!ctx.mayMakeCostly()) return false;
        PixelBuffer part;
        RenderedText made = g_.renderTextLines(textSpec_, nextLine_, lines, keepPixels ? &part : nullptr, near);
        if (!made.texture && part.rgba.empty() && !made.blank) {
            // The line count goes back to 0 first, so that if there is no time for the whole text
            // now, the next call starts afresh.
            nextLine_ = 0;
            return whole();  // a renderer that draws no bands
        }
        if (!near) made.blank = false;  // no texture asked for: made when it comes near
        bands_.push_back(Band::of(std::move(made)));
        if (keepPixels) bandPixels_.push_back(std::move(part));
        nextLine_ += lines;
    }
    glyphsMade();
    return true;
}

// Joins bands from top to bottom into one buffer. A band of another width is left out of both the
// height and the data, which keeps the rows aligned: 300 × 40, 300 × 40 and 280 × 20 give 300 ×
// 80.
PixelBuffer stackedBands(std::vector<PixelBuffer> bands) {
    if (bands.size() == 1) return std::move(bands.front());
    PixelBuffer out;
    for (const auto& b : bands) {
        if (out.width == 0) out.width = b.width;
        if (b.width != out.width) continue;
        out.height += b.height;
    }
    out.rgba.reserve(static_cast<std::size_t>(out.width) * out.height * 4);
    for (const auto& b : bands)
        if (b.width == out.width) out.rgba.insert(out.rgba.end(), b.rgba.begin(), b.rgba.end());
    return out;
}

// Walks the whole subtree, hidden objects included.
void releaseGlyphs(DisplayObject& obj) {
    if (auto* t = dynamic_cast<Text*>(&obj)) t->releaseGlyphs();
    if (auto* g = dynamic_cast<Group*>(&obj))
        for (const auto& c : g->children()) releaseGlyphs(*c);
}

// Group::prepare passes over hidden children, so a face that is about to be shown needs this
// direct way. `world` is the transform of the face's parent.
void prepareHidden(DisplayObject* face, DrawContext& ctx, const Affine& world) {
    if (face && !face->isVisible && ctx.hasDeadline()) face->prepare(ctx, world * face->localTransform());
}

void Text::prepare(DrawContext& ctx, const Affine& world) {
    if (glyphsPending_ && ctx.hasSpareTime()) makeGlyphs(ctx, false, &world);
}

void Text::draw(DrawContext& ctx, const Affine& world, double alpha) {
    // Until the last band has been gone through, nothing of the text is drawn, not even the bands
    // already made.
    if (glyphsPending_ && !makeGlyphs(ctx, false, &world)) return;  // a later frame draws it
    double l, t;
    localRect(l, t);
    if (!bands_.empty()) {
        const double lineH = lineHeight();
        for (std::size_t i = 0; i < bands_.size(); ++i) {
            const auto [first, lines] = bandSpan(static_cast<int>(i));
            // A long page keeps the textures of what is on show or near it.
            const Reach reach = bandReach(ctx, &world, static_cast<int>(i));
            // Letting far bands go bounds the texture memory of a long page; they are made again
            // on the way back.
            if (reach == Reach::Far) bands_[i] = {};
            if (!bands_[i] && reach == Reach::Near && ctx.mayMakeCostly()) {
                bands_[i] = Band::of(g_.renderTextLines(textSpec_, first, lines));
            }
            if (!bands_[i].glyphs) continue;  // not near, made on a later frame, or blank
            const double w = bands_[i].width > 0 ? bands_[i].width : rendered_.contentWidth;
            drawQuad(ctx, world, l, t + first * lineH, w, lines * lineH, color, alpha, bands_[i].glyphs.get());
            // Glyphs with colours of their own lie in a second texture, drawn untinted over the
            // first so that the text colour does not stain them.
            if (bands_[i].colour)
                drawQuad(ctx, world, l, t + first * lineH, w, lines * lineH, untinted(), alpha, bands_[i].colour.get());
        }
        return;
    }
    if (!rendered_.texture) return;
    drawQuad(ctx, world, l, t, rendered_.contentWidth, rendered_.contentHeight, color, alpha, rendered_.texture.get());
    if (rendered_.colorTexture)
        drawQuad(ctx, world, l, t, rendered_.contentWidth, rendered_.contentHeight, untinted(), alpha,
                 rendered_.colorTexture.get());
}

}  // namespace eng
