/*
 * Keeps one mission report's form, photo, sharing state and result presentation in a single
 * reusable scene object. The lifecycle overrides drive the form, the photo methods fill the photo
 * members, and sending passes control to the result and share methods. Share answers arrive
 * through their own handlers, carrying or matched to a mission id, because the scene may show
 * another mission by then. Since members survive from one showing to the next, a field added here
 * needs a decision on when it is reset.
 */
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/timers.hpp"
#include "engine/display/display_object.hpp"
#include "engine/platform/facebook.hpp"
#include "engine/platform/http_client.hpp"
#include "engine/platform/photo_services.hpp"
#include "engine/platform/social.hpp"
#include "engine/scene/scene.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/scene_timers.hpp"
#include "game/report/rules/report_rules.hpp"
#include "game/report/rules/report_store.hpp"

namespace eng {
class Button;
class Emitter;
class ProgressRing;
class Spinner;
class Switch;
class TextBox;
struct TextBoxEvent;
}  // namespace eng

namespace game {

// Forward declarations are enough for these, since the class holds them by reference; the source
// file that calls into them needs the full definitions.
class Platform;
class Session;
class Progress;
class Navigation;
class ScreenKit;
class MissionNotifications;
class ReviewPrompt;
struct ReportState;
struct SceneContext;

// scene_report: one mission's report — its text, its photo and the share
// boxes — and, once sent, the result with the XP and the rings. Built once
// per run and shown again for every mission.
class SceneReport final : public eng::Scene {
public:
    explicit SceneReport(SceneContext& c);
    // Has to be defined where eng::TextBox is complete: textBox_ is a unique_ptr to a type only
    // declared here, and deleting it needs the full type. Defaulting the destructor in this header
    // would break files that include nothing more.
    ~SceneReport() override;

    void create() override;
    void willShow() override;
    void didShow() override;
    void willHide() override;
    bool hasResume() const override { return true; }
    void resume() override;

    // Removes what the accomplishment put on the screen and stops the timers.
    void cleanupScene();
    void onMenuButtonRelease();

    // For tests and the automation.
    eng::TextBox* textBox() const { return textBox_.get(); }
    bool photoPresent() const { return photoPresent_; }
    // Returns a reference to the live member, so its value changes with the scene; copy it to
    // compare before and after.
    const std::optional<std::filesystem::path>& displayedPhotoFile() const { return displayedPhotoFile_; }
    bool photoEnlarged() const { return photoEnlarged_; }
    bool missionAccomplished() const { return missionAccomplished_; }
    bool waitingForTwitter() const { return waitingForTwitter_; }
    bool waitingForFB() const { return waitingForFB_; }
    bool instagramPending() const { return instagramPending_; }
    std::int64_t storedReportXP() const { return storedReportXP_; }
    // Gives shareText_, which is kept apart from the report text in sentReportText_.
    const std::string& shareTextSent() const { return shareText_; }

private:
    // ---- The form -------------------------------------------------------
    void buildForm();
    void buildShareRows();
    void buildButtons();
    void buildEnlargedView();
    void showMission();
    void showMissing();
    void showTitle();
    void showStatusLine(const std::string& text);
    void refreshStatusLine();
    void showShareLabels();
    void clearShareLabels();
    void onTextInput(const eng::TextBoxEvent& e);
    void onBackgroundTouch();
    void onShareSwitch(const std::string& id, bool on);
    void facebookLoginCheck();
    void registerFacebookListener();
    void onListButton();
    double shareRowY(int row) const;
    double titleY() const;
    double titleRoom() const;
    double titleSizeFor(const std::string& text, double room) const;

    // ---- The photo --------------------------------------------------------
    bool cameraReady();
    void onTakePhoto();
    void onChoosePhoto();
    void requestPermissions(eng::PermissionRequest request);
    void onAddPhoto(const eng::PhotoResult& result);
    bool createPhotoObject(const std::filesystem::path& file);
    bool showPhoto(const std::filesystem::path& file);
    void removePhoto();
    void layoutPhoto();
    void enlargePhoto();
    void showPhotoButtons(bool on);
    std::filesystem::path nextTempPhoto();

    // ---- Accomplishment -----------------------------------------------------
    void onMainButton();
    void sendReport();
    void buildResult(std::int64_t reportXP, const ShareBoxes& boxes);
    void testWaitingStates(std::int64_t delay);
    void onTimeout();
    void startTwitterShare();
    // The result may be empty, so the caller has to handle having no copy before it uses the path.
    std::optional<std::filesystem::path> reducedTweetCopy(std::int64_t id, const std::filesystem::path& photo);
    enum class ShareColumn { Twitter, Facebook };
    // The id is passed in, so an answer can be filed under the mission it was sent for even when
    // mission_ already holds another. The column tells which service answered.
    void storeShareAnswer(std::int64_t id, const std::string& answer, ShareColumn column);
    void onTweetResult(const eng::TweetResult& r, std::int64_t id);
    // The result presentation of mission `id` is on the screen.
    bool resultShownFor(std::int64_t id) const;
    void startFacebookShare();
    void uploadForFacebook(eng::FacebookDialog dialog);
    void onFacebookEvent(const eng::FacebookEvent& e);
    void shareInstagram();
    // The handle is taken by non-const reference so that the caller's own member, such as fbLine_
    // or twLine_, can be pointed at a new line.
    void showShareResult(eng::Handle<eng::DisplayObject>& line, double y, const std::string& text,
                         const ColorSpec& color);
    // With the default alpha of 0 the text starts invisible and needs a fadeIn() or an explicit
    // alpha to be seen.
    eng::DisplayObject& resultText(const std::string& text, double y, const ColorSpec& color, double alpha = 0);
    // The default for done is an empty std::function, and calling an empty one throws, so it must
    // be tested before the call.
    void fadeIn(eng::DisplayObject& o, std::int64_t delay, double to = 1.0, std::function<void()> done = {});

    // These references are bound at construction and cannot be changed, so the objects behind them
    // must outlive the scene. platform_ must also stay declared above timers_, which is
    // initialised from it.
    Platform& platform_;
    Session& session_;
    Progress& progress_;
    Navigation& nav_;
    ScreenKit& kit_;
    MissionNotifications& notifications_;
    ReviewPrompt& reviewPrompt_;
    ReportState& reportState_;
    ResultTimes times_;
    std::optional<ReportMission> mission_;
    bool missing_ = false;
    std::int64_t storedReportXP_ = 0;
    bool missionAccomplished_ = false;
    bool sent_ = false;  // one send per showing, also during the fade
    bool photoPresent_ = false;
    std::optional<std::filesystem::path> displayedPhotoFile_;
    bool photoEnlarged_ = false;
    std::string statusText_;

    // Handles do not keep their objects alive: get() gives null once the object is gone, so each
    // use after a cleanup or a delay needs a check.
    eng::Handle<eng::Group> form_, photoLayer_, enlarged_, result_;
    eng::Handle<eng::Rect> background_, backdrop_;
    eng::Handle<eng::DisplayObject> title_, statusLine_, missingMessage_;
    // Owned by the scene itself, unlike the handles around it, so removing the form's group does
    // not release this pointer.
    std::unique_ptr<eng::TextBox> textBox_;
    eng::Handle<eng::Image> photo_;
    eng::Handle<eng::Button> takeButton_, chooseButton_, takeNewButton_, chooseNewButton_;
    eng::Handle<eng::Switch> switchFB_, switchTwitter_, switchInstagram_;
    std::vector<eng::Handle<eng::DisplayObject>> shareLabels_;
    eng::Handle<eng::DisplayObject> labelFB_, labelTwitter_, labelInstagram_;
    eng::Handle<eng::Button> mainButton_, menuButton_, listButton_, finalButton_;

    // The result presentation.
    eng::Handle<eng::DisplayObject> goodWork_, waitingLine_, fbLine_, twLine_, levelLine_;
    std::vector<eng::Handle<eng::DisplayObject>> resultLines_;
    eng::Handle<eng::ProgressRing> lowerRing_, upperRing_;
    eng::Handle<eng::Emitter> resultEmitter_;
    eng::Handle<eng::Image> capsule_;
    eng::Handle<eng::Spinner> spinner_;
    double fbLineY_ = 0, twLineY_ = 0, finalButtonY_ = 0;
    bool finalShown_ = false;

    // Separate flags rather than one state, because several shares can be open at once: Twitter
    // may have answered while Facebook is still awaited.
    bool waitingForTwitter_ = false, waitingForFB_ = false, instagramPending_ = false;
    std::string shareText_;
    std::string sentReportText_;
    // The mission whose shares may still answer (the last one sent).
    std::optional<std::int64_t> sentMissionId_;

    eng::Timer statusTimer_, timeoutTimer_, instagramTimer_;
    eng::HttpRequestHandle fbUpload_;
    std::string uploadFilename_;
    // Declared last, so it is destroyed first, while the members that its callbacks might use
    // still exist.
    SceneTimers timers_{platform_};
};

}  // namespace game
