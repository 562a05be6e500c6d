/*
 * Builds a small set of JPEG files for answering photo requests. Two pictures are painted and
 * encoded; the first is then read back, and the turned and cut-off files are made from its bytes.
 * The turned ones thus share its image data and differ only in the orientation tag, so a reader
 * that ignores the tag shows them all alike.
 */
#include "engine/driver/test_pictures.hpp"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace eng {

namespace {

// Left half warm, right half cold, so a picture turned the wrong way shows it.
PixelBuffer halves(int w, int h) {
    PixelBuffer p;
    p.width = w;
    p.height = h;
    // Four bytes a pixel; the width is widened first so that the product is not computed in int.
    p.rgba.resize(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* px = p.at(x, y);
            px[0] = x < w / 2 ? 230 : 20;
            // Green grows downwards, from 0 at the top to 197 in the last row of an 80-row
            // picture, so top and bottom can be told apart as well.
            px[1] = static_cast<std::uint8_t>(y * 200 / h);
            px[2] = x < w / 2 ? 20 : 230;
            px[3] = 255;
        }
    return p;
}

// A file that cannot be opened gives an empty string; the caller's size check catches that.
std::string readAll(const std::filesystem::path& f) {
    std::ifstream in(f, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool writeAll(const std::filesystem::path& f, const std::string& bytes) {
    std::ofstream out(f, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

}  // namespace

// Needs at least the two bytes of the start marker in `jpeg`, or the insert throws. The
// orientation is stored as a single byte without a range check. "II" makes the block
// little-endian, so each low byte comes first, and the 8 is the entry table's offset counted from
// that "II".
std::string withExifOrientation(const std::string& jpeg, int orientation) {
    const unsigned char payload[] = {'E',
                                     'x',
                                     'i',
                                     'f',
                                     0,
                                     0,
                                     'I',
                                     'I',
                                     42,
                                     0,
                                     8,
                                     0,
                                     0,
                                     0,  // TIFF header
                                     1,
                                     0,  // one entry
                                     0x12,
                                     0x01,
                                     3,
                                     0,
                                     1,
                                     0,
                                     0,
                                     0,  // orientation, SHORT, 1
                                     static_cast<unsigned char>(orientation),
                                     0,
                                     0,
                                     0,  // its value
                                     0,
                                     0,
                                     0,
                                     0};  // no next IFD
    // The segment length counts its own two bytes but not the marker: 32 bytes of payload give 34,
    // written high byte first as 0x00 0x22.
    const std::size_t len = sizeof payload + 2;
    std::string seg = {'\xFF', '\xE1', static_cast<char>(len >> 8), static_cast<char>(len & 0xFF)};
    seg.append(reinterpret_cast<const char*>(payload), sizeof payload);
    std::string out = jpeg;
    out.insert(2, seg);
    return out;
}

bool writeTestPictures(Graphics& graphics, const std::filesystem::path& dir) {
    // The error is not looked at here; a directory that could not be made shows up as a failed
    // write below.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const auto wide = dir / "upright.jpg";
    if (!graphics.writeJpeg(halves(120, 80), wide.string(), 80)) return false;
    if (!graphics.writeJpeg(halves(60, 140), (dir / "tall.jpg").string(), 80)) return false;
    const std::string upright = readAll(wide);
    bool ok = upright.size() > 4;
    // These numbers have to match the turned names in testPictureNames. Once `ok` is false the
    // remaining files are skipped, and those already written stay.
    for (int o : {3, 6, 8})
        ok = ok && writeAll(dir / ("turned-" + std::to_string(o) + ".jpg"), withExifOrientation(upright, o));
    // Keeps the first third of the bytes, start marker included: 3000 bytes become 1000.
    return ok && writeAll(dir / "broken.jpg", upright.substr(0, upright.size() / 3));
}

}  // namespace eng
