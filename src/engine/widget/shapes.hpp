#pragma once
#include <optional>
#include <utility>
#include <vector>

#include "engine/display/display_object.hpp"
#include "engine/widget/style.hpp"

namespace eng {

// Vector pieces the widgets are drawn from when they have no image (and for
// their chrome): rounded boxes with gradients and soft shadows, discs, arcs
// and stroked paths, all as plain triangles.

struct MeshVertex {
    double x = 0, y = 0;
    Color color;
};
using Mesh2D = std::vector<MeshVertex>;  // a triangle list in local units
using Point2D = std::pair<double, double>;

// Outline of a rounded rectangle (clockwise from the top-left corner), grown
// outwards by `grow` units (negative shrinks) around the same corner centres.
std::vector<Point2D> roundedOutline(double left, double top, double w, double h, double radius, double grow = 0,
                                    int segmentsPerCorner = 8);
// Filled polygon as a fan from (cx, cy); colours follow a vertical gradient
// from `top` at y0 to `bottom` at y1.
void appendFan(Mesh2D& out, double cx, double cy, const std::vector<Point2D>& outline, Color top, Color bottom,
               double y0, double y1);
// The band between two outlines of the same point count.
void appendBand(Mesh2D& out, const std::vector<Point2D>& inner, const std::vector<Point2D>& outer, Color innerColor,
                Color outerColor);
// The renderer draws hard edges; a `feather` (about one pixel, in units)
// fades the outside edge out so curves do not look jagged.
void appendRoundedRect(Mesh2D& out, double left, double top, double w, double h, double radius, Color top_,
                       Color bottom, double feather = 0);
void appendDisc(Mesh2D& out, double cx, double cy, double r, Color color, int segments = 40, double feather = 0);
// Part of a ring; angles in degrees clockwise from twelve o'clock. A
// feather softens both the inner and the outer edge.
void appendArc(Mesh2D& out, double cx, double cy, double innerR, double outerR, double fromDeg, double toDeg,
               Color color, int segmentsPerTurn = 96, double feather = 0);
// Fades from `outline` (full colour) to `outer` (transparent), coloured by a
// vertical gradient like appendFan.
void appendFeather(Mesh2D& out, const std::vector<Point2D>& outline, const std::vector<Point2D>& outer, Color top,
                   Color bottom, double y0, double y1);
// Size of one target pixel in local units for a draw transform.
double unitsPerPixel(const DrawContext& ctx, const Affine& world);
// A stroked open path with round joints and ends.
void appendPolyline(Mesh2D& out, const std::vector<Point2D>& points, double width, Color color);
// Soft drop shadow of a rounded box: a solid core fading out over `blur`.
void appendShadow(Mesh2D& out, double left, double top, double w, double h, double radius, double blur, Color color);

void drawMesh(DrawContext& ctx, const Affine& world, const Mesh2D& mesh, double alpha);

struct Shadow {
    double offsetX = 0, offsetY = 2;
    double blur = 4;
    Color color = style::shadow();
};

// A box with rounded corners, optional vertical gradient, stroke and shadow.
class RoundedRect : public DisplayObject {
public:
    RoundedRect(double w = 0, double h = 0, double radius = 0) : cornerRadius(radius), w_(w), h_(h) {}
    double cornerRadius;
    Color fill{1, 1, 1, 1};
    std::optional<Color> fillBottom;  // set for a vertical gradient
    std::optional<Color> stroke;
    double strokeWidth = 0;
    std::optional<Shadow> shadow;
    double width() const override { return w_; }
    double height() const override { return h_; }
    void setWidth(double w) override { w_ = w; }
    void setHeight(double h) override { h_ = h; }
    const char* typeName() const override { return "roundedRect"; }
    void draw(DrawContext& ctx, const Affine& world, double alpha) override;

private:
    double w_, h_;
};

// Any fixed vector drawing, centred on its origin, `w` × `h` for layout and
// hit tests.
class MeshShape : public DisplayObject {
public:
    MeshShape(Mesh2D mesh, double w, double h) : mesh_(std::move(mesh)), w_(w), h_(h) {}
    void setMesh(Mesh2D mesh) { mesh_ = std::move(mesh); }
    double width() const override { return w_; }
    double height() const override { return h_; }
    const char* typeName() const override { return "mesh"; }
    void draw(DrawContext& ctx, const Affine& world, double alpha) override;

private:
    Mesh2D mesh_;
    double w_, h_;
};

}  // namespace eng
