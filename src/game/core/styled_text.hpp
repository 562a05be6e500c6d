#pragma once
#include <memory>

#include "engine/display/styled_text.hpp"
#include "engine/facade/engine.hpp"
#include "game/core/rules/colors.hpp"

namespace game {

// The engine's styled text with the game's colours: every colour in the
// options may be written on the 0–255 scale (see convertColor) and is stored
// on the 0–1 scale, as options() then shows it.
using eng::kSystemBoldFont;
using eng::StyledOptions;
using eng::StyledText;
using eng::StyledTextStats;

// The engine's pieces a styled text is built with.
eng::StyledTextServices styledTextServices(eng::Engine& engine);

eng::DisplayObject& addStyledText(eng::Group& parent, eng::Engine& engine, StyledOptions options,
                                  eng::Platform platform);
std::unique_ptr<eng::DisplayObject> makeStyledText(eng::Engine& engine, StyledOptions options, eng::Platform platform);
// Rebuilds `old` from its stored options (see eng::recreateStyledText); one
// without a parent goes onto the stage's top layer.
eng::Handle<eng::DisplayObject> recreateStyledText(eng::Engine& engine, const eng::Handle<eng::DisplayObject>& old,
                                                   eng::Platform platform);

// A colour as the styled text draws it (0–255 colours brought to 0–1).
eng::Color drawColor(const ColorSpec& c);

}  // namespace game
