/*
 * Pins down the rules for sharing a photo: when a reduced copy is needed, its size and name, the
 * header and address text, and how much of the answer is kept. Inputs are plain values and no
 * state is shared, so the tests can run in any order.
 */
#include "game/report/rules/share_rules.hpp"

#include <gtest/gtest.h>

namespace {

using namespace game;

TEST(ShareRules, ReducedCopyAtThreeMillionBytes) {
    EXPECT_FALSE(needsReducedCopy(2'999'999));
    EXPECT_TRUE(needsReducedCopy(3'000'000));
    EXPECT_TRUE(needsReducedCopy(12'000'000));
    EXPECT_EQ(reducedCopyName(42), "mimage_42.jpg_smaller.jpg");
    // One scale fits both sides inside the screen: 4000x3000 on 750x1334 scales by 750/4000,
    // giving 750x562.5, rounded to 563.
    const struct {
        PixelSize photo, screen, out;
    } cases[] = {
        {{4000, 3000}, {750, 1334}, {750, 563}},   // landscape photo on a portrait phone
        {{3000, 4000}, {750, 1334}, {750, 1000}},  // portrait photo: width bound
        {{3024, 4032}, {1125, 2436}, {1125, 1500}},
        {{400, 300}, {1536, 2048}, {1536, 1152}},  // enlarged when smaller than the screen
        {{1, 10000}, {750, 1334}, {1, 1334}},      // never zero wide
        {{0, 0}, {750, 1334}, {1, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(reducedCopySize(c.photo, c.screen), c.out) << c.photo.width;
}

TEST(ShareRules, UploadHeadersAndAddresses) {
    EXPECT_EQ(uploadFilename("0123abcd", 17), "0123abcd_mimage_17.jpg");
    EXPECT_EQ(reportTextHeader("Hugged a tree_ok"), "Hugged%20a%20tree_ok");
    // Escapes use lowercase hex, and the newline becomes %0a, so the header value stays on one
    // line.
    EXPECT_EQ(reportTextHeader("It's \"fine\" & ~done.\n"), "It%27s%20%22fine%22%20%26%20%7edone%2e%0a");
    EXPECT_EQ(reportTextHeader("café"), "caf%c3%a9");
    EXPECT_EQ(reportTextHeader(""), "");
    EXPECT_EQ(sharedPhotoUrl("plumora.example", "d_mimage_3.jpg"),
              "https://plumora.example/api/upload_drop/d_mimage_3.jpg");
    // An address that already has a scheme keeps it; a bare host gets https, and an empty host
    // gives an empty address.
    EXPECT_EQ(sharedPhotoUrl("http://127.0.0.1:8080", "d_mimage_3.jpg"),
              "http://127.0.0.1:8080/api/upload_drop/d_mimage_3.jpg");
    EXPECT_EQ(sharedPhotoUrl("", "d_mimage_3.jpg"), "");
}

TEST(ShareRules, AbsurdAnswersAreCutBeforeTheyAreStored) {
    EXPECT_EQ(boundedShareAnswer("1050118621198921728").text, "1050118621198921728");
    // Exactly 1000 bytes still fit; below, 999 plus a two-byte character makes 1001 and loses that
    // character.
    EXPECT_FALSE(boundedShareAnswer(std::string(1000, 'a')).cut);
    auto huge = boundedShareAnswer(std::string(5'000'000, '9'));
    EXPECT_TRUE(huge.cut);
    EXPECT_EQ(huge.text.size(), maxStoredShareAnswer);
    // A multi-byte character across the bound is dropped whole.
    auto utf8 = boundedShareAnswer(std::string(999, 'a') + "é" + "tail");
    EXPECT_TRUE(utf8.cut);
    EXPECT_EQ(utf8.text, std::string(999, 'a'));
}

}  // namespace
