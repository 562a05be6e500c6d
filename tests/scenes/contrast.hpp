#pragma once
// How well a text on the screen can be read: its letters' pixels against the
// pixels right under them, as the web's accessibility guidelines measure it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/display/styled_text.hpp"
#include "engine/platform/graphics.hpp"
#include "golden.hpp"

namespace testing_support {

// Relative luminance and contrast ratio as the web's accessibility
// guidelines define them.
inline double luminance(const std::uint8_t* p) {
    auto lin = [](std::uint8_t c) {
        const double v = c / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(p[0]) + 0.7152 * lin(p[1]) + 0.0722 * lin(p[2]);
}
inline double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

struct TextContrast {
    double ratio = 0;
    bool seen = false;  // some of its pixels show
};

// A text's letters against what is right under them (a glow, a panel, the
// background): `with` and `without` are the screen with its texts and with
// them hidden. The letters' pixels are those the text changes most; the
// median of their contrasts counts, so antialiased edges do not.
inline TextContrast measureContrast(const eng::PixelBuffer& with, const eng::PixelBuffer& without, const PixelRect& r) {
    TextContrast out;
    const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
    const int x1 = std::min(with.width, r.x + r.w), y1 = std::min(with.height, r.y + r.h);
    auto change = [&](int x, int y) {
        const std::uint8_t *a = with.at(x, y), *b = without.at(x, y);
        return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
    };
    int most = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) most = std::max(most, change(x, y));
    if (most < 24) return out;  // covered, or not drawn at all
    out.seen = true;
    std::vector<double> ratios;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (change(x, y) * 20 >= most * 17)
                ratios.push_back(contrast(luminance(with.at(x, y)), luminance(without.at(x, y))));
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2), ratios.end());
    out.ratio = ratios[ratios.size() / 2];
    return out;
}

}  // namespace testing_support

namespace testing_support {

// The contrast of `text` (a text, or a styled text's letters) as drawn now by `h`.
template <class Harness>
TextContrast contrastOnScreen(Harness& h, eng::DisplayObject& shown) {
    eng::DisplayObject* letters = &shown;
    if (auto* st = dynamic_cast<eng::StyledText*>(&shown))
        if (auto* main = st->mainText().get()) letters = main;
    const eng::PixelBuffer with = h.snapshot();
    letters->isVisible = false;
    const eng::PixelBuffer without = h.snapshot();
    letters->isVisible = true;
    return measureContrast(with, without, shotPixels(letters->contentBounds(), h.engine().viewport(), with.width));
}

}  // namespace testing_support
