#include "service/upload.hpp"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
// clang-format on

#include <cctype>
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

// libjpeg's default handler ends the process, and a replacement must not return. The cast relies
// on `mgr` being the first member of JpegError.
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

namespace {

std::string lowered(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The value of `name` among a header's "; name=value" parameters (quotes
// taken off); nullopt when absent.
std::optional<std::string> headerParam(std::string_view header, std::string_view name) {
    std::size_t pos = header.find(';');
    while (pos != std::string_view::npos) {
        std::string_view rest = header.substr(pos + 1);
        const std::size_t next = rest.find(';');
        std::string_view item = trimmed(rest.substr(0, next));
        const std::size_t eq = item.find('=');
        if (eq != std::string_view::npos && lowered(trimmed(item.substr(0, eq))) == name) {
            std::string_view v = trimmed(item.substr(eq + 1));
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            return std::string(v);
        }
        pos = next == std::string_view::npos ? next : pos + 1 + next;
    }
    return std::nullopt;
}

// The part headers' value for `name` (lower case), if present.
std::optional<std::string_view> partHeader(std::string_view headers, std::string_view name) {
    while (!headers.empty()) {
        const std::size_t end = headers.find("\r\n");
        const std::string_view line = headers.substr(0, end);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && lowered(trimmed(line.substr(0, colon))) == name)
            return trimmed(line.substr(colon + 1));
        if (end == std::string_view::npos) break;
        headers.remove_prefix(end + 2);
    }
    return std::nullopt;
}

}  // namespace

bool isReportFormType(std::string_view contentType) {
    return lowered(trimmed(contentType.substr(0, contentType.find(';')))) == "multipart/form-data";
}

// Written here rather than taken from a library: the HTTP library hands the
// body over whole, and the form has two fields of known names.
std::optional<ReportForm> parseReportForm(std::string_view body, std::string_view contentType) {
    if (!isReportFormType(contentType)) return std::nullopt;
    const auto boundary = headerParam(contentType, "boundary");
    if (!boundary || boundary->empty() || boundary->size() > 70) return std::nullopt;
    const std::string delimiter = "--" + *boundary;
    if (body.substr(0, delimiter.size()) != delimiter) return std::nullopt;
    std::size_t pos = delimiter.size();
    ReportForm form;
    bool hasText = false, hasPhoto = false;
    for (;;) {
        // After a delimiter: "--" ends the form, CRLF starts a part.
        if (body.substr(pos, 2) == "--") break;
        if (body.substr(pos, 2) != "\r\n") return std::nullopt;
        pos += 2;
        const std::size_t headersEnd = body.find("\r\n\r\n", pos);
        if (headersEnd == std::string_view::npos) return std::nullopt;
        const std::string_view headers = body.substr(pos, headersEnd - pos);
        const std::size_t contentStart = headersEnd + 4;
        const std::size_t contentEnd = body.find("\r\n" + delimiter, contentStart);
        if (contentEnd == std::string_view::npos) return std::nullopt;  // cut off
        const std::string_view content = body.substr(contentStart, contentEnd - contentStart);
        pos = contentEnd + 2 + delimiter.size();

        const auto disposition = partHeader(headers, "content-disposition");
        if (!disposition || lowered(trimmed(disposition->substr(0, disposition->find(';')))) != "form-data")
            return std::nullopt;
        const auto name = headerParam(*disposition, "name");
        if (name == "report_text" && !hasText) {
            hasText = true;
            form.reportText = std::string(content);
        } else if (name == "photo" && !hasPhoto) {
            const auto type = partHeader(headers, "content-type");
            if (!type || lowered(trimmed(type->substr(0, type->find(';')))) != "image/jpeg") return std::nullopt;
            hasPhoto = true;
            form.photo = content;
        } else {
            return std::nullopt;
        }
    }
    if (!hasPhoto) return std::nullopt;
    return form;
}

}  // namespace svc
