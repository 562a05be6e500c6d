#pragma once
// What a screen is given: references to the parts of the game it may use,
// all owned by the App. A scene's .cpp includes the headers of the parts it
// actually touches; this header names them only.
namespace eng {
class AdService;
class ComposeService;
class FacebookClient;
class FileSystem;
class UrlOpener;
class WebViewService;
}  // namespace eng

namespace game {

class Platform;
class Session;
class Progress;
class Navigation;
class ScreenKit;
class MissionNotifications;
class Advertising;
class ServerChecks;
class ReviewPrompt;
class ReportShares;
struct ReportState;

struct SceneContext {
    Platform& platform;                   // engine, files, audio, alerts, ads, device, clock, metrics
    Session& session;                     // current_mission_id and the other hand-over values
    Progress& progress;                   // prefs, savePrefs, awardXP, database, time limits
    Navigation& nav;                      // scene names, transitions, discard-and-go
    ScreenKit& kit;                       // standard button, title style, images, effects, sound
    MissionNotifications& notifications;  // redoNotifications
    Advertising& advertising;             // the ad package, reactivateMission
    ServerChecks& serverChecks;           // the web service checks
    ReviewPrompt& reviewPrompt;           // the review request after a report
    ReportState& reportState;             // the report screen's values for the whole run
    ReportShares& reportShares;           // a sent report's shares, whose answers outlive the screen
    // The phone's services a screen calls on itself, handed over one by one
    // so a screen names in its members the few it uses (the same objects
    // the platform holds).
    eng::AdService& ads;
    eng::FileSystem& files;
    eng::UrlOpener& urls;
    eng::WebViewService& webView;
    eng::ComposeService& compose;
    eng::FacebookClient& facebook;
};

}  // namespace game
