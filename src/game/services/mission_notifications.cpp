#include "game/services/mission_notifications.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/platform/alerts.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/mission_store.hpp"
#include "game/hub/rules/notification_plan.hpp"

namespace game {

namespace {

// How often a held ask looks whether the keyboard has gone.
constexpr std::int64_t askRecheckMs = 250;

eng::LocalNotification toLocalNotification(const NotificationRecord& r) {
    eng::LocalNotification n;
    n.delaySeconds = r.delaySeconds;
    n.alert = r.alert;
    n.badge = r.badge;
    n.sound = r.sound;
    if (r.payload) n.custom = nlohmann::json{{"mid", r.payload->mid}, {"missionText", r.payload->missionText}};
    return n;
}

}  // namespace

MissionNotifications::MissionNotifications(Platform& platform, Progress& progress)
    : platform_(platform), progress_(progress) {}

MissionNotifications::~MissionNotifications() = default;

void MissionNotifications::redoNotificationsAfter(std::int64_t ms) {
    redoTimer_ = platform_.engine().timers().after(ms, [this] { redoNotifications(); });
}

void MissionNotifications::redoNotifications() {
    if (platform_.isAndroid()) {
        // No soft ask here: the system grants notifications with the install.
        setupNotifications();
        return;
    }
    const SoftAskDecision d = softAskDecision(progress_.prefs.qv_acceptedNotify.value_or(false), platform_.now(),
                                              progress_.prefs.qv_askNotifyAfter.value_or(0));
    platform_.log().line(d.logLine);
    switch (d.action) {
        case SoftAskAction::SetUp:
            setupNotifications();
            break;
        case SoftAskAction::Ask:
            showSoftAsk();
            break;
        case SoftAskAction::Wait:
            break;  // whatever was scheduled before stays
    }
}

void MissionNotifications::showSoftAsk() {
    // Two rebuilds in quick succession (accept, then report) must not stack
    // two asks: answering both would count one "Not Now" twice.
    if (askShowing_) {
        platform_.log().line("QVE_Notifications soft ask already showing");
        return;
    }
    // An ask that pops up while the player types takes the keyboard from
    // under their fingers: it waits until the keyboard has gone (the text
    // was finished, or the report sent).
    if (platform_.engine().textInputTarget()) {
        if (!heldAskTimer_.active()) {
            platform_.log().line("QVE_Notifications soft ask held while the keyboard is up");
            heldAskTimer_ = platform_.engine().timers().every(askRecheckMs, [this] {
                if (platform_.engine().textInputTarget()) return;
                heldAskTimer_.cancel();
                showSoftAsk();
            });
        }
        return;
    }
    askShowing_ = true;
    // The request is this object's: the answer never reaches it once it is gone.
    softAsk_ = platform_.alerts().ask(std::string(softAskTitle), std::string(softAskMessage),
                                      {std::string(softAskNotNow), std::string(softAskYesPlease)},
                                      [this](int button) { onNotificationAskComplete(button); });
}

void MissionNotifications::onNotificationAskComplete(int button) {
    askShowing_ = false;
    platform_.log().line(fmt::format("QVE_Notifications onNotificationAskComplete: {}", button));
    Prefs& prefs = progress_.prefs;
    if (button == softAskNotNowButton) {
        const std::int64_t extended = prefs.qv_askNotifyExtended.value_or(0) + 1;
        prefs.qv_askNotifyExtended = extended;
        prefs.qv_askNotifyAfter = nextAskAfter(platform_.now(), extended);
    } else if (button == softAskYesPleaseButton) {
        prefs.qv_acceptedNotify = true;
        setupNotifications();
    } else {
        // Not an answer (the alert went away without a button): ask again
        // at the next rebuild.
        return;
    }
    progress_.savePrefs();
}

void MissionNotifications::setupNotifications() {
    // Read everything first: with the database unavailable the schedule
    // built last time is better than one that forgot every mission.
    std::int64_t activeCount = 0;
    std::vector<ActiveMission> missions;
    {
        auto db = progress_.openDatabase();
        if (!db) {
            platform_.log().line("QVE_Notifications setupNotifications: no database, schedule left as it was");
            return;
        }
        MissionStore store(*db);
        const auto count = store.countWithStatus(MissionStatus::Active);
        if (!count) {
            platform_.log().line(
                "QVE_Notifications setupNotifications: cannot count missions, schedule left as it was");
            return;
        }
        activeCount = *count;
        const auto rows = store.newestActive(14);
        if (!rows) {
            platform_.log().line("QVE_Notifications setupNotifications: cannot read missions, schedule left as it was");
            return;
        }
        for (const MissionRow& row : *rows) missions.push_back({row.id, row.text, row.date_assigned, row.level});
    }

    std::optional<QuietHours> quiet;
    if (progress_.comfort.quietHours())
        quiet = QuietHours{progress_.comfort.quietStart(), progress_.comfort.quietEnd()};
    const NotificationPlan plan = planNotifications(missions, activeCount, platform_.now(),
                                                    progress_.doubleTime() ? DoubleTime::On : DoubleTime::Off, quiet);

    eng::NotificationService& service = platform_.notificationService();
    auto line = plan.logLines.begin();
    if (line != plan.logLines.end()) platform_.log().line(*line++);
    service.cancelAll();
    service.setBadge(plan.badge);
    for (; line != plan.logLines.end(); ++line) platform_.log().line(*line);
    for (const NotificationRecord& record : plan.records) service.schedule(toLocalNotification(record));
}

}  // namespace game
