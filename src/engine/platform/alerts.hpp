#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/platform/async.hpp"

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

    // show() for an asker that may be gone before the answer: the answer
    // comes only while the returned Request lives.
    [[nodiscard]] Request ask(std::string title, std::string message, std::vector<std::string> buttons,
                              std::function<void(int buttonIndex)> onComplete) {
        auto pair = makeRequest<int>(std::move(onComplete));
        show(std::move(title), std::move(message), std::move(buttons),
             [answer = std::move(pair.second)](int b) { answer(b); });
        return std::move(pair.first);
    }
};

}  // namespace eng
