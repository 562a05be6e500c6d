#pragma once
#include <functional>
#include <string>
#include <vector>

namespace eng {

// The phone's native alert: a modal box with a title, a message and
// buttons. Showing one never blocks; the answer comes later through
// onComplete with the chosen button's number (1 for the first). Alerts shown
// while one is up wait their turn.
class AlertService {
public:
    virtual ~AlertService() = default;
    virtual void show(std::string title, std::string message, std::vector<std::string> buttons,
                      std::function<void(int buttonIndex)> onComplete) = 0;
    virtual bool visible() const = 0;
};

}  // namespace eng
