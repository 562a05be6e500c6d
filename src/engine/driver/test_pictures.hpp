#pragma once
#include <array>
#include <filesystem>
#include <string_view>

#include "engine/platform/graphics.hpp"

namespace eng {

// The pictures a monkey answers photo requests with, and a script may name:
// upright, turned by their EXIF orientation (3, 6 and 8), a tall one, and
// one cut off in the middle of its data.
inline constexpr std::array<std::string_view, 6> testPictureNames{"upright.jpg",  "turned-3.jpg", "turned-6.jpg",
                                                                  "turned-8.jpg", "tall.jpg",     "broken.jpg"};

// Makes them in `dir` (through the engine's own encoder); false when one
// could not be written.
bool writeTestPictures(Graphics& graphics, const std::filesystem::path& dir);

}  // namespace eng
