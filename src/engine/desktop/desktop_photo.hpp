#pragma once
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/display/display_object.hpp"
#include "engine/facade/engine.hpp"
#include "engine/platform/device_info.hpp"
#include "engine/platform/photo_services.hpp"
#include "engine/platform/social.hpp"

namespace eng {

// What the desktop stands in with for the phone's photo services, from the
// settings file or the environment.
struct DesktopPhotoSettings {
    // A folder of pictures that acts as the camera: each capture takes its
    // next picture in name order. Without it the computer has no camera.
    std::optional<std::filesystem::path> cameraDir;
    // "granted" (default), "denied", or "ask": nothing granted until the
    // first permission request, everything after it.
    std::string permissions = "granted";
    std::filesystem::path picturesDir;
};

// The player's pictures folder: XDG_PICTURES_DIR (environment, then
// ~/.config/user-dirs.dirs), then ~/Pictures.
std::filesystem::path desktopPicturesDir();

// Writes `source` as a JPEG to `target`: a JPEG is copied byte for byte (its
// orientation tag stays), another picture format is converted. False with
// `why` set when the file is no picture or cannot be written.
bool writePictureAsJpeg(Graphics& graphics, const std::filesystem::path& source, const std::filesystem::path& target,
                        std::string& why);

class DesktopPermissions final : public PermissionService {
public:
    DesktopPermissions(Engine& engine, std::string mode);
    std::optional<std::vector<std::string>> grantedPermissions() const override { return granted_; }
    bool canRequest() const override { return true; }
    bool has(const std::string& permission) const;

protected:
    void startRequest(const PermissionRequest& request, Answer<> done) override;

private:
    Engine& engine_;
    std::string mode_;
    std::vector<std::string> granted_;
    Lifetime life_;
};

// A pending capture or choice, answered from the window, the driver or a
// dropped file.
class DesktopPhotoRequest {
public:
    explicit DesktopPhotoRequest(Engine& engine) : engine_(engine) {}
    bool isPending() const { return done_.has_value(); }
    // Writes `source` to the target as a JPEG and answers Completed (Failed
    // when it is no picture).
    bool answerWith(const std::filesystem::path& source);
    bool cancel();
    // Where the system has a chooser of its own (a browser's file input),
    // a request opens it instead of the window's stand-in; its answer comes
    // through answerWith() or cancel().
    void useSystemChooser(std::function<void()> open) { systemChooser_ = std::move(open); }

protected:
    void begin(const std::filesystem::path& target, PhotoAnswer done);
    virtual void ended() {}
    // True when the system's chooser was opened for the request just begun.
    bool openedSystemChooser() const;
    Engine& engine_;
    std::function<void()> systemChooser_;

private:
    void finish(PhotoResult r);
    std::filesystem::path target_;
    std::optional<PhotoAnswer> done_;
    Lifetime life_;
};

class DesktopCamera final : public CameraService, public DesktopPhotoRequest {
public:
    DesktopCamera(Engine& engine, std::optional<std::filesystem::path> pictures, const DesktopPermissions& permissions);
    bool hasCamera() const override;
    bool cameraAllowed() const override { return permissions_.has("Camera"); }
    bool pending() const override { return isPending(); }

protected:
    void startCapture(const std::filesystem::path& target, PhotoAnswer done) override;

private:
    std::optional<std::filesystem::path> dir_;
    const DesktopPermissions& permissions_;
    std::size_t next_ = 0;
};

// The photo library picker drawn in the window: thumbnails of the pictures
// folder (decoded scaled down, a few per frame) and a Cancel button. A file
// dropped onto the window while it is open is the choice.
class DesktopPhotoPicker final : public PhotoPicker, public DesktopPhotoRequest {
public:
    DesktopPhotoPicker(Engine& engine, std::filesystem::path picturesDir);
    ~DesktopPhotoPicker() override;
    bool pending() const override { return isPending(); }
    Group* view() const { return view_.get(); }
    static constexpr std::size_t maxThumbnails = 12;

protected:
    void startChoice(const std::filesystem::path& target, PhotoAnswer done) override;

private:
    void ended() override;
    void loadNextThumbnail();
    std::filesystem::path dir_;
    Handle<Group> view_;
    struct Cell {
        std::filesystem::path file;
        Handle<Group> cell;
    };
    std::deque<Cell> toLoad_;
    Timer loader_;
};

// Copies into a "Plumora" folder under the pictures folder, never over
// another file.
class DesktopPhotoLibrary final : public PhotoLibrary {
public:
    DesktopPhotoLibrary(Logger& log, std::filesystem::path picturesDir) : log_(log), dir_(std::move(picturesDir)) {}
    bool save(const std::filesystem::path& file) override;

private:
    Logger& log_;
    std::filesystem::path dir_;
};

// The store pages a computer cannot open as a phone does: a small card says
// what would open, and the log names the address.
class DesktopStoreReview final : public StoreReview {
public:
    DesktopStoreReview(Engine& engine, Platform platform) : engine_(engine), platform_(platform) {}
    ~DesktopStoreReview() override;
    void requestReview() override;
    void showRatePopup(const RateRequest& request) override;
    Group* card() const { return card_.get(); }

private:
    void showCard(const std::string& title, const std::string& body);
    Engine& engine_;
    Platform platform_;
    Handle<Group> card_;
};

}  // namespace eng
