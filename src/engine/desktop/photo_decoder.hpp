#pragma once
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/platform/graphics.hpp"
#include "engine/platform/work_pool.hpp"

namespace eng {

// A photo file made ready to become a texture: its pixels, scaled down to
// what is shown, and the size of the whole photo, upright.
struct PhotoPixels {
    PixelBuffer pixels;
    int fullWidth = 0, fullHeight = 0;
    int scaleEighths = 8;   // the decoder's scale (8: full size)
    bool fromCopy = false;  // read from the screen-sized copy kept in the cache directory
};

// A picture SDL_image knows, whole, as RGBA; nothing when it cannot be read.
std::optional<PixelBuffer> readWholePicture(const std::filesystem::path& path);

// Reads a photo for showing at most maxWidth × maxHeight pixels: a JPEG is
// decoded at the smallest scale that still fills that box, and with a cache
// directory its screen-sized copy is read instead when there is one (and
// written when the decode was scaled down). Other pictures go through
// SDL_image whole. Nothing for a file that cannot be read. Touches only
// files and its own pixels, so it runs beside the game.
std::optional<PhotoPixels> readPhotoPixels(const std::filesystem::path& path, int maxWidth, int maxHeight,
                                           const std::string& cacheDir);

// The photos asked for beside the game, decoded one after the other on the
// work pool in the order asked for: a 12-megapixel photo at a screen's size
// holds tens of megabytes while it is decoded, so no two are ever held at
// once, and the next begins only once the last one's pixels were handed over
// on the game thread. A ticket dropped before its photo began is skipped; one
// under way finishes unseen.
class PhotoDecoder {
public:
    using Decode = std::function<std::optional<PhotoPixels>()>;
    using Deliver = std::function<void(std::optional<PhotoPixels>)>;

    // `pool` outlives the decoder.
    explicit PhotoDecoder(WorkPool& pool) : pool_(pool) {}
    PhotoDecoder(const PhotoDecoder&) = delete;
    PhotoDecoder& operator=(const PhotoDecoder&) = delete;

    // Queues `decode`; `deliver` gets its outcome on the game thread at a
    // later pump while the ticket lives.
    std::unique_ptr<Graphics::PhotoTicket> add(std::string what, Decode decode, Deliver deliver);
    // Photos waiting or under way (dropped ones not counted).
    std::size_t waiting() const;
    // The most decodes that were ever under way or being handed over at once.
    int mostAtOnce() const { return mostAtOnce_; }

private:
    struct Entry {
        std::string what;
        Decode decode;
        Deliver deliver;
        bool dropped = false;
    };
    class Ticket;
    void startNext();
    void finished(Outcome<std::optional<PhotoPixels>> outcome);

    WorkPool& pool_;
    std::deque<std::shared_ptr<Entry>> queue_;
    std::shared_ptr<Entry> current_;
    BackgroundTask<std::optional<PhotoPixels>> running_;
    bool handingOver_ = false;
    int atOnce_ = 0, mostAtOnce_ = 0;
};

}  // namespace eng
