#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/work_pool.hpp"

struct SDL_Surface;

namespace eng {

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const;
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// A picture decoded from its file, ready to become a texture: its pixels
// and the scale of the variant that was found (2 for an @2x file).
struct DecodedImage {
    SurfacePtr surface;
    double scale = 1;
};

// Decodes, on the work pool, the pictures a screen is about to show while
// the screen before it is still up (the loading screen's fade is half a
// second of nothing to do), so that building the screen only has to hand
// finished pixels to the renderer. Decoding a large background and turning
// it into the renderer's pixel format costs more than a whole frame.
class ImagePrefetch {
public:
    // Turns an image name into its pixels, or nothing; runs beside the
    // game, so it must touch nothing but files and its own surfaces. What
    // it throws is logged and counts as a failed decode.
    using Decode = std::function<std::optional<DecodedImage>(const std::string& name)>;

    // `pool` outlives the prefetch.
    explicit ImagePrefetch(WorkPool& pool) : pool_(pool) {}
    ImagePrefetch(const ImagePrefetch&) = delete;
    ImagePrefetch& operator=(const ImagePrefetch&) = delete;

    // Starts decoding `names` with `decode`; what an earlier call asked for
    // and nobody took is let go (that screen has been built by now).
    void request(const std::vector<std::string>& names, Decode decode);
    // Starts decoding `name` with `decode` as well, letting go of nothing
    // (a picture a screen shown again wants back; a later request() lets
    // it go if nobody took it by then).
    void add(const std::string& name, Decode decode);
    // Whether take(name) would hand out a finished decode without waiting.
    bool ready(const std::string& name) const;
    // The pixels of a requested name: waits while its decoding is under
    // way, and gives nothing when it was never asked for, has not started
    // (the caller is quicker decoding it itself than waiting in line) or
    // failed. Each result is handed out once.
    std::optional<DecodedImage> take(const std::string& name);
    // Lets go of everything asked for so far; what is being decoded right
    // now is thrown away when it is done (its pixels may be of a set of
    // pictures no longer wanted).
    void clear();
    // Returns once everything asked for is decoded (tests and benchmarks
    // use it to stand for the time a real screen gives the workers; what
    // no worker has begun is decoded here).
    void waitIdle();
    // Bytes of decoded pixels waiting to be taken, of those waitIdle() saw.
    std::size_t heldBytes() const;

    struct Stats {
        int requested = 0;
        int taken = 0;   // handed to a caller, finished or after waiting
        int waited = 0;  // of those, the caller had to wait for
        int unused = 0;  // decoded or queued, then let go
    };
    Stats stats() const { return stats_; }

private:
    struct Entry {
        std::uint64_t batch = 0;
        BackgroundTask<std::optional<DecodedImage>> decoding;
        std::optional<DecodedImage> image;  // once waitIdle() took it
    };

    WorkPool& pool_;
    std::map<std::string, Entry> entries_;
    std::uint64_t batch_ = 0;
    Stats stats_;
};

}  // namespace eng
