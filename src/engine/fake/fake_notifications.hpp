#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/platform/clock.hpp"
#include "engine/platform/notifications.hpp"

namespace eng {

// The notification centre for tests: keeps every record exactly as the game
// handed it over (delays of zero or below included) and lets the test play
// the player tapping one.
class FakeNotificationService final : public NotificationService {
public:
    struct Scheduled {
        LocalNotification notification;
        std::int64_t scheduledAt = 0;  // Unix seconds; 0 without a clock
        std::int64_t dueAt() const { return scheduledAt + notification.delaySeconds; }
    };

    FakeNotificationService() = default;
    // `clock` stamps each record with the time it was scheduled and must
    // outlive the service.
    explicit FakeNotificationService(const Clock& clock) : clock_(&clock) {}

    void cancelAll() override;
    void schedule(const LocalNotification& n) override;
    void setBadge(int number) override;
    int badge() const override { return badge_; }

    // The pending schedule, in scheduling order.
    const std::vector<Scheduled>& scheduled() const { return scheduled_; }
    int cancelAllCalls() const { return cancelAllCalls_; }
    int scheduleCalls() const { return scheduleCalls_; }
    // Every badge number set, oldest first (delivery sets one too).
    const std::vector<int>& badgeHistory() const { return badgeHistory_; }
    // Index of the first pending record with this alert text.
    std::optional<std::size_t> find(std::string_view alert) const;

    // The player taps pending record `index`: it leaves the schedule, its
    // badge goes on the icon and the listener gets it as a local event with
    // its custom payload. False when there is no such record or no listener.
    bool tap(std::size_t index);
    // A push notification from a server reaches the app.
    bool deliverRemote(std::string alert = {}, nlohmann::json custom = nlohmann::json::object());

private:
    const Clock* clock_ = nullptr;
    std::vector<Scheduled> scheduled_;
    std::vector<int> badgeHistory_;
    int badge_ = 0;
    int cancelAllCalls_ = 0;
    int scheduleCalls_ = 0;
};

}  // namespace eng
