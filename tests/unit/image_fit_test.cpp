/*
 * Checks two ways of scaling an image to a box: covering it, where the larger of the two side
 * ratios wins, and fitting inside it, where the smaller one wins. Both give an empty optional when
 * the image has no size or would need an enlargement that is switched off, and that absence is
 * compared as well as the sizes.
 */
#include "game/core/rules/image_fit.hpp"

#include <optional>

#include <gtest/gtest.h>

namespace game {
namespace {

struct Expected {
    double width, height, scale;
};

// A failed ASSERT leaves this helper, not the calling test, but that is enough to keep an empty
// got from being dereferenced.
void expectFit(const std::optional<FitResult>& got, const std::optional<Expected>& want) {
    ASSERT_EQ(got.has_value(), want.has_value());
    if (!want) return;
    EXPECT_DOUBLE_EQ(got->size.width, want->width);
    EXPECT_DOUBLE_EQ(got->size.height, want->height);
    EXPECT_DOUBLE_EQ(got->scale, want->scale);
}

TEST(ImageFit, CoversOrFitsTheBox) {
    struct Case {
        const char* name;
        Size original;
        double boxW, boxH;
        Upscale upscale;
        std::optional<Expected> frame;   // fitFrameSize
        std::optional<Expected> inside;  // fitSize
    };
    // For 1000 × 500 in 320 × 480 the ratios are 0.32 and 0.96: covering gives 960 × 480 and
    // fitting gives 320 × 160. A zero-sized image has no usable ratio, so it yields no result even
    // with upscaling on.
    const Case cases[] = {
        {"wide image", {1000, 500}, 320, 480, Upscale::On, Expected{960, 480, 0.96}, Expected{320, 160, 0.32}},
        {"small image, no upscaling", {200, 100}, 320, 480, Upscale::Off, std::nullopt, std::nullopt},
        {"small image, upscaling", {200, 100}, 320, 480, Upscale::On, Expected{960, 480, 4.8}, Expected{320, 160, 1.6}},
        {"tall image", {500, 1000}, 320, 480, Upscale::Off, Expected{320, 640, 0.64}, Expected{240, 480, 0.48}},
        // A scale of exactly 1 is not an upscale.
        {"exact fit", {320, 480}, 320, 480, Upscale::Off, Expected{320, 480, 1}, Expected{320, 480, 1}},
        {"background on a 16:9 phone",
         {640, 960},
         320,
         1334 / 2.34375,
         Upscale::On,
         Expected{640 * (1334 / 2.34375) / 960, 1334 / 2.34375, (1334 / 2.34375) / 960},
         Expected{320, 480, 0.5}},
        {"image that failed to load", {0, 0}, 320, 480, Upscale::On, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectFit(fitFrameSize(c.original, c.boxW, c.boxH, c.upscale), c.frame);
        expectFit(fitSize(c.original, c.boxW, c.boxH, c.upscale), c.inside);
    }
}

TEST(ImageFit, LogLinesReadAsPlainNumbers) {
    const auto frame = fitFrameSize({1000, 500}, 320, 480, Upscale::On);
    const auto inside = fitSize({1000, 500}, 320, 480, Upscale::On);
    // Both results are dereferenced below, so the test stops here if either is empty.
    ASSERT_TRUE(frame && inside);
    EXPECT_EQ(fitFrameLogLine(*frame), "fitFrameImage scaling by factor: 0.96, newWidth = 960, newHeight = 480");
    EXPECT_EQ(fitLogLine(*inside), "fitImage scaling by factor: 0.32");
}

}  // namespace
}  // namespace game
