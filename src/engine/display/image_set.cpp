/*
 * Picks image set 1, 2 or 3 from a pixel density, which for a window is the letterbox scale.
 */
#include "engine/display/image_set.hpp"

#include "engine/display/stage.hpp"

namespace eng {

int imageSetForScale(double pixelsPerContentUnit) {
    if (pixelsPerContentUnit >= 3) return 3;
    if (pixelsPerContentUnit >= 2) return 2;
    return 1;
}

int imageSetForDrawable(int devicePixelWidth, int devicePixelHeight, int drawableWidth, int drawableHeight) {
    // Tested first because letterbox would take an empty window to mean the device's own size.
    if (drawableWidth <= 0 || drawableHeight <= 0) return 1;
    return imageSetForScale(
        Viewport::letterbox(devicePixelWidth, devicePixelHeight, 0, drawableWidth, drawableHeight).scale);
}

}  // namespace eng
