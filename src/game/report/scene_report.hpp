#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/timers.hpp"
#include "engine/display/display_object.hpp"
#include "engine/platform/async.hpp"
#include "engine/scene/scene.hpp"
#include "game/core/rules/colors.hpp"
#include "game/report/report_photo.hpp"
#include "game/report/report_result.hpp"
#include "game/report/rules/report_rules.hpp"
#include "game/report/rules/report_store.hpp"
#include "game/services/report_shares.hpp"

namespace eng {
class AdService;
class UrlOpener;
class Button;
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
// per run and shown again for every mission. The screen is the form; it
// composes the photo and the result, and hands the shares to the app's
// ReportShares, whose news it shows while it lives.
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
    bool photoPresent() const { return photo_.present(); }
    const std::optional<std::filesystem::path>& displayedPhotoFile() const { return photo_.displayedFile(); }
    bool photoEnlarged() const { return photo_.enlarged(); }
    bool missionAccomplished() const { return missionAccomplished_; }
    bool waitingForTwitter() const { return shares_.waitingForTwitter(); }
    bool waitingForFB() const { return shares_.waitingForFB(); }
    bool instagramPending() const { return shares_.instagramPending(); }
    std::int64_t storedReportXP() const { return storedReportXP_; }
    const std::string& shareTextSent() const { return shares_.shareText(); }
    std::int64_t resultSettleDelay() const { return result_.settleDelay(); }

private:
    // ---- The form -------------------------------------------------------
    void buildForm();
    void buildShareRows();
    void buildButtons();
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
    void onPhotoEnlarged(bool big);
    void onListButton();
    double shareRowY(int row) const;
    double titleY() const;
    double titleRoom() const;

    // ---- Accomplishment -----------------------------------------------------
    void onMainButton();
    void sendReport();
    void testWaitingStates(std::int64_t delay);
    void onShareNews(const ShareNews& news);
    // The result presentation of mission `id` is on the screen.
    bool resultShownFor(std::int64_t id) const;

    Platform& platform_;
    eng::AdService& ads_;
    eng::UrlOpener& urls_;
    Session& session_;
    Progress& progress_;
    Navigation& nav_;
    ScreenKit& kit_;
    MissionNotifications& notifications_;
    ReviewPrompt& reviewPrompt_;
    ReportState& reportState_;
    ReportShares& shares_;
    ResultTimes times_;
    std::optional<ReportMission> mission_;
    bool missing_ = false;
    std::int64_t storedReportXP_ = 0;
    bool missionAccomplished_ = false;
    bool sent_ = false;          // one send per showing, also during the fade
    std::int64_t settleAt_ = 0;  // when the sent report's result has settled (millis)
    std::string statusText_;

    eng::Handle<eng::Group> form_;
    eng::Handle<eng::Rect> background_;
    eng::Handle<eng::DisplayObject> title_, statusLine_, missingMessage_;
    std::unique_ptr<eng::TextBox> textBox_;
    eng::Handle<eng::Switch> switchFB_, switchTwitter_, switchInstagram_;
    std::vector<eng::Handle<eng::DisplayObject>> shareLabels_;
    eng::Handle<eng::DisplayObject> labelFB_, labelTwitter_, labelInstagram_;
    eng::Handle<eng::Button> mainButton_, menuButton_, listButton_;
    eng::Timer statusTimer_;

    ReportPhoto photo_;
    ReportResult result_;
    // The overlay's buttons and the shares' news reach this screen while these live.
    eng::Request overlayAsk_, shareNews_;
};

}  // namespace game
