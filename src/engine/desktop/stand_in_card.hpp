#pragma once
// The full-window cards of the desktop's stand-ins for a phone's own screens
// (a full-screen ad, the Facebook app): above the game, swallowing every
// touch, as those screens do.
#include <string>

#include "engine/display/display_object.hpp"

namespace eng {

class Engine;

// A group over the whole window in the native layer, with a veil of `veil`
// named `name + " background"` under whatever the caller adds.
Group& openStandInCard(Engine& engine, const std::string& name, Color veil);

// Removes the card, hidden at once even while a dispatch runs, so that no
// listener of it fires again; then forgets it.
void closeStandInCard(Handle<Group>& card);

}  // namespace eng
