/*
 * Passes each call of the Graphics interface unchanged to one target and returns the target's
 * answer as it came, empty results included. It keeps no state but the reference to that target,
 * so wrappers can be stacked, each seeing a call before the next. Control goes one way: calls the
 * target makes on itself don't come back through a wrapper's overrides.
 */
#pragma once
#include "engine/platform/graphics.hpp"

namespace eng {

// Graphics that hands every call to another one; a wrapper overrides only
// what it changes (drawing, usually), so a call added to Graphics reaches
// every wrapper's target without touching them.
class ForwardingGraphics : public Graphics {
public:
    // The target is borrowed, not owned, and must outlive this object.
    explicit ForwardingGraphics(Graphics& target) : target_(target) {}

    // Asked anew each time, so a change of density in the target shows at once.
    double pixelsPerUnit() const override { return target_.pixelsPerUnit(); }
    std::optional<LoadedImage> loadImage(const std::string& name) override { return target_.loadImage(name); }
    std::optional<LoadedImage> loadImageFile(const std::string& path) override { return target_.loadImageFile(path); }
    std::optional<LoadedImage> loadImageWhenReady(const std::string& name) override {
        return target_.loadImageWhenReady(name);
    }
    void prefetchImages(const std::vector<std::string>& names) override { target_.prefetchImages(names); }
    // C++ takes default arguments from the static type of the caller's expression, so the default
    // is repeated here for calls made through this class.
    std::optional<LoadedImage> loadPhotoFile(const std::string& path, int maxPixelWidth, int maxPixelHeight,
                                             const std::string& cacheDir = {}) override {
        return target_.loadPhotoFile(path, maxPixelWidth, maxPixelHeight, cacheDir);
    }
    std::unique_ptr<PhotoTicket> loadPhotoFileBeside(const std::string& path, int maxPixelWidth, int maxPixelHeight,
                                                     const std::string& cacheDir, PhotoDone done) override {
        // The ticket goes straight to the caller, and nothing here keeps hold of it or of the
        // callback.
        return target_.loadPhotoFileBeside(path, maxPixelWidth, maxPixelHeight, cacheDir, std::move(done));
    }
    std::optional<std::pair<double, double>> photoSize(const std::string& path) override {
        return target_.photoSize(path);
    }
    std::shared_ptr<Texture> textureFromPixels(const PixelBuffer& p) override { return target_.textureFromPixels(p); }
    std::optional<PixelBuffer> readImageFile(const std::string& path) override { return target_.readImageFile(path); }
    RenderedText renderText(const TextSpec& textSpec) override { return target_.renderText(textSpec); }
    RenderedText measureText(const TextSpec& textSpec) override { return target_.measureText(textSpec); }
    RenderedText renderTextWithPixels(const TextSpec& textSpec, PixelBuffer& pixels) override {
        return target_.renderTextWithPixels(textSpec, pixels);
    }
    RenderedText renderTextLines(const TextSpec& textSpec, int firstLine, int lineCount, PixelBuffer* pixels = nullptr,
                                 bool texture = true) override {
        return target_.renderTextLines(textSpec, firstLine, lineCount, pixels, texture);
    }
    void drawTriangles(const std::vector<Vertex>& vertices, const Texture* texture, BlendMode blend) override {
        target_.drawTriangles(vertices, texture, blend);
    }
    // The target runs `draw`, but what it draws passes a wrapper's drawTriangles only if the
    // callback itself draws through that wrapper.
    PixelBuffer renderOffscreen(int w, int h, const std::function<void()>& draw) override {
        return target_.renderOffscreen(w, h, draw);
    }
    PixelBuffer readFrame() override { return target_.readFrame(); }
    bool writePng(const PixelBuffer& p, const std::string& path) override { return target_.writePng(p, path); }
    bool writeJpeg(const PixelBuffer& p, const std::string& path, int q) override {
        return target_.writeJpeg(p, path, q);
    }

protected:
    // Protected, so that an override can still reach the target after its own work.
    Graphics& target_;
};

}  // namespace eng
