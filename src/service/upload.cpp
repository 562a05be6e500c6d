#include "service/upload.hpp"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
// clang-format on

#include <csetjmp>

#include "service/text.hpp"

namespace svc {

std::optional<UploadName> parseUploadName(std::string_view filename) {
    constexpr std::string_view marker = "_mimage_";
    constexpr std::string_view extension = ".jpg";
    if (filename.size() < marker.size() + extension.size() + 2) return std::nullopt;
    if (filename.substr(filename.size() - extension.size()) != extension) return std::nullopt;
    const std::size_t at = filename.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view device = filename.substr(0, at);
    const std::string_view digits =
        filename.substr(at + marker.size(), filename.size() - extension.size() - at - marker.size());
    if (!isDeviceId(device) || digits.empty() || digits.size() > 18) return std::nullopt;
    for (const char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
    const auto id = parseInteger(digits);
    if (!id) return std::nullopt;
    return UploadName{std::string(device), *id};
}

namespace {

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

[[noreturn]] void onJpegError(j_common_ptr info) {
    auto* err = reinterpret_cast<JpegError*>(info->err);
    std::longjmp(err->jump, 1);
}

void quiet(j_common_ptr) {}

struct Header {
    bool ok = false;
    JDIMENSION width = 0, height = 0;
};

// Only plain C objects live in this frame, so the long jump skips no
// destructor.
Header readHeader(const unsigned char* data, unsigned long size) {
    jpeg_decompress_struct info{};
    JpegError err{};
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = onJpegError;
    err.mgr.output_message = quiet;
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, size);
    const int rc = jpeg_read_header(&info, TRUE);
    Header h{rc == JPEG_HEADER_OK && info.image_width > 0 && info.image_height > 0, info.image_width,
             info.image_height};
    jpeg_destroy_decompress(&info);
    return h;
}

bool isFrameMarker(unsigned char m) {
    // SOF0 to SOF15, less DHT (C4), JPG (C8) and DAC (CC).
    return m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc;
}

// True when, from the start marker on, the segments lead through a frame
// header and at least one scan to the end marker. A transfer cut off
// anywhere leaves the end marker out; the library alone would make up the
// missing rows and call the picture fine.
bool reachesEnd(const unsigned char* p, std::size_t n) {
    bool frame = false, scan = false;
    std::size_t i = 2;
    while (i < n) {
        if (p[i] != 0xff) {
            // Stray bytes between segments: the library skips them too.
            ++i;
            continue;
        }
        while (i < n && p[i] == 0xff) ++i;  // fill bytes
        if (i >= n) return false;
        const unsigned char m = p[i++];
        if (m == 0xd9) return frame && scan;
        if (m == 0xd8 || m == 0x00) return false;
        if (m == 0x01 || (m >= 0xd0 && m <= 0xd7)) continue;  // no length follows
        if (n - i < 2) return false;
        const std::size_t length = (static_cast<std::size_t>(p[i]) << 8) | p[i + 1];
        if (length < 2 || n - i < length) return false;
        i += length;
        if (isFrameMarker(m)) frame = true;
        if (m != 0xda) continue;
        if (!frame) return false;
        scan = true;
        // The scan's coded data runs to the next marker other than a
        // stuffed zero or a restart marker.
        while (i < n) {
            if (p[i] != 0xff) {
                ++i;
                continue;
            }
            if (i + 1 >= n) return false;
            const unsigned char next = p[i + 1];
            if (next == 0x00 || (next >= 0xd0 && next <= 0xd7)) {
                i += 2;
            } else if (next == 0xff) {
                ++i;
            } else {
                break;
            }
        }
    }
    return false;
}

}  // namespace

JpegCheck checkJpeg(std::string_view bytes) {
    if (bytes.size() < 4) return JpegCheck::NotJpeg;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (p[0] != 0xff || p[1] != 0xd8 || p[2] != 0xff) return JpegCheck::NotJpeg;
    const Header h = readHeader(p, static_cast<unsigned long>(bytes.size()));
    if (!h.ok) return JpegCheck::NotJpeg;
    if (h.width > maxPhotoSide || h.height > maxPhotoSide) return JpegCheck::TooManyPixels;
    return reachesEnd(p, bytes.size()) ? JpegCheck::Whole : JpegCheck::CutShort;
}

}  // namespace svc
