#pragma once
#include <vector>

#include "engine/platform/graphics.hpp"

namespace eng {

// Blur settings in pixels of one render scale.
struct BlurInPixels {
    int blurSize = 0;  // reach of the kernel on each side, in pixels
    double sigma = 0;  // in pixels
};

// How the game's blur settings (in content units) become pixels: the blur
// size is the kernel's reach on each side of a pixel, so both it and sigma
// scale with the pixels per unit. A blur size of 2 units at 3 pixels per unit
// reaches 6 pixels each way (13 taps) with a sigma of 4.5 pixels; the blur
// thus looks the same on every screen density. The reach never drops below
// one pixel while there is any blur at all.
BlurInPixels blurInPixels(double blurSizeUnits, double sigmaUnits, double pixelsPerUnit);

// Separable Gaussian blur (horizontal, then vertical) over straight-alpha
// pixels. `blurSize` is the kernel's reach in pixels on each side (the kernel
// has 2 × blurSize + 1 taps, cut there and normalised) and `sigma` its
// standard deviation in pixels. Colours are blurred premultiplied, so the
// colour of transparent pixels never bleeds in and edges keep their colour
// instead of darkening. Outside the buffer counts as transparent: leave a
// margin of blurSize pixels around what should spread without being cut.
// Nothing happens when blurSize < 1 or sigma <= 0.
void gaussianBlur(PixelBuffer& pixels, int blurSize, double sigma);

// Coverage of a one-coloured layer, 0–1 per pixel, row-major.
struct AlphaPlane {
    int width = 0, height = 0;
    std::vector<float> alpha;
    float& at(int x, int y) { return alpha[static_cast<std::size_t>(y) * width + x]; }
    float at(int x, int y) const { return alpha[static_cast<std::size_t>(y) * width + x]; }
};

// The same blur for a layer of one colour: its premultiplied colour is the
// colour times the alpha, so blurring the alpha alone is exact and four
// times less work.
void gaussianBlur(AlphaPlane& plane, int blurSize, double sigma);

// Straight-alpha pixels of a layer in one colour (the colour's own alpha
// multiplies the coverage).
PixelBuffer tintedPixels(const AlphaPlane& plane, const Color& color);

// Many copies of one picture in one colour, laid over each other, without
// drawing them one by one: the copy at (xs[i], ys[j]) for every pair puts the
// mask's pixel (0, 0) at that place of the result, in pixels rounded to whole
// ones (exact at 1, 2 and 3 pixels a unit; elsewhere within half a pixel,
// which a blur afterwards hides). With a per-copy opacity a and the mask's
// alpha m, the coverage of all copies blended "over" each other is
// 1 − Π (1 − a·m); as a sum of logarithms that product separates into one
// pass along the rows and one along the columns, so 16 copies cost about as
// much as 8.
AlphaPlane stampCopies(const PixelBuffer& mask, const std::vector<double>& xs, const std::vector<double>& ys,
                       double opacity, int width, int height);

// stampCopies, then gaussianBlur, then tintedPixels in `color`, the same
// pixels in one go: rows flow from one step to the next through a few rows
// of memory, so the only picture-sized buffer is the result.
PixelBuffer blurredCopies(const PixelBuffer& mask, const std::vector<double>& xs, const std::vector<double>& ys,
                          double opacity, int width, int height, int blurSize, double sigma, const Color& color);

// How far a blur of `sigma` pixels may be stored below full resolution: the
// factor (1 to 4) that leaves it about two stored pixels of sigma, enough
// for linear filtering to draw it back up without showing its steps.
int reducedBlurFactor(double sigma);

// The layer blurredCopies makes, as its coverage alone (white, with the
// alpha of the copies laid over each other and blurred) at 1/factor of the
// resolution: ceil(width / factor) × ceil(height / factor) pixels, each the
// blurred layer at the centre of its factor × factor block, so the picture
// drawn over width × height pixels with linear filtering is the full one.
// The copies are stamped at full resolution (their places stay exact); the
// blur runs on the block averages with the kernel those blocks see. A
// factor of 1 gives blurredCopies in white.
PixelBuffer reducedBlurredCopies(const PixelBuffer& mask, const std::vector<double>& xs, const std::vector<double>& ys,
                                 double opacity, int width, int height, int blurSize, double sigma, int factor);

// How far, in stored pixels, the blur of reducedBlurredCopies reaches each way.
int reducedBlurReach(int blurSize, int factor);

}  // namespace eng
