/*
 * Decides whether an uploaded photo is acceptable by name and by content. parseUploadName splits
 * the name around its marker and checks each part, while isJpeg looks at the first bytes before
 * readHeader lets libjpeg parse the header. A fatal libjpeg error returns to readHeader by a long
 * jump and becomes false.
 */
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
    // The shortest name, such as "a_mimage_7.jpg", has 1 + 8 + 1 + 4 = 14 characters. The check
    // also keeps the subtraction on the next line from wrapping.
    if (filename.size() < marker.size() + extension.size() + 2) return std::nullopt;
    if (filename.substr(filename.size() - extension.size()) != extension) return std::nullopt;
    // A device id holds no underscore, so only the first marker can fit; a second one would land
    // in the digits and be refused.
    const std::size_t at = filename.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view device = filename.substr(0, at);
    const std::string_view digits =
        filename.substr(at + marker.size(), filename.size() - extension.size() - at - marker.size());
    if (!isDeviceId(device) || digits.empty() || digits.size() > 18) return std::nullopt;
    // parseInteger would accept a leading "-", so the digits are checked here first.
    for (const char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    const auto id = parseInteger(digits);
    if (!id) return std::nullopt;
    return UploadName{std::string(device), *id};
}

namespace {

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg's default handler ends the process, and a replacement must not return. The cast relies
// on `mgr` being the first member of JpegError.
[[noreturn]] void onJpegError(j_common_ptr info) {
    auto* err = reinterpret_cast<JpegError*>(info->err);
    std::longjmp(err->jump, 1);
}

void quiet(j_common_ptr) {}

// Only plain C objects live in this frame, so the long jump skips no
// destructor.
bool readHeader(const unsigned char* data, unsigned long size) {
    jpeg_decompress_struct info{};
    JpegError err{};
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = onJpegError;
    err.mgr.output_message = quiet;
    // Set before the decompressor is created, since creating it can already raise an error; the
    // zeroed `info` can be destroyed even then.
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, size);
    const int rc = jpeg_read_header(&info, TRUE);
    const bool ok = rc == JPEG_HEADER_OK && info.image_width > 0 && info.image_height > 0;
    jpeg_destroy_decompress(&info);
    return ok;
}

}  // namespace

bool isJpeg(std::string_view bytes) {
    if (bytes.size() < 4) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (p[0] != 0xff || p[1] != 0xd8 || p[2] != 0xff) return false;
    return readHeader(p, static_cast<unsigned long>(bytes.size()));
}

}  // namespace svc
