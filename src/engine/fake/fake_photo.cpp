/*
 * Holds one photo request from start() until the ending the test picks goes through finish(),
 * which hands the result to the stored callback.
 */
#include "engine/fake/fake_photo.hpp"

#include <system_error>

namespace eng {

void FakePhotoSource::start(const std::filesystem::path& target, PhotoAnswer done) {
    ++requests_;
    target_ = target;
    done_ = std::move(done);
}

bool FakePhotoSource::finish(PhotoResult r) {
    if (!done_) return false;
    // Emptied before the call, so a handler that starts another request leaves that one pending.
    auto d = std::move(*done_);
    done_.reset();
    heard_ = d(r);
    return true;
}

bool FakePhotoSource::answerWith(const std::filesystem::path& source) {
    if (!done_) return false;
    std::error_code ec;
    std::filesystem::copy_file(source, target_, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        // A failed copy uses up the request too; another try needs a new start().
        finish({PhotoOutcome::Failed, {}});
        return false;
    }
    return finish({PhotoOutcome::Completed, target_});
}

bool FakePhotoSource::cancel() { return finish({PhotoOutcome::Cancelled, {}}); }
bool FakePhotoSource::fail() { return finish({PhotoOutcome::Failed, {}}); }

}  // namespace eng
