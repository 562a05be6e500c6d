/*
 * Stores finished pictures by key and, when their pixels exceed the budget, evicts those whose
 * texture has no owner besides the cache.
 */
#include "engine/display/layer_cache.hpp"

namespace eng {

std::optional<CachedLayer> LayerCache::find(const std::string& key) const {
    auto it = layers_.find(key);
    if (it == layers_.end()) return std::nullopt;
    return it->second;
}

void LayerCache::put(std::string key, CachedLayer layer) {
    // bytes() dereferences each stored texture, so a null one must not get in.
    if (!layer.texture) return;
    layers_.insert_or_assign(std::move(key), std::move(layer));
    // The new layer can go too unless the caller still holds its texture.
    if (bytes() > budget) dropUnused();
}

void LayerCache::dropUnused() {
    for (auto it = layers_.begin(); it != layers_.end();) {
        if (it->second.texture.use_count() == 1)
            it = layers_.erase(it);
        else
            ++it;
    }
}

std::size_t LayerCache::bytes() const {
    std::size_t n = 0;
    for (const auto& [key, l] : layers_)
        n += static_cast<std::size_t>(l.texture->pixelWidth()) * l.texture->pixelHeight() * 4;
    return n;
}

}  // namespace eng
