#pragma once
#include <optional>
#include <string>
#include <string_view>

// Report photos leave the device without the camera's metadata: no place,
// no time, no device serial. Only the picture itself and the way it must be
// turned survive. The stored photo stays exactly as it was taken; these work
// on the copy that is uploaded or posted.
namespace eng {

// The EXIF orientation (1-8) of a JPEG, if it carries one.
std::optional<int> jpegOrientation(std::string_view jpeg);

// A copy of `jpeg` without its metadata segments (EXIF, XMP, comments,
// vendor blocks). The entropy-coded picture is copied byte for byte, so
// nothing is re-compressed. An orientation other than 1 is kept in a
// minimal EXIF block holding that one tag. Absent when `jpeg` is not a JPEG
// whose segments can be walked.
std::optional<std::string> stripJpegMetadata(std::string_view jpeg);

}  // namespace eng
