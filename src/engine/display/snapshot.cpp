#include "engine/display/snapshot.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace eng {

ContentRect drawnArea(const Group& group) {
    const auto b = group.contentBounds();
    return {b.xMin, b.yMin, std::max(b.xMin, b.xMax), std::max(b.yMin, b.yMax)};
}

Snapshot snapshotGroup(Graphics& graphics, Group& group, const ContentRect& area) {
    Snapshot s;
    s.pixelsPerUnit = graphics.pixelsPerUnit();
    s.area = area;
    const double ppu = s.pixelsPerUnit;
    const int w = std::max(1, static_cast<int>(std::ceil(std::max(0.0, area.width()) * ppu)));
    const int h = std::max(1, static_cast<int>(std::ceil(std::max(0.0, area.height()) * ppu)));
    const Affine contentToPixels{ppu, 0, 0, ppu, -area.xMin * ppu, -area.yMin * ppu};
    const Affine world = group.worldTransform();
    s.pixels = graphics.renderOffscreen(w, h, [&] {
        DrawContext ctx{graphics, contentToPixels};
        group.draw(ctx, world, 1.0);
    });
    return s;
}

std::unique_ptr<Image> imageFromSnapshot(Graphics& graphics, const Snapshot& snapshot) {
    auto tex = graphics.textureFromPixels(snapshot.pixels);
    if (!tex) return nullptr;
    auto img = std::make_unique<Image>();
    img->setTexture(std::move(tex), snapshot.contentWidth(), snapshot.contentHeight());
    return img;
}

namespace {

// Adds `src` shifted right by `shift` whole pixels into `dst`, cut to dst's
// length.
void addShifted(float* dst, int dstLen, const float* src, int srcLen, int shift) {
    const int u0 = std::max(0, -shift), u1 = std::min(srcLen, dstLen - shift);
    for (int u = u0; u < u1; ++u) dst[u + shift] += src[u];
}

// e^x for x <= 0 within 1e-4, without branches or tables so that whole rows
// go through vector registers: 2^(x·log2 e) split into a whole power, put
// straight into the float's exponent bits (zero once it would underflow),
// and a polynomial for the fraction.
inline float expOfNonPositive(float x) {
    const float y = x * 1.44269504f;
    const std::int32_t n = static_cast<std::int32_t>(y);  // towards zero: n - 1 < y <= n
    const float g = y - static_cast<float>(n) + 1.f;       // 0 < g <= 1, 2^y = 2^(n - 1) · 2^g
    const float p =
        1.f + g * (0.693147f + g * (0.240227f + g * (0.0555041f + g * (0.00961813f + g * 0.00133336f))));
    std::int32_t biased = n - 1 + 127;
    biased &= ~(biased >> 31);
    const std::int32_t bits = biased << 23;
    float scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return p * scale;
}

// Coverage from a row of summed logarithms of transparency.
void coverageRow(float* __restrict dst, const float* __restrict logSum, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) dst[x] = 1 - expOfNonPositive(logSum[x]);
}

} // namespace

AlphaPlane stampCopies(const PixelBuffer& mask, const std::vector<double>& xs, const std::vector<double>& ys,
                       double opacity, int width, int height) {
    AlphaPlane out;
    out.width = std::max(0, width);
    out.height = std::max(0, height);
    const std::size_t W = static_cast<std::size_t>(out.width);
    const int mw = mask.width, mh = mask.height;
    const bool nothing = mw <= 0 || mh <= 0 || xs.empty() || ys.empty() || opacity <= 0 ||
                         mask.rgba.size() < static_cast<std::size_t>(std::max(0, mw)) * std::max(0, mh) * 4;
    if (nothing) {
        out.alpha.assign(W * out.height, 0.f);
        return out;
    }

    // log(1 − a·m) for every 8-bit alpha; a fully covered pixel of an opaque
    // copy would be log 0, so it is held at a very small transparency.
    float logClear[256];
    const double a = std::min(1.0, opacity);
    for (int v = 0; v < 256; ++v) logClear[v] = static_cast<float>(std::log(std::max(1e-7, 1 - a * v / 255.0)));

    // Rows of the mask, each stamped at every x offset.
    std::vector<float> row(static_cast<std::size_t>(mw));
    std::vector<float> across(W * mh, 0.f);
    std::vector<char> rowInk(mh, 0);
    for (int v = 0; v < mh; ++v) {
        const std::uint8_t* src = mask.at(0, v);
        bool any = false;
        for (int u = 0; u < mw; ++u) {
            row[u] = logClear[src[u * 4 + 3]];
            any |= src[u * 4 + 3] != 0;
        }
        rowInk[v] = any;
        if (!any) continue;
        float* dst = across.data() + W * v;
        for (double x : xs) addShifted(dst, out.width, row.data(), mw, static_cast<int>(std::lround(x)));
    }

    // Each result row: those rows stamped at every y offset (the sum of all
    // the logarithms), then coverage = 1 − exp(sum).
    out.alpha.resize(W * out.height);
    std::vector<int> ky;
    for (double y : ys) ky.push_back(static_cast<int>(std::lround(y)));
    std::vector<float> sum(W);
    for (int y = 0; y < out.height; ++y) {
        float* dst = out.alpha.data() + W * y;
        bool any = false;
        for (int k : ky) {
            const int v = y - k;
            if (v < 0 || v >= mh || !rowInk[v]) continue;
            const float* src = across.data() + W * v;
            if (!any) {
                std::copy(src, src + W, sum.data());
                any = true;
            } else {
                for (std::size_t x = 0; x < W; ++x) sum[x] += src[x];
            }
        }
        if (!any) {
            std::fill(dst, dst + W, 0.f);
            continue;
        }
        coverageRow(dst, sum.data(), W);
    }
    return out;
}

} // namespace eng
