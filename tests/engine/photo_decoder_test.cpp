#include "engine/desktop/photo_decoder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "../scenes/photo_files.hpp"
#include "engine/desktop/headless.hpp"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// A decode that only says which one it was.
eng::PhotoDecoder::Decode marker(int n) {
    return [n] {
        eng::PhotoPixels p;
        p.fullWidth = n;
        return std::optional<eng::PhotoPixels>(std::move(p));
    };
}

// Pumps until nothing waits (or a few seconds went by).
void drain(eng::WorkPool& pool, const eng::PhotoDecoder& decoder) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (decoder.waiting() > 0 && std::chrono::steady_clock::now() < giveUp) {
        pool.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pool.pump();
}

TEST(PhotoDecoder, PhotosComeOneAtATimeInOrderAndADroppedOneIsNeverDecoded) {
    // With no workers the pump has to do the decoding itself. With three, several photos could run
    // at once, so the order and the limit of one must come from the decoder and not from a lack of
    // threads.
    for (const unsigned threads : {0u, 3u}) {
        SCOPED_TRACE(threads ? "workers" : "no threads");
        eng::ConsoleLogger log(false, true);
        eng::WorkPool pool(log, threads);
        eng::PhotoDecoder decoder(pool);
        std::vector<int> delivered;
        int decodedDropped = 0;
        auto deliver = [&](std::optional<eng::PhotoPixels> p) { delivered.push_back(p ? p->fullWidth : -1); };
        // The tickets look unused but have to stay alive until the end of the turn, since letting
        // one go withdraws its photo.
        auto a = decoder.add("a", marker(1), deliver);
        auto b = decoder.add("b", marker(2), deliver);
        auto c = decoder.add(
            "c",
            [&decodedDropped] {
                ++decodedDropped;
                return std::optional<eng::PhotoPixels>();
            },
            deliver);
        auto d = decoder.add(
            "d", [] { return std::optional<eng::PhotoPixels>(); }, deliver);
        // Nothing comes within the call that asked.
        EXPECT_TRUE(delivered.empty());
        c.reset();  // scrolled away before its turn
        // The three left are a, b and d. Even one that a worker has already finished still counts,
        // as nothing has been pumped yet.
        EXPECT_EQ(decoder.waiting(), 3u);
        if (threads == 0) {
            // Without workers, one photo a pump, on the game thread.
            pool.pump();
            EXPECT_EQ(delivered, std::vector<int>{1});
        }
        drain(pool, decoder);
        // A photo that cannot be read comes as nothing.
        EXPECT_EQ(delivered, (std::vector<int>{1, 2, -1}));
        EXPECT_EQ(decodedDropped, 0);
        EXPECT_EQ(decoder.mostAtOnce(), 1);
    }
}

TEST(PhotoDecoder, APhotoAskedForFromTheLastOnesCallbackWaitsItsTurn) {
    eng::ConsoleLogger log(false, true);
    eng::WorkPool pool(log, 2u);
    eng::PhotoDecoder decoder(pool);
    std::vector<int> delivered;
    // The tickets live outside the callback so that it can drop one and fill the other, and being
    // declared after the decoder they are destroyed before it.
    std::unique_ptr<eng::Graphics::PhotoTicket> first, next;
    first = decoder.add("first", marker(1), [&](std::optional<eng::PhotoPixels> p) {
        delivered.push_back(p->fullWidth);
        // Dropping its own ticket from inside its callback is safe too.
        first.reset();
        next = decoder.add("next", marker(2),
                           [&](std::optional<eng::PhotoPixels> q) { delivered.push_back(q->fullWidth); });
    });
    drain(pool, decoder);
    EXPECT_EQ(delivered, (std::vector<int>{1, 2}));
    EXPECT_EQ(decoder.mostAtOnce(), 1);
}

class PhotoBeside : public ::testing::Test {
protected:
    eng::HeadlessEngine host{PLUMORA_TEST_RESOURCES};
    fs::path dir = fs::temp_directory_path() / ("plumora-photo-beside-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir / "cache"); }
    void TearDown() override { fs::remove_all(dir); }

    // Asks for one photo and pumps until its callback has run. An empty result means the photo
    // could not be read; a callback that never comes fails the check on done instead.
    std::optional<eng::LoadedImage> loadBeside(const fs::path& file, int w, int h, const std::string& cache = {}) {
        std::optional<eng::LoadedImage> got;
        bool done = false;
        // The ticket must be kept through the loop, or the load would be withdrawn.
        auto ticket =
            host.graphics().loadPhotoFileBeside(file.string(), w, h, cache, [&](std::optional<eng::LoadedImage> img) {
                got = std::move(img);
                done = true;
            });
        // The answer may not come inside the call itself, only from a later pump.
        EXPECT_FALSE(done);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done && std::chrono::steady_clock::now() < giveUp) {
            host.work().pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(done);
        return got;
    }
};

TEST_F(PhotoBeside, ACameraPhotoComesScaledDownUprightAndAtItsWholeSize) {
    auto& g = host.graphics();
    // Stored 4000 × 3000 and turned right by its EXIF tag: a portrait.
    ASSERT_TRUE(writeTestJpeg(g, dir / "camera.jpg", 4000, 3000, 6));
    // Once turned, the stored height of 3000 is the width, so this is the number of units per
    // pixel of the upright photo.
    const double scale = g.photoSize((dir / "camera.jpg").string())->first / 3000;
    // The counts start afresh here so that they cover only the loads below.
    g.photoStats = {};
    // A phone's thumbnail box, upright: the smallest eighth that fills it is 2/8.
    auto img = loadBeside(dir / "camera.jpg", 640, 1138, (dir / "cache").string());
    ASSERT_TRUE(img && img->texture);
    // Fitted inside the box, the portrait would be 640 x 853. One eighth gives 375 x 500, which is
    // too small, and two eighths give 750 x 1000.
    EXPECT_EQ(img->texture->pixelWidth(), 750);
    EXPECT_EQ(img->texture->pixelHeight(), 1000);
    EXPECT_DOUBLE_EQ(img->contentWidth, 3000 * scale);
    EXPECT_DOUBLE_EQ(img->contentHeight, 4000 * scale);
    EXPECT_EQ(g.photoStats.decodes, 1);
    EXPECT_EQ(g.photoStats.fullSizeDecodes, 0);
    // Red was on the left of the stored picture: it is on top now.
    auto pixels = eng::readPhotoPixels(dir / "camera.jpg", 640, 1138, {});
    ASSERT_TRUE(pixels);
    // Column 375 is the middle of the 750, and rows 10 and 990 lie close to the two ends of the
    // 1000. JPEG does not keep colours exactly, so red is only compared with blue.
    const std::uint8_t* top = pixels->pixels.at(375, 10);
    const std::uint8_t* bottom = pixels->pixels.at(375, 990);
    EXPECT_GT(top[0], top[2]);
    EXPECT_LT(bottom[0], bottom[2]);
    // The next showing reads the small copy beside the game too.
    auto again = loadBeside(dir / "camera.jpg", 640, 1138, (dir / "cache").string());
    ASSERT_TRUE(again && again->texture);
    EXPECT_EQ(g.photoStats.cacheHits, 1);
    // The small copy must still report the size of the whole photo, or the picture would change
    // size on its second showing.
    EXPECT_DOUBLE_EQ(again->contentHeight, img->contentHeight);
    EXPECT_EQ(again->texture->pixelHeight(), 1000);
}

TEST_F(PhotoBeside, AnUnreadablePhotoComesAsNothing) {
    ASSERT_TRUE(writeTestJpeg(host.graphics(), dir / "ok.jpg", 300, 200, 1, 40));
    std::string whole;
    {
        std::ifstream in(dir / "ok.jpg", std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Half a file still begins like a JPEG, so the failure only shows once the picture data runs
    // out.
    writeBytes(dir / "truncated.jpg", whole.substr(0, whole.size() / 2));
    writeBytes(dir / "empty.jpg", "");
    for (const char* n : {"truncated.jpg", "empty.jpg", "absent.jpg"}) EXPECT_FALSE(loadBeside(dir / n, 100, 100)) << n;
    // The undamaged file loads the same way, so the failures above come from the files and not
    // from the setup.
    EXPECT_TRUE(loadBeside(dir / "ok.jpg", 100, 100));
}

}  // namespace
