#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/timers.hpp"
#include "engine/display/display_object.hpp"
#include "engine/facade/engine.hpp"
#include "engine/platform/clock.hpp"
#include "engine/platform/logger.hpp"
#include "engine/platform/notifications.hpp"

namespace eng {

// A computer has no notification centre, so this stands in for one: the
// schedule lives in a JSON file in the data directory (each record with its
// absolute due time, so it survives a restart), every call is logged as a
// phone would act on it, and while the game runs a record that falls due is
// shown as a banner at the top of the window. Tapping the banner hands the
// notification to `listener`, as tapping a phone's notification would.
class DesktopNotificationService final : public NotificationService {
public:
    struct Pending {
        LocalNotification notification;  // delaySeconds as it was scheduled
        std::int64_t dueAt = 0;          // Unix seconds
    };

    // `clock` and `log` must outlive the service.
    DesktopNotificationService(std::filesystem::path file, const Clock& clock, Logger& log);
    ~DesktopNotificationService() override;
    DesktopNotificationService(const DesktopNotificationService&) = delete;
    DesktopNotificationService& operator=(const DesktopNotificationService&) = delete;

    void cancelAll() override;
    void schedule(const LocalNotification& n) override;
    void setBadge(int number) override;
    int badge() const override { return badge_; }

    // Banners go onto this engine's native layer; an engine timer polls
    // for due records from then on (only while a write waits or a record
    // is pending). Attaching again moves to the new
    // engine. Once the engine's stage is gone the service stops using it.
    void attach(Engine& engine);
    void detach();
    // Delivers what is due: each due record leaves the schedule and is
    // logged; the last of them is shown as a banner (replacing one still
    // up). Also writes a schedule changed since the last poll. The timer
    // calls it; a host may as well call it every frame.
    void poll();
    // Writes the schedule now if it changed.
    void flush();
    // The system's own notices beside the banner (a browser's, once the
    // player allowed them): told of each notification scheduled and of
    // each banner shown.
    struct SystemNotices {
        std::function<void()> scheduled;
        std::function<void(const LocalNotification&)> shown;
    };
    void useSystemNotices(SystemNotices notices) { system_ = std::move(notices); }

    const std::vector<Pending>& pending() const { return pending_; }
    const std::filesystem::path& file() const { return file_; }
    // The banner currently shown, if any (tests and the automation driver).
    Group* banner() const { return banner_.get(); }

    static constexpr std::int64_t bannerMillis = 5000;
    static constexpr std::int64_t pollMillis = 1000;

private:
    SystemNotices system_;
    bool engineAlive() const;
    void load();
    void changed();
    void armPoll();
    void showBanner(const LocalNotification& n);
    void closeBanner();

    std::filesystem::path file_;
    const Clock& clock_;
    Logger& log_;
    std::vector<Pending> pending_;
    int badge_ = 0;
    bool dirty_ = false;

    // Engine links are used only while nativeLayer_ still resolves, i.e.
    // while the stage that owns it (and so the engine) is alive.
    Engine* engine_ = nullptr;
    Handle<Group> nativeLayer_;
    Handle<Group> banner_;
    Timer pollTimer_;
    Timer bannerTimer_;
};

}  // namespace eng
