#pragma once
#include <functional>
#include <string>

#include "engine/display/display_object.hpp"

namespace eng {
class Button;
class Engine;
}  // namespace eng

namespace game {

class Platform;

// What the parts of the report screen share: where the text box sits, the
// standard button at other sizes, and titles fitted to their room.

inline constexpr double reportTextBoxY = 152;
inline constexpr double reportPhotoGap = 8;

eng::Button& reportButton(eng::Engine& engine, eng::Group& parent, const std::string& label, double w, double x,
                          double y, std::function<void()> onTap, const std::string& id);

// Removes the object, if it is still there, and forgets it.
void removeHandle(eng::Handle<eng::DisplayObject>& h);

// The size of the length ladder, smaller still where a long text would not
// fit `room` in that many lines.
double fittedTitleSize(Platform& platform, const std::string& text, double room);

}  // namespace game
