#pragma once
// Pictures of a few small pieces of the screens (the status bar, a list row,
// an alert) kept under tests/scenes/golden/ and compared with what the game
// draws now, with a tolerance for the last bit of antialiasing. Run with
// PLUMORA_UPDATE_GOLDEN=1 to write them again after a change meant to show.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/display/display_object.hpp"
#include "engine/display/stage.hpp"

namespace testing_support {

struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// `b` (content units) in the pixels of a screenshot `shotWidth` wide of
// the viewport `vp`.
inline PixelRect shotPixels(const eng::DisplayObject::Bounds& b, const eng::Viewport& vp, int shotWidth) {
    const double k = static_cast<double>(shotWidth) / vp.pixelWidth;
    const eng::Affine m = vp.contentToPixels();
    const double x0 = (m.a * b.xMin + m.tx) * k, y0 = (m.d * b.yMin + m.ty) * k;
    const double x1 = (m.a * b.xMax + m.tx) * k, y1 = (m.d * b.yMax + m.ty) * k;
    PixelRect r;
    r.x = static_cast<int>(std::floor(x0));
    r.y = static_cast<int>(std::floor(y0));
    r.w = static_cast<int>(std::ceil(x1)) - r.x;
    r.h = static_cast<int>(std::ceil(y1)) - r.y;
    return r;
}

namespace detail {
using Surface = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;
inline Surface loadRgba(const std::string& path) {
    SDL_Surface* s = IMG_Load(path.c_str());
    if (!s) return {nullptr, SDL_FreeSurface};
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(s);
    return {c, SDL_FreeSurface};
}
}  // namespace detail

// The region `r` of the screenshot at `shot` against the golden picture
// `name`: passes when at most `maxShare` of its pixels differ by more than
// `tolerance` in a channel.
inline ::testing::AssertionResult matchesGolden(const std::string& shot, PixelRect r, const std::string& name,
                                                int tolerance = 40, double maxShare = 0.005) {
    namespace fs = std::filesystem;
    const fs::path golden = fs::path(PLUMORA_SOURCE_DIR) / "tests" / "scenes" / "golden" / name;
    auto now = detail::loadRgba(shot);
    if (!now) return ::testing::AssertionFailure() << "cannot read the screenshot " << shot << ": " << IMG_GetError();
    r.x = std::clamp(r.x, 0, now->w);
    r.y = std::clamp(r.y, 0, now->h);
    r.w = std::clamp(r.w, 0, now->w - r.x);
    r.h = std::clamp(r.h, 0, now->h - r.y);
    if (r.w < 4 || r.h < 4) return ::testing::AssertionFailure() << "the region is off the picture";
    detail::Surface crop(SDL_CreateRGBSurfaceWithFormat(0, r.w, r.h, 32, SDL_PIXELFORMAT_RGBA32), SDL_FreeSurface);
    SDL_Rect from{r.x, r.y, r.w, r.h};
    SDL_SetSurfaceBlendMode(now.get(), SDL_BLENDMODE_NONE);
    SDL_BlitSurface(now.get(), &from, crop.get(), nullptr);
    if (const char* update = std::getenv("PLUMORA_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        fs::create_directories(golden.parent_path());
        if (IMG_SavePNG(crop.get(), golden.c_str()) != 0)
            return ::testing::AssertionFailure() << "cannot write " << golden << ": " << IMG_GetError();
        return ::testing::AssertionSuccess() << "wrote " << golden;
    }
    auto want = detail::loadRgba(golden.string());
    if (!want) return ::testing::AssertionFailure() << "no golden picture " << golden << " (PLUMORA_UPDATE_GOLDEN=1)";
    if (want->w != r.w || want->h != r.h)
        return ::testing::AssertionFailure()
               << name << ": " << r.w << " x " << r.h << " now, " << want->w << " x " << want->h << " kept";
    long differing = 0;
    int worst = 0;
    for (int y = 0; y < r.h; ++y) {
        const auto* a = static_cast<const Uint8*>(crop->pixels) + y * crop->pitch;
        const auto* b = static_cast<const Uint8*>(want->pixels) + y * want->pitch;
        for (int x = 0; x < r.w * 4; x += 4) {
            int d = 0;
            for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(a[x + c] - b[x + c]));
            worst = std::max(worst, d);
            if (d > tolerance) ++differing;
        }
    }
    const double share = static_cast<double>(differing) / (static_cast<double>(r.w) * r.h);
    if (share > maxShare) {
        const fs::path seen = fs::path(shot).parent_path() / ("now_" + name);
        IMG_SavePNG(crop.get(), seen.c_str());
        return ::testing::AssertionFailure() << name << ": " << share * 100 << " % of the pixels differ (worst by "
                                             << worst << "); what is drawn now is in " << seen;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace testing_support
