#pragma once
#include <array>
#include <filesystem>
#include <string>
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

// `jpeg` with an EXIF block holding only `orientation` (1 to 8) right after
// its start marker, as a phone's camera writes a turned picture.
std::string withExifOrientation(const std::string& jpeg, int orientation);

}  // namespace eng
