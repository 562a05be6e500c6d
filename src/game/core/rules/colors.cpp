#include "game/core/rules/colors.hpp"

// The conversion rule is constexpr, so its cases are checked at build time.
namespace game {
namespace {
static_assert(convertColor({0, 0, 0, 1}) == Rgba{0, 0, 0, 1}, "0–1 black stays opaque");
static_assert(convertColor({1, 0.5, 0, 1}) == Rgba{1, 0.5, 0, 1}, "0–1 colours pass unchanged");
static_assert(convertColor({255, 0, 0, 1}) == Rgba{1, 0, 0, 1.0 / 255}, "one byte-scale value scales all four");
static_assert(rgba::colorTitleInverse == Rgba{1, 1, 1, 1});
static_assert(rgba::colorBlack == Rgba{0, 0, 0, 1});
static_assert(rgba::colorTrans == Rgba{0, 0, 0, 0});
static_assert(rgba::colorTitle.r == 41.0 / 255 && rgba::colorTitle.b == 160.0 / 255);
}  // namespace
}  // namespace game
