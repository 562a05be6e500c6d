#pragma once
// Pictures for tests: JPEGs of any size, with or without an EXIF
// orientation, written through the engine's own encoder.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/driver/test_pictures.hpp"
#include "engine/platform/graphics.hpp"

namespace testing_support {

// Left half red, right half blue (so a turned photo shows which way it went),
// with some noise so the file has a realistic size.
inline eng::PixelBuffer testPicture(int w, int h, int noise = 0) {
    eng::PixelBuffer p;
    p.width = w;
    p.height = h;
    p.rgba.resize(static_cast<std::size_t>(w) * h * 4);
    // The seed is fixed, so the same size and noise give the same pixels on each run.
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* px = p.at(x, y);
            // n runs from 0 to noise - 1. Keep noise at 226 or less: beyond that the green byte,
            // 30 + n, can pass 255 and wrap.
            const int n = noise ? static_cast<int>(rng() % noise) : 0;
            // w / 2 rounds down, so a width of 5 has two red columns and three blue ones.
            px[0] = static_cast<std::uint8_t>(x < w / 2 ? 230 - n : 20 + n);
            px[1] = static_cast<std::uint8_t>(30 + n);
            px[2] = static_cast<std::uint8_t>(x < w / 2 ? 20 + n : 230 - n);
            px[3] = 255;
        }
    return p;
}

inline bool writeTestJpeg(eng::Graphics& g, const std::filesystem::path& path, int w, int h, int orientation = 1,
                          int noise = 0, int quality = 90) {
    if (!g.writeJpeg(testPicture(w, h, noise), path.string(), quality)) return false;
    if (orientation == 1) return true;
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bytes = eng::withExifOrientation(bytes, orientation);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    // Binary mode keeps newlines as they are, and an existing file is replaced.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace testing_support
