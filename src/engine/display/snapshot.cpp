/*
 * Draws a group into offscreen pixels and wraps such pixels in an Image that can stand in for the
 * group. The resolution is settled before drawing, and the snapshot carries the final value, so
 * its size in content units stays right even when the pixels were reduced.
 */
#include "engine/display/snapshot.hpp"

#include <algorithm>
#include <cmath>

namespace eng {

ContentRect drawnArea(const Group& group) {
    // Inverted bounds, with a maximum below the minimum, collapse to zero size at the minimum
    // corner.
    const auto b = group.contentBounds();
    return {b.xMin, b.yMin, std::max(b.xMin, b.xMax), std::max(b.yMin, b.yMax)};
}

Snapshot snapshotGroup(Graphics& graphics, Group& group, const ContentRect& area) {
    Snapshot s;
    s.pixelsPerUnit = graphics.pixelsPerUnit();
    s.area = area;
    // A huge group is taken at a lower resolution rather than as a texture
    // of gigabytes.
    const double largest = std::max({1.0, area.width(), area.height()}) * s.pixelsPerUnit;
    if (largest > maxTextureSide) s.pixelsPerUnit *= maxTextureSide / largest;
    const double pixels =
        std::max(1.0, area.width()) * std::max(1.0, area.height()) * s.pixelsPerUnit * s.pixelsPerUnit;
    // Both sides shrink by the factor, hence the root: four times too many pixels halves the
    // resolution.
    if (pixels > maxSnapshotPixels) s.pixelsPerUnit *= std::sqrt(maxSnapshotPixels / pixels);
    const double ppu = s.pixelsPerUnit;
    // Rounding up keeps the far edge, so 10.3 units at 2 pixels each give 21 pixels; an empty area
    // still gets one.
    const int w = std::clamp(static_cast<int>(std::ceil(std::max(0.0, area.width()) * ppu)), 1, maxTextureSide);
    const int h = std::clamp(static_cast<int>(std::ceil(std::max(0.0, area.height()) * ppu)), 1, maxTextureSide);
    // Moves the area's corner to pixel 0: with ppu 2 and xMin 10, x = 15 lands on pixel 10.
    const Affine contentToPixels{ppu, 0, 0, ppu, -area.xMin * ppu, -area.yMin * ppu};
    const Affine world = group.worldTransform();
    s.pixels = graphics.renderOffscreen(w, h, [&] {
        DrawContext ctx{graphics, contentToPixels, nullptr, std::nullopt};
        group.draw(ctx, world, 1.0);
    });
    return s;
}

std::unique_ptr<Image> imageFromSnapshot(Graphics& graphics, const Snapshot& snapshot) {
    auto tex = graphics.textureFromPixels(snapshot.pixels);
    if (!tex) return nullptr;
    auto img = std::make_unique<Image>();
    img->setTexture(std::move(tex), snapshot.contentWidth(), snapshot.contentHeight());
    return img;
}

}  // namespace eng
