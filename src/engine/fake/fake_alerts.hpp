#pragma once
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/alerts.hpp"

namespace eng {

// Alerts for tests: records every alert shown and lets the test choose the
// answer. Like the real ones they queue: the oldest unanswered alert is the
// one "on screen".
class FakeAlerts final : public AlertService {
public:
    struct Shown {
        std::string title, message;
        std::vector<std::string> buttons;
    };

    void show(std::string title, std::string message, std::vector<std::string> buttons,
              std::function<void(int buttonIndex)> onComplete) override;
    bool visible() const override { return !pending_.empty(); }

    // Every alert ever shown, oldest first.
    const std::vector<Shown>& shown() const { return shown_; }
    std::size_t pendingCount() const { return pending_.size(); }
    // The alert on screen, if any.
    std::optional<Shown> current() const;
    // Answers the alert on screen with button `buttonIndex` (1-based).
    // Returns false when no alert is up or the button does not exist.
    bool answer(int buttonIndex);
    // Answers by the button's label.
    bool answer(const std::string& buttonLabel);

private:
    struct Pending {
        Shown alert;
        std::function<void(int)> onComplete;
    };
    std::vector<Shown> shown_;
    std::deque<Pending> pending_;
};

}  // namespace eng
