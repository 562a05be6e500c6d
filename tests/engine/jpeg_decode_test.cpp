/*
 * Writes JPEG files on the spot and checks how the engine reads them back: scale, orientation,
 * caching and refusal. Each test gets its own headless engine and a scratch directory that is gone
 * afterwards. Photos come back either through decodeJpegFile, which returns pixels plus header
 * info, or through loadPhotoFile, which returns a texture and can keep a copy in a cache
 * directory. The counters in photoStats tell a fresh decode from a cache hit.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../scenes/photo_files.hpp"
#include "engine/desktop/headless.hpp"
#include "engine/desktop/jpeg_decode.hpp"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

class JpegDecode : public ::testing::Test {
protected:
    eng::HeadlessEngine host{PLUMORA_TEST_RESOURCES};
    // The process id keeps parallel runs apart. Tests within one process share the name, so
    // TearDown has to remove the directory before the next SetUp.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("plumora-jpeg-" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path file(const std::string& n) { return dir / n; }
};

TEST_F(JpegDecode, BigPhotosDecodeAtTheSmallestScaleThatFillsTheBox) {
    ASSERT_TRUE(writeTestJpeg(host.graphics(), file("big.jpg"), 4000, 3000));
    struct Case {
        int maxW, maxH, eighths, outW;
    };
    // The scale is the photo's fit into the box, rounded up to whole eighths. For 640 × 1138 the
    // width is the tighter side: 640 / 4000 is 1.28 eighths, so 2/8 gives 1000 pixels, while 1/8
    // would give only 500. A box of 0 × 0 means no limit.
    const Case cases[] = {
        {640, 1138, 2, 1000}, {500, 375, 1, 500}, {0, 0, 8, 4000}, {4000, 3000, 8, 4000}, {1500, 1500, 3, 1500}};
    for (const auto& c : cases) {
        auto d = eng::decodeJpegFile(file("big.jpg"), c.maxW, c.maxH);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->scaleEighths, c.eighths) << c.maxW;
        EXPECT_EQ(d->pixels.width, c.outW) << c.maxW;
        // info keeps the stored size, however far the pixels were scaled down.
        EXPECT_EQ(d->info.width, 4000);
        EXPECT_EQ(d->info.height, 3000);
    }
}

TEST_F(JpegDecode, ExifOrientationIsApplied) {
    // Stored 200 × 100, red left and blue right.
    struct Case {
        int orientation, w, h;
        bool redTopOrLeft;  // where red ends up: left (w > h) or top (w < h)
        bool upright;       // false: red is right or bottom
    };
    const Case cases[] = {{1, 200, 100, true, true},
                          {3, 200, 100, true, false},
                          {6, 100, 200, true, true},
                          {8, 100, 200, true, false},
                          {2, 200, 100, true, false}};
    for (const auto& c : cases) {
        const auto name = "o" + std::to_string(c.orientation) + ".jpg";
        ASSERT_TRUE(writeTestJpeg(host.graphics(), file(name), 200, 100, c.orientation));
        auto d = eng::decodeJpegFile(file(name), 0, 0);
        ASSERT_TRUE(d) << c.orientation;
        EXPECT_EQ(d->info.orientation, c.orientation);
        EXPECT_EQ(d->pixels.width, c.w);
        EXPECT_EQ(d->pixels.height, c.h);
        // One pixel near the top left corner settles the direction, with red in byte 0 and blue in
        // byte 2. Orientation 6 turns the stored left side to the top, so red comes first; 8 turns
        // it to the bottom, so blue does. JPEG is lossy, hence a comparison and not exact colours.
        const std::uint8_t* first = d->pixels.at(2, 2);
        const bool redFirst = first[0] > first[2];
        EXPECT_EQ(redFirst, c.upright) << "orientation " << c.orientation;
    }
}

TEST_F(JpegDecode, AShownPhotoIsKeptSmallAndReplacedWhenItChanges) {
    auto& g = host.graphics();
    fs::create_directories(dir / "cache");
    const std::string cache = (dir / "cache").string();
    ASSERT_TRUE(writeTestJpeg(g, file("p.jpg"), 2000, 1500));
    g.photoStats = {};
    auto first = g.loadPhotoFile(file("p.jpg").string(), 400, 300, cache);
    auto second = g.loadPhotoFile(file("p.jpg").string(), 400, 300, cache);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(g.photoStats.decodes, 1);
    EXPECT_EQ(g.photoStats.cacheHits, 1);
    EXPECT_DOUBLE_EQ(second->contentWidth, first->contentWidth);  // the whole photo's size either way
    // The fit is 400 / 2000, or 1.6 eighths; rounded up to 2/8 that is 500 pixels.
    EXPECT_LE(second->texture->pixelWidth(), 500);
    auto count = [&] { return std::distance(fs::directory_iterator(dir / "cache"), fs::directory_iterator()); };
    EXPECT_EQ(count(), 1);
    // A new photo under the same name: its own copy replaces the old one.
    ASSERT_TRUE(writeTestJpeg(g, file("p.jpg"), 1000, 2000));
    // Two writes in quick succession could carry the same time stamp, so the new photo's is moved
    // on to make the change visible.
    fs::last_write_time(file("p.jpg"), fs::last_write_time(file("p.jpg")) + std::chrono::seconds(5));
    auto third = g.loadPhotoFile(file("p.jpg").string(), 400, 300, cache);
    ASSERT_TRUE(third);
    EXPECT_LT(third->contentWidth, third->contentHeight);
    EXPECT_EQ(g.photoStats.decodes, 2);
    EXPECT_EQ(count(), 1);
}

TEST_F(JpegDecode, UnreadableFilesAreRefusedWithAReason) {
    ASSERT_TRUE(writeTestJpeg(host.graphics(), file("ok.jpg"), 300, 200, 1, 40));
    std::string whole;
    {
        std::ifstream in(file("ok.jpg"), std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    writeBytes(file("empty.jpg"), "");
    writeBytes(file("truncated.jpg"), whole.substr(0, whole.size() / 2));
    writeBytes(file("png.jpg"), "\x89PNG\r\n\x1a\nnot really");
    writeBytes(file("header.jpg"), whole.substr(0, 20));
    // absent.jpg is never written, so a missing file has to give a reason just like a damaged one.
    for (const char* n : {"empty.jpg", "truncated.jpg", "png.jpg", "header.jpg", "absent.jpg"}) {
        std::string why;
        EXPECT_FALSE(eng::decodeJpegFile(file(n), 100, 100, &why)) << n;
        EXPECT_FALSE(why.empty()) << n;
        EXPECT_FALSE(host.graphics().loadPhotoFile(file(n).string(), 100, 100)) << n;
    }
}

}  // namespace
