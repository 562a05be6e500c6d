#pragma once
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/desktop/image_prefetch.hpp"
#include "engine/desktop/photo_decoder.hpp"
#include "engine/platform/graphics.hpp"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
struct SDL_Window;
typedef struct _TTF_Font TTF_Font;

namespace eng {

// Bytes of the textures alive now and the most there ever were at once.
// Shared with every texture, which may outlive the graphics that made it.
struct TextureBytes {
    std::size_t live = 0, peak = 0;
    void add(std::size_t n) {
        live += n;
        peak = std::max(peak, live);
    }
    void remove(std::size_t n) { live -= std::min(live, n); }
};

// Graphics over SDL_Renderer. Headless runs draw with the software renderer
// into a surface, so screenshots are real pictures.
class SdlGraphics final : public Graphics {
public:
    // Draws into a window. Pictures asked for ahead are decoded on `work`,
    // which outlives the graphics.
    static std::unique_ptr<SdlGraphics> forWindow(SDL_Window* window, std::filesystem::path resources,
                                                  double pixelsPerUnit, double imageScale, WorkPool& work);
    // Draws into an offscreen surface of the given size.
    static std::unique_ptr<SdlGraphics> headless(int width, int height, std::filesystem::path resources,
                                                 double pixelsPerUnit, double imageScale, WorkPool& work);
    ~SdlGraphics() override;

    double pixelsPerUnit() const override { return ppu_; }
    std::optional<LoadedImage> loadImage(const std::string& name) override;
    std::optional<LoadedImage> loadImageWhenReady(const std::string& name) override;
    std::optional<LoadedImage> loadImageFile(const std::string& path) override;
    void prefetchImages(const std::vector<std::string>& names) override;
    std::optional<LoadedImage> loadPhotoFile(const std::string& path, int maxPixelWidth, int maxPixelHeight,
                                             const std::string& cacheDir = {}) override;
    std::unique_ptr<PhotoTicket> loadPhotoFileBeside(const std::string& path, int maxPixelWidth, int maxPixelHeight,
                                                     const std::string& cacheDir, PhotoDone done) override;
    std::optional<std::pair<double, double>> photoSize(const std::string& path) override;
    std::shared_ptr<Texture> textureFromPixels(const PixelBuffer& pixels) override;
    std::optional<PixelBuffer> readImageFile(const std::string& path) override;
    RenderedText renderText(const TextSpec& textSpec) override { return layoutText(textSpec, Draw::Glyphs); }
    RenderedText renderTextWithPixels(const TextSpec& textSpec, PixelBuffer& pixels) override {
        return layoutText(textSpec, Draw::Glyphs, &pixels);
    }
    RenderedText renderTextLines(const TextSpec& textSpec, int firstLine, int lineCount, PixelBuffer* pixels = nullptr,
                                 bool texture = true) override {
        const LineRange range{firstLine, lineCount};
        return layoutText(textSpec, texture || !pixels ? Draw::Glyphs : Draw::PixelsOnly, pixels, &range);
    }
    RenderedText measureText(const TextSpec& textSpec) override;
    void drawTriangles(const std::vector<Vertex>& vertices, const Texture* texture, BlendMode blend) override;
    PixelBuffer renderOffscreen(int pixelWidth, int pixelHeight, const std::function<void()>& draw) override;
    PixelBuffer readFrame() override;
    bool writePng(const PixelBuffer& pixels, const std::string& path) override;
    bool writeJpeg(const PixelBuffer& pixels, const std::string& path, int quality) override;

    // How photos were decoded (tests and benchmarks check that big photos
    // are not decoded at full size).
    struct PhotoDecodeStats {
        int decodes = 0;
        int fullSizeDecodes = 0;  // photos larger than 1 MP decoded at 8/8
        long long decodedPixels = 0;
        int cacheHits = 0;
        int beside = 0;  // asked for beside the game
    };
    // The photos decoded beside the game (nothing before the first).
    const PhotoDecoder* photoDecoder() const { return photoDecoder_.get(); }
    PhotoDecodeStats photoStats;
    // How the pictures asked for ahead were used (a test checks that the
    // first screen finds all of its own decoded in advance).
    ImagePrefetch::Stats prefetchStats() const;
    void waitForPrefetch() {
        if (prefetch_) prefetch_->waitIdle();
    }
    std::size_t prefetchedBytes() const { return prefetch_ ? prefetch_->heldBytes() : 0; }
    // Named pictures decoded on the spot because nothing had them ready.
    int imagesDecodedInPlace = 0;

    void beginFrame();  // clears to black
    void present();
    void setResourceDir(std::filesystem::path p) { resources_ = std::move(p); }
    void setOutputSize(int w, int h);
    // Which image files loads pick (1, 2 or 3: name.png, name@2x.png,
    // name@3x.png); first the set of the image scale given at creation. A
    // change lets go of the images kept of the old set. Photos keep their
    // size in units whatever the set.
    void setImageSet(int set);
    int imageSet() const { return imageSet_; }
    // Files came into the resource root after the start (a page's later
    // downloads): what was looked for and missing is looked for again, and
    // the images kept are read anew from the files now there. What is on
    // screen keeps its textures.
    void filesArrived();
    bool fontAvailable(const std::string& name);
    // Bytes of every texture made here and not destroyed yet (four a
    // pixel, offscreen targets included while they live), and the most
    // there were at once since the start or the last resetPeakTextureBytes.
    std::size_t textureBytes() const { return textureBytes_->live; }
    std::size_t peakTextureBytes() const { return textureBytes_->peak; }
    void resetPeakTextureBytes() { textureBytes_->peak = textureBytes_->live; }
    // Texture bytes of the images kept for later loads, and of those of
    // them that nothing shows.
    std::size_t cachedImageBytes() const;
    std::size_t unusedImageBytes() const;
    // Once more than this of them is unused, images that nothing shows any
    // more are let go: a loaded picture is shared by whatever shows it, and
    // what a hidden screen let go of is not kept for it.
    static constexpr std::size_t imageCacheBudget = 2u << 20;

private:
    explicit SdlGraphics(WorkPool& work) : work_(work) {}
    enum class Draw { Glyphs, PixelsOnly, Nothing };
    struct LineRange {
        int first, count;
    };
    RenderedText layoutText(const TextSpec& textSpec, Draw draw, PixelBuffer* pixels = nullptr,
                            const LineRange* range = nullptr);
    TTF_Font* font(const std::string& name, int pixelSize);
    // A run of emoji of `face` drawn in colour and scaled by `scale`, kept
    // for the next text that has it (a list shows the same ones row after row).
    SDL_Surface* emojiRun(TTF_Font* face, const std::string& text, double scale);
    std::shared_ptr<Texture> textureFromSurface(SDL_Surface* s);
    bool drawTurnedQuad(const std::vector<Vertex>& vs, SDL_Texture* t);
    void trimImageCache();
    std::optional<LoadedImage> photoFromPixels(std::optional<PhotoPixels> pixels);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Surface* surface_ = nullptr;  // headless target
    std::filesystem::path resources_;
    double ppu_ = 2;
    double imageScale_ = 2;
    int imageSet_ = 2;
    // The font files' bytes, which their open fonts read from: declared
    // before the fonts, which the destructor closes first.
    std::map<std::string, std::vector<char>> fontFiles_;
    std::map<std::pair<std::string, int>, TTF_Font*> fonts_;
    std::map<std::string, LoadedImage> imageCache_;
    std::map<std::string, bool> missingFonts_;
    std::uint64_t textureSerial_ = 0;
    std::uint32_t textureFormat_ = 0;
    bool softwareRenderer_ = false;
    WorkPool& work_;
    std::unique_ptr<ImagePrefetch> prefetch_;
    std::unique_ptr<PhotoDecoder> photoDecoder_;
    std::shared_ptr<TextureBytes> textureBytes_ = std::make_shared<TextureBytes>();
    // Widths in pixels of words and lines already shaped, per face and size
    // (dropped all at once when they grow past maxTextWidths).
    static constexpr std::size_t maxTextWidths = 200000;
    std::unordered_map<TTF_Font*, std::unordered_map<std::string, int>> textWidths_;
    std::size_t textWidthCount_ = 0;
    // Whole measured texts: a list opened again measures nothing.
    static constexpr std::size_t maxMeasuredTexts = 20000;
    std::unordered_map<std::string, RenderedText> measured_;
    static constexpr std::size_t maxEmojiRuns = 512;
    std::unordered_map<std::string, SurfacePtr> emojiRuns_;
};

}  // namespace eng
