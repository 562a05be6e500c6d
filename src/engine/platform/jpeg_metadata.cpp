/*
 * Reads the orientation from a JPEG and rebuilds the file without most metadata, touching only the
 * segments ahead of the picture data. Both public functions drive walk(), which checks the framing
 * and hands over one segment at a time, and both read EXIF through orientationInExif. The
 * stripping function copies kept segments in their order, inserts the block from minimalExif when
 * the picture needs turning, then appends everything from the SOS marker.
 */
#include "engine/platform/jpeg_metadata.hpp"

#include <cstdint>

namespace eng {

namespace {

constexpr unsigned char SOI = 0xD8, SOS = 0xDA, EOI = 0xD9, APP0 = 0xE0, APP1 = 0xE1, APP2 = 0xE2, APP14 = 0xEE,
                        COM = 0xFE;

// Both views point into the caller's JPEG, so a Segment is valid only as long as those bytes are.
struct Segment {
    unsigned char marker = 0;
    std::string_view whole;    // marker, length and payload
    std::string_view payload;  // after the length
};

// Walks the segments before the picture data. Calls fn(segment) for each and
// returns the offset of the SOS marker, or npos when the stream is broken.
template <class Fn>
std::size_t walk(std::string_view jpeg, Fn&& fn) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(jpeg[i]); };
    if (jpeg.size() < 4 || byte(0) != 0xFF || byte(1) != SOI) return std::string_view::npos;
    std::size_t pos = 2;
    // Four bytes are the marker and its length, so the reads below stay in bounds.
    while (pos + 4 <= jpeg.size()) {
        if (byte(pos) != 0xFF) return std::string_view::npos;
        unsigned char marker = byte(pos + 1);
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == SOS) return pos;
        // These markers carry no length field, so the walk could not step over them; before SOS
        // they count as a broken stream.
        if (marker == EOI || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) return std::string_view::npos;
        // The big-endian length counts its own two bytes but not the marker. With 00 22 it is 34:
        // whole is 36 bytes, payload is 32, and pos moves on by 36.
        std::size_t len = (std::size_t(byte(pos + 2)) << 8) | byte(pos + 3);
        if (len < 2 || pos + 2 + len > jpeg.size()) return std::string_view::npos;
        fn(Segment{marker, jpeg.substr(pos, 2 + len), jpeg.substr(pos + 4, len - 2)});
        pos += 2 + len;
    }
    return std::string_view::npos;
}

std::optional<int> orientationInExif(std::string_view p) {
    // Six bytes of identifier plus the eight-byte TIFF header make the minimum of 14. Offsets
    // inside EXIF count from the TIFF header, hence the separate view.
    if (p.size() < 14 || p.substr(0, 6) != std::string_view("Exif\0\0", 6)) return std::nullopt;
    std::string_view tiff = p.substr(6);
    bool little = tiff.substr(0, 2) == "II";
    if (!little && tiff.substr(0, 2) != "MM") return std::nullopt;
    // Offsets come from the file, so each read is bounds-checked and yields nullopt past the end.
    auto u16 = [&](std::size_t i) -> std::optional<std::uint32_t> {
        if (i + 2 > tiff.size()) return std::nullopt;
        auto a = static_cast<unsigned char>(tiff[i]), b = static_cast<unsigned char>(tiff[i + 1]);
        return little ? (b << 8 | a) : (a << 8 | b);
    };
    auto u32 = [&](std::size_t i) -> std::optional<std::uint32_t> {
        auto hi = u16(little ? i + 2 : i), lo = u16(little ? i : i + 2);
        if (!hi || !lo) return std::nullopt;
        return *hi << 16 | *lo;
    };
    auto ifd = u32(4);
    if (!ifd) return std::nullopt;
    auto count = u16(*ifd);
    if (!count) return std::nullopt;
    for (std::uint32_t i = 0; i < *count; ++i) {
        // Entries are 12 bytes each after the two-byte count: with the directory at 8, entry 0
        // starts at 10 and its value at 18.
        std::size_t entry = *ifd + 2 + std::size_t(i) * 12;
        auto tag = u16(entry);
        if (!tag) return std::nullopt;
        if (*tag == 0x0112) {
            auto v = u16(entry + 8);
            if (v && *v >= 1 && *v <= 8) return static_cast<int>(*v);
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// An APP1 block holding nothing but the orientation, big-endian.
std::string minimalExif(int orientation) {
    // Explicit lengths are needed throughout, since a plain literal would stop at its first zero
    // byte.
    std::string p("Exif\0\0", 6);
    p += std::string("MM\0*\0\0\0\x08", 8);
    p += std::string("\0\x01", 2);                    // one entry
    p += std::string("\x01\x12\0\x03\0\0\0\x01", 8);  // orientation, SHORT, count 1
    p += static_cast<char>(0);
    p += static_cast<char>(orientation);
    p += std::string("\0\0", 2);
    p += std::string("\0\0\0\0", 4);  // no next IFD
    std::string seg;
    seg += static_cast<char>(0xFF);
    seg += static_cast<char>(APP1);
    // The payload is 32 bytes, so the length written is 34, or 00 22.
    std::size_t len = p.size() + 2;
    seg += static_cast<char>(len >> 8);
    seg += static_cast<char>(len & 0xFF);
    return seg + p;
}

}  // namespace

std::optional<int> jpegOrientation(std::string_view jpeg) {
    std::optional<int> found;
    // An APP1 without a readable orientation, such as XMP, leaves `found` empty, so a later one
    // can still supply it.
    walk(jpeg, [&](const Segment& s) {
        if (!found && s.marker == APP1) found = orientationInExif(s.payload);
    });
    return found;
}

std::optional<std::string> stripJpegMetadata(std::string_view jpeg) {
    std::string out;
    out.reserve(jpeg.size());
    // The SOI marker is copied before walk() has checked it; if the check fails, `out` is
    // discarded.
    out += jpeg.substr(0, 2);
    std::optional<int> orientation;
    bool wroteOrientation = false;
    std::size_t sos = walk(jpeg, [&](const Segment& s) {
        if (s.marker == APP1 && !orientation) orientation = orientationInExif(s.payload);
        // JFIF (APP0), the colour profile (APP2 "ICC_PROFILE") and the Adobe
        // colour transform (APP14) change how the picture decodes; every other
        // application block and comments are metadata.
        bool application = s.marker >= APP0 && s.marker <= 0xEF;
        bool keep =
            s.marker != COM && (!application || s.marker == APP0 || s.marker == APP14 ||
                                (s.marker == APP2 && s.payload.starts_with(std::string_view("ICC_PROFILE\0", 12))));
        if (keep) {
            // The orientation goes right after JFIF, where readers look for it.
            if (s.marker != APP0 && !wroteOrientation && orientation && *orientation != 1) {
                out += minimalExif(*orientation);
                wroteOrientation = true;
            }
            out += s.whole;
        }
    });
    if (sos == std::string_view::npos) return std::nullopt;
    // Reached with the orientation still unwritten when no kept segment other than APP0 followed
    // the EXIF block.
    if (!wroteOrientation && orientation && *orientation != 1) out += minimalExif(*orientation);
    out += jpeg.substr(sos);
    return out;
}

}  // namespace eng
