#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/async.hpp"

namespace eng {

// How a capture or a choice from the photo library ended.
enum class PhotoOutcome { Completed, Cancelled, Failed };

struct PhotoResult {
    PhotoOutcome outcome = PhotoOutcome::Cancelled;
    std::filesystem::path file;  // the file written, when completed
};

using PhotoCallback = std::function<void(const PhotoResult&)>;
using PhotoAnswer = Answer<const PhotoResult&>;

// The phone's camera. capture() writes the photo as a JPEG to `target` and
// answers later, on the game's thread, while the returned Request lives; one
// capture is pending at a time (a second request cancels the first).
class CameraService {
public:
    virtual ~CameraService() = default;
    virtual bool hasCamera() const = 0;
    // The app may use the camera (the user granted it).
    virtual bool cameraAllowed() const = 0;
    [[nodiscard]] Request capture(const std::filesystem::path& target, PhotoCallback done) {
        auto [request, answer] = makeRequest<const PhotoResult&>(std::move(done));
        startCapture(target, std::move(answer));
        return std::move(request);
    }
    virtual bool pending() const = 0;

protected:
    // The camera keeps only the answer.
    virtual void startCapture(const std::filesystem::path& target, PhotoAnswer done) = 0;
};

// The photo library picker: the chosen picture is written as a JPEG to
// `target`, answered while the returned Request lives.
class PhotoPicker {
public:
    virtual ~PhotoPicker() = default;
    [[nodiscard]] Request choose(const std::filesystem::path& target, PhotoCallback done) {
        auto [request, answer] = makeRequest<const PhotoResult&>(std::move(done));
        startChoice(target, std::move(answer));
        return std::move(request);
    }
    virtual bool pending() const = 0;

protected:
    virtual void startChoice(const std::filesystem::path& target, PhotoAnswer done) = 0;
};

// Saving a copy of a picture into the device's photo library.
class PhotoLibrary {
public:
    virtual ~PhotoLibrary() = default;
    // False (and logged by the implementation) when it could not be saved.
    virtual bool save(const std::filesystem::path& file) = 0;
};

struct PermissionRequest {
    std::vector<std::string> permissions;  // "Camera", "Storage"; may be empty
    std::string urgency;                   // "Critical"
    std::string rationaleTitle;
    std::string rationaleDescription;
};

// App permissions. Some platforms report the list of granted permissions
// and can show a request; others can do neither.
class PermissionService {
public:
    virtual ~PermissionService() = default;
    // Nothing when the platform does not report a list.
    virtual std::optional<std::vector<std::string>> grantedPermissions() const = 0;
    virtual bool canRequest() const = 0;
    // `done` runs on the game's thread once the request has ended, while the
    // returned Request lives.
    [[nodiscard]] Request request(const PermissionRequest& request, std::function<void()> done) {
        auto [asked, answer] = makeRequest<>(std::move(done));
        startRequest(request, std::move(answer));
        return std::move(asked);
    }

protected:
    virtual void startRequest(const PermissionRequest& request, Answer<> done) = 0;
};

// Which store a rate-app popup opens, and the app's entry there.
struct RateRequest {
    std::string iOSAppId;      // the app's store identifier (a setting)
    std::string androidStore;  // "google"
};

// The system's store-review prompt (it decides itself whether to show) and
// the rate-app popup that opens the app's page in a store.
class StoreReview {
public:
    virtual ~StoreReview() = default;
    virtual void requestReview() = 0;
    virtual void showRatePopup(const RateRequest& request) = 0;
};

}  // namespace eng
