#pragma once
// Pieces the level-up screens and the records share: the blue veil over the
// level background, star emitters, timed fades that die with their scene,
// and rebuilding a styled text after the app comes back.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/timers.hpp"
#include "engine/display/display_object.hpp"
#include "engine/scene/scene.hpp"
#include "game/core/scene_timers.hpp"
#include "game/core/screen_kit.hpp"

namespace eng {
class Button;
class Emitter;
struct ButtonEvent;
}  // namespace eng

namespace game {

class Platform;
class ScreenKit;

// The title blue at 60 %, across the whole screen.
eng::Rect& addVeil(Platform& platform, eng::Group& parent);

// A button with the standard button's label look, of any size and pictures.
eng::Button& addButton(Platform& platform, eng::Group& parent, const std::string& label, double x, double y,
                       const ButtonLook& look, std::function<void(const eng::ButtonEvent&)> onRelease);

struct StarsOptions {
    double x = 0, y = 0;
    double spreadX = 0, spreadY = 0;
    std::optional<int> maxParticles = std::nullopt;
    std::optional<double> seconds = std::nullopt;  // the file's own duration when absent
    double alpha = 1;
};
// A star emitter of "part_air_stars.json" in `parent`, started.
eng::Emitter& addStars(ScreenKit& kit, eng::Group& parent, const StarsOptions& o);

// recreateStyledText keeping the object's name; a text whose fade had begun
// comes back fully shown (its tween died with the old object).
eng::Handle<eng::DisplayObject> rebuildText(Platform& platform, const eng::Handle<eng::DisplayObject>& old,
                                            bool fadeBegun);

}  // namespace game
