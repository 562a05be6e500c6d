#include "engine/display/blur.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace eng {

BlurInPixels blurInPixels(double blurSizeUnits, double sigmaUnits, double pixelsPerUnit) {
    BlurInPixels b;
    if (blurSizeUnits <= 0 || sigmaUnits <= 0 || pixelsPerUnit <= 0) return b;
    b.blurSize = std::max(1, static_cast<int>(std::lround(blurSizeUnits * pixelsPerUnit)));
    b.sigma = sigmaUnits * pixelsPerUnit;
    return b;
}

// The loops below run over whole rows of interleaved RGBA floats with the
// channel inside the index, so the compiler turns them into vector code;
// the kernel's symmetry halves the multiplications.
void gaussianBlur(PixelBuffer& p, int blurSize, double sigma) {
    const int w = p.width, h = p.height;
    if (blurSize < 1 || sigma <= 0 || w <= 0 || h <= 0) return;
    if (p.rgba.size() < static_cast<std::size_t>(w) * h * 4) return;
    const int r = blurSize;

    std::vector<float> k(static_cast<std::size_t>(r) + 1);
    double sum = 0;
    for (int i = 0; i <= r; ++i) {
        const double v = std::exp(-(double(i) * i) / (2 * sigma * sigma));
        k[i] = static_cast<float>(v);
        sum += i == 0 ? v : 2 * v;
    }
    for (auto& v : k) v = static_cast<float>(v / sum);

    const std::size_t rowLen = static_cast<std::size_t>(w) * 4;
    std::vector<float> line((static_cast<std::size_t>(w) + 2 * r) * 4, 0.f);
    std::vector<float> tmp(rowLen * h);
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
        float* out = tmp.data() + rowLen * y;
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
        const float* c = tmp.data() + rowLen * y;
        const float k0 = k[0];
        for (std::size_t j = 0; j < rowLen; ++j) acc[j] = k0 * c[j];
        for (int i = 1; i <= r; ++i) {
            const float ki = k[i];
            const bool up = y - i >= 0, down = y + i < h;
            const float* a = up ? tmp.data() + rowLen * (y - i) : nullptr;
            const float* b = down ? tmp.data() + rowLen * (y + i) : nullptr;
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

} // namespace eng
