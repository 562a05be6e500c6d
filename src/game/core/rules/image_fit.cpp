#include "game/core/rules/image_fit.hpp"

#include <fmt/format.h>

namespace game {
namespace {

enum class Coverage { CoverBox, InsideBox };

std::optional<FitResult> fit(Size original, double boxWidth, double boxHeight, Upscale upscale, Coverage coverage) {
    // An image that failed to load reports 0 × 0; dividing by it would give
    // an infinite scale, so such an image is left alone.
    if (!(original.width > 0) || !(original.height > 0)) return std::nullopt;
    double scale = boxHeight / original.height;
    const double widthAtScale = original.width * scale;
    const bool switchToWidth = coverage == Coverage::CoverBox ? widthAtScale < boxWidth : boxWidth < widthAtScale;
    if (switchToWidth) scale = boxWidth / original.width;
    if (upscale == Upscale::Off && scale > 1) return std::nullopt;
    return FitResult{Size{original.width * scale, original.height * scale}, scale};
}

}  // namespace

std::optional<FitResult> fitFrameSize(Size original, double boxWidth, double boxHeight, Upscale upscale) {
    return fit(original, boxWidth, boxHeight, upscale, Coverage::CoverBox);
}

std::optional<FitResult> fitSize(Size original, double boxWidth, double boxHeight, Upscale upscale) {
    return fit(original, boxWidth, boxHeight, upscale, Coverage::InsideBox);
}

// Numbers are written with 14 significant digits, so 0.96 reads "0.96" and
// 960 reads "960" rather than a long binary expansion.
std::string fitFrameLogLine(const FitResult& result) {
    return fmt::format("fitFrameImage scaling by factor: {:.14g}, newWidth = {:.14g}, newHeight = {:.14g}",
                       result.scale, result.size.width, result.size.height);
}

std::string fitLogLine(const FitResult& result) {
    return fmt::format("fitImage scaling by factor: {:.14g}", result.scale);
}

std::string levelBackgroundFile(std::int64_t level) {
    if (level < 1 || level > 8) level = 1;
    return "bg" + std::to_string(level) + ".jpg";
}

}  // namespace game
