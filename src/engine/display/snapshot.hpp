#pragma once
#include <memory>

#include "engine/display/display_object.hpp"
#include "engine/platform/graphics.hpp"

namespace eng {

// A rectangle in content units (the stage's coordinates).
struct ContentRect {
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    double width() const { return xMax - xMin; }
    double height() const { return yMax - yMin; }
    ContentRect expanded(double by) const { return {xMin - by, yMin - by, xMax + by, yMax + by}; }
};

// What a group looked like, as pixels, and where those pixels sit.
struct Snapshot {
    PixelBuffer pixels;        // straight alpha, as Graphics hands it out
    double pixelsPerUnit = 1;  // pixels per content unit in `pixels`
    ContentRect area;          // content area covered; the pixel grid starts at (xMin, yMin)

    // Size of the pixels in content units (a touch larger than the area asked
    // for, because the pixel grid is rounded up).
    double contentWidth() const { return pixels.width / pixelsPerUnit; }
    double contentHeight() const { return pixels.height / pixelsPerUnit; }
    double centerX() const { return area.xMin + contentWidth() / 2; }
    double centerY() const { return area.yMin + contentHeight() / 2; }
};

// Draws `group` (with its own and its parents' transforms, at full opacity,
// even when hidden) into an offscreen target at the graphics' pixels per
// unit, covering `area` in content units. Drawing at the display's own
// resolution keeps a snapshot as sharp as the objects it replaces.
Snapshot snapshotGroup(Graphics& graphics, Group& group, const ContentRect& area);

// The area a group draws into, in content units.
ContentRect drawnArea(const Group& group);

// An image showing the snapshot at its content size, anchored at its centre.
// The caller places it (usually at Snapshot::centerX/centerY in the space the
// group was drawn in). Null only when the pixels could not become a texture.
std::unique_ptr<Image> imageFromSnapshot(Graphics& graphics, const Snapshot& snapshot);

}  // namespace eng
