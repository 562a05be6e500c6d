#pragma once
#include <string_view>

#include "engine/display/display_object.hpp"

namespace eng {

class Engine;

// Finds the top-most visible object (drawn last first) whose automation
// label or shown label is `labelOrText`. A group that matches is returned
// before its children, so a button is found rather than its label text.
// Hidden and fully transparent objects are skipped, as a player cannot see
// them.
DisplayObject* findByLabel(Group& root, std::string_view labelOrText);
// Taps the centre of the object's on-screen bounds; returns whether the tap
// was taken by something.
bool tapObject(Engine& engine, DisplayObject& obj);

}  // namespace eng
