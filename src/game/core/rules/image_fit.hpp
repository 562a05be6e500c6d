#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace game {

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// Whether an image may be scaled above its loaded size.
enum class Upscale { Off, On };

struct FitResult {
    Size size;     // the new size
    double scale;  // the factor applied to the loaded size
};

// The background picture of a level (levels without one of their own use
// the first level's).
std::string levelBackgroundFile(std::int64_t level);

// The wide button of the mission draw and the level choice, and the capsule.
inline constexpr const char* bigButtonFile = "ButtonBig.png";
inline constexpr const char* bigButtonDownFile = "ButtonBig_down.png";
inline constexpr const char* capsuleFile = "capsule.png";

// fitFrameImage: the size that covers the whole box (it may overflow in one
// direction). Nothing when the image is to be left as it is: upscaling is off
// and the image would grow, or the loaded size is empty.
std::optional<FitResult> fitFrameSize(Size original, double boxWidth, double boxHeight, Upscale upscale);

// fitImage: the size that fits the whole image inside the box.
std::optional<FitResult> fitSize(Size original, double boxWidth, double boxHeight, Upscale upscale);

// The lines each helper logs when it scales.
std::string fitFrameLogLine(const FitResult& result);
std::string fitLogLine(const FitResult& result);

}  // namespace game
