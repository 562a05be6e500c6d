#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace eng {

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    static Color rgb255(int r, int g, int b, int a = 255) { return {r / 255.f, g / 255.f, b / 255.f, a / 255.f}; }
};

// 2D affine transform: [a c tx; b d ty].
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    static Affine translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Affine make(double x, double y, double sx, double sy, double rotationDeg);
    Affine operator*(const Affine& o) const;  // this ∘ o (apply o first)
    void apply(double x, double y, double& ox, double& oy) const {
        ox = a * x + c * y + tx;
        oy = b * x + d * y + ty;
    }
    std::optional<Affine> inverse() const;
};

// RGBA8 pixels, row-major, straight (not premultiplied) alpha.
struct PixelBuffer {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    std::uint8_t* at(int x, int y) { return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
    const std::uint8_t* at(int x, int y) const { return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
};

class Texture {
public:
    virtual ~Texture() = default;
    virtual int pixelWidth() const = 0;
    virtual int pixelHeight() const = 0;
    // Tells textures apart that came to live at one address (0: unknown).
    virtual std::uint64_t serial() const { return 0; }
};

struct LoadedImage {
    std::shared_ptr<Texture> texture;
    double contentWidth = 0;  // size at 1x in content units
    double contentHeight = 0;
};

enum class TextAlign { Left, Center, Right };

// How drawn pixels combine with what is below: normal alpha blending, or
// added light (star particles).
enum class BlendMode { Normal, Additive };

// Every member has a default, so a partial {text, font, size} is complete.
struct TextSpec {
    std::string text{};
    std::string font{};                 // file stem in the resource root, e.g. "Lato-Italic"
    double size = 24;                   // content units
    std::optional<double> wrapWidth{};  // content units
    TextAlign align = TextAlign::Left;
};

struct RenderedText {
    std::shared_ptr<Texture> texture;  // white glyphs; tinted when drawn (null for empty text)
    // Glyphs in their own colours (emoji), of the same size, drawn over the
    // tinted ones untinted (null for a text without any).
    std::shared_ptr<Texture> colorTexture;
    double contentWidth = 0;
    double contentHeight = 0;
    int lineCount = 0;
    // Of some lines only (renderTextLines): how far from the text's left
    // edge their texture reaches, in content units, where it ends before
    // the text's width (at their longest line; 0: the whole width); and
    // whether they have nothing to draw at all (blank lines: no texture).
    double bandWidth = 0;
    bool blank = false;
};

// Vertex in window pixels with texture coordinates in 0..1.
struct Vertex {
    float x, y;
    Color color;
    float u = 0, v = 0;
};

// Bounds on what one text or snapshot may cost, whatever it was given: a
// phone kills an app whose textures take gigabytes. Text beyond
// maxTextBytes is not laid out, lines beyond maxTextureSide pixels are not
// drawn, and a snapshot larger than that is taken at a lower resolution.
inline constexpr std::size_t maxTextBytes = 16 * 1024;
inline constexpr int maxTextureSide = 8192;
inline constexpr double maxSnapshotPixels = 4096.0 * 4096.0;

// What the engine needs to draw: implemented over SDL on the desktop.
class Graphics {
public:
    virtual ~Graphics() = default;

    // Pixels per content unit used for fonts and image variant choice.
    virtual double pixelsPerUnit() const = 0;

    // Loads "<name>" from the resource root, choosing "@2x"/"@3x" by scale.
    virtual std::optional<LoadedImage> loadImage(const std::string& name) = 0;
    // Loads an image file by absolute path (photos in the documents directory).
    virtual std::optional<LoadedImage> loadImageFile(const std::string& path) = 0;
    // loadImage for a picture wanted soon rather than this frame (a screen
    // shown again getting back what it let go of while hidden): the picture
    // when it is at hand (shown elsewhere, kept, or decoded beside the game
    // by now), and otherwise nothing yet, its decoding begun beside the game.
    // A renderer that cannot decode beside the game loads it at once.
    virtual std::optional<LoadedImage> loadImageWhenReady(const std::string& name) { return loadImage(name); }
    // A hint: these named pictures are about to be loaded, so a renderer may
    // start decoding them in the background. Loading works the same without.
    virtual void prefetchImages(const std::vector<std::string>& names) { (void)names; }
    // Loads a photo by absolute path for showing at most maxPixelWidth ×
    // maxPixelHeight pixels: the texture may be decoded scaled down, while the
    // content size stays that of the whole (upright) photo, so fitting it
    // works as for any image. Nothing for a file that cannot be read.
    // With a cache directory, the scaled-down picture is kept there as a
    // small JPEG, so the next showing of an unchanged photo reads that
    // instead of decoding the big one again.
    virtual std::optional<LoadedImage> loadPhotoFile(const std::string& path, int maxPixelWidth, int maxPixelHeight,
                                                     const std::string& cacheDir = {}) = 0;
    // loadPhotoFile beside the game: the file is read and decoded on the
    // work pool and `done` gets the photo (nothing for a file that cannot
    // be read) on the game thread at a later pump, never within this call.
    // Photos are decoded one after the other in the order asked for, so no
    // more than one large decode is ever held at once. Destroying the
    // ticket drops the photo: one not begun is never decoded.
    class PhotoTicket {
    public:
        virtual ~PhotoTicket() = default;
    };
    using PhotoDone = std::function<void(std::optional<LoadedImage>)>;
    virtual std::unique_ptr<PhotoTicket> loadPhotoFileBeside(const std::string& path, int maxPixelWidth,
                                                             int maxPixelHeight, const std::string& cacheDir,
                                                             PhotoDone done) = 0;
    // The content size loadPhotoFile would give, from the file's headers
    // only (nothing is decoded); nothing when they cannot be read.
    virtual std::optional<std::pair<double, double>> photoSize(const std::string& path) = 0;
    virtual std::shared_ptr<Texture> textureFromPixels(const PixelBuffer& pixels) = 0;
    virtual std::optional<PixelBuffer> readImageFile(const std::string& path) = 0;

    // Measuring and drawing share this path, so a measured text is the text drawn.
    virtual RenderedText renderText(const TextSpec& textSpec) = 0;
    // The same layout as renderText without drawing the glyphs (no texture).
    virtual RenderedText measureText(const TextSpec& textSpec) = 0;
    // renderText, also giving the texture's pixels (white glyphs, coverage
    // in alpha) for pictures made from the same glyphs. A renderer that
    // cannot leaves `pixels` empty.
    virtual RenderedText renderTextWithPixels(const TextSpec& textSpec, PixelBuffer& pixels) {
        (void)pixels;
        return renderText(textSpec);
    }
    // Lines [firstLine, firstLine + lineCount) of the text as renderText
    // lays it out, as wide as the whole and a line's height each: the bands
    // a long text is drawn in over several frames. With `pixels`, their
    // pixels too, and without `texture` only those (a band nobody sees yet
    // whose glyphs a glow needs). No texture and no pixels where a renderer
    // cannot.
    virtual RenderedText renderTextLines(const TextSpec& textSpec, int firstLine, int lineCount,
                                         PixelBuffer* pixels = nullptr, bool texture = true) {
        (void)textSpec, (void)firstLine, (void)lineCount, (void)pixels, (void)texture;
        return {};
    }

    virtual void drawTriangles(const std::vector<Vertex>& vertices, const Texture* texture,
                               BlendMode blend = BlendMode::Normal) = 0;

    // Renders `draw` into an offscreen target of the given pixel size and
    // returns its pixels (for snapshots of groups).
    virtual PixelBuffer renderOffscreen(int pixelWidth, int pixelHeight, const std::function<void()>& draw) = 0;

    // Pixels of what was drawn last (screenshots).
    virtual PixelBuffer readFrame() = 0;
    virtual bool writePng(const PixelBuffer& pixels, const std::string& path) = 0;
    virtual bool writeJpeg(const PixelBuffer& pixels, const std::string& path, int quality) = 0;
};

}  // namespace eng
