#pragma once
#include <cstdint>
#include <vector>

#include "engine/platform/graphics.hpp"

namespace eng {

// Graphics that keeps the frame's triangles instead of drawing them, so the
// engine can tell whether a frame differs from the one on screen before it
// spends anything on the renderer. Everything but drawing passes through.
class DrawList final : public Graphics {
public:
    explicit DrawList(Graphics& target) : target_(target) {}

    // Forgets the recorded frame (its fingerprint stays for the comparison).
    void begin();
    // A fingerprint of what was recorded since begin(): equal fingerprints
    // draw equal pixels.
    std::uint64_t fingerprint() const { return hash_; }
    // Draws the recorded frame into the target.
    void replay();
    std::size_t batchCount() const { return batches_.size(); }

    double pixelsPerUnit() const override { return target_.pixelsPerUnit(); }
    std::optional<LoadedImage> loadImage(const std::string& name) override { return target_.loadImage(name); }
    std::optional<LoadedImage> loadImageFile(const std::string& path) override { return target_.loadImageFile(path); }
    std::optional<LoadedImage> loadPhotoFile(const std::string& path, int maxPixelWidth, int maxPixelHeight,
                                             const std::string& cacheDir) override {
        return target_.loadPhotoFile(path, maxPixelWidth, maxPixelHeight, cacheDir);
    }
    std::optional<std::pair<double, double>> photoSize(const std::string& path) override {
        return target_.photoSize(path);
    }
    std::shared_ptr<Texture> textureFromPixels(const PixelBuffer& p) override { return target_.textureFromPixels(p); }
    std::optional<PixelBuffer> readImageFile(const std::string& path) override { return target_.readImageFile(path); }
    RenderedText renderText(const TextSpec& textSpec) override { return target_.renderText(textSpec); }
    RenderedText measureText(const TextSpec& textSpec) override { return target_.measureText(textSpec); }
    void drawTriangles(const std::vector<Vertex>& vertices, const Texture* texture, BlendMode blend) override;
    PixelBuffer renderOffscreen(int w, int h, const std::function<void()>& draw) override {
        return target_.renderOffscreen(w, h, draw);
    }
    PixelBuffer readFrame() override { return target_.readFrame(); }
    bool writePng(const PixelBuffer& p, const std::string& path) override { return target_.writePng(p, path); }
    bool writeJpeg(const PixelBuffer& p, const std::string& path, int q) override {
        return target_.writeJpeg(p, path, q);
    }

private:
    struct Batch {
        std::size_t first, count;
        const Texture* texture;
        BlendMode blend;
    };
    Graphics& target_;
    std::vector<Vertex> vertices_;
    std::vector<Batch> batches_;
    std::uint64_t hash_ = 0;
};

}  // namespace eng
