#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/platform/graphics.hpp"

namespace eng {

// What a JPEG holds, as a viewer shows it: the size after its EXIF
// orientation is applied.
struct JpegInfo {
    int width = 0, height = 0;  // upright
    int orientation = 1;        // EXIF orientation 1..8 (1 when absent)
};

struct JpegDecoded {
    PixelBuffer pixels;  // upright, possibly scaled down
    JpegInfo info;
    int scaleEighths = 8;  // the decoder's scale: 8 is full size
};

// True when the bytes start like a JPEG file.
bool looksLikeJpeg(const std::uint8_t* data, std::size_t size);

// Reads only the headers (size and orientation).
std::optional<JpegInfo> readJpegInfo(const std::uint8_t* data, std::size_t size);

// Decodes a JPEG at the smallest of libjpeg-turbo's scales (1/8 .. 8/8)
// that still fills a box of maxWidth × maxHeight pixels (upright), so a
// 12-megapixel photo shown in a phone-sized area is never decoded at full
// size. 0 for either bound decodes at full size. The EXIF orientation is
// applied to the pixels. Nothing (and `error` set) for a truncated, empty
// or otherwise unreadable file.
std::optional<JpegDecoded> decodeJpeg(const std::uint8_t* data, std::size_t size, int maxWidth, int maxHeight,
                                      std::string* error = nullptr);

// The same from a file.
std::optional<JpegDecoded> decodeJpegFile(const std::filesystem::path& path, int maxWidth, int maxHeight,
                                          std::string* error = nullptr);

// Encodes RGBA pixels (alpha dropped) as a baseline JPEG; nothing when
// libjpeg fails.
std::optional<std::string> encodeJpeg(const PixelBuffer& pixels, int quality);

// A small upright JPEG of a photo, at most maxSide pixels on its longer
// side (a photo smaller than that keeps its size): decoded at libjpeg's
// nearest scale, then averaged down. Nothing for bytes that are no JPEG it
// can read. Touches nothing but its arguments, so it runs beside the game.
std::optional<std::string> jpegThumbnail(const std::string& jpeg, int maxSide, int quality = 70);

// Turns pixels stored in EXIF orientation `orientation` upright.
PixelBuffer applyOrientation(PixelBuffer in, int orientation);

}  // namespace eng
