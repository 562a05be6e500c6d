/*
 * Builds the triangle lists that boxes, discs, arcs, strokes and soft shadows are drawn from, and
 * sends them to the renderer. Each append function adds whole triangles to the end of the mesh it
 * is given, so pieces appended later lie over earlier ones and the order of calls is the stacking
 * order. Rounded boxes start as outlines from roundedOutline, which are filled as fans and joined
 * as bands or feathers. Geometry stays in local units and doubles until drawMesh maps it to
 * pixels, scales its alpha and submits it. RoundedRect rebuilds its mesh on every draw, while
 * MeshShape keeps the one it was given.
 */
#include "engine/widget/shapes.hpp"

#include <algorithm>
#include <cmath>

namespace eng {

namespace {
constexpr double kPi = 3.14159265358979323846;

// Clamping `t` gives points outside the gradient, such as a feather ring beyond the box, the end
// colour instead of an extrapolated one.
Color lerpColor(const Color& a, const Color& b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return style::mix(a, b, static_cast<float>(t));
}
}  // namespace

std::vector<Point2D> roundedOutline(double l, double t, double w, double h, double r, double grow, int seg) {
    // The radius cannot pass half the shorter side, or the corner centres would cross: a 40 by 10
    // box asked for radius 8 gets 5.
    r = std::clamp(r, 0.0, std::min(w, h) / 2);
    // The centres stay put and only the arc radius changes, so grown and shrunken outlines keep an
    // even distance from the original edge.
    const double rr = r + grow;
    const Point2D centres[4] = {{l + r, t + r}, {l + w - r, t + r}, {l + w - r, t + h - r}, {l + r, t + h - r}};
    const double starts[4] = {180, 270, 0, 90};
    const double corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    std::vector<Point2D> pts;
    pts.reserve(static_cast<std::size_t>(4 * (seg + 1)));
    // Every outline has the same number of points, so two of them can be
    // joined into a band (strokes, shadows) whatever their rounding.
    for (int c = 0; c < 4; ++c) {
        for (int i = 0; i <= seg; ++i) {
            // Shrinking by the whole radius or more leaves no arc, so all points of the corner
            // fall on one sharp inset point. With r = 4 and grow = -6, rr is -2 and the top-left
            // point is (l + 6, t + 6). The point is still pushed seg + 1 times to keep the count
            // equal.
            if (rr <= 0) {
                pts.push_back({centres[c].first + corner[c][0] * rr, centres[c].second + corner[c][1] * rr});
                continue;
            }
            // With y pointing down, 180 to 270 degrees runs from the left side of the corner up to
            // its top, so the whole outline goes clockwise on screen.
            const double a = (starts[c] + 90.0 * i / seg) * kPi / 180.0;
            pts.push_back({centres[c].first + rr * std::cos(a), centres[c].second + rr * std::sin(a)});
        }
    }
    return pts;
}

void appendFan(Mesh2D& out, double cx, double cy, const std::vector<Point2D>& outline, Color top, Color bottom,
               double y0, double y1) {
    if (outline.size() < 3) return;
    const double span = y1 - y0;
    // A gradient without height falls back to `top`, which also avoids dividing by zero.
    auto col = [&](double y) { return span <= 0 ? top : lerpColor(top, bottom, (y - y0) / span); };
    const Color cc = col(cy);
    // Triangles do not share vertices, so an outline of n points adds 3n vertices. The modulo
    // closes the shape from the last point to the first. The centre must see every outline edge,
    // as it does in a rounded box.
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const auto& a = outline[i];
        const auto& b = outline[(i + 1) % outline.size()];
        out.push_back({cx, cy, cc});
        out.push_back({a.first, a.second, col(a.second)});
        out.push_back({b.first, b.second, col(b.second)});
    }
}

void appendBand(Mesh2D& out, const std::vector<Point2D>& inner, const std::vector<Point2D>& outer, Color ci, Color co) {
    // Points are paired by index, so both outlines must start at the same corner and run the same
    // way. Surplus points in the longer one are ignored.
    const std::size_t n = std::min(inner.size(), outer.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        const MeshVertex a{inner[i].first, inner[i].second, ci}, b{inner[j].first, inner[j].second, ci};
        const MeshVertex c{outer[j].first, outer[j].second, co}, d{outer[i].first, outer[i].second, co};
        out.insert(out.end(), {a, b, c, a, c, d});
    }
}

void appendFeather(Mesh2D& out, const std::vector<Point2D>& outline, const std::vector<Point2D>& outer, Color top,
                   Color bottom, double y0, double y1) {
    const std::size_t n = std::min(outline.size(), outer.size());
    const double span = y1 - y0;
    auto col = [&](double y, float alphaScale) {
        Color c = span <= 0 ? top : lerpColor(top, bottom, (y - y0) / span);
        // Only alpha goes to zero; the outer vertices keep their gradient colour, so the edge
        // fades out without shifting towards black.
        c.a *= alphaScale;
        return c;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        const MeshVertex a{outline[i].first, outline[i].second, col(outline[i].second, 1)};
        const MeshVertex b{outline[j].first, outline[j].second, col(outline[j].second, 1)};
        const MeshVertex c{outer[j].first, outer[j].second, col(outer[j].second, 0)};
        const MeshVertex d{outer[i].first, outer[i].second, col(outer[i].second, 0)};
        out.insert(out.end(), {a, b, c, a, c, d});
    }
}

double unitsPerPixel(const DrawContext& ctx, const Affine& world) {
    const Affine m = ctx.contentToPixels * world;
    // The determinant is the area scale of the transform, and its square root the mean length
    // scale: drawing at 2x in both directions gives 4, hence 0.5 units per pixel. A collapsed
    // transform has no usable scale and yields 1.
    const double det = std::abs(m.a * m.d - m.b * m.c);
    return det > 1e-12 ? 1 / std::sqrt(det) : 1;
}

void appendRoundedRect(Mesh2D& out, double l, double t, double w, double h, double r, Color top, Color bottom,
                       double feather) {
    if (w <= 0 || h <= 0) return;
    const auto outline = roundedOutline(l, t, w, h, r);
    appendFan(out, l + w / 2, t + h / 2, outline, top, bottom, t, t + h);
    // The feather is added outside the box, so the full-colour face keeps its exact size.
    if (feather > 0) appendFeather(out, outline, roundedOutline(l, t, w, h, r, feather), top, bottom, t, t + h);
}

void appendDisc(Mesh2D& out, double cx, double cy, double r, Color color, int segments, double feather) {
    Color clear = color;
    clear.a = 0;
    for (int i = 0; i < segments; ++i) {
        const double a0 = 2 * kPi * i / segments, a1 = 2 * kPi * (i + 1) / segments;
        const double c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
        out.push_back({cx, cy, color});
        out.push_back({cx + r * c0, cy + r * s0, color});
        out.push_back({cx + r * c1, cy + r * s1, color});
        if (feather > 0) {
            const double q = r + feather;
            const MeshVertex a{cx + r * c0, cy + r * s0, color}, b{cx + r * c1, cy + r * s1, color};
            const MeshVertex c{cx + q * c1, cy + q * s1, clear}, d{cx + q * c0, cy + q * s0, clear};
            out.insert(out.end(), {a, b, c, a, c, d});
        }
    }
}

void appendArc(Mesh2D& out, double cx, double cy, double r0, double r1, double fromDeg, double toDeg, Color color,
               int segmentsPerTurn, double feather) {
    // Reversed angles are swapped, so the same arc comes out for either order; equal angles add
    // nothing.
    if (fromDeg > toDeg) std::swap(fromDeg, toDeg);
    const double sweep = toDeg - fromDeg;
    if (sweep <= 0) return;
    // The step count follows the sweep: 90 degrees at 96 segments per turn gives 24. Rounding up
    // with a minimum of 1 keeps very short arcs visible.
    const int n = std::max(1, static_cast<int>(std::ceil(sweep / 360.0 * segmentsPerTurn)));
    auto at = [&](double deg, double r) {
        const double a = deg * kPi / 180.0;
        // Sine for x and negated cosine for y put 0 degrees at the top and 90 at the right.
        return MeshVertex{cx + r * std::sin(a), cy - r * std::cos(a), color};
    };
    for (int i = 0; i < n; ++i) {
        const double d0 = fromDeg + sweep * i / n, d1 = fromDeg + sweep * (i + 1) / n;
        const MeshVertex a = at(d0, r0), b = at(d0, r1), c = at(d1, r1), d = at(d1, r0);
        out.insert(out.end(), {a, b, c, a, c, d});
        if (feather > 0) {
            MeshVertex e = at(d0, r1 + feather), f = at(d1, r1 + feather);
            // The inner fade stops at the centre; a negative radius would come out on the opposite
            // side.
            MeshVertex g = at(d0, std::max(0.0, r0 - feather)), k = at(d1, std::max(0.0, r0 - feather));
            e.color.a = f.color.a = g.color.a = k.color.a = 0;
            out.insert(out.end(), {b, e, f, b, f, c, g, a, d, g, d, k});
        }
    }
}

void appendPolyline(Mesh2D& out, const std::vector<Point2D>& pts, double width, Color color) {
    const double hw = width / 2;
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        const double x0 = pts[i].first, y0 = pts[i].second, x1 = pts[i + 1].first, y1 = pts[i + 1].second;
        const double len = std::hypot(x1 - x0, y1 - y0);
        // Repeated points have no direction and would divide by zero below. Their discs are still
        // added, so a path of one point draws a dot.
        if (len <= 0) continue;
        // (nx, ny) is the segment's normal scaled to half the width; adding and subtracting it
        // gives the two long sides of the quad.
        const double nx = -(y1 - y0) / len * hw, ny = (x1 - x0) / len * hw;
        const MeshVertex a{x0 + nx, y0 + ny, color}, b{x1 + nx, y1 + ny, color};
        const MeshVertex c{x1 - nx, y1 - ny, color}, d{x0 - nx, y0 - ny, color};
        out.insert(out.end(), {a, b, c, a, c, d});
    }
    for (const auto& p : pts) appendDisc(out, p.first, p.second, hw, color, 16);
}

void appendShadow(Mesh2D& out, double l, double t, double w, double h, double r, double blur, Color color) {
    if (w <= 0 || h <= 0) return;
    // The core stops half a blur inside the edge so the falloff straddles it.
    const double inset = std::min(blur / 2, std::min(w, h) / 2);
    const auto core = roundedOutline(l, t, w, h, r, -inset);
    const auto edge = roundedOutline(l, t, w, h, r, blur / 2);
    appendFan(out, l + w / 2, t + h / 2, core, color, color, t, t + h);
    Color clear = color;
    clear.a = 0;
    appendBand(out, core, edge, color, clear);
}

void drawMesh(DrawContext& ctx, const Affine& world, const Mesh2D& mesh, double alpha) {
    if (mesh.empty()) return;
    const Affine m = ctx.contentToPixels * world;
    std::vector<Vertex> vs;
    vs.reserve(mesh.size());
    for (const auto& v : mesh) {
        double px, py;
        m.apply(v.x, v.y, px, py);
        Color c = v.color;
        // The object's alpha multiplies each vertex's own, so transparent feather edges stay
        // transparent.
        c.a = static_cast<float>(c.a * alpha);
        vs.push_back({static_cast<float>(px), static_cast<float>(py), c});
    }
    ctx.graphics.drawTriangles(vs, nullptr);
}

void RoundedRect::draw(DrawContext& ctx, const Affine& world, double alpha) {
    double l, t;
    localRect(l, t);
    const double w = width(), h = height();
    if (w <= 0 || h <= 0) return;
    // Measured for the current transform, so the feather stays about one pixel wide at any scale.
    const double px = unitsPerPixel(ctx, world);
    const double r = cornerRadius;
    const Color bottom = fillBottom.value_or(fill);
    Mesh2D mesh;
    if (shadow && shadow->color.a > 0)
        appendShadow(mesh, l + shadow->offsetX, t + shadow->offsetY, w, h, r, shadow->blur, shadow->color);
    // A stroke needs a colour, a positive width and some alpha; failing one of these, the box
    // takes the plain path with its own feather.
    const bool stroked = stroke && strokeWidth > 0 && stroke->a > 0;
    if (!stroked) {
        if (fill.a > 0 || bottom.a > 0) appendRoundedRect(mesh, l, t, w, h, r, fill, bottom, px);
    } else {
        const double s = strokeWidth;
        // The stroke is centred on the box edge: half its width lies outside w by h and half
        // covers the face.
        const auto outer = roundedOutline(l, t, w, h, r, s / 2);
        const auto inner = roundedOutline(l, t, w, h, r, -s / 2);
        // Both gradient ends must be opaque for this, otherwise the solid stroke box would show
        // through the face. A translucent fill gets a real band around the inner outline instead.
        if (fill.a >= 1 && bottom.a >= 1) {
            // Thin bands lose pixels in the rasteriser: lay the stroke down
            // as a solid box and the face over it.
            appendFan(mesh, l + w / 2, t + h / 2, outer, *stroke, *stroke, t, t + h);
            appendFan(mesh, l + w / 2, t + h / 2, inner, fill, bottom, t, t + h);
        } else {
            if (fill.a > 0 || bottom.a > 0) appendFan(mesh, l + w / 2, t + h / 2, inner, fill, bottom, t, t + h);
            appendBand(mesh, inner, outer, *stroke, *stroke);
        }
        // The fade starts at the stroke's outer edge and in its colour, since that is the visible
        // border in both branches.
        appendFeather(mesh, outer, roundedOutline(l, t, w, h, r, s / 2 + px), *stroke, *stroke, t, t + h);
    }
    drawMesh(ctx, world, mesh, alpha);
}

void MeshShape::draw(DrawContext& ctx, const Affine& world, double alpha) { drawMesh(ctx, world, mesh_, alpha); }

}  // namespace eng
