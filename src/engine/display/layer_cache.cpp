/*
 * Keeps finished layers by key and uses the texture's shared count to tell which are still held
 * elsewhere. Storing a layer can trigger a sweep that drops the unheld ones.
 */
#include "engine/display/layer_cache.hpp"

namespace eng {

std::optional<CachedLayer> LayerCache::find(const std::string& key) const {
    auto it = layers_.find(key);
    if (it == layers_.end()) return std::nullopt;
    return it->second;
}

void LayerCache::put(std::string key, CachedLayer layer) {
    // A layer without a picture is never stored, so bytesOf can dereference the texture unchecked.
    if (!layer.texture) return;
    layers_.insert_or_assign(std::move(key), std::move(layer));
    trim();
}

void LayerCache::trim() {
    if (unusedBytes() > budget) dropUnused();
}

void LayerCache::dropUnused() {
    for (auto it = layers_.begin(); it != layers_.end();) {
        // A count of 1 is the map's own share.
        if (it->second.texture.use_count() == 1)
            it = layers_.erase(it);
        else
            ++it;
    }
}

namespace {
std::size_t bytesOf(const CachedLayer& l) {
    // Four bytes a pixel: 512 × 512 gives 1,048,576, exactly the budget, so trim still keeps it.
    return static_cast<std::size_t>(l.texture->pixelWidth()) * l.texture->pixelHeight() * 4;
}
}  // namespace

std::size_t LayerCache::bytes() const {
    std::size_t n = 0;
    for (const auto& [key, l] : layers_) n += bytesOf(l);
    return n;
}

std::size_t LayerCache::unusedBytes() const {
    std::size_t n = 0;
    for (const auto& [key, l] : layers_)
        if (l.texture.use_count() == 1) n += bytesOf(l);
    return n;
}

}  // namespace eng
