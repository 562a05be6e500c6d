#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "engine/platform/graphics.hpp"

namespace eng {

// A picture that is costly to make (a blurred text layer) with where it
// lies, in content units, relative to what it belongs to.
struct CachedLayer {
    std::shared_ptr<Texture> texture;
    double width = 0, height = 0, x = 0, y = 0;
};

// Pictures shared by the texts that show them, and kept across screen
// rebuilds, by a key that names everything they were made from. Pictures
// nobody shows any more are let go once there are more than `budget` bytes
// of them (a hidden screen lets go of its layers, and a screen's texture
// memory is what it shows); all of them when the app goes to the
// background (where a phone may lose its textures anyway).
class LayerCache {
public:
    std::optional<CachedLayer> find(const std::string& key) const;
    void put(std::string key, CachedLayer layer);
    void dropUnused();
    // dropUnused() once more than `budget` bytes are unused.
    void trim();
    void clear() { layers_.clear(); }
    std::size_t bytes() const;
    // Bytes of the pictures only the cache holds.
    std::size_t unusedBytes() const;
    std::size_t size() const { return layers_.size(); }
    static constexpr std::size_t budget = 1u << 20;

private:
    std::unordered_map<std::string, CachedLayer> layers_;
};

}  // namespace eng
