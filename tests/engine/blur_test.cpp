/*
 * Checks the blur, the snapshots and the stamped copies by comparing pixels with known geometry or
 * with a slower way to the same picture. The first tests run on small hand-made buffers; those on
 * SnapshotTest draw through the engine's graphics and work in its pixels per unit. Later tests
 * hold the one-channel plane against full RGBA pixels, and the coarse layer against the full one.
 * Tolerances cover rounding to 8 bits, and exact comparisons mark results that must not differ at
 * all.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "engine/display/blur.hpp"
#include "engine/display/snapshot.hpp"
#include "engine_fixture.hpp"

using namespace eng;

namespace {

// Every byte is zero, so untouched pixels are transparent black; a blur that mixes in their colour
// would show as darkening.
PixelBuffer transparent(int w, int h) {
    PixelBuffer p;
    p.width = w;
    p.height = h;
    p.rgba.assign(static_cast<std::size_t>(w) * h * 4, 0);
    return p;
}

void put(PixelBuffer& p, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    auto* px = p.at(x, y);
    px[0] = r;
    px[1] = g;
    px[2] = b;
    px[3] = a;
}

// Alpha is the fourth byte of each pixel, hence the start at 3 and the step of 4.
long totalAlpha(const PixelBuffer& p) {
    long s = 0;
    for (std::size_t i = 3; i < p.rgba.size(); i += 4) s += p.rgba[i];
    return s;
}

int alphaAt(const PixelBuffer& p, int x, int y) { return p.at(x, y)[3]; }

}  // namespace

TEST(GaussianBlur, SpreadsOnePixelSymmetricallyWithinItsReachKeepingItsAlpha) {
    // The pixel sits in the centre, 15 away from each border, so a reach of 4 loses nothing at the
    // edges.
    auto p = transparent(31, 31);
    put(p, 15, 15, 255, 255, 255, 255);
    gaussianBlur(p, 4, 2.0);
    // One pixel's 255 is spread over up to 9 by 9 pixels, so rounding each to a whole number can
    // shift the sum noticeably; 15 percent allows about 38.
    EXPECT_NEAR(totalAlpha(p), 255, 255 * 0.15);
    // Mirror pairs are compared along the row, the column and one diagonal, and the row against
    // the column, so a blur that treats its two directions differently fails.
    for (int d = 1; d <= 4; ++d) {
        EXPECT_EQ(alphaAt(p, 15 + d, 15), alphaAt(p, 15 - d, 15)) << d;
        EXPECT_EQ(alphaAt(p, 15, 15 + d), alphaAt(p, 15, 15 - d)) << d;
        EXPECT_EQ(alphaAt(p, 15 + d, 15), alphaAt(p, 15, 15 + d)) << d;
        EXPECT_EQ(alphaAt(p, 15 + d, 15 + d), alphaAt(p, 15 - d, 15 - d)) << d;
        EXPECT_LE(alphaAt(p, 15 + d, 15), alphaAt(p, 15 + d - 1, 15)) << "falls off with distance " << d;
    }
    EXPECT_LT(alphaAt(p, 15, 15), 255);
    EXPECT_EQ(alphaAt(p, 15 + 5, 15), 0) << "nothing beyond the reach";
    EXPECT_EQ(alphaAt(p, 15, 15 - 5), 0);
    // Colour of the only pixel everywhere it spread.
    EXPECT_EQ(p.at(18, 15)[0], 255);
}

TEST(GaussianBlur, KeepsTheColourAtSoftEdgesInsteadOfDarkening) {
    auto p = transparent(40, 40);
    // The square covers 10 to 29 in both directions. The 10 pixels left on each side exceed the
    // reach of 5, so its total alpha should survive.
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 30; ++x) put(p, x, y, 230, 40, 10, 255);
    const long before = totalAlpha(p);
    gaussianBlur(p, 5, 2.5);
    EXPECT_NEAR(totalAlpha(p), before, before * 0.02);
    const auto* edge = p.at(9, 20);  // just outside the square: half covered
    EXPECT_GT(edge[3], 40);
    EXPECT_LT(edge[3], 215);
    // Averaging the stored colours with the transparent black around them would pull red far below
    // 230. Staying within 2 requires the colours to be weighted by alpha.
    EXPECT_NEAR(edge[0], 230, 2);
    EXPECT_NEAR(edge[1], 40, 2);
    EXPECT_NEAR(edge[2], 10, 2);
    // Column and row 20 lie at least 9 pixels inside the square, so with a reach of 5 only solid
    // pixels contribute.
    EXPECT_EQ(p.at(20, 20)[3], 255) << "the middle stays solid";
}

TEST(GaussianBlur, NoBlurLeavesThePixelsAlone) {
    auto p = transparent(5, 5);
    put(p, 2, 2, 10, 20, 30, 200);
    const auto before = p.rgba;
    // A zero size and a zero sigma are tried separately, because either one alone must turn the
    // blur off.
    gaussianBlur(p, 0, 1.5);
    EXPECT_EQ(p.rgba, before);
    gaussianBlur(p, 3, 0);
    EXPECT_EQ(p.rgba, before);
    PixelBuffer empty;
    gaussianBlur(empty, 2, 1.5);  // nothing to do, nothing to break
}

TEST(GaussianBlur, SettingsInUnitsScaleWithThePixelsPerUnit) {
    // The size is rounded to whole pixels while sigma stays fractional: at 1.17 pixels per unit, 2
    // becomes 2.34 and then 2, and 1.5 becomes 1.755. At 0.2 the size would be 0.4, yet 1 is
    // expected, so a wanted blur never rounds away.
    struct Case {
        double ppu;
        int blurSize;
        double sigma;
    } cases[] = {{1, 2, 1.5}, {2, 4, 3}, {3, 6, 4.5}, {1.17, 2, 1.755}, {0.2, 1, 0.3}};
    for (const auto& c : cases) {
        auto b = blurInPixels(2, 1.5, c.ppu);
        EXPECT_EQ(b.blurSize, c.blurSize) << c.ppu;
        EXPECT_NEAR(b.sigma, c.sigma, 1e-9) << c.ppu;
    }
    // A size of zero is not raised to one pixel like the small size above.
    EXPECT_EQ(blurInPixels(0, 1.5, 2).blurSize, 0);
}

using SnapshotTest = EngineFixture;

TEST_F(SnapshotTest, DrawsTheGroupAtTheDisplaysResolutionWithinTheArea) {
    Group g;
    g.x = 100;
    g.y = 50;
    auto& r = g.add<Rect>(10, 10);
    r.fill = {1, 0, 0, 1};
    r.x = 5;  // covers x 100..110, y 45..55 in content units
    auto area = drawnArea(g);
    EXPECT_NEAR(area.xMin, 100, 1e-9);
    EXPECT_NEAR(area.yMax, 55, 1e-9);
    area = area.expanded(5);
    auto snap = snapshotGroup(engine().graphics(), g, area);
    const double ppu = engine().graphics().pixelsPerUnit();
    // Expanding by 5 turns x 100 to 110 into 95 to 115, which is 20 units wide and still centred
    // on 105. A fraction of a pixel rounds the width up, so the centre may move by less than a
    // pixel.
    EXPECT_EQ(snap.pixels.width, static_cast<int>(std::ceil(20 * ppu)));
    EXPECT_NEAR(snap.centerX(), 105, 1 / ppu);
    EXPECT_NEAR(snap.centerY(), 50, 1 / ppu);
    const int cx = snap.pixels.width / 2, cy = snap.pixels.height / 2;
    const auto* mid = snap.pixels.at(cx, cy);
    EXPECT_EQ(mid[0], 255);
    EXPECT_EQ(mid[1], 0);
    EXPECT_EQ(mid[3], 255);
    EXPECT_EQ(snap.pixels.at(1, 1)[3], 0) << "the margin stays transparent";

    auto img = imageFromSnapshot(engine().graphics(), snap);
    ASSERT_TRUE(img);
    // The image is measured in units again, from the rounded pixel count, so it can be slightly
    // wider than the 20 units asked for.
    EXPECT_NEAR(img->width(), snap.pixels.width / ppu, 1e-9);
    EXPECT_NEAR(img->height(), snap.pixels.height / ppu, 1e-9);
}

// Stamping copies must give what drawing every copy over the others gives.
TEST_F(SnapshotTest, StampedCopiesMatchCopiesDrawnOneByOne) {
    Graphics& g = engine().graphics();
    const double ppu = g.pixelsPerUnit();
    TextSpec textSpec{"Ag", "System-Bold", 30, std::nullopt, TextAlign::Left};
    const auto glyphs = g.renderText(textSpec);
    ASSERT_TRUE(glyphs.texture);

    Group one;
    one.add<Image>().setTexture(glyphs.texture, glyphs.contentWidth, glyphs.contentHeight);
    // The text drawn alone serves as the stamp, so both ways start from the same rendered glyphs.
    const auto mask = snapshotGroup(g, one, drawnArea(one)).pixels;

    // Whole-pixel offsets, so the renderer's placement is exact too.
    const std::vector<int> steps = {0, 2, 5};
    const float opacity = 0.5f;
    Group drawn;
    for (int i : steps)
        for (int j : steps) {
            auto& c = drawn.add<Image>();
            c.setTexture(glyphs.texture, glyphs.contentWidth, glyphs.contentHeight);
            // With the anchor at zero the offset places a corner of the copy; dividing by `ppu`
            // makes each step a whole number of pixels.
            c.anchorX = c.anchorY = 0;
            c.x = i / ppu;
            c.y = j / ppu;
            c.tint = {1, 1, 1, opacity};
        }
    // Five is the largest step, so the last copy just fits.
    const int w = mask.width + 5, h = mask.height + 5;
    const auto reference = snapshotGroup(g, drawn, {0, 0, w / ppu, h / ppu}).pixels;
    ASSERT_EQ(reference.width, w);
    ASSERT_EQ(reference.height, h);

    const std::vector<double> at(steps.begin(), steps.end());
    // Overlaps must build up as in drawing: two solid copies at 0.5 give 1 - 0.5 * 0.5 = 0.75, not
    // 1.
    const auto plane = stampCopies(mask, at, at, opacity, w, h);
    int worst = 0;
    long total = 0, covered = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The plane holds coverage from 0 to 1; adding 0.5 before the cast rounds to the
            // nearest 8-bit value.
            const int ours = static_cast<int>(plane.at(x, y) * 255 + 0.5);
            worst = std::max(worst, std::abs(ours - reference.at(x, y)[3]));
            total += ours;
            covered += reference.at(x, y)[3];
        }
    EXPECT_LE(worst, 8);
    EXPECT_NEAR(static_cast<double>(total), static_cast<double>(covered), covered * 0.01);
    // Guards against two empty pictures agreeing: the reference must hold more than fifty solid
    // pixels' worth of alpha.
    EXPECT_GT(covered, 255 * 50);

    // In one go, the same as stamping, blurring and tinting one after another.
    const Color blue{0.1f, 0.3f, 0.7f, 1};
    // Stamped afresh because gaussianBlur works in place. The comparison below is exact, so the
    // combined call must round just as the separate steps do.
    auto separate = stampCopies(mask, at, at, opacity, w, h);
    gaussianBlur(separate, 3, 1.5);
    EXPECT_EQ(blurredCopies(mask, at, at, opacity, w, h, 3, 1.5, blue).rgba, tintedPixels(separate, blue).rgba);

    // Fractions of a pixel go to the nearest whole pixel.
    EXPECT_EQ(stampCopies(mask, {0.4}, {2.6}, 1, w, h).alpha, stampCopies(mask, {0}, {3}, 1, w, h).alpha);
}

TEST(GaussianBlur, OneColouredPlaneBlursLikeItsPixels) {
    AlphaPlane plane;
    plane.width = plane.height = 21;
    plane.alpha.assign(21 * 21, 0.f);
    // The 5 by 5 block covers 8 to 12, and a reach of 3 spreads it to 5 to 15, well inside the 21
    // pixels.
    for (int y = 8; y < 13; ++y)
        for (int x = 8; x < 13; ++x) plane.at(x, y) = 1;
    const Color color{0.2f, 0.4f, 0.8f, 1};
    // Tinted before the plane is blurred, so one path tints and then blurs while the other blurs
    // and then tints.
    auto pixels = tintedPixels(plane, color);
    gaussianBlur(plane, 3, 1.5);
    gaussianBlur(pixels, 3, 1.5);
    const auto fromPlane = tintedPixels(plane, color);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x) {
            EXPECT_NEAR(fromPlane.at(x, y)[3], pixels.at(x, y)[3], 1) << x << "," << y;
            // The colour is compared only where something is covered, since a pixel without alpha
            // shows none.
            if (pixels.at(x, y)[3] > 0) {
                EXPECT_NEAR(fromPlane.at(x, y)[2], pixels.at(x, y)[2], 1);
            }
        }
    // The colour's own alpha scales the coverage.
    EXPECT_EQ(tintedPixels(plane, {1, 1, 1, 0.5f}).at(10, 10)[3],
              static_cast<int>(plane.at(10, 10) * 0.5f * 255 + 0.5f));
}

// A layer stored coarse holds, at each stored pixel, the full layer at the
// centre of its block (so that linear filtering draws the full one back),
// in white; the factor leaves the blur about two stored pixels of sigma.
TEST(GaussianBlur, ACoarseLayerHoldsTheFullOneAtTheCentresOfItsBlocks) {
    // Sigmas 3.75 and 7.5 both leave 1.875 stored pixels after division by 2 and 4. At 40 the
    // factor is still 4, so it stops growing and the stored sigma becomes 10.
    EXPECT_EQ(reducedBlurFactor(0), 1);
    EXPECT_EQ(reducedBlurFactor(1.76), 1);  // a phone drawn at half size
    EXPECT_EQ(reducedBlurFactor(3.75), 2);
    EXPECT_EQ(reducedBlurFactor(7.5), 4);  // the large tablet
    EXPECT_EQ(reducedBlurFactor(40), 4);

    // A letter-like mask: an opaque bar and a thin stroke beside it.
    auto mask = transparent(40, 30);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 16; ++x) put(mask, x, y, 255, 255, 255, 255);
        put(mask, 24, y, 255, 255, 255, 255);
        put(mask, 25, y, 255, 255, 255, 128);
    }
    // 12 is a multiple of both factors and 17.5 of neither, so copies fall both on and off the
    // block borders.
    const std::vector<double> at{12, 17.5};
    // The farthest copy starts near 18 and ends near 58 across and 48 down; even a reach of 10
    // stays inside, so the totals lose nothing at the border.
    const int w = 76, h = 64;
    for (const auto& [f, blurSize, sigma] : {std::tuple{2, 5, 3.75}, std::tuple{4, 10, 7.5}}) {
        SCOPED_TRACE(f);
        const auto full = blurredCopies(mask, at, at, 0.8, w, h, blurSize, sigma, {1, 1, 1, 1});
        const auto coarse = reducedBlurredCopies(mask, at, at, 0.8, w, h, blurSize, sigma, f);
        // Sizes divide rounding up, so a partial last block would still get a stored pixel.
        ASSERT_EQ(coarse.width, (w + f - 1) / f);
        ASSERT_EQ(coarse.height, (h + f - 1) / f);
        int most = 0;
        double fullSum = 0, coarseSum = 0;
        for (int Y = 0; Y < coarse.height; ++Y)
            for (int X = 0; X < coarse.width; ++X) {
                EXPECT_EQ(coarse.at(X, Y)[0], 255) << "white everywhere";
                // The full layer at the block's centre: the mean of its middle pixels.
                const int x0 = X * f + (f - 1) / 2, y0 = Y * f + (f - 1) / 2;
                // For f = 4 and X = 3 the block is 12 to 15 and the pair is 13 and 14, around the
                // centre 13.5; for f = 2 it is both pixels. The minimum keeps a partial last block
                // inside the layer.
                const int x1 = std::min(w - 1, X * f + f / 2), y1 = std::min(h - 1, Y * f + f / 2);
                const double centre =
                    (alphaAt(full, x0, y0) + alphaAt(full, x1, y0) + alphaAt(full, x0, y1) + alphaAt(full, x1, y1)) /
                    4.0;
                most = std::max(most, static_cast<int>(std::lround(std::abs(centre - alphaAt(coarse, X, Y)))));
                coarseSum += alphaAt(coarse, X, Y);
            }
        fullSum = static_cast<double>(totalAlpha(full));
        EXPECT_LE(most, 14);
        // Each stored pixel stands for f * f full ones, so the coarse sum is scaled by that before
        // comparing.
        EXPECT_NEAR(coarseSum * f * f, fullSum, fullSum * 0.02) << "as much coverage in all";
    }
}
