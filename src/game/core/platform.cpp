/*
 * Builds the version label, such as "v" plus version, "/" and code on Android, and stamps timing
 * lines with milliseconds since launch.
 */
#include "game/core/platform.hpp"

#include <fmt/format.h>

#include "game/core/app_version.hpp"
#include "game/core/rules/db_setup.hpp"

namespace game {

std::string Platform::versionLabel() const {
    std::string s = std::string("v") + appVersionString;
    if (isAndroid()) s += fmt::format("/{}", androidVersionCode);
    return s;
}

void Platform::logTiming(std::string_view text) { log().line(timingLine(millis(), text)); }

}  // namespace game
