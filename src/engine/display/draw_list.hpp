#pragma once
#include <cstdint>
#include <vector>

#include "engine/display/forwarding_graphics.hpp"

namespace eng {

// Graphics that keeps the frame's triangles instead of drawing them, so the
// engine can tell whether a frame differs from the one on screen before it
// spends anything on the renderer. Everything but drawing passes through.
class DrawList final : public ForwardingGraphics {
public:
    explicit DrawList(Graphics& target) : ForwardingGraphics(target) {}

    // Forgets the recorded frame (its fingerprint stays for the comparison).
    void begin();
    // A fingerprint of what was recorded since begin(): equal fingerprints
    // draw equal pixels.
    std::uint64_t fingerprint() const { return hash_; }
    // Draws the recorded frame into the target.
    void replay();
    std::size_t batchCount() const { return batches_.size(); }

    void drawTriangles(const std::vector<Vertex>& vertices, const Texture* texture, BlendMode blend) override;

private:
    struct Batch {
        std::size_t first, count;
        const Texture* texture;
        BlendMode blend;
    };
    std::vector<Vertex> vertices_;
    std::vector<Batch> batches_;
    std::uint64_t hash_ = 0;
};

}  // namespace eng
