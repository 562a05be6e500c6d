/*
 * Decodes JPEG data into upright RGBA pixels, and encodes pixels back to JPEG, on top of libjpeg
 * and libexif. Decoding checks the signature, reads the headers and the Exif orientation, picks a
 * reduced size, reads the rows and turns the result last. libjpeg's fatal errors come back through
 * longjmp, so each function that calls it sets its jump point first and cleans up there.
 * Thumbnails chain the two directions, with an averaging step between them when needed.
 */
#include "engine/desktop/jpeg_decode.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>
#include <libexif/exif-data.h>

namespace eng {

namespace {

// `base` must stay the first member: libjpeg keeps a pointer to it, and the callbacks cast that
// pointer back to the whole struct. `message` carries the error text across the jump.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated;
};

// libjpeg reports fatal errors by calling this; it must not return.
void onFatalError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    // Lands at the setjmp of the function that made the libjpeg call, so that function must still
    // be running.
    std::longjmp(err->jump, 1);
}

// Warnings (a few bytes of junk) keep the decoder going; the end of the
// data before the end of the picture is remembered, as half a photo padded
// with grey is not the photo the player took.
void onMessage(j_common_ptr cinfo, int level) {
    // libjpeg passes a negative level for warnings and zero or more for trace messages.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<ErrorManager*>(cinfo->err)->truncated = true;
}

// The first Exif block that can be parsed decides; without one the picture counts as upright,
// which is 1.
int orientationFromMarkers(j_decompress_ptr cinfo) {
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
        // Other data, such as XMP, also travels in APP1 markers, so the marker type alone is not
        // enough. The length test keeps the comparison below inside the marker.
        if (m->marker != JPEG_APP0 + 1 || m->data_length < 6) continue;
        if (std::memcmp(m->data, "Exif\0\0", 6) != 0) continue;
        ExifData* ed = exif_data_new_from_data(m->data, m->data_length);
        if (!ed) continue;
        int orientation = 1;
        // An Exif short is two bytes in the byte order the file itself declares, so both the size
        // and the order matter here.
        if (ExifEntry* e = exif_data_get_entry(ed, EXIF_TAG_ORIENTATION); e && e->data && e->size >= 2)
            orientation = exif_get_short(e->data, exif_data_get_byte_order(ed));
        exif_data_unref(ed);
        // A value outside 1 to 8 is treated as upright.
        return orientation >= 1 && orientation <= 8 ? orientation : 1;
    }
    return 1;
}

// These four orientations include a quarter turn: a photo stored as 4000 by 3000 with orientation
// 6 is shown as 3000 by 4000.
bool swapsAxes(int orientation) { return orientation >= 5 && orientation <= 8; }

// Reads the headers; the caller owns `cinfo` and destroys it.
bool readHeader(jpeg_decompress_struct& cinfo, ErrorManager& err, const std::uint8_t* data, std::size_t size) {
    // The handlers go in before the decoder is created, as creation can already report an error.
    // The caller must have set `err.jump` beforehand; a failure jumps there, so this function
    // returns only on success.
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = onFatalError;
    err.base.emit_message = onMessage;
    jpeg_create_decompress(&cinfo);
    // libjpeg reads straight from this memory without a copy, so `data` must stay alive until
    // decoding is over.
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    // Must come before jpeg_read_header, which otherwise skips these markers. The limit is large
    // enough to keep a marker of the greatest length whole.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    return true;
}

}  // namespace

bool looksLikeJpeg(const std::uint8_t* data, std::size_t size) {
    // The start-of-image marker followed by the first byte of the next marker. The size is tested
    // first, so empty input is never read.
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

// Reads only the headers, so it is cheap even for a large photo. Width and height are those of the
// picture as shown, after its orientation is applied.
std::optional<JpegInfo> readJpegInfo(const std::uint8_t* data, std::size_t size) {
    if (!looksLikeJpeg(data, size)) return std::nullopt;
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    if (setjmp(err.jump)) {
        // `cinfo` starts zeroed, so destroying it is valid even if the jump came while it was
        // being created.
        jpeg_destroy_decompress(&cinfo);
        return std::nullopt;
    }
    readHeader(cinfo, err, data, size);
    JpegInfo info;
    info.orientation = orientationFromMarkers(&cinfo);
    info.width = static_cast<int>(swapsAxes(info.orientation) ? cinfo.image_height : cinfo.image_width);
    info.height = static_cast<int>(swapsAxes(info.orientation) ? cinfo.image_width : cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return info;
}

// The box is given for the picture as shown, and a zero or negative side asks for full size. The
// result can exceed the box, since the decoder shrinks only in eighths; a caller with a strict
// limit has to shrink further. `out.info` keeps the full size, while `out.pixels` has the reduced
// one.
std::optional<JpegDecoded> decodeJpeg(const std::uint8_t* data, std::size_t size, int maxWidth, int maxHeight,
                                      std::string* error) {
    if (!looksLikeJpeg(data, size)) {
        if (error) *error = size == 0 ? "empty file" : "not a JPEG file";
        return std::nullopt;
    }
    // Everything that lives across the longjmp exists before setjmp, so the
    // jump back skips no destructor.
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    JpegDecoded out;
    std::vector<JSAMPROW> rows;
    if (setjmp(err.jump)) {
        if (error) *error = err.message;
        jpeg_destroy_decompress(&cinfo);
        return std::nullopt;
    }
    readHeader(cinfo, err, data, size);
    out.info.orientation = orientationFromMarkers(&cinfo);
    const bool swap = swapsAxes(out.info.orientation);
    const int w = static_cast<int>(cinfo.image_width), h = static_cast<int>(cinfo.image_height);
    out.info.width = swap ? h : w;
    out.info.height = swap ? w : h;

    int eighths = 8;
    if (maxWidth > 0 && maxHeight > 0) {
        // The box in the decoder's (stored) orientation.
        const double bw = swap ? maxHeight : maxWidth, bh = swap ? maxWidth : maxHeight;
        // Picks the smallest number of eighths that does not fall below the fit. 4000 by 3000 into
        // 1200 by 1200 gives a fit of 0.3, so 3/8 is chosen and the result is 1500 by 1125. A fit
        // above 1 matches nothing and leaves 8/8, so pictures are never enlarged.
        const double fit = std::min(bw / w, bh / h);
        for (int m = 1; m <= 8; ++m)
            if (m / 8.0 >= fit) {
                eighths = m;
                break;
            }
    }
    out.scaleEighths = eighths;
    // The scale and the output format only count if set between reading the header and
    // jpeg_start_decompress.
    cinfo.scale_num = static_cast<unsigned>(eighths);
    cinfo.scale_denom = 8;
    // A libjpeg-turbo extension that writes four bytes per pixel with opaque alpha, so rows can go
    // straight into the RGBA buffer.
    cinfo.out_color_space = JCS_EXT_RGBA;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    PixelBuffer& px = out.pixels;
    // Taken from the decoder because it rounds up: 1001 pixels at 2/8 become 251.
    px.width = static_cast<int>(cinfo.output_width);
    px.height = static_cast<int>(cinfo.output_height);
    px.rgba.assign(static_cast<std::size_t>(px.width) * px.height * 4, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        // jpeg_read_scanlines advances output_scanline, which both ends the loop and places the
        // next row.
        JSAMPROW row = px.rgba.data() + static_cast<std::size_t>(cinfo.output_scanline) * px.width * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    // Read before jpeg_finish_decompress, which goes on to look for the end marker; a warning
    // raised only there does not reject a picture whose rows were all read.
    const bool truncated = err.truncated;
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (truncated) {
        if (error) *error = "the file ends before the picture does";
        return std::nullopt;
    }
    // The turn comes last because the rows arrive in stored order and the box was already swapped
    // to match.
    out.pixels = applyOrientation(std::move(out.pixels), out.info.orientation);
    return out;
}

// Loads the whole file into memory first. A file that opens but holds nothing is reported by
// decodeJpeg as empty, and the message for one that cannot be opened gives its name without the
// directory.
std::optional<JpegDecoded> decodeJpegFile(const std::filesystem::path& path, int maxWidth, int maxHeight,
                                          std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path.filename().string();
        return std::nullopt;
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return decodeJpeg(bytes.data(), bytes.size(), maxWidth, maxHeight, error);
}

// Copies each source pixel to the place where it is shown. Orientation 1, an unknown value or an
// empty picture comes back unchanged.
PixelBuffer applyOrientation(PixelBuffer in, int orientation) {
    if (orientation <= 1 || orientation > 8 || in.width <= 0 || in.height <= 0) return in;
    const bool swap = swapsAxes(orientation);
    PixelBuffer out;
    out.width = swap ? in.height : in.width;
    out.height = swap ? in.width : in.height;
    out.rgba.resize(in.rgba.size());
    const int W = in.width, H = in.height;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            int ox = x, oy = y;
            // With orientation 6 and a 4 by 3 source, the output is 3 by 4: the top left pixel
            // (0,0) goes to (2,0), the top right, and (3,0) goes to (2,3), the bottom right.
            switch (orientation) {
                case 2:
                    ox = W - 1 - x;
                    break;  // mirrored
                case 3:
                    ox = W - 1 - x, oy = H - 1 - y;
                    break;  // upside down
                case 4:
                    oy = H - 1 - y;
                    break;  // mirrored upside down
                case 5:
                    ox = y, oy = x;
                    break;  // transposed
                case 6:
                    ox = H - 1 - y, oy = x;
                    break;  // turned right
                case 7:
                    ox = H - 1 - y, oy = W - 1 - x;
                    break;  // transversed
                case 8:
                    ox = y, oy = W - 1 - x;
                    break;  // turned left
                default:
                    break;
            }
            std::memcpy(out.at(ox, oy), in.at(x, y), 4);
        }
    }
    return out;
}

namespace {

// Each target pixel is the mean of the source pixels it covers, so a
// thumbnail of a detailed photo does not shimmer as a nearest pick would.
PixelBuffer averageDown(const PixelBuffer& in, int width, int height) {
    PixelBuffer out;
    out.width = width;
    out.height = height;
    out.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const int y0 = static_cast<int>(static_cast<long long>(y) * in.height / height);
        // Each range ends where the next begins, so shrinking 10 rows to 4 gives 0-2, 2-5, 5-7 and
        // 7-10, with no row skipped or counted twice. The max keeps at least one row in a range,
        // so the division below never has a zero count.
        const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<long long>(y + 1) * in.height / height));
        for (int x = 0; x < width; ++x) {
            const int x0 = static_cast<int>(static_cast<long long>(x) * in.width / width);
            const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<long long>(x + 1) * in.width / width));
            unsigned sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    const std::uint8_t* p = in.at(sx, sy);
                    for (int c = 0; c < 4; ++c) sum[c] += p[c];
                }
            const unsigned n = static_cast<unsigned>((y1 - y0) * (x1 - x0));
            std::uint8_t* q = out.at(x, y);
            for (int c = 0; c < 4; ++c) q[c] = static_cast<std::uint8_t>(sum[c] / n);
        }
    }
    return out;
}

}  // namespace

// Alpha is dropped, not blended. An empty picture or a libjpeg error gives nothing.
std::optional<std::string> encodeJpeg(const PixelBuffer& pixels, int quality) {
    if (pixels.width <= 0 || pixels.height <= 0) return std::nullopt;
    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // Holds one RGB row at a time and is created before setjmp, so a jump back does not skip its
    // destructor.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(pixels.width) * 3);
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = onFatalError;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(out);
        return std::nullopt;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = static_cast<JDIMENSION>(pixels.width);
    cinfo.image_height = static_cast<JDIMENSION>(pixels.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; they also reset the quality, so
    // the real quality follows.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        const std::uint8_t* src = pixels.at(0, static_cast<int>(cinfo.next_scanline));
        for (int x = 0; x < pixels.width; ++x) {
            row[static_cast<std::size_t>(x) * 3] = src[x * 4];
            row[static_cast<std::size_t>(x) * 3 + 1] = src[x * 4 + 1];
            row[static_cast<std::size_t>(x) * 3 + 2] = src[x * 4 + 2];
        }
        JSAMPROW rows[1] = {row.data()};
        // Advances next_scanline, which drives the loop.
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // jpeg_finish_compress has written the final buffer and length into `out` and `outSize`.
    // Destroying the compressor does not release that buffer, so it is copied and then freed here.
    std::string bytes(reinterpret_cast<const char*>(out), outSize);
    std::free(out);
    return bytes;
}

// Shrinks in two steps: the decoder does the coarse part cheaply, then averaging hits the exact
// size. 4000 by 3000 with maxSide 300 decodes at 1/8 to 500 by 375 and is averaged to 300 by 225.
// The pixels are already upright and the output carries no Exif, so a viewer does not turn it
// again.
std::optional<std::string> jpegThumbnail(const std::string& jpeg, int maxSide, int quality) {
    if (maxSide <= 0) return std::nullopt;
    const auto* data = reinterpret_cast<const std::uint8_t*>(jpeg.data());
    auto decoded = decodeJpeg(data, jpeg.size(), maxSide, maxSide);
    if (!decoded) return std::nullopt;
    const PixelBuffer& px = decoded->pixels;
    const int longer = std::max(px.width, px.height);
    // A small picture is encoded anew at its own size, not enlarged.
    if (longer <= maxSide) return encodeJpeg(px, quality);
    // The minimum of 1 matters for very thin pictures: 1000 by 1 with maxSide 100 decodes to 125
    // by 1, and its height would otherwise round down to 0.
    const int w = std::max(1, static_cast<int>(static_cast<long long>(px.width) * maxSide / longer));
    const int h = std::max(1, static_cast<int>(static_cast<long long>(px.height) * maxSide / longer));
    return encodeJpeg(averageDown(px, w, h), quality);
}

}  // namespace eng
