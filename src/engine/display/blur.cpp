#include "engine/display/blur.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// The two passes of a separable blur over rows of `len` floats holding
// `channels` interleaved values a pixel. `load(y, row)` fills row y (from
// row[0]; the caller's row has zeros for `r` pixels on both sides) and says
// whether anything in it is not zero; `store(y, sums, any)` takes the
// blurred row (`any` false means it is all zero and `sums` is not filled).
//
// Rows blurred across wait in a ring of 2r + 1 rows until the pass down has
// used them, so the memory needed is a few rows, not a second picture. The
// loops run over whole rows with the channel inside the index, so the
// compiler turns them into vector code; the kernel's symmetry halves the
// multiplications.
template <class Load, class Store>
void separableBlur(int h, std::size_t len, int channels, int r, const std::vector<float>& k, Load load, Store store) {
    const std::size_t pad = static_cast<std::size_t>(r) * channels;
    std::vector<float> line(len + 2 * pad, 0.f);
    float* const L = line.data() + pad;
    const int ringRows = 2 * r + 1;
    std::vector<float> ring(static_cast<std::size_t>(ringRows) * len);
    std::vector<char> ink(ringRows, 0);
    std::vector<float> sums(len);
    auto rowAt = [&](int v) { return ring.data() + static_cast<std::size_t>(v % ringRows) * len; };

    auto across = [&](int v) {
        const bool any = load(v, L);
        ink[v % ringRows] = any;
        if (!any) return;
        float* out = rowAt(v);
        const float k0 = k[0];
        for (std::size_t j = 0; j < len; ++j) out[j] = k0 * L[j];
        for (int i = 1; i <= r; ++i) {
            const float ki = k[i];
            const float* lm = L - i * channels;
            const float* lp = L + i * channels;
            for (std::size_t j = 0; j < len; ++j) out[j] += ki * (lm[j] + lp[j]);
        }
    };

    int next = 0;
    for (int y = 0; y < h; ++y) {
        for (; next < h && next <= y + r; ++next) across(next);
        bool any = false;
        auto add = [&](float w, const float* a, const float* b) {
            if (!any) {
                if (b)
                    for (std::size_t j = 0; j < len; ++j) sums[j] = w * (a[j] + b[j]);
                else
                    for (std::size_t j = 0; j < len; ++j) sums[j] = w * a[j];
                any = true;
            } else if (b) {
                for (std::size_t j = 0; j < len; ++j) sums[j] += w * (a[j] + b[j]);
            } else {
                for (std::size_t j = 0; j < len; ++j) sums[j] += w * a[j];
            }
        };
        if (ink[y % ringRows]) add(k[0], rowAt(y), nullptr);
        for (int i = 1; i <= r; ++i) {
            const bool up = y - i >= 0 && ink[(y - i) % ringRows];
            const bool down = y + i < h && ink[(y + i) % ringRows];
            if (up && down)
                add(k[i], rowAt(y - i), rowAt(y + i));
            else if (up)
                add(k[i], rowAt(y - i), nullptr);
            else if (down)
                add(k[i], rowAt(y + i), nullptr);
        }
        store(y, sums.data(), any);
    }
}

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
    const float g = y - static_cast<float>(n) + 1.f;      // 0 < g <= 1, 2^y = 2^(n - 1) · 2^g
    const float p = 1.f + g * (0.693147f + g * (0.240227f + g * (0.0555041f + g * (0.00961813f + g * 0.00133336f))));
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

// The stamped copies of a mask, one result row at a time, rows asked for in
// increasing order.
class CopyStamper {
public:
    CopyStamper(const PixelBuffer& mask, const std::vector<double>& xs, const std::vector<double>& ys, double opacity,
                int width)
        : mask_(mask), W_(static_cast<std::size_t>(std::max(0, width))) {
        const int mw = mask.width, mh = mask.height;
        empty_ = mw <= 0 || mh <= 0 || xs.empty() || ys.empty() || opacity <= 0 || W_ == 0 ||
                 mask.rgba.size() < static_cast<std::size_t>(mw) * mh * 4;
        if (empty_) return;
        // log(1 − a·m) for every 8-bit alpha; a fully covered pixel of an
        // opaque copy would be log 0, so it keeps a very small transparency.
        const double a = std::min(1.0, opacity);
        for (int v = 0; v < 256; ++v) logClear_[v] = static_cast<float>(std::log(std::max(1e-7, 1 - a * v / 255.0)));
        for (double x : xs) kx_.push_back(static_cast<int>(std::lround(x)));
        for (double y : ys) ky_.push_back(static_cast<int>(std::lround(y)));
        rowInk_.assign(mh, 0);
        for (int v = 0; v < mh; ++v) {
            const std::uint8_t* src = mask.at(0, v);
            for (int u = 0; u < mw && !rowInk_[v]; ++u) rowInk_[v] = src[u * 4 + 3] != 0;
        }
        const auto [lo, hi] = std::minmax_element(ky_.begin(), ky_.end());
        ringRows_ = *hi - *lo + 1;
        ring_.resize(static_cast<std::size_t>(ringRows_) * W_);
        ringHolds_.assign(ringRows_, -1);
        row_.resize(static_cast<std::size_t>(mw));
        sum_.resize(W_);
    }

    // Fills W coverage values of result row y; false (and nothing written)
    // when the row is empty.
    bool row(int y, float* dst) {
        if (empty_) return false;
        bool any = false;
        for (int k : ky_) {
            const int v = y - k;
            if (v < 0 || v >= mask_.height || !rowInk_[v]) continue;
            const float* src = across(v);
            if (!any) {
                std::copy(src, src + W_, sum_.data());
                any = true;
            } else {
                for (std::size_t x = 0; x < W_; ++x) sum_[x] += src[x];
            }
        }
        if (any) coverageRow(dst, sum_.data(), W_);
        return any;
    }

private:
    // Mask row v stamped at every x offset, as logarithms; made when first
    // needed and kept in a ring while some result row still needs it.
    const float* across(int v) {
        float* dst = ring_.data() + static_cast<std::size_t>(v % ringRows_) * W_;
        if (ringHolds_[v % ringRows_] == v) return dst;
        ringHolds_[v % ringRows_] = v;
        const std::uint8_t* src = mask_.at(0, v);
        for (int u = 0; u < mask_.width; ++u) row_[u] = logClear_[src[u * 4 + 3]];
        std::fill(dst, dst + W_, 0.f);
        for (int k : kx_) addShifted(dst, static_cast<int>(W_), row_.data(), mask_.width, k);
        return dst;
    }

    const PixelBuffer& mask_;
    std::size_t W_;
    bool empty_ = true;
    float logClear_[256] = {};
    std::vector<int> kx_, ky_;
    std::vector<char> rowInk_;
    int ringRows_ = 1;
    std::vector<float> ring_;
    std::vector<int> ringHolds_;
    std::vector<float> row_, sum_;
};

// One row of a one-coloured layer as straight-alpha pixels. The colour goes
// everywhere, even where transparent, so that filtering at the edges never
// pulls in black; alpha is clamped with integer masks (no branches, so the
// loop vectorises).
void tintRow(std::uint8_t* out, const float* alpha, std::size_t n, const Color& color) {
    auto to8 = [](float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
    const std::uint8_t rgb[4] = {to8(color.r), to8(color.g), to8(color.b), 0};
    std::uint32_t base;
    std::memcpy(&base, rgb, 4);
    const std::uint8_t alphaOnly[4] = {0, 0, 0, 1};
    std::uint32_t alphaUnit;
    std::memcpy(&alphaUnit, alphaOnly, 4);
    if (!alpha) {
        for (std::size_t i = 0; i < n; ++i) std::memcpy(out + i * 4, &base, 4);
        return;
    }
    const float scale = std::clamp(color.a, 0.f, 1.f) * 255.f;
    for (std::size_t i = 0; i < n; ++i) {
        std::int32_t v = static_cast<std::int32_t>(alpha[i] * scale + 0.5f);
        v &= ~(v >> 31);
        const std::int32_t over = v - 255;
        v = 255 + (over & (over >> 31));
        const std::uint32_t px = base | static_cast<std::uint32_t>(v) * alphaUnit;
        std::memcpy(out + i * 4, &px, 4);
    }
}

}  // namespace

void gaussianBlur(PixelBuffer& p, int blurSize, double sigma) {
    const int w = p.width, h = p.height;
    if (blurSize < 1 || sigma <= 0 || w <= 0 || h <= 0) return;
    if (p.rgba.size() < static_cast<std::size_t>(w) * h * 4) return;
    const std::size_t len = static_cast<std::size_t>(w) * 4;
    // Rows are read before they are overwritten: row y is stored only once
    // every row up to y + blurSize has been loaded.
    auto load = [&](int y, float* row) {
        const std::uint8_t* src = p.at(0, y);
        bool any = false;
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* s = src + x * 4;
            float* d = row + x * 4;
            const float fa = s[3] * (1.f / 255.f);
            d[0] = s[0] * fa;
            d[1] = s[1] * fa;
            d[2] = s[2] * fa;
            d[3] = s[3];
            any |= s[3] != 0;
        }
        return any;
    };
    auto store = [&](int y, const float* sums, bool any) {
        std::uint8_t* dst = p.at(0, y);
        if (!any) {
            std::memset(dst, 0, len);
            return;
        }
        for (int x = 0; x < w; ++x) {
            const float* s = sums + x * 4;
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
    };
    separableBlur(h, len, 4, blurSize, halfKernel(blurSize, sigma), load, store);
}

void gaussianBlur(AlphaPlane& plane, int blurSize, double sigma) {
    const int w = plane.width, h = plane.height;
    if (blurSize < 1 || sigma <= 0 || w <= 0 || h <= 0) return;
    if (plane.alpha.size() < static_cast<std::size_t>(w) * h) return;
    const std::size_t W = static_cast<std::size_t>(w);
    auto load = [&](int y, float* row) {
        const float* src = plane.alpha.data() + W * y;
        float most = 0;
        for (std::size_t x = 0; x < W; ++x) {
            row[x] = src[x];
            most = most > src[x] ? most : src[x];
        }
        return most > 0;
    };
    auto store = [&](int y, const float* sums, bool any) {
        float* dst = plane.alpha.data() + W * y;
        if (any)
            std::copy(sums, sums + W, dst);
        else
            std::fill(dst, dst + W, 0.f);
    };
    separableBlur(h, W, 1, blurSize, halfKernel(blurSize, sigma), load, store);
}

PixelBuffer tintedPixels(const AlphaPlane& plane, const Color& color) {
    PixelBuffer p;
    p.width = std::max(0, plane.width);
    p.height = std::max(0, plane.height);
    const std::size_t W = static_cast<std::size_t>(p.width);
    p.rgba.resize(W * p.height * 4);
    for (int y = 0; y < p.height; ++y) {
        const bool have = plane.alpha.size() >= W * (y + 1);
        tintRow(p.at(0, y), have ? plane.alpha.data() + W * y : nullptr, W, color);
    }
    return p;
}

AlphaPlane stampCopies(const PixelBuffer& mask, const std::vector<double>& xs, const std::vector<double>& ys,
                       double opacity, int width, int height) {
    AlphaPlane out;
    out.width = std::max(0, width);
    out.height = std::max(0, height);
    const std::size_t W = static_cast<std::size_t>(out.width);
    out.alpha.resize(W * out.height);
    CopyStamper stamper(mask, xs, ys, opacity, out.width);
    for (int y = 0; y < out.height; ++y) {
        float* dst = out.alpha.data() + W * y;
        if (!stamper.row(y, dst)) std::fill(dst, dst + W, 0.f);
    }
    return out;
}

PixelBuffer blurredCopies(const PixelBuffer& mask, const std::vector<double>& xs, const std::vector<double>& ys,
                          double opacity, int width, int height, int blurSize, double sigma, const Color& color) {
    PixelBuffer p;
    p.width = std::max(0, width);
    p.height = std::max(0, height);
    const std::size_t W = static_cast<std::size_t>(p.width);
    p.rgba.resize(W * p.height * 4);
    if (W == 0 || p.height == 0) return p;
    CopyStamper stamper(mask, xs, ys, opacity, p.width);
    if (blurSize < 1 || sigma <= 0) {
        std::vector<float> row(W);
        for (int y = 0; y < p.height; ++y)
            tintRow(p.at(0, y), stamper.row(y, row.data()) ? row.data() : nullptr, W, color);
        return p;
    }
    auto load = [&](int y, float* row) { return stamper.row(y, row); };
    auto store = [&](int y, const float* sums, bool any) { tintRow(p.at(0, y), any ? sums : nullptr, W, color); };
    separableBlur(p.height, W, 1, blurSize, halfKernel(blurSize, sigma), load, store);
    return p;
}

int reducedBlurFactor(double sigma) {
    constexpr double kStoredSigma = 1.85;
    if (!(sigma > 0)) return 1;
    return std::clamp(static_cast<int>(sigma / kStoredSigma), 1, 4);
}

namespace {

// The full kernel as a function of a real distance, cut half a pixel past
// its last tap (where the discrete kernel's last tap stops counting).
double kernelAt(double t, int blurSize, double sigma) {
    return std::abs(t) <= blurSize + 0.5 ? std::exp(-(t * t) / (2 * sigma * sigma)) : 0.0;
}

// The kernel block averages need: the stored pixel at offset m from the
// centre one gathers the full kernel over the f pixels of its block, seen
// from the centre of the centre block. Averaging the blocks and drawing
// them back up with linear filtering blur a little by themselves (by a
// variance of (f² − 1) / 12 and (f² − 1) / 6 pixels²); the kernel is
// narrowed by as much, so that the three together spread as the full one.
std::vector<float> reducedHalfKernel(int blurSize, double sigma, int f) {
    const int r = reducedBlurReach(blurSize, f);
    double full = 0, variance = 0;
    for (int i = -blurSize; i <= blurSize; ++i) {
        const double v = kernelAt(i, blurSize, sigma);
        full += v;
        variance += v * i * i;
    }
    variance /= full;
    const double added = (f * f - 1) / 4.0;
    const double narrow = variance > 2 * added ? std::sqrt(variance / (variance - added)) : 1.0;
    std::vector<double> w(static_cast<std::size_t>(r) + 1, 0.0);
    double sum = 0;
    for (int m = 0; m <= r; ++m) {
        for (int q = 0; q < f; ++q) w[m] += kernelAt((m * f + (f - 1) / 2.0 - q) * narrow, blurSize, sigma);
        sum += m == 0 ? w[m] : 2 * w[m];
    }
    std::vector<float> k(w.size());
    for (std::size_t i = 0; i < w.size(); ++i) k[i] = static_cast<float>(sum > 0 ? w[i] / sum : 0);
    return k;
}

}  // namespace

int reducedBlurReach(int blurSize, int factor) {
    const int f = std::max(1, factor);
    if (f == 1) return blurSize;
    return static_cast<int>(std::ceil((blurSize + 0.5 + (f - 1) / 2.0) / f));
}

PixelBuffer reducedBlurredCopies(const PixelBuffer& mask, const std::vector<double>& xs, const std::vector<double>& ys,
                                 double opacity, int width, int height, int blurSize, double sigma, int factor) {
    const int f = std::max(1, factor);
    if (f == 1) return blurredCopies(mask, xs, ys, opacity, width, height, blurSize, sigma, {1, 1, 1, 1});
    PixelBuffer p;
    const int W = std::max(0, width), H = std::max(0, height);
    p.width = (W + f - 1) / f;
    p.height = (H + f - 1) / f;
    const std::size_t w = static_cast<std::size_t>(p.width);
    p.rgba.resize(w * p.height * 4);
    if (w == 0 || p.height == 0) return p;
    CopyStamper stamper(mask, xs, ys, opacity, W);
    std::vector<float> full(static_cast<std::size_t>(W));
    const float inv = 1.f / static_cast<float>(f * f);
    // Stored row Y: the average of each f × f block of full rows Y·f onwards
    // (beyond the layer's edge counts as empty).
    auto load = [&](int Y, float* row) {
        bool any = false;
        std::fill(row, row + w, 0.f);
        for (int y = Y * f; y < std::min(H, Y * f + f); ++y) {
            if (!stamper.row(y, full.data())) continue;
            any = true;
            for (int x = 0; x < W; ++x) row[x / f] += full[x];
        }
        if (any)
            for (std::size_t x = 0; x < w; ++x) row[x] *= inv;
        return any;
    };
    auto store = [&](int y, const float* sums, bool any) {
        tintRow(p.at(0, y), any ? sums : nullptr, w, {1, 1, 1, 1});
    };
    if (blurSize < 1 || sigma <= 0) {
        std::vector<float> row(w);
        for (int y = 0; y < p.height; ++y) store(y, row.data(), load(y, row.data()));
        return p;
    }
    separableBlur(p.height, w, 1, reducedBlurReach(blurSize, f), reducedHalfKernel(blurSize, sigma, f), load, store);
    return p;
}

}  // namespace eng
