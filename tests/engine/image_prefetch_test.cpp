/*
 * Checks that pictures decoded ahead on a pool's workers reach the caller once, and that the
 * caller gets nothing when it has to decode for itself. A request names the files and the decoding
 * function, the workers fill the store, and take empties it one name at a time. Tests that depend
 * on timing use a single worker held at a promise, so that a decode is known to be running or
 * still in line. Whatever a decode refers to must outlive the pool that runs it.
 */
#include "engine/desktop/image_prefetch.hpp"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <atomic>
#include <future>
#include <thread>

using eng::DecodedImage;
using eng::ImagePrefetch;

namespace {

// Each picture is 2 pixels high with 4 bytes a pixel, so its width alone tells which decode made
// it and how many bytes it holds.
DecodedImage picture(int w) {
    return DecodedImage{eng::SurfacePtr(SDL_CreateRGBSurfaceWithFormat(0, w, 2, 32, SDL_PIXELFORMAT_RGBA32)), 2};
}

// Decodes every name at once, into a picture as wide as the name is long.
std::optional<DecodedImage> quick(const std::string& name) { return picture(static_cast<int>(name.size())); }

// A prefetch on a pool of its own with `threads` workers.
struct Prefetch {
    // Members are destroyed in reverse order: the prefetch, then its pool, then the log the pool
    // writes to. Reordering them would break that.
    explicit Prefetch(unsigned threads = 2) : pool(log, threads) {}
    eng::ConsoleLogger log{false, true};
    eng::WorkPool pool;
    ImagePrefetch p{pool};
};

}  // namespace

TEST(ImagePrefetch, EachRequestedPictureIsHandedOutOnceAndOthersNever) {
    Prefetch f;
    ImagePrefetch& p = f.p;
    p.request({"a.png", "bb.png", "missing.png"}, [](const std::string& n) -> std::optional<DecodedImage> {
        if (n == "missing.png") return std::nullopt;
        return quick(n);
    });
    p.waitIdle();
    // The names have 5 and 6 letters, so the pictures take 40 and 48 bytes, 88 in all; the missing
    // one adds nothing.
    EXPECT_EQ(p.heldBytes(), static_cast<std::size_t>(5 * 4 * 2 + 6 * 4 * 2));
    auto a = p.take("a.png");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->surface->w, 5);
    EXPECT_EQ(a->scale, 2);
    EXPECT_FALSE(p.take("a.png"));
    EXPECT_FALSE(p.take("never-asked.png"));
    EXPECT_FALSE(p.take("missing.png"));
    EXPECT_EQ(p.stats().taken, 1);
}

TEST(ImagePrefetch, TakingAPictureBeingDecodedWaitsForIt) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> started = false;
    Prefetch f(1);
    ImagePrefetch& p = f.p;
    p.request({"slow.png"}, [&](const std::string& n) {
        started = true;
        released.wait();
        return quick(n);
    });
    while (!started) std::this_thread::yield();
    // The release comes from another thread because take blocks this one. The pause gives take
    // time to start waiting, which the waited count below relies on.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        release.set_value();
    });
    auto got = p.take("slow.png");
    releaser.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->surface->w, 8);
    EXPECT_EQ(p.stats().waited, 1);
}

TEST(ImagePrefetch, APictureStillInLineIsDecodedByTheCallerNotWaitedFor) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> decoded = 0;
    Prefetch f(1);
    ImagePrefetch& p = f.p;
    p.request({"first.png", "second.png"}, [&](const std::string& n) {
        if (n == "first.png") released.wait();
        ++decoded;
        return quick(n);
    });
    // The only worker is held by the first picture, so the second has not begun. Taking it also
    // withdraws it, which is why just one decode is counted at the end.
    EXPECT_FALSE(p.take("second.png"));
    release.set_value();
    p.waitIdle();
    EXPECT_EQ(decoded, 1);
    EXPECT_TRUE(p.take("first.png"));
}

TEST(ImagePrefetch, ANewRequestLetsGoOfWhatTheLastOneLeftUntaken) {
    Prefetch f;
    ImagePrefetch& p = f.p;
    p.request({"old.png", "kept.png"}, quick);
    p.waitIdle();
    p.request({"kept.png"}, quick);
    EXPECT_FALSE(p.take("old.png"));
    EXPECT_TRUE(p.take("kept.png"));
    EXPECT_EQ(p.stats().unused, 1);
    // Two and not three: the picture named in both requests is kept, not asked for again.
    EXPECT_EQ(p.stats().requested, 2);
    p.request({"late.png"}, quick);
    p.waitIdle();
    p.clear();
    EXPECT_EQ(p.heldBytes(), 0u);
}

TEST(ImagePrefetch, WhatWasBeingDecodedWhenClearedIsNeverHandedOut) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> started = false;
    Prefetch f(1);  // after what its decoding uses, so it stops first
    ImagePrefetch& p = f.p;
    p.request({"old-set.png"}, [&](const std::string& n) {
        started = true;
        released.wait();
        return quick(n);
    });
    while (!started) std::this_thread::yield();
    // A running decode cannot be stopped, so its late result has to be dropped. It would be 11
    // pixels wide, the new one is 99.
    p.clear();
    // Asked for again (the new set's file): the answer is the new decoding.
    p.request({"old-set.png"}, [](const std::string&) { return std::optional<DecodedImage>(picture(99)); });
    release.set_value();
    p.waitIdle();
    auto got = p.take("old-set.png");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->surface->w, 99);
}

TEST(ImagePrefetch, ADecodeThatThrowsIsLoggedAndTheCallerDecodesInstead) {
    Prefetch f;
    f.p.request({"broken.png", "fine.png"}, [](const std::string& n) -> std::optional<DecodedImage> {
        // The exception must not leave the worker: it ends as a log line and an empty take, and
        // the other picture still arrives.
        if (n == "broken.png") throw std::runtime_error("corrupt file");
        return quick(n);
    });
    f.p.waitIdle();
    EXPECT_FALSE(f.p.take("broken.png"));
    EXPECT_TRUE(f.p.take("fine.png"));
    EXPECT_TRUE(f.log.contains("QVE work beside the game failed (decoding broken.png): corrupt file"));
}
