// A turned picture is filtered: the nearest texel would draw its edges in
// steps (the report result's spinning capsule).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "engine_fixture.hpp"

namespace {

class TurnedImage : public EngineFixture {
protected:
    // The capsule at `degrees`, mirrored or not, as one quad (how an image
    // is drawn) or as two separate triangles (drawn texel by texel).
    eng::PixelBuffer draw(double degrees, bool mirrored, bool asQuad) {
        auto& g = engine().graphics();
        auto img = g.loadImage("capsule.png");
        EXPECT_TRUE(img);
        if (!img) return {};
        const double a = degrees * M_PI / 180, s = mirrored ? -1 : 1, half = 60;
        auto at = [&](double x, double y, float u, float v) {
            const double lx = x * s;
            return eng::Vertex{static_cast<float>(100 + lx * std::cos(a) - y * std::sin(a)),
                               static_cast<float>(100 + lx * std::sin(a) + y * std::cos(a)),
                               {1, 1, 1, 1},
                               u,
                               v};
        };
        const eng::Vertex tl = at(-half, -half, 0, 0), tr = at(half, -half, 1, 0), br = at(half, half, 1, 1),
                          bl = at(-half, half, 0, 1);
        return g.renderOffscreen(200, 200, [&] {
            if (asQuad) {
                g.drawTriangles({tl, tr, br, tl, br, bl}, img->texture.get());
            } else {
                g.drawTriangles({tl, tr, br}, img->texture.get());
                g.drawTriangles({tl, br, bl}, img->texture.get());
            }
        });
    }
    // How much neighbouring pixels differ, summed: steps add to it.
    static double roughness(const eng::PixelBuffer& p) {
        double sum = 0;
        for (int y = 0; y + 1 < p.height; ++y)
            for (int x = 0; x + 1 < p.width; ++x)
                for (int c = 0; c < 4; ++c)
                    sum += std::abs(p.at(x, y)[c] - p.at(x + 1, y)[c]) + std::abs(p.at(x, y)[c] - p.at(x, y + 1)[c]);
        return sum;
    }
};

TEST_F(TurnedImage, IsFilteredInTheSamePlaceAndTurn) {
    for (const double degrees : {30.0, 135.0, 250.0})
        for (const bool mirrored : {false, true}) {
            SCOPED_TRACE(std::to_string(degrees) + (mirrored ? " mirrored" : ""));
            const eng::PixelBuffer smooth = draw(degrees, mirrored, true), steps = draw(degrees, mirrored, false);
            ASSERT_EQ(smooth.rgba.size(), steps.rgba.size());
            ASSERT_FALSE(smooth.rgba.empty());
            // The same picture, turned and mirrored alike: only the sampling differs.
            double diff = 0;
            for (std::size_t i = 0; i < smooth.rgba.size(); ++i) diff += std::abs(smooth.rgba[i] - steps.rgba[i]);
            EXPECT_LT(diff / smooth.rgba.size(), 6.0);
            EXPECT_LT(roughness(smooth), roughness(steps) * 0.93);
        }
}

}  // namespace
