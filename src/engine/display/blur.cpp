#include "engine/display/blur.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace eng {

BlurInPixels blurInPixels(double blurSizeUnits, double sigmaUnits, double pixelsPerUnit) {
    BlurInPixels b;
    if (blurSizeUnits <= 0 || sigmaUnits <= 0 || pixelsPerUnit <= 0) return b;
    b.blurSize = std::max(1, static_cast<int>(std::lround(blurSizeUnits * pixelsPerUnit)));
    b.sigma = sigmaUnits * pixelsPerUnit;
    return b;
}

namespace {

// Half of a normalised kernel: k[0] is the centre tap, k[i] both taps at ±i.
std::vector<float> halfKernel(int r, double sigma) {
    std::vector<float> k(static_cast<std::size_t>(r) + 1);
    double sum = 0;
    for (int i = 0; i <= r; ++i) {
        const double v = std::exp(-(double(i) * i) / (2 * sigma * sigma));
        k[i] = static_cast<float>(v);
        sum += i == 0 ? v : 2 * v;
    }
    for (auto& v : k) v = static_cast<float>(v / sum);
    return k;
}

} // namespace

// The loops below run over whole rows of interleaved RGBA floats with the
// channel inside the index, so the compiler turns them into vector code;
// the kernel's symmetry halves the multiplications.
void gaussianBlur(PixelBuffer& p, int blurSize, double sigma) {
    const int w = p.width, h = p.height;
    if (blurSize < 1 || sigma <= 0 || w <= 0 || h <= 0) return;
    if (p.rgba.size() < static_cast<std::size_t>(w) * h * 4) return;
    const int r = blurSize;

    const std::vector<float> k = halfKernel(r, sigma);

    const std::size_t rowLen = static_cast<std::size_t>(w) * 4;
    std::vector<float> line((static_cast<std::size_t>(w) + 2 * r) * 4, 0.f);
    // Every row of it is written before it is read.
    auto tmpBuf = std::make_unique_for_overwrite<float[]>(rowLen * h);
    float* const tmp = tmpBuf.get();
    std::vector<char> rowInk(h, 0);

    // Horizontal pass: premultiply each row into a zero-padded line, then
    // convolve it into `tmp`.
    float* L = line.data() + static_cast<std::size_t>(r) * 4;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* src = p.at(0, y);
        bool any = false;
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* s = src + x * 4;
            float* d = L + x * 4;
            if (s[3] == 0) {
                d[0] = d[1] = d[2] = d[3] = 0.f;
                continue;
            }
            any = true;
            const float fa = s[3] * (1.f / 255.f);
            d[0] = s[0] * fa;
            d[1] = s[1] * fa;
            d[2] = s[2] * fa;
            d[3] = s[3];
        }
        float* out = tmp + rowLen * y;
        rowInk[y] = any;
        if (!any) {
            std::memset(out, 0, rowLen * sizeof(float));
            continue;
        }
        const float k0 = k[0];
        for (std::size_t j = 0; j < rowLen; ++j) out[j] = k0 * L[j];
        for (int i = 1; i <= r; ++i) {
            const float ki = k[i];
            const float* lm = L - i * 4;
            const float* lp = L + i * 4;
            for (std::size_t j = 0; j < rowLen; ++j) out[j] += ki * (lm[j] + lp[j]);
        }
    }

    // Vertical pass straight back into the buffer, un-premultiplying.
    std::vector<float> acc(rowLen);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* dst = p.at(0, y);
        bool any = false;
        for (int yy = std::max(0, y - r); yy <= std::min(h - 1, y + r) && !any; ++yy) any = rowInk[yy];
        if (!any) {
            std::memset(dst, 0, rowLen);
            continue;
        }
        const float* c = tmp + rowLen * y;
        const float k0 = k[0];
        for (std::size_t j = 0; j < rowLen; ++j) acc[j] = k0 * c[j];
        for (int i = 1; i <= r; ++i) {
            const float ki = k[i];
            const bool up = y - i >= 0, down = y + i < h;
            const float* a = up ? tmp + rowLen * (y - i) : nullptr;
            const float* b = down ? tmp + rowLen * (y + i) : nullptr;
            if (up && down)
                for (std::size_t j = 0; j < rowLen; ++j) acc[j] += ki * (a[j] + b[j]);
            else if (up)
                for (std::size_t j = 0; j < rowLen; ++j) acc[j] += ki * a[j];
            else if (down)
                for (std::size_t j = 0; j < rowLen; ++j) acc[j] += ki * b[j];
        }
        for (int x = 0; x < w; ++x) {
            const float* s = acc.data() + x * 4;
            std::uint8_t* d = dst + x * 4;
            const float a = s[3];
            if (a < 0.5f) {
                d[0] = d[1] = d[2] = d[3] = 0;
                continue;
            }
            const float inv = 255.f / a;
            d[0] = static_cast<std::uint8_t>(std::min(255.f, s[0] * inv + 0.5f));
            d[1] = static_cast<std::uint8_t>(std::min(255.f, s[1] * inv + 0.5f));
            d[2] = static_cast<std::uint8_t>(std::min(255.f, s[2] * inv + 0.5f));
            d[3] = static_cast<std::uint8_t>(std::min(255.f, a + 0.5f));
        }
    }
}

void gaussianBlur(AlphaPlane& plane, int blurSize, double sigma) {
    const int w = plane.width, h = plane.height;
    if (blurSize < 1 || sigma <= 0 || w <= 0 || h <= 0) return;
    if (plane.alpha.size() < static_cast<std::size_t>(w) * h) return;
    const int r = blurSize;
    const std::vector<float> k = halfKernel(r, sigma);
    const std::size_t W = static_cast<std::size_t>(w);

    std::vector<float> line(W + 2 * r, 0.f);
    float* L = line.data() + r;
    auto tmpBuf = std::make_unique_for_overwrite<float[]>(W * h);
    float* const tmp = tmpBuf.get();
    std::vector<char> rowInk(h, 0);
    for (int y = 0; y < h; ++y) {
        const float* src = plane.alpha.data() + W * y;
        float* out = tmp + W * y;
        bool any = false;
        for (std::size_t x = 0; x < W; ++x) any |= src[x] > 0.f;
        rowInk[y] = any;
        if (!any) {
            std::fill(out, out + W, 0.f);
            continue;
        }
        std::copy(src, src + W, L);
        for (std::size_t x = 0; x < W; ++x) out[x] = k[0] * L[x];
        for (int i = 1; i <= r; ++i) {
            const float ki = k[i];
            const float* lm = L - i;
            const float* lp = L + i;
            for (std::size_t x = 0; x < W; ++x) out[x] += ki * (lm[x] + lp[x]);
        }
    }
    for (int y = 0; y < h; ++y) {
        float* dst = plane.alpha.data() + W * y;
        bool any = false;
        for (int yy = std::max(0, y - r); yy <= std::min(h - 1, y + r) && !any; ++yy) any = rowInk[yy];
        if (!any) {
            std::fill(dst, dst + W, 0.f);
            continue;
        }
        const float* c = tmp + W * y;
        for (std::size_t x = 0; x < W; ++x) dst[x] = k[0] * c[x];
        for (int i = 1; i <= r; ++i) {
            const float ki = k[i];
            const bool up = y - i >= 0, down = y + i < h;
            const float* a = up ? tmp + W * (y - i) : nullptr;
            const float* b = down ? tmp + W * (y + i) : nullptr;
            if (up && down)
                for (std::size_t x = 0; x < W; ++x) dst[x] += ki * (a[x] + b[x]);
            else if (up)
                for (std::size_t x = 0; x < W; ++x) dst[x] += ki * a[x];
            else if (down)
                for (std::size_t x = 0; x < W; ++x) dst[x] += ki * b[x];
        }
    }
}

PixelBuffer tintedPixels(const AlphaPlane& plane, const Color& color) {
    PixelBuffer p;
    p.width = plane.width;
    p.height = plane.height;
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(0, plane.width)) * std::max(0, plane.height),
                                   plane.alpha.size());
    p.rgba.resize(static_cast<std::size_t>(std::max(0, plane.width)) * std::max(0, plane.height) * 4);
    auto to8 = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
    // The colour everywhere, even where transparent, so that filtering at the
    // edges never pulls in black. Whole pixels at a time, in memory order
    // r, g, b, a.
    std::uint8_t rgb[4] = {static_cast<std::uint8_t>(to8(color.r)), static_cast<std::uint8_t>(to8(color.g)),
                           static_cast<std::uint8_t>(to8(color.b)), 0};
    std::uint32_t base;
    std::memcpy(&base, rgb, 4);
    std::uint8_t alphaOnly[4] = {0, 0, 0, 1};
    std::uint32_t alphaUnit;
    std::memcpy(&alphaUnit, alphaOnly, 4);
    const float scale = std::clamp(color.a, 0.f, 1.f) * 255.f;
    const float* a = plane.alpha.data();
    std::uint8_t* out = p.rgba.data();
    for (std::size_t i = 0; i < n; ++i) {
        // Clamped to 0..255 with integer masks: no branches, so it vectorises.
        std::int32_t v = static_cast<std::int32_t>(a[i] * scale + 0.5f);
        v &= ~(v >> 31);
        const std::int32_t over = v - 255;
        v = 255 + (over & (over >> 31));
        const std::uint32_t px = base | static_cast<std::uint32_t>(v) * alphaUnit;
        std::memcpy(out + i * 4, &px, 4);
    }
    return p;
}

} // namespace eng
