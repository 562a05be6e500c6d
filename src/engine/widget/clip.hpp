#pragma once
#include <array>

#include "engine/display/display_object.hpp"

namespace eng {

// Graphics that cuts every triangle to a pixel rectangle before passing it
// on. Wrapping the target rather than asking the renderer for a clip keeps
// nested clips (a scroll view inside a table row) exact on any backend.
class ClipGraphics final : public Graphics {
public:
    // rect: left, top, right, bottom in target pixels. A clip inside a clip
    // keeps only the overlap.
    ClipGraphics(Graphics& target, std::array<double, 4> rect);

    double pixelsPerUnit() const override { return target_.pixelsPerUnit(); }
    std::optional<LoadedImage> loadImage(const std::string& name) override { return target_.loadImage(name); }
    std::optional<LoadedImage> loadImageFile(const std::string& path) override { return target_.loadImageFile(path); }
    std::optional<LoadedImage> loadPhotoFile(const std::string& path, int maxW, int maxH,
                                             const std::string& cacheDir = {}) override {
        return target_.loadPhotoFile(path, maxW, maxH, cacheDir);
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

    const std::array<double, 4>& rect() const { return rect_; }

private:
    static Graphics& unwrap(Graphics& g, std::array<double, 4>& rect);
    Graphics& target_;
    std::array<double, 4> rect_;
};

// A group whose children show only inside (0, 0)–(clipWidth, clipHeight) of
// its own coordinates.
class ClipGroup : public Group {
public:
    ClipGroup(double w, double h) : clipWidth(w), clipHeight(h) {}
    double clipWidth, clipHeight;
    const char* typeName() const override { return "clipGroup"; }
    bool acceptsTouchAt(double cx, double cy) const override;
    void draw(DrawContext& ctx, const Affine& world, double alpha) override;
};

}  // namespace eng
