/*
 * Keeps one entry per picture name, each holding either a decode submitted to the pool or the
 * finished pixels. request() and add() create entries, take() removes one and hands its pixels
 * over, and clear() drops the rest. A batch number on each entry tells request() which names the
 * newest call still wants.
 */
#include "engine/desktop/image_prefetch.hpp"

#include <SDL.h>

namespace eng {

void SurfaceDeleter::operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }

namespace {

// A task that ended without a value and a decode that found no picture both come out as nothing.
std::optional<DecodedImage> decoded(Outcome<std::optional<DecodedImage>> outcome) {
    return outcome.value ? std::move(*outcome.value) : std::nullopt;
}

}  // namespace

void ImagePrefetch::request(const std::vector<std::string>& names, Decode decode) {
    const std::uint64_t batch = ++batch_;
    for (const auto& name : names) {
        // A name already held keeps its decode and only gets the new batch number. If A and B are
        // held and B and C are requested, B carries on, C is submitted and A is dropped below.
        auto [it, added] = entries_.try_emplace(name);
        it->second.batch = batch;
        if (!added) continue;
        it->second.decoding = pool_.submit("decoding " + name, [decode, name] { return decode(name); });
        ++stats_.requested;
    }
    // What the last screen asked for and did not take goes: queued, it never
    // runs; under way, its pixels are dropped when it ends.
    std::erase_if(entries_, [&](const auto& e) {
        if (e.second.batch == batch) return false;
        ++stats_.unused;
        return true;
    });
}

void ImagePrefetch::add(const std::string& name, Decode decode) {
    auto [it, added] = entries_.try_emplace(name);
    if (!added) return;
    // Carries the current batch number without raising it, so the next request() drops this entry
    // unless it names it again.
    it->second.batch = batch_;
    it->second.decoding = pool_.submit("decoding " + name, [decode = std::move(decode), name] { return decode(name); });
    ++stats_.requested;
}

bool ImagePrefetch::ready(const std::string& name) const {
    auto it = entries_.find(name);
    if (it == entries_.end()) return false;
    return it->second.image || (it->second.decoding.pending() && it->second.decoding.ready());
}

std::optional<DecodedImage> ImagePrefetch::take(const std::string& name) {
    auto it = entries_.find(name);
    if (it == entries_.end()) return std::nullopt;
    Entry e = std::move(it->second);
    // The entry goes before its outcome is known, so after a failure the name can be requested
    // afresh.
    entries_.erase(it);
    std::optional<DecodedImage> image = std::move(e.image);
    if (e.decoding.pending()) {
        // Asked before waiting, as the wait itself would finish the decode and hide that the
        // caller was held up.
        const bool waits = !e.decoding.ready();
        auto outcome = e.decoding.waitIfStarted();
        if (!outcome) return std::nullopt;  // still in line: the caller decodes it
        if (waits) ++stats_.waited;
        image = decoded(std::move(*outcome));
    }
    if (image) ++stats_.taken;
    return image;
}

void ImagePrefetch::clear() {
    stats_.unused += static_cast<int>(entries_.size());
    entries_.clear();
}

void ImagePrefetch::waitIdle() {
    // Results stay in their entries, where ready() and take() look for them.
    for (auto& [name, e] : entries_)
        if (e.decoding.pending()) e.image = decoded(e.decoding.wait());
}

std::size_t ImagePrefetch::heldBytes() const {
    std::size_t bytes = 0;
    for (const auto& [name, e] : entries_)
        if (e.image && e.image->surface)
            bytes += static_cast<std::size_t>(e.image->surface->pitch) * static_cast<std::size_t>(e.image->surface->h);
    return bytes;
}

}  // namespace eng
