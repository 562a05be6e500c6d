/*
 * Keeps pending notifications in a vector and lets a test deliver them by hand; no timer runs, so
 * a due time triggers nothing. tap() removes a record, sets its badge and then calls the listener,
 * while deliverRemote() calls the listener without touching the schedule or the badge.
 */
#include "engine/fake/fake_notifications.hpp"

#include <algorithm>

namespace eng {

void FakeNotificationService::cancelAll() {
    ++cancelAllCalls_;
    scheduled_.clear();
}

void FakeNotificationService::schedule(const LocalNotification& n) {
    ++scheduleCalls_;
    scheduled_.push_back(Scheduled{n, clock_ ? clock_->unixSeconds() : 0});
}

void FakeNotificationService::setBadge(int number) {
    badge_ = number;
    badgeHistory_.push_back(number);
}

std::optional<std::size_t> FakeNotificationService::find(std::string_view alert) const {
    const auto it = std::find_if(scheduled_.begin(), scheduled_.end(),
                                 [alert](const Scheduled& s) { return s.notification.alert == alert; });
    if (it == scheduled_.end()) return std::nullopt;
    return static_cast<std::size_t>(it - scheduled_.begin());
}

bool FakeNotificationService::tap(std::size_t index) {
    // Without a listener the tap changes nothing and the record stays pending.
    if (index >= scheduled_.size() || !listener) return false;
    const LocalNotification n = std::move(scheduled_[index].notification);
    // Later records move down by one, so an index from an earlier find() may no longer fit: after
    // tapping 0, the old 1 is 0.
    scheduled_.erase(scheduled_.begin() + static_cast<std::ptrdiff_t>(index));
    setBadge(n.badge);
    NotificationEvent e;
    e.kind = NotificationEvent::Kind::Local;
    e.alert = n.alert;
    // A record without a payload yields an empty JSON object, not null.
    e.custom = n.custom.value_or(nlohmann::json::object());
    // The listener may schedule or cancel again; it gets its own copy.
    const auto deliver = listener;
    deliver(e);
    return true;
}

bool FakeNotificationService::deliverRemote(std::string alert, nlohmann::json custom) {
    if (!listener) return false;
    NotificationEvent e;
    e.kind = NotificationEvent::Kind::Remote;
    e.alert = std::move(alert);
    e.custom = std::move(custom);
    const auto deliver = listener;
    deliver(e);
    return true;
}

}  // namespace eng
