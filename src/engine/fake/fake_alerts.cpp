/*
 * Keeps each alert twice: as a lasting record in shown_, and in a first-in, first-out queue that
 * pairs it with its callback. Answering takes the front entry off the queue and runs its callback
 * inside the call.
 */
#include "engine/fake/fake_alerts.hpp"

#include <algorithm>

namespace eng {

void FakeAlerts::show(std::string title, std::string message, std::vector<std::string> buttons,
                      std::function<void(int)> onComplete) {
    Shown s{std::move(title), std::move(message), std::move(buttons)};
    shown_.push_back(s);
    pending_.push_back({std::move(s), std::move(onComplete)});
}

std::optional<FakeAlerts::Shown> FakeAlerts::current() const {
    if (pending_.empty()) return std::nullopt;
    return pending_.front().alert;
}

bool FakeAlerts::answer(int buttonIndex) {
    if (pending_.empty()) return false;
    // With two buttons, 1 and 2 pass while 0 and 3 are rejected and the alert stays up.
    if (buttonIndex < 1 || static_cast<std::size_t>(buttonIndex) > pending_.front().alert.buttons.size()) return false;
    // Off the queue before the answer runs: the answer may show the next alert.
    auto done = std::move(pending_.front().onComplete);
    pending_.pop_front();
    if (done) done(buttonIndex);
    return true;
}

bool FakeAlerts::answer(const std::string& buttonLabel) {
    if (pending_.empty()) return false;
    const auto& b = pending_.front().alert.buttons;
    auto it = std::find(b.begin(), b.end(), buttonLabel);
    if (it == b.end()) return false;
    // The offset is zero-based: "No" in {"Yes", "No"} is at 1 and goes on as button 2.
    return answer(static_cast<int>(it - b.begin()) + 1);
}

}  // namespace eng
