#pragma once
// The game's own web service knows a game by its device id, which every
// shared photo's address publishes; the secret beside it proves that a
// request comes from the game itself. It goes with every request to that
// service and to no other host.

#include <string>
#include <utility>
#include <vector>

namespace game {

inline constexpr const char* deviceSecretHeader = "X-Device-Secret";

// Adds the secret to a request's headers. A run without one (it could not be
// read or stored) sends none; the service still answers for an id that no
// secret was bound to.
inline void addDeviceSecret(std::vector<std::pair<std::string, std::string>>& headers, const std::string& secret) {
    if (!secret.empty()) headers.emplace_back(deviceSecretHeader, secret);
}

}  // namespace game
