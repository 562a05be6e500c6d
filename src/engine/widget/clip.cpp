/*
 * Cuts drawing down to a rectangle in software. ClipGroup::draw turns its window into a pixel
 * rectangle and draws its children through a ClipGraphics, which trims each triangle before
 * passing it to the real target. Nested windows are merged into one rectangle, and acceptsTouchAt
 * applies the same window to touches.
 */
#include "engine/widget/clip.hpp"

#include <algorithm>

namespace eng {

namespace {

// Colour and texture coordinates are mixed as well, so gradients and pictures do not shift at a
// cut edge.
Vertex lerp(const Vertex& a, const Vertex& b, float t) {
    auto mix = [t](float p, float q) { return p + (q - p) * t; };
    return Vertex{
        mix(a.x, b.x),
        mix(a.y, b.y),
        {mix(a.color.r, b.color.r), mix(a.color.g, b.color.g), mix(a.color.b, b.color.b), mix(a.color.a, b.color.a)},
        mix(a.u, b.u),
        mix(a.v, b.v)};
}

// One side of the rectangle: keeps the part of the polygon where
// sign * (coordinate - limit) <= 0.
void clipAgainst(std::vector<Vertex>& poly, bool vertical, double limit, double sign) {
    if (poly.empty()) return;
    std::vector<Vertex> out;
    out.reserve(poly.size() + 2);
    // Positive means outside. With limit 10 and sign -1, x = 4 gives 6 and is dropped, while x =
    // 15 gives -5 and is kept.
    auto dist = [&](const Vertex& v) { return sign * ((vertical ? v.y : v.x) - limit); };
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const Vertex& a = poly[i];
        const Vertex& b = poly[(i + 1) % poly.size()];
        const double da = dist(a), db = dist(b);
        if (da <= 0) out.push_back(a);
        // Distances of -5 and 15 cut the edge at -5 / -20 = 0.25 of its length. A corner exactly
        // on the limit was kept above and adds no second point here.
        if ((da < 0 && db > 0) || (da > 0 && db < 0)) out.push_back(lerp(a, b, static_cast<float>(da / (da - db))));
    }
    poly.swap(out);
}

}  // namespace

// Narrows rect to its overlap with an outer clip and returns that clip's own target, so triangles
// are cut once however deep the nesting.
Graphics& ClipGraphics::unwrap(Graphics& g, std::array<double, 4>& rect) {
    if (auto* outer = dynamic_cast<ClipGraphics*>(&g)) {
        const auto& o = outer->rect_;
        rect = {std::max(rect[0], o[0]), std::max(rect[1], o[1]), std::min(rect[2], o[2]), std::min(rect[3], o[3])};
        return outer->target_;
    }
    return g;
}

// The base is initialised first, and unwrap changes the rect parameter there, so rect_ receives
// the narrowed rectangle.
ClipGraphics::ClipGraphics(Graphics& target, std::array<double, 4> rect)
    : ForwardingGraphics(unwrap(target, rect)), rect_(rect) {}

void ClipGraphics::drawTriangles(const std::vector<Vertex>& vs, const Texture* texture, BlendMode blend) {
    const auto [l, t, r, b] = rect_;
    // Nested windows that do not overlap give a reversed rectangle.
    if (l >= r || t >= b) return;
    std::vector<Vertex> out;
    out.reserve(vs.size());
    std::vector<Vertex> poly;
    for (std::size_t i = 0; i + 2 < vs.size(); i += 3) {
        const Vertex* tri = &vs[i];
        const float minX = std::min({tri[0].x, tri[1].x, tri[2].x}), maxX = std::max({tri[0].x, tri[1].x, tri[2].x});
        const float minY = std::min({tri[0].y, tri[1].y, tri[2].y}), maxY = std::max({tri[0].y, tri[1].y, tri[2].y});
        if (maxX <= l || minX >= r || maxY <= t || minY >= b) continue;
        if (minX >= l && maxX <= r && minY >= t && maxY <= b) {
            out.insert(out.end(), tri, tri + 3);
            continue;
        }
        poly.assign(tri, tri + 3);
        clipAgainst(poly, false, l, -1);
        clipAgainst(poly, false, r, 1);
        clipAgainst(poly, true, t, -1);
        clipAgainst(poly, true, b, 1);
        // The cut shape is convex, so a fan from its first corner fills it: five corners give
        // three triangles, fewer than three give none.
        for (std::size_t k = 1; k + 1 < poly.size(); ++k) {
            out.push_back(poly[0]);
            out.push_back(poly[k]);
            out.push_back(poly[k + 1]);
        }
    }
    if (!out.empty()) target_.drawTriangles(out, texture, blend);
}

void ClipGroup::draw(DrawContext& ctx, const Affine& world, double alpha) {
    const Affine m = ctx.contentToPixels * world;
    // The box around all four corners is used, so a rotated group is clipped to its upright
    // bounding box, not to its exact outline.
    double xs[4], ys[4];
    m.apply(0, 0, xs[0], ys[0]);
    m.apply(clipWidth, 0, xs[1], ys[1]);
    m.apply(clipWidth, clipHeight, xs[2], ys[2]);
    m.apply(0, clipHeight, xs[3], ys[3]);
    ClipGraphics clipped(ctx.graphics, {*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
                                        *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4)});
    // What is near the window stays near it, clipped or not: a scroll
    // brings it in.
    DrawContext inner{clipped, ctx.contentToPixels, ctx.budget, ctx.shownRows};
    Group::draw(inner, world, alpha);
}

}  // namespace eng

namespace eng {

bool ClipGroup::acceptsTouchAt(double cx, double cy) const {
    // The point is tested in the group's own coordinates, which stays exact under rotation. A
    // transform without an inverse, such as zero scale, accepts no touch.
    auto inv = worldTransform().inverse();
    if (!inv) return false;
    double lx, ly;
    inv->apply(cx, cy, lx, ly);
    return lx >= 0 && lx <= clipWidth && ly >= 0 && ly <= clipHeight;
}

}  // namespace eng
