#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "engine/display/display_object.hpp"
#include "engine/platform/async.hpp"
#include "engine/platform/photo_services.hpp"

namespace eng {
class Button;
}  // namespace eng

namespace game {

class Platform;
class ScreenKit;
struct ReportState;

// The photo of a report on the report screen: the two buttons of an empty
// photo area, the camera, the picker and their permissions, the photo shown
// small or enlarged, and its files until the report keeps one.
class ReportPhoto {
public:
    struct Hooks {
        std::function<bool()> sent;                  // the report was sent: the photo stays as it is
        std::function<void(bool big)> enlargedView;  // what the big photo covers hides, or comes back
        // The lowest point the small photo may reach: above the share rows
        // (on a short screen they come up into the photo area).
        std::function<double()> bottom;
    };
    ReportPhoto(Platform& platform, ScreenKit& kit, ReportState& state, Hooks hooks);

    // The two buttons of an empty photo area, in the form, below the text
    // box whose bottom edge is at `textBoxBottom`.
    void buildButtons(eng::Group& form, double textBoxBottom);
    // Above the form: the enlarged view's backdrop, the photo, its buttons.
    void buildLayers(eng::Group& view);

    // A new showing: nothing of the last one, and no temporary photo.
    void reset();
    // Mission `id`'s stored photo, if it has one.
    void showStored(std::int64_t id);
    // A mission that is not there: no photo and no buttons.
    void showNone();

    // Sending: the displayed photo is copied to the report's own file; the
    // report only claims a photo that is really stored.
    void keepWithReport(std::int64_t id);
    // The report is stored: the temporary files, and copies of a photo it
    // replaced, go.
    void removeLeftovers(std::int64_t id);

    bool present() const { return present_; }
    const std::optional<std::filesystem::path>& displayedFile() const { return displayedFile_; }
    bool enlarged() const { return enlarged_; }
    eng::Group* layer() const { return layer_.get(); }

private:
    bool cameraReady();
    void onTakePhoto();
    void onChoosePhoto();
    void requestPermissions(eng::PermissionRequest request);
    void onAddPhoto(const eng::PhotoResult& result);
    void createPhotoObject(const std::filesystem::path& file);
    void takeOn(const std::filesystem::path& file);
    // Shows the photo at its size at once and its pixels once decoded (in a
    // window, beside the game); `then` learns whether it could be shown.
    void showPhoto(const std::filesystem::path& file, std::function<void(bool shown)> then = {});
    void removePhoto();
    void layoutPhoto();
    void toggleEnlarged();
    void showButtons(bool on);
    std::filesystem::path nextTempPhoto();

    Platform& platform_;
    ScreenKit& kit_;
    ReportState& state_;
    Hooks hooks_;
    std::optional<std::int64_t> missionId_;
    bool present_ = false;
    std::optional<std::filesystem::path> displayedFile_;
    bool enlarged_ = false;
    eng::Handle<eng::Group> layer_, enlargedView_;
    eng::Handle<eng::Rect> backdrop_;
    eng::Handle<eng::Image> photo_;
    std::unique_ptr<eng::Graphics::PhotoTicket> photoLoad_;  // the shown photo's pixels, while they are decoded
    eng::Handle<eng::Button> takeButton_, chooseButton_, takeNewButton_, chooseNewButton_;
    // The camera's, the picker's and the permission request's answers reach
    // this while these live.
    eng::Request capture_, choice_, permissions_;
};

}  // namespace game
