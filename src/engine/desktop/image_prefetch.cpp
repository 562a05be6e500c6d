/*
 * Decodes pictures on worker threads ahead of their use. A request adds entries and queues their
 * names, a worker takes a name, decodes it with the lock released and stores the result, and take
 * hands it over and removes the entry. One mutex guards the entries, the queue and the counts;
 * queued_ wakes the workers and decoded_ wakes those waiting for results.
 */
#include "engine/desktop/image_prefetch.hpp"

#include <SDL.h>

#include <algorithm>

namespace eng {

void SurfaceDeleter::operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }

ImagePrefetch::ImagePrefetch(unsigned workers) : workerCount_(std::max(1u, workers)) {}

ImagePrefetch::~ImagePrefetch() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that a worker between testing the condition and going to sleep
        // cannot miss it. The joins still wait for decodes already running.
        stopping_ = true;
        queue_.clear();
    }
    queued_.notify_all();
    for (auto& t : workers_) t.join();
}

void ImagePrefetch::request(const std::vector<std::string>& names, Decode decode) {
    {
        std::lock_guard lock(mutex_);
        const std::uint64_t batch = ++batch_;
        for (const auto& name : names) {
            // A name already held only gets the new batch number: its result or place in the queue
            // stays, and so does its first decode function. A name listed twice is queued once.
            auto [it, added] = entries_.try_emplace(name);
            it->second.batch = batch;
            if (added) {
                it->second.id = ++nextId_;
                it->second.decode = decode;
                queue_.push_back(name);
                ++stats_.requested;
            }
        }
        // This must follow the loop above, which gives names asked for again the new batch and so
        // saves them from being dropped.
        dropUnclaimedLocked(batch);
        // Threads start with the first request: a game that never asks
        // pays for none.
        while (workers_.size() < std::min<std::size_t>(workerCount_, queue_.size()))
            workers_.emplace_back([this] { work(); });
    }
    queued_.notify_all();
}

void ImagePrefetch::dropUnclaimedLocked(std::uint64_t keepBatch) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        Entry& e = it->second;
        // A picture being decoded stays, because a take may be waiting for it; once done and
        // unclaimed, it goes at a later request.
        if (e.batch < keepBatch && e.state != State::Decoding) {
            if (e.state == State::Queued) std::erase(queue_, it->first);
            ++stats_.unused;
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

std::optional<DecodedImage> ImagePrefetch::take(const std::string& name) {
    std::unique_lock lock(mutex_);
    auto it = entries_.find(name);
    if (it == entries_.end()) return std::nullopt;
    if (it->second.state == State::Queued) {
        std::erase(queue_, name);
        entries_.erase(it);
        return std::nullopt;
    }
    if (it->second.state == State::Decoding) {
        ++stats_.waited;
        decoded_.wait(lock, [&] {
            // The lookup is repeated at each wake, since clear may have erased the entry while the
            // lock was released and the old iterator would dangle.
            it = entries_.find(name);
            return it == entries_.end() || it->second.state == State::Done;
        });
        if (it == entries_.end()) return std::nullopt;
    }
    // A failed decode is also Done, but with no image: the entry is removed and the caller gets
    // nothing.
    std::optional<DecodedImage> image = std::move(it->second.image);
    entries_.erase(it);
    if (image) ++stats_.taken;
    return image;
}

void ImagePrefetch::clear() {
    {
        std::lock_guard lock(mutex_);
        stats_.unused += static_cast<int>(entries_.size());
        entries_.clear();
        queue_.clear();
    }
    // Whoever waits for a picture being decoded now goes without it.
    decoded_.notify_all();
}

void ImagePrefetch::waitIdle() {
    std::unique_lock lock(mutex_);
    decoded_.wait(lock, [this] {
        if (!queue_.empty()) return false;
        // A worker removes a name from the queue and marks it Decoding under one hold of the lock,
        // so no picture slips between these two tests.
        for (const auto& [name, e] : entries_)
            if (e.state == State::Decoding) return false;
        return true;
    });
}

std::size_t ImagePrefetch::heldBytes() const {
    std::lock_guard lock(mutex_);
    std::size_t bytes = 0;
    for (const auto& [name, e] : entries_)
        if (e.image && e.image->surface)
            bytes += static_cast<std::size_t>(e.image->surface->pitch) * static_cast<std::size_t>(e.image->surface->h);
    return bytes;
}

ImagePrefetch::Stats ImagePrefetch::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

void ImagePrefetch::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        const std::string name = std::move(queue_.front());
        queue_.pop_front();
        auto it = entries_.find(name);
        if (it == entries_.end()) continue;
        it->second.state = State::Decoding;
        // The id and the function are copied because the entry can be erased while the lock is
        // released. If entry 3 is cleared and the same name returns as entry 7, the result of 3
        // fails the id test below and does not fill 7.
        const std::uint64_t id = it->second.id;
        const Decode decode = it->second.decode;
        lock.unlock();
        std::optional<DecodedImage> image = decode(name);
        lock.lock();
        it = entries_.find(name);
        // A stale result (its screen was built meanwhile) goes at the next
        // request or clear; someone may be waiting for it right now.
        if (it != entries_.end() && it->second.id == id) {
            it->second.state = State::Done;
            it->second.image = std::move(image);
        }
        decoded_.notify_all();
    }
}

}  // namespace eng
