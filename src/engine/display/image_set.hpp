#pragma once

namespace eng {

// Which of an image's files a screen draws: name@3x.png at 3 or more pixels
// per content unit, name@2x.png at 2 or more, name.png below (a set missing
// for an image falls back to the next smaller one).
int imageSetForScale(double pixelsPerContentUnit);

// The set for a device screen of devicePixelWidth × devicePixelHeight shown
// letterboxed in a drawable of drawableWidth × drawableHeight pixels (a
// window's real pixels, not the device's).
int imageSetForDrawable(int devicePixelWidth, int devicePixelHeight, int drawableWidth, int drawableHeight);

}  // namespace eng
