#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/platform/async.hpp"
#include "game/core/platform.hpp"
#include "game/core/rules/db_setup.hpp"
#include "game/core/scene_context.hpp"

namespace eng {
class Scene;
}

namespace game {

class Session;
class Progress;
class Navigation;
class ScreenKit;
class Sound;
class StatusBar;
class MissionNotifications;
class Advertising;
class ServerChecks;
class ReviewPrompt;
class ReportShares;
struct ReportState;
class Database;

// The composition root: builds and owns every part of the running game and
// hands each screen and service the parts it uses (a SceneContext). Screens
// never see the App itself. One per running game; no globals.
class App {
public:
    explicit App(AppServices services);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The entry module: switches, device profile, then the loading scene,
    // whose appearance runs the core start-up (mainFull).
    void launch();
    // The core start-up sequence; the loading scene calls it once.
    void mainFull();

    // --- The parts ----------------------------------------------------------
    Platform& platform() { return *platform_; }
    const Platform& platform() const { return *platform_; }
    Session& session() { return *session_; }
    Progress& progress() { return *progress_; }
    Navigation& nav() { return *nav_; }
    ScreenKit& kit() { return *kit_; }
    Sound& sound() { return *sound_; }
    StatusBar& statusBar() { return *statusBar_; }
    MissionNotifications& missionNotifications() { return *notifications_; }
    Advertising& advertising() { return *advertising_; }
    ServerChecks& serverChecks() { return *serverChecks_; }
    ReviewPrompt& reviewPrompt() { return *reviewPrompt_; }
    ReportState& reportState() { return *reportState_; }
    ReportShares& reportShares() { return *reportShares_; }
    SceneContext& context() { return *context_; }

    using SceneFactory = std::function<std::unique_ptr<eng::Scene>(SceneContext&)>;
    // The pictures a screen shows as it is built, before it exists.
    using SceneShows = std::function<std::vector<std::string>(SceneContext&)>;
    void registerScene(const std::string& name, SceneFactory factory, SceneShows shows = {});

    // The deep link of a mission notification into its report screen.
    bool notificationListener(const eng::NotificationEvent& event);
    // System events (suspend, resume, exit).
    void onSystemEvent(eng::SystemEventType type);
    // For the automation driver and debugging: every application-wide value.
    nlohmann::json dumpValues() const;
    // For test runs that check after every step what must always hold: the
    // XP, the database's facts (see storedFacts; absent before the start-up
    // has made the file) and the report photos stored ([[mission, path]...]).
    nlohmann::json storedFacts();

    // How the first start imports the catalogue; only benchmarks change it.
    ImportMode catalogueImportMode = ImportMode::Transaction;

private:
    void routeToFirstScreen(std::unique_ptr<Database> startupDb);
    void registerScenes();

    std::unique_ptr<Platform> platform_;
    std::unique_ptr<Session> session_;
    std::unique_ptr<Sound> sound_;
    std::unique_ptr<Progress> progress_;
    std::unique_ptr<Navigation> nav_;
    std::unique_ptr<ScreenKit> kit_;
    std::unique_ptr<StatusBar> statusBar_;
    std::unique_ptr<MissionNotifications> notifications_;
    std::unique_ptr<Advertising> advertising_;
    std::unique_ptr<ServerChecks> serverChecks_;
    std::unique_ptr<ReviewPrompt> reviewPrompt_;
    std::unique_ptr<ReportState> reportState_;
    std::unique_ptr<ReportShares> reportShares_;
    std::unique_ptr<SceneContext> context_;
    eng::Timer hudTimer_;
    eng::Timer leftoverTimer_;
    eng::Timer resumeFixTimer_;
    eng::Timer resumeHudTimer_;
    eng::Timer routeTimer_;
    eng::Request notificationEvents_;
    bool mainFullRan_ = false;
};

}  // namespace game
