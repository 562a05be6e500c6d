/*
 * Brings a report's photo from camera, picker or storage to the screen and into the documents
 * directory. A new picture passes through onAddPhoto() and createPhotoObject() to showPhoto(), and
 * is taken on once it has been decoded; keepWithReport() copies it to its lasting name.
 * buildLayers() must run before a photo is shown, and reset() clears the previous showing before
 * showStored() or showNone() sets up the next. present_ says whether the report has a photo,
 * displayedFile_ names a newly added one, and the photo actions need missionId_.
 */
#include "game/report/report_photo.hpp"

#include <algorithm>

#include "engine/platform/alerts.hpp"
#include "engine/platform/photo_cache.hpp"
#include "engine/widget/button.hpp"
#include "game/core/lib_io.hpp"
#include "game/core/platform.hpp"
#include "game/core/screen_kit.hpp"
#include "game/core/sound.hpp"
#include "game/missions/rules/mission_list.hpp"
#include "game/report/report_look.hpp"
#include "game/services/report_state.hpp"

namespace game {

namespace fs = std::filesystem;

namespace {
constexpr double photoButtonSize = 100, photoButtonHeight = 88;

// No list at all counts as not refused; a list without "Storage", even an empty one, counts as
// refused.
bool storageRefused(const std::optional<std::vector<std::string>>& granted) {
    return granted && std::find(granted->begin(), granted->end(), "Storage") == granted->end();
}
}  // namespace

ReportPhoto::ReportPhoto(Platform& platform, ScreenKit& kit, ReportState& state, Hooks hooks)
    : platform_(platform), kit_(kit), state_(state), hooks_(std::move(hooks)) {}

void ReportPhoto::buildButtons(eng::Group& form, double textBoxBottom) {
    // Buttons are placed by their centre: a text box ending at 189 gives 189 + 8 + 44 = 241.
    const double y = textBoxBottom + reportPhotoGap + photoButtonHeight / 2;
    auto photoButton = [&](const char* id, const char* file, const char* hot, double x, auto onTap) {
        eng::ButtonOptions bo;
        bo.id = id;
        bo.name = id;
        bo.defaultFile = file;
        bo.overFile = hot;
        bo.width = photoButtonSize;
        bo.height = photoButtonHeight;
        bo.onRelease = [onTap](const eng::ButtonEvent&) { onTap(); };
        auto& b = form.add<eng::Button>(platform_.engine(), bo);
        b.automationLabel = id;
        b.x = x;
        b.y = y;
        return b.handle<eng::Button>();
    };
    takeButton_ = photoButton("take photo", "photo_add.png", "photo_addHOT.png", platform_.centerX() - 52,
                              [this] { onTakePhoto(); });
    chooseButton_ = photoButton("choose photo", "photo_select.png", "photo_selectHOT.png", platform_.centerX() + 52,
                                [this] { onChoosePhoto(); });
}

void ReportPhoto::buildLayers(eng::Group& g) {
    // Later children are drawn on top, so the order matters: black backdrop, photo layer, then the
    // buttons of the enlarged view. A photo added to the layer later still lies between the two.
    auto& backdrop = g.add<eng::Rect>(platform_.actualContentWidth(), platform_.actualContentHeight());
    backdrop.name = "photo backdrop";
    backdrop.fill = eng::Color{0, 0, 0, 1};
    backdrop.x = platform_.centerX();
    backdrop.y = platform_.centerY();
    backdrop.isVisible = false;
    backdrop.isHitTestable = true;
    // Returning true for every phase claims the touch, so it is not passed on to the form
    // underneath; the switch itself waits for the finger to lift.
    backdrop.onTouch = [this](eng::DisplayObject&, const eng::TouchEvent& e) {
        if (e.phase == eng::TouchPhase::Ended) toggleEnlarged();
        return true;
    };
    backdrop_ = backdrop.handle<eng::Rect>();
    layer_ = g.add<eng::Group>().handle<eng::Group>();
    layer_->name = "photo layer";
    enlargedView_ = g.add<eng::Group>().handle<eng::Group>();
    enlargedView_->name = "enlarged view";
    enlargedView_->isVisible = false;
    // The two buttons are centred on the quarters of the width. At w = 320 each is 154 wide with 6
    // between them; at 300 each is 144 and the gap is 6 again.
    const double w = platform_.actualContentWidth(), bw = std::min(154.0, w / 2 - 6);
    takeNewButton_ =
        reportButton(
            platform_.engine(), *enlargedView_.get(), "TAKE NEW PHOTO", bw, platform_.screenOriginX() + w / 4,
            platform_.layout.lastButtonY, [this] { onTakePhoto(); }, "take new photo")
            .handle<eng::Button>();
    chooseNewButton_ =
        reportButton(
            platform_.engine(), *enlargedView_.get(), "CHOOSE PHOTO", bw, platform_.screenOriginX() + 3 * w / 4,
            platform_.layout.lastButtonY, [this] { onChoosePhoto(); }, "choose new photo")
            .handle<eng::Button>();
}

// ---- Each showing ----------------------------------------------------------------

void ReportPhoto::reset() {
    removePhoto();
    missionId_.reset();
    enlarged_ = false;
    if (auto* b = backdrop_.get()) b->isVisible = false;
    if (auto* e = enlargedView_.get()) e->isVisible = false;
    // A photo taken in an earlier showing and never sent is not offered
    // again (it stays in the photo library): its files go.
    displayedFile_.reset();
    removeTemporaryPhotos(platform_.files().temporaryDir(), std::nullopt);
    if (auto* p = layer_.get()) p->alpha = 1;
}

void ReportPhoto::showStored(std::int64_t id) {
    missionId_ = id;
    // present_ starts from the file's existence alone. If the picture then proves unreadable, the
    // callback turns it back and offers the add buttons.
    present_ = mimageExists(platform_.files().documentsDir(), id, platform_.log());
    showButtons(!present_);
    if (!present_) return;
    showPhoto(platform_.files().document(missionPhotoName(id)), [this](bool shown) {
        if (shown) return;
        present_ = false;
        showButtons(true);
    });
}

void ReportPhoto::showNone() {
    present_ = false;
    showButtons(false);
}

void ReportPhoto::keepWithReport(std::int64_t id) {
    // Only takeOn() gives displayedFile_ a value, so a report showing its already stored photo has
    // nothing to copy.
    if (!displayedFile_) return;
    // Synced before the row counts it: a power cut never leaves a report
    // whose photo is empty.
    const bool hadStoredPhoto = mimageExists(platform_.files().documentsDir(), id, platform_.log());
    const auto r =
        copyFile(displayedFile_->filename().string(), displayedFile_->parent_path(), missionPhotoName(id),
                 platform_.files().documentsDir(), Overwrite::Yes, platform_.log(), platform_.files().fileCalls());
    if (r != CopyResult::Copied) {
        platform_.log().line("scene_report: the photo could not be stored with the report");
        // What the report had before is what survives: a copy that failed
        // after its rename may stand there now, but not for a power cut.
        present_ = hadStoredPhoto;
    }
}

// keepWithReport() reads displayedFile_, so a picture that is to be kept must be copied before the
// temporary files are cleared here.
void ReportPhoto::removeLeftovers(std::int64_t id) {
    removeTemporaryPhotos(platform_.files().temporaryDir(), id);
    eng::removePhotoCopies(platform_.files().temporaryDir(), platform_.files().document(missionPhotoName(id)),
                           eng::PhotoCopies::OfOlderVersions);
}

// ---- Taking one ------------------------------------------------------------------

bool ReportPhoto::cameraReady() {
    // Only the first missing condition is logged. Where no permission list is available, storage
    // is not counted as missing.
    if (!platform_.camera().hasCamera()) {
        platform_.log().line("Device does not have a camera!");
        return false;
    }
    if (!platform_.camera().cameraAllowed()) {
        platform_.log().line("Lacking camera permission!");
        return false;
    }
    if (storageRefused(platform_.permissions().grantedPermissions())) {
        platform_.log().line("Lacking storage permission!");
        return false;
    }
    return true;
}

fs::path ReportPhoto::nextTempPhoto() {
    // The serial rises with each request, so a new capture gets a new name and does not overwrite
    // the picture on display, which createPhotoObject() may have to go back to. Mission 5 with the
    // serial at 7 is named from 5 and 8.
    const std::int64_t n = ++state_.photoSerial;
    return platform_.files().temporary(temporaryPhotoName(missionId_.value_or(0), n));
}

void ReportPhoto::onTakePhoto() {
    kit_.sound().playSFX(kit_.sound().buttonSound);
    if (!missionId_ || hooks_.sent()) return;
    if (cameraReady()) {
        capture_ = platform_.camera().capture(nextTempPhoto(), [this](const eng::PhotoResult& r) { onAddPhoto(r); });
        return;
    }
    // cameraReady() gives one answer for several causes, so they are separated here: permissions
    // that can still be asked for, a permission left to the settings, and no camera at all.
    const bool hasCamera = platform_.camera().hasCamera();
    if (hasCamera && platform_.permissions().canRequest()) {
        eng::PermissionRequest r;
        r.urgency = "Critical";
        r.rationaleTitle = "Permissions required";
        if (platform_.isAndroid()) {
            r.permissions = {"Camera", "Storage"};
            r.rationaleDescription = "Plumora needs Camera and Storage permissions to take photos from your device.";
        } else {
            r.permissions = {"Camera"};
            r.rationaleDescription = "Plumora needs Camera permission to take photos from your device.";
        }
        requestPermissions(std::move(r));
    } else if (hasCamera) {
        platform_.alerts().show("Permission Required",
                                "Plumora requires app permission to use the Camera on this device. Please go into your "
                                "Settings app and grant Plumora access to the Camera.",
                                {"OK"}, [](int) {});
    } else {
        platform_.alerts().show("No Camera", "Camera not found.", {"OK"}, [](int) {});
    }
}

void ReportPhoto::onChoosePhoto() {
    kit_.sound().playSFX(kit_.sound().buttonSound);
    if (!missionId_ || hooks_.sent()) return;
    if (storageRefused(platform_.permissions().grantedPermissions())) {
        eng::PermissionRequest r;
        r.urgency = "Critical";
        r.rationaleTitle = "Permissions required";
        if (platform_.isAndroid()) {
            r.permissions = {"Storage"};
            r.rationaleDescription = "Plumora needs Storage permission to access your device photos.";
        }
        requestPermissions(std::move(r));
        return;
    }
    choice_ = platform_.photoPicker().choose(nextTempPhoto(), [this](const eng::PhotoResult& r) { onAddPhoto(r); });
}

void ReportPhoto::requestPermissions(eng::PermissionRequest request) {
    // The callback brings no verdict, so cameraReady() is asked again and its answer decides
    // between a log line and the alert.
    permissions_ = platform_.permissions().request(request, [this] {
        if (cameraReady()) {
            // The player presses the button again.
            platform_.log().line("Permissions granted");
            return;
        }
        platform_.alerts().show(
            "Photo Permissions Required",
            "To include photos in mission reports, you must grant Plumora permissions to use photo "
            "features on your device. \n\nPlease try again and grant the requested permissions inside "
            "the app Settings.",
            {"OK"}, [](int) {});
    });
}

void ReportPhoto::onAddPhoto(const eng::PhotoResult& result) {
    // A picture can arrive after the report was sent; it is dropped, since a sent report takes no
    // more changes here.
    if (result.outcome != eng::PhotoOutcome::Completed || hooks_.sent()) {
        platform_.log().line(result.outcome == eng::PhotoOutcome::Cancelled ? "Photo cancelled" : "Photo failed");
        return;
    }
    createPhotoObject(result.file);
}

void ReportPhoto::createPhotoObject(const fs::path& file) {
    // A picture that cannot be shown is not taken on: whatever was on
    // display stays, and so does the report's photo state.
    const std::optional<fs::path> before = displayedFile_;
    showPhoto(file, [this, file, before](bool shown) {
        if (shown) {
            takeOn(file);
            return;
        }
        platform_.log().line("scene_report: the new photo " + file.filename().string() + " is not a readable JPEG");
        // Back to the earlier new photo if there was one, else to the stored one. With neither,
        // the area stays empty and the add buttons return.
        if (before)
            showPhoto(*before);
        else if (present_ && missionId_)
            showPhoto(platform_.files().document(missionPhotoName(*missionId_)));
        showButtons(!present_);
    });
}

void ReportPhoto::takeOn(const fs::path& file) {
    showButtons(false);
    platform_.log().line("Saving report photo to media library");
    platform_.photoLibrary().save(file);
    displayedFile_ = file;
    present_ = true;
}

// ---- Showing it ------------------------------------------------------------------

void ReportPhoto::showPhoto(const fs::path& file, std::function<void(bool shown)> then) {
    removePhoto();
    // The headers give its place at once; the pixels come when decoded.
    const auto size = platform_.graphics().photoSize(file.string());
    if (!size || size->first <= 0 || size->second <= 0) {
        platform_.log().line("scene_report: photo " + file.filename().string() + " cannot be read");
        if (then) then(false);
        return;
    }
    // The image starts without a texture but with the picture's size, so layoutPhoto() can place
    // it before the decode is done.
    auto& img = layer_->add<eng::Image>(eng::LoadedImage{nullptr, size->first, size->second});
    img.name = "report photo";
    img.fileName = file.filename().string();
    img.automationLabel = "report photo";
    img.isHitTestable = true;
    img.onTouch = [this](eng::DisplayObject&, const eng::TouchEvent& e) {
        if (e.phase == eng::TouchPhase::Ended) toggleEnlarged();
        return true;
    };
    photo_ = img.handle<eng::Image>();
    layoutPhoto();
    // One decode per showing, big enough for the enlarged view: the small
    // photo area draws the same texture smaller.
    const double ppu = platform_.graphics().pixelsPerUnit();
    // Units become pixels here: 320 units at 3 pixels per unit allow a width of 960.
    const int maxW = static_cast<int>(platform_.actualContentWidth() * ppu);
    const int maxH = static_cast<int>(platform_.actualContentHeight() * ppu);
    // The callback holds a handle to its own image, not to whatever photo_ names by then. If that
    // image was removed meanwhile, the decoded texture is not put on a newer one.
    photoLoad_ = platform_.engine().loadPhoto(
        file.string(), maxW, maxH, platform_.files().temporaryDir().string(),
        [this, file, shown = photo_, then = std::move(then)](std::optional<eng::LoadedImage> loaded) {
            eng::Image* img = shown.get();
            if (!loaded || !loaded->texture || !img) {
                platform_.log().line("scene_report: photo " + file.filename().string() + " cannot be read");
                if (img) removePhoto();
                if (then) then(false);
                return;
            }
            img->replaceTexture(loaded->texture);
            if (then) then(true);
        });
}

void ReportPhoto::removePhoto() {
    photoLoad_.reset();
    if (auto* p = photo_.get()) p->removeSelf();
    photo_.reset();
}

void ReportPhoto::layoutPhoto() {
    eng::Image* img = photo_.get();
    if (!img) return;
    // Back to the original size first, so each fit starts from the picture itself and not from the
    // previous layout.
    img->setWidth(img->widthOriginal);
    img->setHeight(img->heightOriginal);
    if (enlarged_) {
        kit_.fitImage(*img, platform_.actualContentWidth(), platform_.actualContentHeight(), Upscale::On);
        img->x = platform_.screenOriginX() + platform_.actualContentWidth() / 2;
        img->y = platform_.screenOriginY() + platform_.actualContentHeight() / 2;
        return;
    }
    // On a phone 152 + 37 + 8 puts the top edge at 197, on a tablet 152 + 32 + 8 at 192.
    const double top = reportTextBoxY + (platform_.profile.tablet ? 32 : 37) + reportPhotoGap;
    const double boxW = platform_.contentWidth() - 60;
    double boxH = platform_.profile.tablet ? 100 : 120;
    // The box shrinks to end at bottom but stays at least 40 high: on a phone a bottom of 280
    // gives 83, while 220 gives 23, raised to 40.
    if (hooks_.bottom) boxH = std::max(40.0, std::min(boxH, hooks_.bottom() - top));
    kit_.fitImage(*img, boxW, boxH, Upscale::On);
    img->x = platform_.centerX();
    img->y = top + img->height() / 2;
}

void ReportPhoto::showButtons(bool on) {
    for (auto* b : {takeButton_.get(), chooseButton_.get()})
        if (b) b->isVisible = on;
}

// Taps on the photo and on the backdrop both come here, so either one opens or closes the enlarged
// view. The layer handles are used unchecked and need buildLayers() to have run. Once the report
// is sent, the view stays as it is.
void ReportPhoto::toggleEnlarged() {
    if (hooks_.sent()) return;
    enlarged_ = !enlarged_;
    backdrop_->isVisible = enlarged_;
    enlargedView_->isVisible = enlarged_;
    hooks_.enlargedView(enlarged_);
    layoutPhoto();
}

}  // namespace game
