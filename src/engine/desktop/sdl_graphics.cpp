#include "engine/desktop/sdl_graphics.hpp"

#include "engine/desktop/photo_decoder.hpp"
#include "engine/platform/bounded_json.hpp"
#include "engine/platform/photo_cache.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>

#include "engine/desktop/jpeg_decode.hpp"
#include "engine/display/image_set.hpp"

namespace eng {

namespace {

// Four bytes a pixel: what a texture of ours takes, whatever the renderer
// does with it.
std::size_t bytesOf(int w, int h) { return static_cast<std::size_t>(std::max(0, w)) * std::max(0, h) * 4; }

// Owns its SDL_Texture and keeps that texture's bytes in the counter for exactly as long as it
// lives. The counter is held by shared_ptr, so it is still there when the last texture subtracts
// itself.
class SdlTexture final : public Texture {
public:
    SdlTexture(SDL_Texture* t, int w, int h, std::uint64_t serial, std::shared_ptr<TextureBytes> count)
        : tex(t), w_(w), h_(h), serial_(serial), count_(std::move(count)) {
        // The destructor subtracts the same formula from the same two sizes. Change one side only
        // and the total drifts.
        count_->add(bytesOf(w_, h_));
    }
    ~SdlTexture() override {
        if (tex) SDL_DestroyTexture(tex);
        count_->remove(bytesOf(w_, h_));
    }
    int pixelWidth() const override { return w_; }
    int pixelHeight() const override { return h_; }
    std::uint64_t serial() const override { return serial_; }
    // Public because drawTriangles hands it to SDL, but still owned here: nobody else may destroy
    // it.
    SDL_Texture* tex;

private:
    // Size in pixels, not in layout units; the units are worked out by the loaders and travel in
    // LoadedImage.
    int w_, h_;
    std::uint64_t serial_;
    std::shared_ptr<TextureBytes> count_;
};

// The pixel format the renderer keeps textures in (the first one it lists
// with alpha): pictures converted to it upfront are copied, not converted,
// when they become textures.
std::uint32_t textureFormatOf(SDL_Renderer* renderer) {
    // Formats are taken in the order the renderer lists them. A list of YV12, RGB888, ARGB8888
    // gives ARGB8888: the first is a FOURCC format and the second has no alpha.
    SDL_RendererInfo info;
    if (renderer && SDL_GetRendererInfo(renderer, &info) == 0)
        for (Uint32 i = 0; i < info.num_texture_formats; ++i) {
            const Uint32 f = info.texture_formats[i];
            if (!SDL_ISPIXELFORMAT_FOURCC(f) && SDL_ISPIXELFORMAT_ALPHA(f) && SDL_BITSPERPIXEL(f) == 32) return f;
        }
    // Also the answer for a null renderer or a failed query, so callers get a usable 32-bit format
    // with alpha in every case.
    return SDL_PIXELFORMAT_RGBA32;
}

bool isSoftware(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    return renderer && SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
}

// The best variant of a named picture that exists and decodes, in `format`.
// Touches nothing but files, so the prefetch runs it beside the game too.
std::optional<DecodedImage> decodeImage(const std::filesystem::path& resources, int imageSet, std::uint32_t format,
                                        const std::string& name) {
    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    std::vector<std::pair<std::string, double>> candidates;
    if (imageSet >= 3) candidates.push_back({stem + "@3x" + ext, 3});
    if (imageSet >= 2) candidates.push_back({stem + "@2x" + ext, 2});
    candidates.push_back({name, 1});
    // A page fetches one set only, which need not be this one after a
    // resize: a larger variant, drawn smaller, beats no picture.
    if (imageSet < 2) candidates.push_back({stem + "@2x" + ext, 2});
    if (imageSet < 3) candidates.push_back({stem + "@3x" + ext, 3});
    for (auto& [file, scale] : candidates) {
        const auto path = resources / file;
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) continue;
        SurfacePtr s(IMG_Load(path.string().c_str()));
        if (!s) continue;
        SurfacePtr conv(SDL_ConvertSurfaceFormat(s.get(), format, 0));
        if (!conv) continue;
        return DecodedImage{std::move(conv), scale};
    }
    return std::nullopt;
}

// Decodes one UTF-8 code point; malformed bytes come out as U+FFFD.
std::uint32_t nextCodepoint(const std::string& s, std::size_t& i) {
    // The caller must pass i < s.size(). On return i stands on the first byte not yet read.
    const auto c = static_cast<unsigned char>(s[i]);
    // The top bits of the first byte give the length. For the bytes C3 A9, C3 >> 5 is 6, so two
    // bytes; the low bits 3, shifted by six and joined with 29 hex, give E9 hex.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        // Stepping over a single byte keeps the callers' loops moving and lets decoding pick up
        // again at the very next byte.
        ++i;
        return 0xFFFD;
    }
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return cp;
}

struct Run {
    TTF_Font* font;
    std::string text;
    bool colour = false;  // drawn in its own colours (emoji), not tinted
};

// The resource faces behind every text's own: symbols the face lacks, and
// emoji in colour (one bitmap strike, scaled to the text).
constexpr const char* kFallbackFont = "Fallback";
constexpr const char* kEmojiFont = "Emoji";

// Characters of the basic plane that are emoji unless asked to be text
// (they have no plain-text default); beyond it every emoji is one.
bool emojiByDefault(std::uint32_t cp) {
    static constexpr std::uint32_t singles[] = {0x231A, 0x231B, 0x23F0, 0x23F3, 0x25FD, 0x25FE, 0x2614, 0x2615, 0x267F,
                                                0x2693, 0x26A1, 0x26AA, 0x26AB, 0x26BD, 0x26BE, 0x26C4, 0x26C5, 0x26CE,
                                                0x26D4, 0x26EA, 0x26F2, 0x26F3, 0x26F5, 0x26FA, 0x26FD, 0x2705, 0x270A,
                                                0x270B, 0x2728, 0x274C, 0x274E, 0x2753, 0x2754, 0x2755, 0x2757, 0x2795,
                                                0x2796, 0x2797, 0x27B0, 0x27BF, 0x2B1B, 0x2B1C, 0x2B50, 0x2B55};
    if (cp >= 0x1F000) return true;
    if ((cp >= 0x23E9 && cp <= 0x23EC) || (cp >= 0x2648 && cp <= 0x2653)) return true;
    return std::find(std::begin(singles), std::end(singles), cp) != std::end(singles);
}

// Characters that only choose how their neighbour looks (emoji or text
// style, a joined sequence): with no ligatures to make, nothing is drawn.
bool selectorOnly(std::uint32_t cp) { return cp == 0xFE0E || cp == 0xFE0F || cp == 0x200D; }

// `src` resampled to w × h by area: every source pixel counts by how much
// of a target pixel it covers, colours weighted by their alpha. An emoji's
// strike is several times the text's size, and nearest or bilinear sampling
// that far down leaves it jagged.
PixelBuffer areaScaled(const PixelBuffer& src, int w, int h) {
    PixelBuffer out;
    out.width = std::max(1, w);
    out.height = std::max(1, h);
    out.rgba.assign(static_cast<std::size_t>(out.width) * out.height * 4, 0);
    if (src.width <= 0 || src.height <= 0) return out;
    // Per axis: for each target pixel, the source pixels and their weights.
    struct Tap {
        int from;
        std::vector<double> weights;
    };
    auto taps = [](int srcN, int dstN) {
        std::vector<Tap> t(static_cast<std::size_t>(dstN));
        const double step = static_cast<double>(srcN) / dstN;
        for (int i = 0; i < dstN; ++i) {
            const double lo = i * step, hi = (i + 1) * step;
            const int a = static_cast<int>(std::floor(lo));
            const int b = std::min(srcN, static_cast<int>(std::ceil(hi)));
            t[i].from = a;
            for (int k = a; k < b; ++k)
                t[i].weights.push_back((std::min(hi, k + 1.0) - std::max(lo, double(k))) / step);
        }
        return t;
    };
    const auto tx = taps(src.width, out.width), ty = taps(src.height, out.height);
    // Premultiplied, one row of the source at a time resampled across.
    std::vector<double> rows(static_cast<std::size_t>(out.width) * src.height * 4, 0.0);
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            double* acc = &rows[(static_cast<std::size_t>(y) * out.width + x) * 4];
            for (std::size_t k = 0; k < tx[x].weights.size(); ++k) {
                const std::uint8_t* p = src.at(tx[x].from + static_cast<int>(k), y);
                const double wa = tx[x].weights[k] * p[3];
                for (int c = 0; c < 3; ++c) acc[c] += wa * p[c];
                acc[3] += wa;
            }
        }
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            double acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < ty[y].weights.size(); ++k) {
                const double* r =
                    &rows[(static_cast<std::size_t>(ty[y].from + static_cast<int>(k)) * out.width + x) * 4];
                for (int c = 0; c < 4; ++c) acc[c] += ty[y].weights[k] * r[c];
            }
            std::uint8_t* o = out.at(x, y);
            if (acc[3] <= 0) continue;
            for (int c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>(std::clamp(acc[c] / acc[3], 0.0, 255.0) + 0.5);
            o[3] = static_cast<std::uint8_t>(std::clamp(acc[3], 0.0, 255.0) + 0.5);
        }
    return out;
}

}  // namespace

std::unique_ptr<SdlGraphics> SdlGraphics::forWindow(SDL_Window* window, std::filesystem::path resources, double ppu,
                                                    double imageScale, WorkPool& work) {
    std::unique_ptr<SdlGraphics> g(new SdlGraphics(work));
    g->window_ = window;
    g->resources_ = std::move(resources);
    g->ppu_ = ppu;
    g->imageScale_ = imageScale;
    g->imageSet_ = imageSetForScale(imageScale);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    g->renderer_ = SDL_CreateRenderer(
        window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
    if (!g->renderer_) g->renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!g->renderer_) return nullptr;
    SDL_SetRenderDrawBlendMode(g->renderer_, SDL_BLENDMODE_BLEND);
    g->textureFormat_ = textureFormatOf(g->renderer_);
    g->softwareRenderer_ = isSoftware(g->renderer_);
    if (TTF_WasInit() == 0) TTF_Init();
    return g;
}

std::unique_ptr<SdlGraphics> SdlGraphics::headless(int width, int height, std::filesystem::path resources, double ppu,
                                                   double imageScale, WorkPool& work) {
    std::unique_ptr<SdlGraphics> g(new SdlGraphics(work));
    g->resources_ = std::move(resources);
    g->ppu_ = ppu;
    g->imageScale_ = imageScale;
    g->imageSet_ = imageSetForScale(imageScale);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    g->surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!g->surface_) return nullptr;
    g->renderer_ = SDL_CreateSoftwareRenderer(g->surface_);
    if (!g->renderer_) return nullptr;
    SDL_SetRenderDrawBlendMode(g->renderer_, SDL_BLENDMODE_BLEND);
    g->textureFormat_ = textureFormatOf(g->renderer_);
    g->softwareRenderer_ = isSoftware(g->renderer_);
    if (TTF_WasInit() == 0) TTF_Init();
    return g;
}

// The order matters: cached textures are released while their renderer still exists, and the
// renderer goes before the surface it draws into. The fonts read from fontFiles_, a member, which
// is still alive while this body runs.
SdlGraphics::~SdlGraphics() {
    prefetch_.reset();
    imageCache_.clear();
    // A null entry stands for a font that was looked for and not opened, so each one is checked
    // before closing.
    for (auto& [k, f] : fonts_)
        if (f) TTF_CloseFont(f);
    fonts_.clear();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (surface_) SDL_FreeSurface(surface_);
}

void SdlGraphics::setOutputSize(int w, int h) {
    if (!surface_) return;  // windows resize themselves
    SDL_DestroyRenderer(renderer_);
    SDL_FreeSurface(surface_);
    imageCache_.clear();
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    renderer_ = SDL_CreateSoftwareRenderer(surface_);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    textureFormat_ = textureFormatOf(renderer_);
    softwareRenderer_ = isSoftware(renderer_);
    if (prefetch_) prefetch_->clear();
}

// The surface stays the caller's. Returns null when the conversion or the texture fails.
std::shared_ptr<Texture> SdlGraphics::textureFromSurface(SDL_Surface* s) {
    // Declared outside the block because s points into it afterwards: the converted copy has to
    // live until the texture is made and its size read.
    SurfacePtr conv;
    if (s->format->format != textureFormat_) {
        conv.reset(SDL_ConvertSurfaceFormat(s, textureFormat_, 0));
        if (!conv) return nullptr;
        s = conv.get();
    }
    SDL_Texture* t = SDL_CreateTextureFromSurface(renderer_, s);
    if (!t) return nullptr;
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    // Serials are shared with textureFromPixels and only count up, so two textures from this
    // object can be told apart even if one is made at the address of another already gone.
    return std::make_shared<SdlTexture>(t, s->w, s->h, ++textureSerial_, textureBytes_);
}

void SdlGraphics::prefetchImages(const std::vector<std::string>& names) {
    std::vector<std::string> wanted;
    // One kept that nothing shows may be let go before it is loaded.
    for (const auto& n : names)
        if (auto it = imageCache_.find(n); it == imageCache_.end() || it->second.texture.use_count() == 1)
            wanted.push_back(n);
    if (!prefetch_) prefetch_ = std::make_unique<ImagePrefetch>(work_);
    prefetch_->request(wanted, [resources = resources_, set = imageSet_, format = textureFormat_](
                                   const std::string& name) { return decodeImage(resources, set, format, name); });
}

ImagePrefetch::Stats SdlGraphics::prefetchStats() const {
    return prefetch_ ? prefetch_->stats() : ImagePrefetch::Stats{};
}

std::optional<LoadedImage> SdlGraphics::loadImageWhenReady(const std::string& name) {
    if (imageCache_.count(name) || (prefetch_ && prefetch_->ready(name))) return loadImage(name);
    if (!prefetch_) prefetch_ = std::make_unique<ImagePrefetch>(work_);
    prefetch_->add(name, [resources = resources_, set = imageSet_, format = textureFormat_](const std::string& n) {
        return decodeImage(resources, set, format, n);
    });
    return std::nullopt;
}

std::optional<LoadedImage> SdlGraphics::loadImage(const std::string& name) {
    if (auto it = imageCache_.find(name); it != imageCache_.end()) {
        LoadedImage img = it->second;
        trimImageCache();
        return img;
    }
    std::optional<DecodedImage> decoded;
    if (prefetch_) decoded = prefetch_->take(name);
    if (!decoded) {
        decoded = decodeImage(resources_, imageSet_, textureFormat_, name);
        ++imagesDecodedInPlace;
    }
    if (!decoded) return std::nullopt;
    auto tex = textureFromSurface(decoded->surface.get());
    if (!tex) return std::nullopt;
    LoadedImage img{tex, decoded->surface->w / decoded->scale, decoded->surface->h / decoded->scale};
    imageCache_[name] = img;
    trimImageCache();
    return img;
}

void SdlGraphics::setImageSet(int set) {
    if (set == imageSet_) return;
    imageSet_ = set;
    // What is on screen keeps its textures; the next load of a name reads
    // the new set's file.
    imageCache_.clear();
    // Pictures prepared for the old set would otherwise be handed out by the next loadImage.
    if (prefetch_) prefetch_->clear();
}

void SdlGraphics::filesArrived() {
    std::erase_if(fonts_, [](const auto& entry) { return entry.second == nullptr; });
    measured_.clear();
    imageCache_.clear();
    if (prefetch_) prefetch_->clear();
}

namespace {
std::size_t bytesOf(const LoadedImage& img) {
    return img.texture ? bytesOf(img.texture->pixelWidth(), img.texture->pixelHeight()) : 0;
}
}  // namespace

std::size_t SdlGraphics::cachedImageBytes() const {
    std::size_t bytes = 0;
    for (const auto& [name, img] : imageCache_) bytes += bytesOf(img);
    return bytes;
}

std::size_t SdlGraphics::unusedImageBytes() const {
    std::size_t bytes = 0;
    for (const auto& [name, img] : imageCache_)
        if (img.texture.use_count() == 1) bytes += bytesOf(img);
    return bytes;
}

void SdlGraphics::trimImageCache() {
    // Images no screen holds any more go once there are more of them than
    // the budget; the ones on screen stay whatever their size (they cost
    // nothing extra).
    if (unusedImageBytes() <= imageCacheBudget) return;
    for (auto it = imageCache_.begin(); it != imageCache_.end();) {
        if (it->second.texture.use_count() == 1)
            it = imageCache_.erase(it);
        else
            ++it;
    }
}

// Takes the path as it is, not below the resource folder, and bypasses the image cache: each call
// decodes again and makes a new texture.
std::optional<LoadedImage> SdlGraphics::loadImageFile(const std::string& path) {
    SurfacePtr s(IMG_Load(path.c_str()));
    if (!s) return std::nullopt;
    auto tex = textureFromSurface(s.get());
    if (!tex) return std::nullopt;
    // Photos have no variants: one pixel is one unit at the image scale.
    return LoadedImage{tex, s->w / imageScale_, s->h / imageScale_};
}

std::optional<LoadedImage> SdlGraphics::photoFromPixels(std::optional<PhotoPixels> p) {
    if (!p) return std::nullopt;
    if (p->fromCopy) {
        ++photoStats.cacheHits;
    } else {
        ++photoStats.decodes;
        photoStats.decodedPixels += static_cast<long long>(p->pixels.width) * p->pixels.height;
        if (p->scaleEighths == 8 && static_cast<long long>(p->fullWidth) * p->fullHeight > 1000000)
            ++photoStats.fullSizeDecodes;
    }
    auto tex = textureFromPixels(p->pixels);
    if (!tex) return std::nullopt;
    return LoadedImage{tex, p->fullWidth / imageScale_, p->fullHeight / imageScale_};
}

std::optional<LoadedImage> SdlGraphics::loadPhotoFile(const std::string& path, int maxW, int maxH,
                                                      const std::string& cacheDir) {
    return photoFromPixels(readPhotoPixels(path, maxW, maxH, cacheDir));
}

std::unique_ptr<Graphics::PhotoTicket> SdlGraphics::loadPhotoFileBeside(const std::string& path, int maxW, int maxH,
                                                                        const std::string& cacheDir, PhotoDone done) {
    if (!photoDecoder_) photoDecoder_ = std::make_unique<PhotoDecoder>(work_);
    ++photoStats.beside;
    return photoDecoder_->add(
        "a photo decode", [path, maxW, maxH, cacheDir] { return readPhotoPixels(path, maxW, maxH, cacheDir); },
        [this, done = std::move(done)](std::optional<PhotoPixels> p) { done(photoFromPixels(std::move(p))); });
}

std::optional<std::pair<double, double>> SdlGraphics::photoSize(const std::string& path) {
    // The headers sit near the start; EXIF blocks are at most 64 KB.
    std::vector<std::uint8_t> head(256 * 1024);
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
        // A file shorter than the buffer leaves zeros behind what was read; cutting to the count
        // keeps them from the parser.
        head.resize(static_cast<std::size_t>(in.gcount()));
    }
    if (looksLikeJpeg(head.data(), head.size())) {
        if (auto info = readJpegInfo(head.data(), head.size()))
            return std::make_pair(info->width / imageScale_, info->height / imageScale_);
    }
    // Other formats, and JPEGs whose header cannot be read from this part, are loaded in full just
    // for their size. That is far slower, and the texture is thrown away at once.
    if (auto img = loadImageFile(path)) return std::make_pair(img->contentWidth, img->contentHeight);
    return std::nullopt;
}

std::optional<PixelBuffer> SdlGraphics::readImageFile(const std::string& path) { return readWholePicture(path); }

// p.rgba must hold width * height * 4 bytes, since SDL reads that many. An empty picture gives
// null.
std::shared_ptr<Texture> SdlGraphics::textureFromPixels(const PixelBuffer& p) {
    if (p.width <= 0 || p.height <= 0) return nullptr;
    SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, p.width, p.height);
    if (!t) return nullptr;
    SDL_UpdateTexture(t, nullptr, p.rgba.data(), p.width * 4);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    return std::make_shared<SdlTexture>(t, p.width, p.height, ++textureSerial_, textureBytes_);
}

// The font stays owned by the cache and is valid until this object goes. A null result is cached
// as well, so a missing face is searched for on disk once per size.
TTF_Font* SdlGraphics::font(const std::string& name, int px) {
    auto key = std::make_pair(name, px);
    if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
    TTF_Font* f = nullptr;
    // An empty name means the "System" face, the same one layoutText falls back to.
    const std::string file = name.empty() ? "System" : name;
    for (const auto& candidate : {file + ".ttf", file + ".otf", file})
        if (!f) {
            std::error_code ec;
            auto p = resources_ / candidate;
            if (!std::filesystem::is_regular_file(p, ec)) continue;
            // Read once and opened from memory at every size: from the file,
            // each glyph the face loads is a seek and a read.
            auto [it, fresh] = fontFiles_.try_emplace(p.string());
            // A failed read leaves an empty entry behind. It is no longer fresh next time, so the
            // file is not read again for other sizes.
            if (fresh) {
                std::ifstream in(p, std::ios::binary);
                it->second.resize(static_cast<std::size_t>(std::filesystem::file_size(p, ec)));
                if (ec || !in.read(it->second.data(), static_cast<std::streamsize>(it->second.size())))
                    it->second.clear();
            }
            // The font goes on reading these bytes as long as it is open, so the entry must not be
            // changed or erased before then. The 1 makes SDL_ttf close the stream object along
            // with the font; the bytes stay ours.
            if (!it->second.empty())
                f = TTF_OpenFontRW(SDL_RWFromConstMem(it->second.data(), static_cast<int>(it->second.size())), 1, px);
        }
    fonts_[key] = f;
    return f;
}

SDL_Surface* SdlGraphics::emojiRun(TTF_Font* face, const std::string& text, double scale) {
    const int scaledHeight = std::max(1, static_cast<int>(std::lround(TTF_FontHeight(face) * scale)));
    std::string key = std::to_string(scaledHeight) + ',' + text;
    if (auto it = emojiRuns_.find(key); it != emojiRuns_.end()) return it->second.get();
    SurfacePtr strike(TTF_RenderUTF8_Blended(face, text.c_str(), SDL_Color{255, 255, 255, 255}));
    if (!strike) return nullptr;
    PixelBuffer big;
    big.width = strike->w;
    big.height = strike->h;
    big.rgba.resize(static_cast<std::size_t>(big.width) * big.height * 4);
    SDL_ConvertPixels(big.width, big.height, strike->format->format, strike->pixels, strike->pitch,
                      SDL_PIXELFORMAT_RGBA32, big.rgba.data(), big.width * 4);
    PixelBuffer small = areaScaled(big, static_cast<int>(std::lround(big.width * scale)), scaledHeight);
    SurfacePtr wrapped(SDL_CreateRGBSurfaceWithFormatFrom(small.rgba.data(), small.width, small.height, 32,
                                                          small.width * 4, SDL_PIXELFORMAT_RGBA32));
    if (!wrapped) return nullptr;
    SurfacePtr converted(SDL_ConvertSurfaceFormat(wrapped.get(), textureFormat_, 0));
    if (!converted) return nullptr;
    if (emojiRuns_.size() >= maxEmojiRuns) emojiRuns_.clear();
    return emojiRuns_.emplace(std::move(key), std::move(converted)).first->second.get();
}

// Opens the face at size 12 to find out, and it stays in the cache afterwards.
bool SdlGraphics::fontAvailable(const std::string& name) { return font(name, 12) != nullptr; }

RenderedText SdlGraphics::measureText(const TextSpec& textSpec) {
    const int px = std::max(1, static_cast<int>(std::lround(textSpec.size * ppu_)));
    // A given width becomes at least 1, which leaves 0 free to mean no wrapping.
    const int wrapPx = textSpec.wrapWidth ? std::max(1, static_cast<int>(std::lround(*textSpec.wrapWidth * ppu_))) : 0;
    // Everything that can change the result goes into the key in whole pixels: at ppu 2, size 12
    // and wrap width 100 become "24,200". The zero bytes keep the font name, the numbers and the
    // text from running into one another.
    std::string key = textSpec.font;
    key += '\0';
    key += std::to_string(px) + ',' + std::to_string(wrapPx) + ',' + std::to_string(static_cast<int>(textSpec.align));
    key += '\0';
    key += textSpec.text;
    if (auto it = measured_.find(key); it != measured_.end()) return it->second;
    RenderedText r = layoutText(textSpec, Draw::Nothing);
    // A full cache is emptied at once instead of tracking which entry is oldest; texts still in
    // use are simply measured again.
    if (measured_.size() >= maxMeasuredTexts) measured_.clear();
    measured_.emplace(std::move(key), r);
    return r;
}

RenderedText SdlGraphics::layoutText(const TextSpec& textSpec, Draw draw, PixelBuffer* pixels, const LineRange* range) {
    RenderedText out;
    const int px = std::max(1, static_cast<int>(std::lround(textSpec.size * ppu_)));
    TTF_Font* fallback = font(kFallbackFont, px);
    if (!fallback) fallback = font("System", px);
    TTF_Font* primary = font(textSpec.font, px);
    if (!primary) primary = fallback;
    if (!primary) return out;
    const int lineSkip = TTF_FontLineSkip(primary);
    const int ascent = TTF_FontAscent(primary);
    // The emoji face has one size, whatever is asked: its strike is scaled
    // to the height of the text's face.
    // Opened the first time a text needs it: most texts have no emoji, and
    // the face is megabytes to read.
    TTF_Font* emoji = nullptr;
    bool emojiLooked = false;
    auto emojiFace = [&] {
        if (!emojiLooked) emoji = font(kEmojiFont, 0), emojiLooked = true;
        return emoji;
    };
    auto emojiScaleOf = [&](TTF_Font* face) {
        return static_cast<double>(TTF_FontHeight(primary)) / std::max(1, TTF_FontHeight(face));
    };

    // Runs of one font each: a glyph the face lacks comes from the fallback,
    // an emoji from the emoji face.
    auto runsOf = [&](const std::string& s) {
        std::vector<Run> runs;
        for (std::size_t i = 0; i < s.size();) {
            const std::size_t start = i;
            const std::uint32_t cp = nextCodepoint(s, i);
            TTF_Font* f = primary;
            if (cp <= 0x7F) {
                // Most of every text: the face's own letters, no look ahead.
                if (runs.empty() || runs.back().font != f) runs.push_back({f, {}, false});
                runs.back().text.push_back(s[start]);
                continue;
            }
            if (selectorOnly(cp)) continue;
            std::size_t peek = i;
            const std::uint32_t next = i < s.size() ? nextCodepoint(s, peek) : 0;
            const bool asEmoji = next == 0xFE0F || (next != 0xFE0E && emojiByDefault(cp));
            if (asEmoji && emojiFace() && TTF_GlyphIsProvided32(emoji, cp)) {
                f = emoji;
            } else if (!TTF_GlyphIsProvided32(primary, cp)) {
                // The characters beyond the first 65536 fall back too.
                if (fallback && TTF_GlyphIsProvided32(fallback, cp))
                    f = fallback;
                else if (emojiFace() && TTF_GlyphIsProvided32(emoji, cp))
                    f = emoji;
                else if (fallback)
                    f = fallback;
            }
            if (runs.empty() || runs.back().font != f) runs.push_back({f, {}, emoji && f == emoji});
            runs.back().text.append(s, start, i - start);
        }
        return runs;
    };
    auto runWidth = [&](const Run& r) {
        int rw = 0, rh = 0;
        TTF_SizeUTF8(r.font, r.text.c_str(), &rw, &rh);
        return r.colour ? static_cast<int>(std::lround(rw * emojiScaleOf(r.font))) : rw;
    };
    // Shaping is most of the cost of laying out a list: the same words and
    // lines come back row after row, so their widths are kept per face and size.
    auto& widths = textWidths_[primary];
    auto measure = [&](const std::string& s) {
        if (auto it = widths.find(s); it != widths.end()) return it->second;
        int w = 0;
        for (auto& r : runsOf(s)) w += runWidth(r);
        if (++textWidthCount_ > maxTextWidths) {
            for (auto& [f, m] : textWidths_) m.clear();
            textWidthCount_ = 1;
        }
        widths.emplace(s, w);
        return w;
    };

    // Lay out lines: hard breaks first, then greedy word wrap.
    std::vector<std::string> lines;
    const int wrapPx = textSpec.wrapWidth ? std::max(1, static_cast<int>(std::lround(*textSpec.wrapWidth * ppu_))) : 0;
    std::size_t pos = 0;
    const std::string t(cutUtf8(textSpec.text, maxTextBytes));
    while (true) {
        const std::size_t nl = t.find('\n', pos);
        std::string para = t.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!para.empty() && para.back() == '\r') para.pop_back();
        if (!wrapPx) {
            lines.push_back(para);
        } else {
            // Greedy wrap. Each word is measured once; only a line that
            // comes close to the width is measured whole (kerning), so long
            // paragraphs cost linear time.
            const int spaceW = measure(" ");
            std::string line;
            int lineW = 0;
            auto startLine = [&](const std::string& word) {
                line.clear();
                if (measure(word) <= wrapPx) {
                    line = word;
                    lineW = measure(word);
                    return;
                }
                // A word longer than the line: cut it where it overflows.
                for (std::size_t k = 0; k < word.size();) {
                    const std::size_t st = k;
                    nextCodepoint(word, k);
                    std::string next = line + word.substr(st, k - st);
                    if (!line.empty() && measure(next) > wrapPx) {
                        lines.push_back(line);
                        line = word.substr(st, k - st);
                    } else {
                        line = std::move(next);
                    }
                }
                lineW = measure(line);
            };
            bool first = true;
            for (std::size_t i = 0; i <= para.size();) {
                std::size_t sp = para.find(' ', i);
                if (sp == std::string::npos) sp = para.size();
                const std::string word = para.substr(i, sp - i);
                i = sp + 1;
                if (first) {
                    startLine(word);
                    first = false;
                    continue;
                }
                const int wordW = measure(word);
                const int estimate = lineW + spaceW + wordW;
                int exact = estimate;
                if (estimate > wrapPx * 0.97 && estimate <= wrapPx * 1.03) exact = measure(line + " " + word);
                if (exact <= wrapPx) {
                    line += " " + word;
                    lineW = exact;
                } else {
                    lines.push_back(line);
                    startLine(word);
                }
            }
            lines.push_back(line);
        }
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }

    if (static_cast<std::size_t>(lineSkip) * lines.size() > static_cast<std::size_t>(maxTextureSide))
        lines.resize(static_cast<std::size_t>(std::max(1, maxTextureSide / std::max(1, lineSkip))));
    int maxW = 0;
    std::vector<int> lineWidths;
    for (auto& l : lines) {
        // A wrapped text measured without drawing is as wide as its wrap:
        // only whether any line shows anything matters then.
        if (wrapPx && draw == Draw::Nothing) {
            if (!l.empty()) maxW = std::max(maxW, 1);
            continue;
        }
        lineWidths.push_back(measure(l));
        maxW = std::max(maxW, lineWidths.back());
    }
    const int W = std::min(maxTextureSide, wrapPx ? wrapPx : std::max(1, maxW));
    const int H = std::max(1, lineSkip * static_cast<int>(lines.size()));
    out.lineCount = static_cast<int>(lines.size());
    out.contentWidth = W / ppu_;
    out.contentHeight = H / ppu_;
    if (maxW == 0 || draw == Draw::Nothing) return out;  // nothing (visible) to draw

    // Some of the lines only: their band of the whole text's pixels.
    std::size_t firstLine = 0, endLine = lines.size();
    if (range) {
        firstLine = std::min(lines.size(), static_cast<std::size_t>(std::max(0, range->first)));
        endLine = std::min(lines.size(), firstLine + static_cast<std::size_t>(std::max(0, range->count)));
        if (endLine == firstLine) return out;
    }
    const int bandH = range ? lineSkip * static_cast<int>(endLine - firstLine) : H;
    // A band's texture ends where its longest line does (lines start at the
    // left edge of a left-aligned text), and blank lines have none: a page
    // of paragraphs is a good part empty.
    int textureW = W;
    if (range) {
        int widest = 0;
        for (std::size_t li = firstLine; li < endLine; ++li) widest = std::max(widest, lineWidths[li]);
        if (widest == 0) {
            out.blank = true;
            if (!pixels) return out;
        }
        if (textSpec.align == TextAlign::Left) textureW = std::clamp(widest, 1, W);
        if (textureW < W) out.bandWidth = textureW / ppu_;
    }
    // Laid out in the renderer's own format, the glyphs go into the
    // texture without another conversion.
    SurfacePtr canvas(SDL_CreateRGBSurfaceWithFormat(0, W, bandH, 32, textureFormat_));
    if (!canvas) return out;
    SDL_FillRect(canvas.get(), nullptr, SDL_MapRGBA(canvas->format, 255, 255, 255, 0));
    // Emoji go onto a picture of their own, drawn over the tinted glyphs
    // untinted; made only for a text that has one.
    SurfacePtr colourCanvas;
    const SDL_Color white{255, 255, 255, 255};
    for (std::size_t li = firstLine; li < endLine; ++li) {
        int x = 0;
        if (textSpec.align == TextAlign::Center)
            x = (W - lineWidths[li]) / 2;
        else if (textSpec.align == TextAlign::Right)
            x = W - lineWidths[li];
        for (auto& r : runsOf(lines[li])) {
            if (r.text.empty()) continue;
            if (r.colour) {
                const double emojiScale = emojiScaleOf(r.font);
                SDL_Surface* drawn = emojiRun(r.font, r.text, emojiScale);
                if (!drawn) continue;
                if (!colourCanvas) {
                    colourCanvas.reset(SDL_CreateRGBSurfaceWithFormat(0, W, bandH, 32, textureFormat_));
                    if (!colourCanvas) continue;
                    SDL_FillRect(colourCanvas.get(), nullptr, SDL_MapRGBA(colourCanvas->format, 255, 255, 255, 0));
                }
                // On the face's baseline, kept inside its line.
                const int lineTop = static_cast<int>(li - firstLine) * lineSkip;
                int y = lineTop + ascent - static_cast<int>(std::lround(TTF_FontAscent(r.font) * emojiScale));
                y = std::max(lineTop, std::min(y, lineTop + lineSkip - drawn->h));
                SDL_SetSurfaceBlendMode(drawn, SDL_BLENDMODE_NONE);
                SDL_Rect dst{x, y, drawn->w, drawn->h};
                SDL_BlitSurface(drawn, nullptr, colourCanvas.get(), &dst);
                x += runWidth(r);
                continue;
            }
            SurfacePtr glyphs(TTF_RenderUTF8_Blended(r.font, r.text.c_str(), white));
            if (!glyphs) continue;
            SDL_SetSurfaceBlendMode(glyphs.get(), SDL_BLENDMODE_NONE);
            SDL_Rect dst{x, static_cast<int>(li - firstLine) * lineSkip + ascent - TTF_FontAscent(r.font), glyphs->w,
                         glyphs->h};
            SDL_BlitSurface(glyphs.get(), nullptr, canvas.get(), &dst);
            x += glyphs->w;
        }
    }
    if (draw == Draw::Glyphs && !out.blank) {
        // The left part of a canvas, its rows as they are.
        auto left = [&](SDL_Surface* whole) {
            return SurfacePtr(SDL_CreateRGBSurfaceWithFormatFrom(whole->pixels, textureW, bandH, 32, whole->pitch,
                                                                 whole->format->format));
        };
        SurfacePtr cut = textureW < W ? left(canvas.get()) : nullptr;
        out.texture = textureFromSurface(cut ? cut.get() : canvas.get());
        if (colourCanvas) {
            SurfacePtr cutColour = textureW < W ? left(colourCanvas.get()) : nullptr;
            out.colorTexture = textureFromSurface(cutColour ? cutColour.get() : colourCanvas.get());
        }
    }
    if (pixels) {
        pixels->width = W;
        pixels->height = bandH;
        pixels->rgba.resize(static_cast<std::size_t>(W) * bandH * 4);
        SDL_ConvertPixels(W, bandH, canvas->format->format, canvas->pixels, canvas->pitch, SDL_PIXELFORMAT_RGBA32,
                          pixels->rgba.data(), W * 4);
        if (colourCanvas) {
            // A glow or shadow surrounds the emoji too: their coverage joins the glyphs'.
            std::vector<std::uint8_t> colour(pixels->rgba.size());
            SDL_ConvertPixels(W, bandH, colourCanvas->format->format, colourCanvas->pixels, colourCanvas->pitch,
                              SDL_PIXELFORMAT_RGBA32, colour.data(), W * 4);
            for (std::size_t i = 3; i < colour.size(); i += 4) pixels->rgba[i] = std::max(pixels->rgba[i], colour[i]);
        }
    }
    return out;
}

// SDL's software renderer samples the nearest texel for triangles, so a
// turned picture (the result's spinning capsule) is drawn with stair-stepped
// edges; its rotated copy filters. A turned rectangle of one colour (what an
// image is) goes that way; small ones (stars, particles) stay triangles,
// which cost less and show no steps at their size.
bool SdlGraphics::drawTurnedQuad(const std::vector<Vertex>& vs, SDL_Texture* t) {
    if (vs.size() != 6) return false;
    const Vertex &tl = vs[0], &tr = vs[1], &br = vs[2], &bl = vs[5];
    auto same = [](const Vertex& a, const Vertex& b) { return a.x == b.x && a.y == b.y && a.u == b.u && a.v == b.v; };
    if (!same(vs[3], tl) || !same(vs[4], br)) return false;
    for (const Vertex& v : vs)
        if (v.color.r != tl.color.r || v.color.g != tl.color.g || v.color.b != tl.color.b || v.color.a != tl.color.a)
            return false;
    const double ax = tr.x - tl.x, ay = tr.y - tl.y, bx = bl.x - tl.x, by = bl.y - tl.y;
    const double w = std::hypot(ax, ay), h = std::hypot(bx, by);
    if (w < 16 && h < 16) return false;
    if (std::abs(ay) < 0.01 && std::abs(bx) < 0.01) return false;                                // not turned
    if (std::abs(ax * bx + ay * by) > 0.01 * w * h) return false;                                // sheared
    if (std::abs(br.x - (tr.x + bx)) > 0.5 || std::abs(br.y - (tr.y + by)) > 0.5) return false;  // not a rectangle
    int tw = 0, th = 0;
    if (SDL_QueryTexture(t, nullptr, nullptr, &tw, &th) != 0) return false;
    int flip = SDL_FLIP_NONE;
    if (ax * by - ay * bx < 0) flip ^= SDL_FLIP_VERTICAL;  // mirrored
    if (tr.u < tl.u) flip ^= SDL_FLIP_HORIZONTAL;
    if (bl.v < tl.v) flip ^= SDL_FLIP_VERTICAL;
    const SDL_Rect src{static_cast<int>(std::lround(std::min(tl.u, tr.u) * tw)),
                       static_cast<int>(std::lround(std::min(tl.v, bl.v) * th)),
                       std::max(1, static_cast<int>(std::lround(std::abs(tr.u - tl.u) * tw))),
                       std::max(1, static_cast<int>(std::lround(std::abs(bl.v - tl.v) * th)))};
    const double cx = (tl.x + br.x) / 2, cy = (tl.y + br.y) / 2;
    const SDL_FRect dst{static_cast<float>(cx - w / 2), static_cast<float>(cy - h / 2), static_cast<float>(w),
                        static_cast<float>(h)};
    auto to8 = [](float f) { return static_cast<Uint8>(std::clamp(f, 0.f, 1.f) * 255.f + 0.5f); };
    SDL_SetTextureColorMod(t, to8(tl.color.r), to8(tl.color.g), to8(tl.color.b));
    SDL_SetTextureAlphaMod(t, to8(tl.color.a));
    const double degrees = std::atan2(ay, ax) * 180.0 / M_PI;
    const bool drawn =
        SDL_RenderCopyExF(renderer_, t, &src, &dst, degrees, nullptr, static_cast<SDL_RendererFlip>(flip)) == 0;
    SDL_SetTextureColorMod(t, 255, 255, 255);
    SDL_SetTextureAlphaMod(t, 255);
    return drawn;
}

void SdlGraphics::drawTriangles(const std::vector<Vertex>& vs, const Texture* texture, BlendMode blend) {
    if (texture && softwareRenderer_ && blend == BlendMode::Normal &&
        drawTurnedQuad(vs, static_cast<const SdlTexture*>(texture)->tex))
        return;
    std::vector<SDL_Vertex> sv(vs.size());
    auto to8 = [](float f) { return static_cast<Uint8>(std::clamp(f, 0.f, 1.f) * 255.f + 0.5f); };
    for (std::size_t i = 0; i < vs.size(); ++i) {
        sv[i].position = {vs[i].x, vs[i].y};
        sv[i].color = {to8(vs[i].color.r), to8(vs[i].color.g), to8(vs[i].color.b), to8(vs[i].color.a)};
        sv[i].tex_coord = {vs[i].u, vs[i].v};
    }
    SDL_Texture* t = texture ? static_cast<const SdlTexture*>(texture)->tex : nullptr;
    const SDL_BlendMode mode = blend == BlendMode::Additive ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND;
    if (t)
        SDL_SetTextureBlendMode(t, mode);
    else
        SDL_SetRenderDrawBlendMode(renderer_, mode);
    SDL_RenderGeometry(renderer_, t, sv.data(), static_cast<int>(sv.size()), nullptr, 0);
    if (blend != BlendMode::Normal) {
        if (t)
            SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        else
            SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    }
}

// Runs draw at once with a temporary texture as the target and returns what it drew, on a
// transparent ground. Sizes below 1 become 1.
PixelBuffer SdlGraphics::renderOffscreen(int w, int h, const std::function<void()>& draw) {
    PixelBuffer pb;
    pb.width = std::max(1, w);
    pb.height = std::max(1, h);
    pb.rgba.assign(static_cast<std::size_t>(pb.width) * pb.height * 4, 0);
    SDL_Texture* target =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, pb.width, pb.height);
    // Without a target draw is not called, and the caller gets a fully transparent picture of the
    // right size.
    if (!target) return pb;
    // The target counts while it lives: a snapshot's peak is real memory.
    textureBytes_->add(bytesOf(pb.width, pb.height));
    // The target in use is remembered, so a snapshot can be taken in the middle of a frame or
    // inside another snapshot.
    SDL_Texture* previous = SDL_GetRenderTarget(renderer_);
    SDL_SetRenderTarget(renderer_, target);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0);
    SDL_RenderClear(renderer_);
    draw();
    // Reads from the current target, so it has to come before the previous one is put back.
    SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, pb.rgba.data(), pb.width * 4);
    SDL_SetRenderTarget(renderer_, previous);
    SDL_DestroyTexture(target);
    textureBytes_->remove(bytesOf(pb.width, pb.height));
    // Blending onto a transparent target leaves colours multiplied by
    // alpha; give them back straight so the image tints like any other.
    for (std::size_t i = 0; i < pb.rgba.size(); i += 4) {
        // A red of 200 at alpha 128 is stored as about 100, and 100 * 255 / 128 brings back 199.
        // Alpha 255 needs no change, alpha 0 has no colour to recover, and min catches results
        // pushed past 255 by rounding.
        const int a = pb.rgba[i + 3];
        if (a > 0 && a < 255)
            for (int k = 0; k < 3; ++k)
                pb.rgba[i + k] = static_cast<std::uint8_t>(std::min(255, pb.rgba[i + k] * 255 / a));
    }
    return pb;
}

// Returns to the window or the memory surface as target and clears it to opaque black, so nothing
// of the last frame shows through.
void SdlGraphics::beginFrame() {
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
}

void SdlGraphics::present() { SDL_RenderPresent(renderer_); }

// For a window, call it before present(): SDL does not keep the back buffer's contents after
// presenting.
PixelBuffer SdlGraphics::readFrame() {
    PixelBuffer pb;
    int w = 0, h = 0;
    // Asks for the size in pixels, which on a high-density display can be larger than the window's
    // size.
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    pb.width = w;
    pb.height = h;
    pb.rgba.resize(static_cast<std::size_t>(w) * h * 4);
    SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, pb.rgba.data(), w * 4);
    return pb;
}

// The surface borrows the buffer's pixels without copying, so p must outlive it. The const_cast is
// there for SDL's signature; the two writers that use it only read.
static SurfacePtr surfaceOf(const PixelBuffer& p) {
    return SurfacePtr(SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(p.rgba.data()), p.width, p.height,
                                                         32, p.width * 4, SDL_PIXELFORMAT_RGBA32));
}

// False when the surface could not be made or the file could not be written.
bool SdlGraphics::writePng(const PixelBuffer& p, const std::string& path) {
    auto s = surfaceOf(p);
    return s && IMG_SavePNG(s.get(), path.c_str()) == 0;
}

// Also writes the reduced photo copies for loadPhotoFile. JPEG has no alpha, so transparency is
// lost.
bool SdlGraphics::writeJpeg(const PixelBuffer& p, const std::string& path, int quality) {
    auto s = surfaceOf(p);
    return s && IMG_SaveJPG(s.get(), path.c_str(), quality) == 0;
}

}  // namespace eng
