/*
 * Keeps a frame's triangles in one shared vertex array, with a batch entry per call, while folding
 * the same data into a running hash. Recording starts with begin(), which also restarts the hash,
 * and replay() sends the batches on in the order they came.
 */
#include "engine/display/draw_list.hpp"

#include <cstring>

namespace eng {

namespace {

constexpr std::uint64_t fnvOffset = 1469598103934665603ull;
constexpr std::uint64_t fnvPrime = 1099511628211ull;

std::uint64_t mix(std::uint64_t h, const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * fnvPrime;
    return h;
}

template <class T>
std::uint64_t mixValue(std::uint64_t h, const T& v) {
    return mix(h, &v, sizeof v);
}

}  // namespace

void DrawList::begin() {
    vertices_.clear();
    batches_.clear();
    hash_ = fnvOffset;
}

void DrawList::drawTriangles(const std::vector<Vertex>& vs, const Texture* texture, BlendMode blend) {
    if (vs.empty()) return;
    // The batch is stored before the vertices go in, so its start is the old size. An index stays
    // right when the array reallocates. The texture is a bare pointer and must outlive replay().
    batches_.push_back({vertices_.size(), vs.size(), texture, blend});
    vertices_.insert(vertices_.end(), vs.begin(), vs.end());
    // A texture's address can come back for a new texture once the old one
    // is gone, so the serial the renderer gave it counts too.
    const std::uint64_t serial = texture ? texture->serial() : 0;
    hash_ = mixValue(hash_, texture);
    hash_ = mixValue(hash_, serial);
    hash_ = mixValue(hash_, blend);
    hash_ = mixValue(hash_, vs.size());
    for (const Vertex& v : vs) {
        // Copied into a packed array so that only these eight values reach the hash, not any
        // padding in Vertex.
        const float f[8] = {v.x, v.y, v.color.r, v.color.g, v.color.b, v.color.a, v.u, v.v};
        hash_ = mix(hash_, f, sizeof f);
    }
}

void DrawList::replay() {
    std::vector<Vertex> part;
    for (const Batch& b : batches_) {
        part.assign(vertices_.begin() + static_cast<std::ptrdiff_t>(b.first),
                    vertices_.begin() + static_cast<std::ptrdiff_t>(b.first + b.count));
        target_.drawTriangles(part, b.texture, b.blend);
    }
}

}  // namespace eng
