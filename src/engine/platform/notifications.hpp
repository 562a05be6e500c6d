#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace eng {

// One local notification handed to the phone's notification centre.
struct LocalNotification {
    std::int64_t delaySeconds = 0;  // from the moment it is scheduled
    std::string alert;
    int badge = 0;
    std::string sound;                     // resource file name
    std::optional<nlohmann::json> custom;  // payload given back when tapped
};

// A notification reaching the app: tapped while running, or the one that
// launched it.
struct NotificationEvent {
    enum class Kind { Local, Remote };
    Kind kind = Kind::Local;
    std::string alert;
    nlohmann::json custom = nlohmann::json::object();
};

class NotificationService {
public:
    virtual ~NotificationService() = default;
    virtual void cancelAll() = 0;
    virtual void schedule(const LocalNotification& n) = 0;
    virtual void setBadge(int number) = 0;
    virtual int badge() const = 0;
    // Where delivered-and-tapped notifications go; set by the game.
    std::function<void(const NotificationEvent&)> listener;
};

}  // namespace eng
