#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/photo_services.hpp"

namespace eng {

// A camera or picker for tests: it keeps the pending request and the test
// decides how it ends (a given file, a cancel, a failure).
class FakePhotoSource {
public:
    // Copies `source` to the requested target and answers Completed; false
    // when nothing is pending or the copy failed (then it answers Failed).
    bool answerWith(const std::filesystem::path& source);
    bool cancel();
    bool fail();
    bool isPending() const { return static_cast<bool>(done_); }
    const std::filesystem::path& lastTarget() const { return target_; }
    int requests() const { return requests_; }

protected:
    void start(const std::filesystem::path& target, PhotoCallback done);

private:
    bool finish(PhotoResult r);
    std::filesystem::path target_;
    PhotoCallback done_;
    int requests_ = 0;
};

class FakeCamera final : public CameraService, public FakePhotoSource {
public:
    bool present = true;
    bool allowed = true;
    bool hasCamera() const override { return present; }
    bool cameraAllowed() const override { return allowed; }
    void capture(const std::filesystem::path& target, PhotoCallback done) override { start(target, std::move(done)); }
    bool pending() const override { return isPending(); }
};

class FakePhotoPicker final : public PhotoPicker, public FakePhotoSource {
public:
    void choose(const std::filesystem::path& target, PhotoCallback done) override { start(target, std::move(done)); }
    bool pending() const override { return isPending(); }
};

class FakePhotoLibrary final : public PhotoLibrary {
public:
    bool save(const std::filesystem::path& file) override {
        saved.push_back(file);
        return true;
    }
    std::vector<std::filesystem::path> saved;
};

// Permissions for tests. A request waits until the test finishes it,
// optionally with a new list of granted permissions.
class FakePermissions final : public PermissionService {
public:
    std::optional<std::vector<std::string>> granted;  // nothing: no list reported
    bool requestable = true;
    std::optional<std::vector<std::string>> grantedPermissions() const override { return granted; }
    bool canRequest() const override { return requestable; }
    void request(const PermissionRequest& r, std::function<void()> done) override {
        requests.push_back(r);
        done_ = std::move(done);
    }
    bool finishRequest() {
        if (!done_) return false;
        auto d = std::move(done_);
        done_ = nullptr;
        d();
        return true;
    }
    bool requestPending() const { return static_cast<bool>(done_); }
    std::vector<PermissionRequest> requests;

private:
    std::function<void()> done_;
};

class FakeStoreReview final : public StoreReview {
public:
    void requestReview() override { ++reviewRequests; }
    void showRatePopup(const RateRequest& r) override { ratePopups.push_back(r); }
    int reviewRequests = 0;
    std::vector<RateRequest> ratePopups;
};

}  // namespace eng
