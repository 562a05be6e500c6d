#pragma once
#include <array>

#include "engine/display/display_object.hpp"
#include "engine/display/forwarding_graphics.hpp"

namespace eng {

// Graphics that cuts every triangle to a pixel rectangle before passing it
// on. Wrapping the target rather than asking the renderer for a clip keeps
// nested clips (a scroll view inside a table row) exact on any backend.
class ClipGraphics final : public ForwardingGraphics {
public:
    // rect: left, top, right, bottom in target pixels. A clip inside a clip
    // keeps only the overlap.
    ClipGraphics(Graphics& target, std::array<double, 4> rect);

    void drawTriangles(const std::vector<Vertex>& vertices, const Texture* texture, BlendMode blend) override;

    const std::array<double, 4>& rect() const { return rect_; }

private:
    static Graphics& unwrap(Graphics& g, std::array<double, 4>& rect);
    std::array<double, 4> rect_;
};

// A group whose children show only inside (0, 0)–(clipWidth, clipHeight) of
// its own coordinates.
class ClipGroup : public Group {
public:
    ClipGroup(double w, double h) : clipWidth(w), clipHeight(h) {}
    double clipWidth, clipHeight;
    const char* typeName() const override { return "clipGroup"; }
    bool acceptsTouchAt(double cx, double cy) const override;
    void draw(DrawContext& ctx, const Affine& world, double alpha) override;
};

}  // namespace eng
