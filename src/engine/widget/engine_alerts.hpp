#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "engine/platform/async.hpp"

#include "engine/display/display_object.hpp"
#include "engine/platform/alerts.hpp"

namespace eng {

class Engine;

// Native alerts drawn by the engine in the stage's native layer: a modal
// veil and a box with the title, the message and one ordinary Button per
// choice (so a driver taps "OK" like any button). The loop keeps running
// while an alert is up; alerts shown meanwhile queue and appear one by one.
class EngineAlerts final : public AlertService {
public:
    explicit EngineAlerts(Engine& engine);
    ~EngineAlerts() override;
    EngineAlerts(const EngineAlerts&) = delete;
    EngineAlerts& operator=(const EngineAlerts&) = delete;

    void show(std::string title, std::string message, std::vector<std::string> buttons,
              std::function<void(int buttonIndex)> onComplete) override;
    bool visible() const override { return showing_; }
    // Alerts waiting behind the one shown.
    std::size_t waiting() const { return queue_.empty() ? 0 : queue_.size() - (showing_ ? 1 : 0); }
    // The shown alert's group (null when none is up).
    Group* view() const { return view_.get(); }

private:
    struct Alert {
        std::string title, message;
        std::vector<std::string> buttons;
        std::function<void(int)> onComplete;
    };
    void present();
    void answer(int buttonIndex);

    Engine& engine_;
    std::deque<Alert> queue_;  // the front one is shown while showing_
    bool showing_ = false;
    Handle<Group> view_;
    Lifetime life_;  // the buttons' listeners hold weak references to the service
};

}  // namespace eng
