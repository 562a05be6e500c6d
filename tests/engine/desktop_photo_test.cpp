/*
 * Runs the desktop photo library, permissions, picker, folder camera and store review card on a
 * headless engine, using real picture files in a temporary folder. The picker and the camera are
 * given a target path and answer through a callback with an outcome and a file, so the tests hold
 * the returned request and advance the host before reading the result. Permissions are answered in
 * the same delayed way. The store review test reads the log and the stage, since the desktop has
 * no store to open.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "../scenes/photo_files.hpp"
#include "engine/desktop/desktop_photo.hpp"
#include "engine/desktop/headless.hpp"
#include "engine/desktop/jpeg_decode.hpp"
#include "engine/driver/driver.hpp"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

class DesktopPhoto : public ::testing::Test {
protected:
    eng::HeadlessEngine host{PLUMORA_TEST_RESOURCES};
    // The process id keeps test programs running side by side out of each other's folders; tests
    // within one process run in turn and each removes the folder afterwards.
    fs::path dir = fs::temp_directory_path() / ("plumora-dphoto-" + std::to_string(::getpid()));
    void SetUp() override {
        fs::create_directories(dir / "Pictures");
        fs::create_directories(dir / "tmp");
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(DesktopPhoto, SavingToTheLibraryNeverOverwrites) {
    const fs::path photo = dir / "tmp" / "mimage_temp_3_1.jpg";
    ASSERT_TRUE(writeTestJpeg(host.graphics(), photo, 64, 48));
    eng::DesktopPhotoLibrary library(host.log(), dir / "Pictures");
    ASSERT_TRUE(library.save(photo));
    // Saving the same file again is the collision: the second copy gets "-1" before its extension
    // and the first stays where it was.
    ASSERT_TRUE(library.save(photo));
    EXPECT_TRUE(fs::exists(dir / "Pictures" / "Plumora" / "mimage_temp_3_1.jpg"));
    EXPECT_TRUE(fs::exists(dir / "Pictures" / "Plumora" / "mimage_temp_3_1-1.jpg"));
}

TEST_F(DesktopPhoto, PermissionsFollowTheSetting) {
    eng::DesktopPermissions granted(host.engine(), "granted"), denied(host.engine(), "denied"),
        ask(host.engine(), "ask"), odd(host.engine(), "whatever");
    EXPECT_TRUE(granted.has("Camera") && granted.has("Storage"));
    EXPECT_TRUE(odd.has("Storage"));  // an unknown setting grants, as the default does
    EXPECT_FALSE(denied.has("Camera"));
    EXPECT_FALSE(ask.has("Storage"));
    bool done = false;
    // With "ask", the permission is missing until a request has been answered, and the answer
    // comes once frames have run.
    eng::Request asked = ask.request({{"Storage"}, "Critical", "Permissions required", ""}, [&] { done = true; });
    host.advance(20);
    EXPECT_TRUE(done);
    EXPECT_TRUE(ask.has("Storage"));
    // Even an answered request leaves "denied" as it was; asking does not change that setting.
    asked = denied.request({}, [] {});
    host.advance(20);
    EXPECT_FALSE(denied.has("Camera"));
}

TEST_F(DesktopPhoto, ThePickerShowsThumbnailsAndTakesATapOrADroppedFile) {
    // Far larger than a thumbnail, so decoding it at full size would show up in the counters
    // below.
    ASSERT_TRUE(writeTestJpeg(host.graphics(), dir / "Pictures" / "a.jpg", 3000, 2000));
    ASSERT_TRUE(writeTestJpeg(host.graphics(), dir / "Pictures" / "b.jpg", 200, 100));
    writeBytes(dir / "Pictures" / "broken.jpg", "not a picture");
    writeBytes(dir / "Pictures" / "notes.txt", "not listed");
    eng::DesktopPhotoPicker picker(host.engine(), dir / "Pictures");
    std::optional<eng::PhotoResult> got;
    // Reset after the test pictures are written, so that only the picker's own work is counted.
    host.graphics().photoStats = {};
    eng::Request asked =
        picker.choose(dir / "tmp" / "mimage_temp_1_1.jpg", [&](const eng::PhotoResult& r) { got = r; });
    ASSERT_TRUE(picker.view());
    host.advance(200);  // thumbnails come one a frame
    // Two for a.jpg and b.jpg: the broken file adds nothing to the count and the text file is not
    // listed.
    EXPECT_EQ(host.graphics().photoStats.decodes, 2);
    EXPECT_EQ(host.graphics().photoStats.fullSizeDecodes, 0);
    EXPECT_FALSE(eng::findVisibleByName(host.engine().stage().root(), "picture notes.txt"));
    ASSERT_TRUE(eng::findVisibleByName(host.engine().stage().root(), "picture b.jpg"));
    EXPECT_TRUE(host.screenshot((fs::path(PLUMORA_SHOTS_DIR) / "desktop_photo_picker.png").string()));

    // A dropped picture of another format is converted to a JPEG.
    eng::PixelBuffer px = testPicture(50, 40);
    ASSERT_TRUE(host.graphics().writePng(px, (dir / "drop.png").string()));
    EXPECT_TRUE(picker.answerWith(dir / "drop.png"));
    host.advance(20);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->outcome, eng::PhotoOutcome::Completed);
    EXPECT_FALSE(picker.view());
    auto decoded = eng::decodeJpegFile(got->file, 0, 0);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixels.width, 50);

    // A file that is no picture ends the choice as failed; a cancel as cancelled.
    got.reset();
    asked = picker.choose(dir / "tmp" / "mimage_temp_1_2.jpg", [&](const eng::PhotoResult& r) { got = r; });
    // The refusal is reported twice: at once by the return value, and later through the callback
    // as a failed outcome.
    EXPECT_FALSE(picker.answerWith(dir / "Pictures" / "broken.jpg"));
    host.advance(20);
    EXPECT_EQ(got->outcome, eng::PhotoOutcome::Failed);
    asked = picker.choose(dir / "tmp" / "mimage_temp_1_3.jpg", [&](const eng::PhotoResult& r) { got = r; });
    EXPECT_TRUE(picker.cancel());
    host.advance(20);
    EXPECT_EQ(got->outcome, eng::PhotoOutcome::Cancelled);
    // The choice has already ended, so there is nothing left to cancel and the call says so.
    EXPECT_FALSE(picker.cancel());
}

TEST_F(DesktopPhoto, AFolderCameraTakesItsPicturesInTurn) {
    // The two widths differ so that each shot can be traced to its source picture.
    ASSERT_TRUE(writeTestJpeg(host.graphics(), dir / "Pictures" / "1.jpg", 40, 30));
    ASSERT_TRUE(writeTestJpeg(host.graphics(), dir / "Pictures" / "2.jpg", 60, 30));
    eng::DesktopPermissions permissions(host.engine(), "granted");
    // No folder means no camera, even though the permission is granted.
    eng::DesktopCamera none(host.engine(), std::nullopt, permissions);
    EXPECT_FALSE(none.hasCamera());
    eng::DesktopCamera camera(host.engine(), dir / "Pictures", permissions);
    ASSERT_TRUE(camera.hasCamera());
    EXPECT_TRUE(camera.cameraAllowed());
    std::vector<int> widths;
    for (int i = 0; i < 3; ++i) {
        const fs::path target = dir / "tmp" / ("shot" + std::to_string(i) + ".jpg");
        // The request lives for one turn of the loop, so the advance that delivers the answer has
        // to come before the end of the body.
        eng::Request asked = camera.capture(target, [&](const eng::PhotoResult& r) {
            if (r.outcome == eng::PhotoOutcome::Completed)
                widths.push_back(eng::decodeJpegFile(r.file, 0, 0)->pixels.width);
        });
        host.advance(20);
    }
    // Two pictures for three shots: after the 60 wide one the camera starts over with the 40 wide
    // one.
    EXPECT_EQ(widths, (std::vector<int>{40, 60, 40}));
}

}  // namespace

namespace {

TEST(DesktopStoreReviewTest, TheCardAndTheLogNameTheStorePage) {
    eng::HeadlessEngine host{PLUMORA_TEST_RESOURCES};
    // Switched on before the first popup, because the checks look for lines logged earlier.
    host.log().setKeep(true);
    eng::DesktopStoreReview ios(host.engine(), eng::Platform::iOS);
    ios.showRatePopup({"123456789", "google"});
    EXPECT_TRUE(host.log().contains("Rate app (desktop): would open https://apps.apple.com/app/id123456789"));
    ASSERT_TRUE(ios.card());
    ASSERT_TRUE(eng::findVisibleByName(host.engine().stage().root(), "Close"));
    eng::DesktopStoreReview android(host.engine(), eng::Platform::Android);
    // Without an id no address can be built, and the log says that instead.
    android.showRatePopup({"", "google"});
    EXPECT_TRUE(host.log().contains("(no store id in the settings)"));
    ios.requestReview();
    EXPECT_TRUE(host.log().contains("Store review (desktop)"));
}

}  // namespace
