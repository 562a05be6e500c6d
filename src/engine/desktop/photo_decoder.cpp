#include "engine/desktop/photo_decoder.hpp"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/desktop/jpeg_decode.hpp"
#include "engine/platform/photo_cache.hpp"

namespace eng {

namespace {

struct FreeSurface {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, FreeSurface>;

std::optional<JpegInfo> readHeaderOf(const std::filesystem::path& path) {
    // The headers sit near the start; EXIF blocks are at most 64 KB.
    std::vector<std::uint8_t> head(256 * 1024);
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    if (!looksLikeJpeg(head.data(), head.size())) return std::nullopt;
    return readJpegInfo(head.data(), head.size());
}

bool writeCopy(const PixelBuffer& p, const std::string& path) {
    Surface s(SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(p.rgba.data()), p.width, p.height, 32,
                                                 p.width * 4, SDL_PIXELFORMAT_RGBA32));
    return s && IMG_SaveJPG(s.get(), path.c_str(), 90) == 0;
}

}  // namespace

std::optional<PixelBuffer> readWholePicture(const std::filesystem::path& path) {
    Surface s(IMG_Load(path.string().c_str()));
    if (!s) return std::nullopt;
    Surface conv(SDL_ConvertSurfaceFormat(s.get(), SDL_PIXELFORMAT_RGBA32, 0));
    if (!conv) return std::nullopt;
    PixelBuffer pb;
    pb.width = conv->w;
    pb.height = conv->h;
    pb.rgba.resize(static_cast<std::size_t>(pb.width) * pb.height * 4);
    for (int y = 0; y < pb.height; ++y)
        std::memcpy(pb.at(0, y),
                    static_cast<std::uint8_t*>(conv->pixels) + static_cast<std::ptrdiff_t>(y) * conv->pitch,
                    static_cast<std::size_t>(pb.width) * 4);
    return pb;
}

std::optional<PhotoPixels> readPhotoPixels(const std::filesystem::path& path, int maxW, int maxH,
                                           const std::string& cacheDir) {
    // The cached copy is named after what it was made from: the photo, its
    // version (size and time) and the size asked for. A changed photo's
    // copy has another name.
    std::filesystem::path cached;
    if (!cacheDir.empty()) {
        if (auto name = photoCopyName(path, maxW, maxH)) {
            std::error_code ec;
            cached = std::filesystem::path(cacheDir) / *name;
            if (std::filesystem::exists(cached, ec)) {
                if (auto full = readHeaderOf(path))
                    if (auto small = decodeJpegFile(cached, 0, 0))
                        return PhotoPixels{std::move(small->pixels), full->width, full->height, 8, true};
            }
        }
    }
    std::vector<std::uint8_t> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (!looksLikeJpeg(bytes.data(), bytes.size())) {
        // Not a JPEG: SDL_image may still know it (pictures from a computer).
        if (bytes.empty()) return std::nullopt;
        auto other = readWholePicture(path);
        if (!other) return std::nullopt;
        const int w = other->width, h = other->height;
        return PhotoPixels{std::move(*other), w, h, 8, false};
    }
    auto decoded = decodeJpeg(bytes.data(), bytes.size(), maxW, maxH);
    bytes = {};
    if (!decoded) return std::nullopt;
    // Only a copy that saves work is kept.
    if (!cached.empty() && decoded->scaleEighths < 8) {
        removePhotoCopies(cached.parent_path(), path, PhotoCopies::OfOlderVersions);
        writeCopy(decoded->pixels, cached.string());
    }
    return PhotoPixels{std::move(decoded->pixels), decoded->info.width, decoded->info.height, decoded->scaleEighths,
                       false};
}

// ---- The queue -----------------------------------------------------------------

class PhotoDecoder::Ticket final : public Graphics::PhotoTicket {
public:
    explicit Ticket(std::weak_ptr<Entry> entry) : entry_(std::move(entry)) {}
    ~Ticket() override {
        // What the work captured goes with it; the queue skips it.
        if (auto e = entry_.lock()) {
            e->dropped = true;
            e->deliver = nullptr;
            if (e->decode) e->decode = nullptr;
        }
    }

private:
    std::weak_ptr<Entry> entry_;
};

std::unique_ptr<Graphics::PhotoTicket> PhotoDecoder::add(std::string what, Decode decode, Deliver deliver) {
    auto e = std::make_shared<Entry>(Entry{std::move(what), std::move(decode), std::move(deliver)});
    queue_.push_back(e);
    auto ticket = std::make_unique<Ticket>(e);
    startNext();
    return ticket;
}

std::size_t PhotoDecoder::waiting() const {
    return static_cast<std::size_t>(
               std::count_if(queue_.begin(), queue_.end(), [](const auto& e) { return !e->dropped; })) +
           (current_ ? 1 : 0);
}

void PhotoDecoder::startNext() {
    if (current_ || handingOver_) return;
    while (!queue_.empty() && queue_.front()->dropped) queue_.pop_front();
    if (queue_.empty()) return;
    current_ = std::move(queue_.front());
    queue_.pop_front();
    mostAtOnce_ = std::max(mostAtOnce_, ++atOnce_);
    // The work holds its own copy of what to read; the entry keeps only
    // what the game thread needs.
    Decode decode = std::move(current_->decode);
    current_->decode = nullptr;
    running_ = pool_.submit(current_->what, std::move(decode),
                            [this](Outcome<std::optional<PhotoPixels>> o) { finished(std::move(o)); });
}

void PhotoDecoder::finished(Outcome<std::optional<PhotoPixels>> outcome) {
    const std::shared_ptr<Entry> done = std::move(current_);
    current_.reset();
    {
        // Nothing new begins while the pixels are being handed over: the
        // callback may ask for the next photo.
        handingOver_ = true;
        Deliver deliver = std::move(done->deliver);
        done->deliver = nullptr;
        std::optional<PhotoPixels> pixels;
        if (outcome.value) pixels = std::move(*outcome.value);
        outcome.value.reset();
        if (!done->dropped && deliver) deliver(std::move(pixels));
        handingOver_ = false;
    }
    --atOnce_;
    startNext();
}

}  // namespace eng
