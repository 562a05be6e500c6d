/*
 * Sends a stored report to Twitter, Facebook and Instagram and passes each outcome to the listener
 * as ShareNews. start() keeps the mission and texts, launches the ticked networks and arms a
 * timeout; answers come back through callbacks, which store a tweet id or Facebook response and
 * call tell(). A tweet's callback carries its own mission id, while Facebook events and the
 * Instagram hand-off use sentMissionId_, the last mission sent. The wait flags drop only in
 * settle(), the timeout, screenGone() or a new start(), so whoever shows an answer must settle it.
 * Instagram waits until handOffInstagram() is called.
 */
#include "game/services/report_shares.hpp"

#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/platform/alerts.hpp"
#include "engine/platform/clipboard.hpp"
#include "engine/platform/http_client.hpp"
#include "engine/platform/url_opener.hpp"
#include "game/community/rules/community_texts.hpp"
#include "game/core/lib_io.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/service_secret.hpp"
#include "game/core/rules/text_rules.hpp"
#include "game/missions/rules/mission_list.hpp"
#include "game/report/rules/report_store.hpp"
#include "game/report/rules/share_rules.hpp"
#include "game/services/report_state.hpp"

namespace game {

ReportShares::ReportShares(Platform& platform, Progress& progress, ReportState& state)
    : platform_(platform), progress_(progress), state_(state) {}

ReportShares::~ReportShares() = default;

// There is one news_, so a second call takes the news away from the earlier listener.
eng::Request ReportShares::listen(std::function<void(const ShareNews&)> onNews) {
    auto [request, answer] = eng::makeRequest<const ShareNews&>(std::move(onNews));
    news_ = std::move(answer);
    // A structured binding is not moved implicitly on return, hence the explicit move.
    return std::move(request);
}

void ReportShares::registerFacebookListener() {
    facebookEvents_ = platform_.facebook().initialise([this](const eng::FacebookEvent& e) { onFacebookEvent(e); });
}

// Starts a login only when the client is ready and holds no access token. The outcome arrives as a
// "login" event in onFacebookEvent, which needs a registered listener and does no more than log
// it.
void ReportShares::facebookLoginCheck() {
    auto& fb = platform_.facebook();
    if (!fb.isReady()) {
        platform_.log().line(
            "Please wait for facebook to finish initializing before checking the current access token");
        return;
    }
    if (!fb.accessToken()) {
        platform_.log().line("FB Need to log in!");
        fb.login();
    } else {
        platform_.log().line("FB Already logged in with necessary permissions");
    }
}

void ReportShares::twitterLogin() {
    twitterLogin_ = platform_.twitter().login(
        [this](const std::string& name) { platform_.log().line("Twitter user " + name + " successfully logged in!"); },
        [this] {
            platform_.log().line("Twitter login attempt failed or was cancelled by user.");
            // state_ outlives the screen, so the box is cleared here as well as through the news;
            // otherwise a rebuilt screen would show it ticked again. The news has mission id 0,
            // since a login belongs to no mission.
            state_.switchTwitter = false;
            tell({ShareNews::Kind::TwitterLogin, 0, "Twitter login failed", colorFailure, true});
        });
}

// The ids and texts must be set before any network starts, because the share methods read
// shareText_ and sentReportText_ from the members. Flags left from an earlier report are cleared
// first.
void ReportShares::start(const ShareStart& s) {
    sentMissionId_ = s.missionId;
    sentReportText_ = s.reportText;
    shareText_ = game::shareText(s.missionText, s.reportText);
    waitingForTwitter_ = waitingForFB_ = instagramPending_ = false;
    if (s.boxes.twitter) {
        waitingForTwitter_ = true;
        startTwitterShare(s.missionId, s.photo);
    }
    if (s.boxes.facebook) startFacebookShare(s.missionId, s.photo);
    if (s.boxes.instagram) {
        if (s.photo == HasPhoto::Yes)
            instagramPending_ = true;
        else
            platform_.log().line("No image, skipping instagram share");
    }
    // Armed whatever the boxes say, so TimedOut comes even when nothing is awaited, unless
    // stopTimers() cancels it first.
    timeoutTimer_ = platform_.engine().timers().after(shareTimeoutMs, [this] {
        platform_.log().line("timeoutTimer fired");
        // A share still awaited did not happen: its line says so rather
        // than promising it for ever.
        const std::int64_t id = sentMissionId_.value_or(0);
        if (waitingForFB_) tell({ShareNews::Kind::Facebook, id, "Facebook: no answer :(", colorFailure});
        if (waitingForTwitter_) tell({ShareNews::Kind::Twitter, id, "Twitter: no answer :(", colorFailure});
        // Lowered before TimedOut is told, so a listener that calls waiting() on that news gets
        // false.
        waitingForFB_ = waitingForTwitter_ = false;
        tell({ShareNews::Kind::TimedOut, id, {}, {}});
    });
}

// The other kinds have no wait flag and change nothing here.
void ReportShares::settle(ShareNews::Kind kind) {
    if (kind == ShareNews::Kind::Twitter) {
        waitingForTwitter_ = false;
        platform_.log().line("waitingForTwitter = false");
    } else if (kind == ShareNews::Kind::Facebook) {
        waitingForFB_ = false;
        platform_.log().line("waitingForFB = false");
    }
}

void ReportShares::handOffInstagram() {
    if (!instagramPending_) return;
    // Cleared before the timer is set, so calling this repeatedly gives one hand-off for each
    // start().
    instagramPending_ = false;
    instagramTimer_ = platform_.engine().timers().after(instagramHandOffMs, [this] { shareInstagram(); });
}

// A negative `ms` counts as zero. With millis() at 10000, holdHintsFor(2000) sets hintsFrom_ to
// 12000; a hint that comes at 10500 then waits 1500, and one that comes at 12000 or later shows at
// once.
void ReportShares::holdHintsFor(std::int64_t ms) { hintsFrom_ = platform_.millis() + std::max<std::int64_t>(0, ms); }

void ReportShares::whenRevealed(std::function<void()> show) {
    const std::int64_t wait = hintsFrom_ - platform_.millis();
    if (wait <= 0) return show();
    hintTimer_ = platform_.engine().timers().after(wait, std::move(show));
}

void ReportShares::stopTimers() {
    timeoutTimer_.cancel();
    instagramTimer_.cancel();
    hintTimer_.cancel();
}

// Leaves tweets_ and news_ alone, so a tweet in flight can still store its id. With sentMissionId_
// empty, a late Facebook event is neither stored nor told.
void ReportShares::screenGone() {
    stopTimers();
    facebookEvents_.cancel();
    fbUpload_.cancel();
    fbPasteHint_.cancel();
    instagramPasteHint_.cancel();
    sentMissionId_.reset();
    waitingForTwitter_ = waitingForFB_ = instagramPending_ = false;
}

// ---- Twitter -------------------------------------------------------------------

void ReportShares::startTwitterShare(std::int64_t id, HasPhoto photo) {
    std::string image;
    if (photo == HasPhoto::Yes) {
        image = missionPhotoName(id);
        const auto file = platform_.files().document(image);
        std::error_code ec;
        // The error_code form does not throw: if the size can't be read, the tweet still goes out
        // with the original photo name.
        const auto bytes = std::filesystem::file_size(file, ec);
        if (!ec) {
            platform_.log().line(fmt::format("Image filesize = {}", bytes));
            if (needsReducedCopy(static_cast<std::int64_t>(bytes))) {
                // Twitter refuses big photos: a copy at the screen's size goes instead.
                if (auto reduced = reducedTweetCopy(id, file)) image = reduced->string();
            }
        }
    }
    // Finished requests are dropped here, before the next is added, and not from their own
    // callbacks. Tweets of several missions may be in flight together, which is why this is a list
    // and not a single handle.
    std::erase_if(tweets_, [](const eng::Request& r) { return !r.pending(); });
    tweets_.push_back(
        platform_.twitter().tweet(shareText_, image, [this, id](const eng::TweetResult& r) { onTweetResult(r, id); }));
}

// Loads the photo fitted to the screen, draws it offscreen at the reduced size and writes that as
// a JPEG in the temporary folder. On nullopt the caller keeps the original photo, so a failure
// here does not stop the tweet.
std::optional<std::filesystem::path> ReportShares::reducedTweetCopy(std::int64_t id,
                                                                    const std::filesystem::path& photo) {
    auto& g = platform_.graphics();
    const auto& vp = platform_.viewport();
    // Content units become pixels: 320 units at 2 pixels per unit give 640. Rounding keeps a
    // product such as 639.99 from losing a pixel.
    const PixelSize screen{static_cast<int>(std::lround(vp.actualContentWidth * g.pixelsPerUnit())),
                           static_cast<int>(std::lround(vp.actualContentHeight * g.pixelsPerUnit()))};
    auto loaded = g.loadPhotoFile(photo.string(), screen.width, screen.height);
    if (!loaded || !loaded->texture) {
        platform_.log().line("Twitter: the photo could not be read for its reduced copy; sending it as it is");
        return std::nullopt;
    }
    const PixelSize out = reducedCopySize(
        {static_cast<int>(std::lround(loaded->contentWidth)), static_cast<int>(std::lround(loaded->contentHeight))},
        screen);
    const float w = static_cast<float>(out.width), h = static_cast<float>(out.height);
    const eng::Color white{1, 1, 1, 1};
    // Two triangles that share the diagonal from (0,0) to (w,h) cover the whole target, with the
    // texture stretched from 0 to 1 both ways.
    const std::vector<eng::Vertex> quad = {{0, 0, white, 0, 0}, {w, 0, white, 1, 0}, {w, h, white, 1, 1},
                                           {0, 0, white, 0, 0}, {w, h, white, 1, 1}, {0, h, white, 0, 1}};
    eng::PixelBuffer pixels =
        g.renderOffscreen(out.width, out.height, [&] { g.drawTriangles(quad, loaded->texture.get()); });
    // Lets go of the loaded photo before the JPEG is encoded, so both images are not held longer
    // than needed. It can't move up, because the drawing above uses the texture.
    loaded.reset();
    const auto target = platform_.files().temporary(reducedCopyName(id));
    if (!g.writeJpeg(pixels, target.string(), 100)) {
        platform_.log().line("Twitter: the reduced copy could not be written; sending the photo as it is");
        return std::nullopt;
    }
    std::error_code ec;
    platform_.log().line(fmt::format("Reduced image filesize = {}", std::filesystem::file_size(target, ec)));
    return target;
}

// The checks run from the most specific refusal to success, and each path ends in one tell(). The
// news starts out in the failure colour, so only the good outcomes need to change it.
void ReportShares::onTweetResult(const eng::TweetResult& r, std::int64_t id) {
    platform_.log().line(fmt::format("Twitter answer: status {} response {}", r.status, r.response));
    ShareNews news{ShareNews::Kind::Twitter, id, {}, colorFailure};
    if (r.notLoggedIn) {
        news.text = "Twitter: not logged in";
        news.untick = true;
        state_.switchTwitter = false;
    } else if (r.notAvailable) {
        news.text = "Twitter sharing not available yet";
    } else if (r.isError) {
        int code = 1;
        // Parsing without exceptions turns a malformed body into a value that is not an object,
        // and each type is checked before it is indexed, so an odd answer keeps code 1.
        // {"errors":[{"code":187}]} gives 187.
        auto j = nlohmann::json::parse(r.response, nullptr, false);
        if (j.is_object() && j.contains("errors") && j["errors"].is_array() && !j["errors"].empty() &&
            j["errors"][0].is_object() && j["errors"][0].contains("code") && j["errors"][0]["code"].is_number_integer())
            code = j["errors"][0]["code"].get<int>();
        // An existing tweet counts as a success for the player, but this answer brings no id, so
        // nothing is stored.
        if (code == 187) {
            news.text = "Tweet already exists :)";
            news.color = colorSuccess;
        } else {
            news.text = "Tweet failed to send :(";
        }
    } else if (r.id.empty()) {
        news.text = "Twitter phantom error :(";
    } else {
        // Stored for the mission that was sent, wherever the player is now.
        storeShareAnswer(id, r.id, ShareColumn::Twitter);
        news.text = "Twitter BONUS !";
        news.color = colorSuccess;
    }
    tell(news);
}

// The answer is bounded before it reaches the database. If the database can't be opened the answer
// is dropped without a word, and the caller still tells its news.
void ReportShares::storeShareAnswer(std::int64_t id, const std::string& answer, ShareColumn column) {
    const BoundedAnswer kept = boundedShareAnswer(answer);
    if (kept.cut)
        platform_.log().line(
            fmt::format("Share answer of {} bytes cut to {} before it is stored", answer.size(), kept.text.size()));
    auto db = progress_.openDatabase();
    if (!db) return;
    if (column == ShareColumn::Twitter)
        storeTweetId(*db, id, kept.text);
    else
        storeFacebookResponse(*db, id, kept.text);
}

// ---- Facebook ------------------------------------------------------------------

void ReportShares::startFacebookShare(std::int64_t id, HasPhoto photo) {
    // Must come before the login and the dialog, as both report back through events.
    registerFacebookListener();
    facebookLoginCheck();
    const std::string& host = platform_.settings().webServiceHost;
    eng::FacebookDialog d;
    d.link = host.empty() ? std::string() : homePageUrl(host);
    d.title = "Plumora";
    d.description = shareText_;
    // Raised before the upload starts: uploadForFacebook can tell a failure before it returns, and
    // a settle() made in reply would be undone if the flag went up afterwards.
    waitingForFB_ = true;
    if (photo == HasPhoto::Yes) {
        uploadFilename_ = uploadFilename(platform_.mission_userID, id);
        uploadForFacebook(id, d);
        platform_.log().line("waitingForFB = true");
        return;
    }
    platform_.log().line("waitingForFB = true");
    platform_.facebook().showDialog(platform_.isAndroid() ? "link" : "feed", d);
}

// Writes photo and report text into one form file, uploads it, and opens the photo dialog once the
// server has accepted it. The dialog refers to the photo by its URL on the host, so
// uploadFilename_ must be set before this call and be the same name in the header and in that URL.
void ReportShares::uploadForFacebook(std::int64_t id, eng::FacebookDialog dialog) {
    const std::string& host = platform_.settings().webServiceHost;
    if (host.empty()) {
        platform_.log().line("uploadListenerWithImage Network error: no web service host is set");
        facebookUploadFailed(id, "Facebook: no service :(", true);
        return;
    }
    // The copy that leaves the device carries the picture and its
    // orientation, not where or with what it was taken; the report's text
    // goes beside it in the body, whatever its length.
    const auto upload = platform_.files().temporary(fmt::format("mimage_{}_upload.form", id));
    const auto formType =
        writeUploadForm(platform_.files().document(missionPhotoName(id)), upload, sentReportText_, uploadFilename_);
    if (!formType) {
        platform_.log().line("uploadListenerWithImage Network error: the photo could not be read");
        // The box stays ticked, as the trouble lies with this photo and not with the service.
        facebookUploadFailed(id, "Facebook: photo unreadable", false);
        return;
    }
    std::vector<std::pair<std::string, std::string>> headers = {
        {"filename", uploadFilename_}, {"mission_id", std::to_string(id)}, {"user_id", platform_.mission_userID}};
    addDeviceSecret(headers, platform_.device().secret);
    dialog.photos = {eng::FacebookPhoto{sharedPhotoUrl(host, uploadFilename_)}};
    // Taken now and captured by value: sentReportText_ may belong to a later report when the
    // answer arrives.
    const bool withText = !sentReportText_.empty();
    fbUpload_ = platform_.http().putFile(
        webServiceUrl(host, "/api/send_report_image.php"), upload, *formType, std::move(headers),
        [this, id, dialog = std::move(dialog), withText](const eng::HttpResponse& r) {
            // A refused upload is no better than a lost one: Facebook could not
            // fetch the photo, so the dialog would share a broken picture.
            if (!r.ok()) {
                platform_.log().line("uploadListenerWithImage Network error: " +
                                     (r.transportFailed ? r.error : fmt::format("status {}", r.status)));
                if (r.transportFailed)
                    facebookUploadFailed(id, "Facebook: offline :(", true);
                else
                    facebookUploadFailed(id, fmt::format("Upload refused ({}) :(", r.status), false);
                return;
            }
            platform_.clipboard().setText(shareText_);
            // Holds its own copy of the dialog, because it may run from the hint's timer or alert,
            // after this callback has ended.
            auto open = [this, dialog] { platform_.facebook().showDialog("photo", dialog); };
            if (!state_.fbPasteHintShown && withText) {
                // Marked before the hint is shown, and kept for the whole run, so later shares go
                // straight to the dialog.
                state_.fbPasteHintShown = true;
                whenRevealed([this, open] {
                    fbPasteHint_ = platform_.alerts().ask(
                        "Paste For Text",
                        "Use the PASTE function to quickly add your text report to the Facebook share.", {"OK"},
                        [open](int) { open(); });
                });
            } else {
                open();
            }
        });
}

void ReportShares::facebookUploadFailed(std::int64_t id, const std::string& text, bool untick) {
    if (untick) state_.switchFB = false;
    tell({ShareNews::Kind::Facebook, id, text, colorFailure, untick});
}

// Login events are only logged; "dialog" and "request" events decide the share. The result is
// credited to sentMissionId_, and without one nothing is stored or told.
void ReportShares::onFacebookEvent(const eng::FacebookEvent& e) {
    platform_.log().line(fmt::format("FB event: type {} phase {} didComplete {} isError {} response {}", e.type,
                                     e.phase, e.didComplete, e.isError, e.response));
    if (e.type == "login") {
        if (e.phase != "login") platform_.log().line("FB listener exit on login error ");
        return;
    }
    if (e.type != "dialog" && e.type != "request") {
        platform_.log().line("FB other event type ???");
        return;
    }
    ShareNews news{ShareNews::Kind::Facebook, sentMissionId_.value_or(0), {}, colorFailure};
    if (e.isError && e.response.find("not available") != std::string::npos) {
        // A build without a Facebook client says so rather than claiming a share.
        news.text = "Facebook sharing not available yet";
    } else if (e.didComplete && !e.isError) {
        if (sentMissionId_) storeShareAnswer(*sentMissionId_, e.response, ShareColumn::Facebook);
        news.text = "Facebook BONUS !";
        news.color = colorSuccess;
    } else if (e.response == "Duplicate status message") {
        news.text = "Facebook post already exists :)";
        news.color = colorSuccess;
    } else {
        // Neither completed nor in error means the player closed the dialog; what is left here has
        // isError set and counts as failed.
        news.text = !e.didComplete && !e.isError ? "Facebook share canceled" : "Facebook share failed :(";
    }
    if (sentMissionId_) tell(news);
}

// ---- Instagram -----------------------------------------------------------------

void ReportShares::shareInstagram() {
    if (!sentMissionId_) return;
    constexpr const char* pasteHint =
        "Instagram doesn't let us fill in your report caption. But we put it into your PASTE "
        "field!\n\nUse the PASTE function to quickly add your caption in the Instagram share.";
    const std::string path = platform_.files().document(missionPhotoName(*sentMissionId_)).string();
    // The path is encoded because it travels as a query value, where a space or "&" would break
    // the URL.
    const std::string url = "instagram://library?LocalIdentifier=" + urlEncode(path);
    // Filled before Instagram opens, since the URL carries only the photo and the caption has to
    // be pasted.
    platform_.clipboard().setText(shareText_);
    auto open = [this, url] {
        platform_.log().line("Opening " + url);
        if (!platform_.urls().openUrl(url))
            platform_.alerts().show(
                "Instagram not available",
                "Instagram is not available on this device. Install the Instagram app to enable this "
                "share option.",
                {"OK"}, [](int) {});
    };
    if (!state_.instagramPasteHintShown) {
        state_.instagramPasteHintShown = true;
        // Instagram opens from the alert's answer, so cancelling this request in screenGone() also
        // calls off the hand-off.
        instagramPasteHint_ = platform_.alerts().ask("Paste For Text", pasteHint, {"OK"}, [open](int) { open(); });
    } else {
        open();
    }
}

}  // namespace game
