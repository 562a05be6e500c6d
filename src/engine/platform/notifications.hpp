#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/platform/bounded_json.hpp"

namespace eng {

// A notification's custom payload carries a few short fields (a mission id,
// its text). One from outside is kept only as that: a flat object of at
// most `maxPayloadFields` scalar members, texts cut to
// `maxPayloadTextBytes`; nested values are dropped.
inline constexpr std::size_t maxPayloadBytes = 64 * 1024;
inline constexpr std::size_t maxPayloadFields = 32;
inline constexpr std::size_t maxPayloadTextBytes = 2000;

inline nlohmann::json boundedPayload(const nlohmann::json& j) {
    nlohmann::json out = nlohmann::json::object();
    if (!j.is_object()) return out;
    for (auto it = j.begin(); it != j.end() && out.size() < maxPayloadFields; ++it) {
        if (it.key().size() > 64) continue;
        if (it->is_string())
            out[it.key()] = std::string(cutUtf8(it->get_ref<const std::string&>(), maxPayloadTextBytes));
        else if (it->is_number() || it->is_boolean())
            out[it.key()] = *it;
    }
    return out;
}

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
