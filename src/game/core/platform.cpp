#include "game/core/platform.hpp"

#include "game/core/rules/db_setup.hpp"

namespace game {

void Platform::logTiming(std::string_view text) { log().line(timingLine(millis(), text)); }

}  // namespace game
