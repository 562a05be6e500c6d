#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/timers.hpp"
#include "engine/platform/async.hpp"
#include "engine/platform/facebook.hpp"
#include "engine/platform/social.hpp"
#include "game/core/rules/colors.hpp"
#include "game/report/rules/report_rules.hpp"

namespace game {

class Platform;
class Progress;
struct ReportState;

// What a share tells the report screen: the line its result shows, or that
// the wait for the network is over.
// TwitterLogin: the login asked for when the box was ticked failed; the box
// is unticked.
struct ShareNews {
    enum class Kind { Twitter, Facebook, TimedOut, TwitterLogin };
    Kind kind = Kind::TimedOut;
    std::int64_t missionId = 0;
    std::string text;
    ColorSpec color;
    // The share could not even start (no keys, no network, no service): its
    // box is unticked, so the next report does not try it blindly again.
    bool untick = false;
};

// What a sent report shares.
struct ShareStart {
    std::int64_t missionId = 0;
    std::string missionText, reportText;
    ShareBoxes boxes;
    HasPhoto photo = HasPhoto::No;
};

// The Twitter, Facebook and Instagram shares of a sent report, with their
// alerts, timers and stored answers. It belongs to the app, not to the
// report screen: a tweet's id is stored when it comes, wherever the player
// is by then. The screen hears what it shows through listen().
class ReportShares {
public:
    ReportShares(Platform& platform, Progress& progress, ReportState& state);
    ~ReportShares();
    ReportShares(const ReportShares&) = delete;
    ReportShares& operator=(const ReportShares&) = delete;

    // The news reaches `onNews` while the returned Request lives.
    [[nodiscard]] eng::Request listen(std::function<void(const ShareNews&)> onNews);

    // A share box switched on: the login it will need, asked for now.
    void facebookLoginCheck();
    void twitterLogin();
    // Events go to the listener registered last; the invite screen registers
    // its own, so the report registers again before each share it starts.
    void registerFacebookListener();

    // Starts the shares of a report that was just stored.
    void start(const ShareStart& s);
    // The result of the report is revealed `ms` from now: a hint that would
    // come before waits for it (it would cover the result as it plays).
    void holdHintsFor(std::int64_t ms);
    // The screen has shown the answer of `kind`: it is no longer awaited.
    void settle(ShareNews::Kind kind);
    // Nothing is awaited any more: a photo waiting for Instagram goes there
    // a moment later.
    void handOffInstagram();
    // A new showing of the report: the wait and the hand-off are over.
    void stopTimers();
    // The report screen that started the shares is gone: what it started
    // ends with it, except the tweets in flight, whose ids are still stored.
    void screenGone();

    bool waitingForTwitter() const { return waitingForTwitter_; }
    bool waitingForFB() const { return waitingForFB_; }
    bool waiting() const { return waitingForTwitter_ || waitingForFB_; }
    bool instagramPending() const { return instagramPending_; }
    const std::string& shareText() const { return shareText_; }

private:
    enum class ShareColumn { Twitter, Facebook };
    void startTwitterShare(std::int64_t id, HasPhoto photo);
    std::optional<std::filesystem::path> reducedTweetCopy(std::int64_t id, const std::filesystem::path& photo);
    void onTweetResult(const eng::TweetResult& r, std::int64_t id);
    void startFacebookShare(std::int64_t id, HasPhoto photo);
    void uploadForFacebook(std::int64_t id, eng::FacebookDialog dialog);
    void onFacebookEvent(const eng::FacebookEvent& e);
    // The photo upload the Facebook share needs failed: the wait ends now.
    void facebookUploadFailed(std::int64_t id, const std::string& text, bool untick);
    void shareInstagram();
    void storeShareAnswer(std::int64_t id, const std::string& answer, ShareColumn column);
    void tell(const ShareNews& news) const { news_.deliver(news); }

    Platform& platform_;
    Progress& progress_;
    ReportState& state_;
    bool waitingForTwitter_ = false, waitingForFB_ = false, instagramPending_ = false;
    std::string shareText_, sentReportText_, uploadFilename_;
    // The mission whose shares may still answer (the last one sent).
    std::optional<std::int64_t> sentMissionId_;
    eng::Answer<const ShareNews&> news_;
    eng::Timer timeoutTimer_, instagramTimer_, hintTimer_;
    std::int64_t hintsFrom_ = 0;  // millis() from which a hint may show
    // Runs `show` now, or once the result is revealed.
    void whenRevealed(std::function<void()> show);
    std::vector<eng::Request> tweets_;
    eng::Request twitterLogin_, facebookEvents_, fbUpload_, fbPasteHint_, instagramPasteHint_;
};

}  // namespace game
