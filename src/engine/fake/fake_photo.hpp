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
    bool isPending() const { return done_.has_value(); }
    const std::filesystem::path& lastTarget() const { return target_; }
    int requests() const { return requests_; }
    // Whether the last answer reached someone still waiting for it.
    bool lastAnswerHeard() const { return heard_; }

protected:
    void start(const std::filesystem::path& target, PhotoAnswer done);

private:
    bool finish(PhotoResult r);
    std::filesystem::path target_;
    std::optional<PhotoAnswer> done_;
    int requests_ = 0;
    bool heard_ = false;
};

class FakeCamera final : public CameraService, public FakePhotoSource {
public:
    bool present = true;
    bool allowed = true;
    bool hasCamera() const override { return present; }
    bool cameraAllowed() const override { return allowed; }
    bool pending() const override { return isPending(); }

protected:
    void startCapture(const std::filesystem::path& target, PhotoAnswer done) override {
        start(target, std::move(done));
    }
};

class FakePhotoPicker final : public PhotoPicker, public FakePhotoSource {
public:
    bool pending() const override { return isPending(); }

protected:
    void startChoice(const std::filesystem::path& target, PhotoAnswer done) override { start(target, std::move(done)); }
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
    bool finishRequest() {
        if (!done_) return false;
        auto d = std::move(*done_);
        done_.reset();
        heard_ = d();
        return true;
    }
    bool requestPending() const { return done_.has_value(); }
    bool lastAnswerHeard() const { return heard_; }
    std::vector<PermissionRequest> requests;

protected:
    void startRequest(const PermissionRequest& r, Answer<> done) override {
        requests.push_back(r);
        done_ = std::move(done);
    }

private:
    std::optional<Answer<>> done_;
    bool heard_ = false;
};

class FakeStoreReview final : public StoreReview {
public:
    void requestReview() override { ++reviewRequests; }
    void showRatePopup(const RateRequest& r) override { ratePopups.push_back(r); }
    int reviewRequests = 0;
    std::vector<RateRequest> ratePopups;
};

}  // namespace eng
