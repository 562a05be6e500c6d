/*
 * Each builder sets up a display object, places it in the caller's group and returns a reference
 * for further adjustment, so the group keeps the object alive. Rebuilding a text works through
 * handles instead, because the object behind one may already be gone.
 */
#include "game/progression/progression_kit.hpp"

#include "engine/display/emitter.hpp"
#include "engine/widget/button.hpp"
#include "game/core/platform.hpp"
#include "game/core/screen_kit.hpp"
#include "game/core/styled_text.hpp"

namespace game {

namespace {
// The title blue as the veil's own fill.
constexpr eng::Color veilColor{0.161f, 0.294f, 0.627f, 1};
constexpr double veilOpacity = 0.6;
}  // namespace

eng::Rect& addVeil(Platform& app, eng::Group& parent) {
    auto& veil = parent.add<eng::Rect>(app.actualContentWidth(), app.actualContentHeight());
    veil.name = "veil";
    veil.fill = veilColor;
    veil.alpha = veilOpacity;
    // The veil is placed by its centre, so half the size is added to the screen origin: origin -40
    // and width 400 give x = 160.
    veil.x = app.screenOriginX() + app.actualContentWidth() / 2;
    veil.y = app.screenOriginY() + app.actualContentHeight() / 2;
    return veil;
}

eng::Button& addButton(Platform& app, eng::Group& parent, const std::string& label, double x, double y,
                       const ButtonLook& look, std::function<void(const eng::ButtonEvent&)> onRelease) {
    return labelledButton(app.engine(), parent, label, x, y, look, std::move(onRelease));
}

eng::Emitter& addStars(ScreenKit& kit, eng::Group& parent, const StarsOptions& o) {
    auto stars = kit.newEmitter("part_air_stars.json");
    stars->x = o.x;
    stars->y = o.y;
    stars->alpha = o.alpha;
    stars->definition().positionVarianceX = o.spreadX;
    stars->definition().positionVarianceY = o.spreadY;
    if (o.maxParticles) stars->definition().maxParticles = *o.maxParticles;
    if (o.seconds) stars->definition().duration = *o.seconds;
    // The move empties stars, so the reference comes from insert(); the downcast holds because the
    // inserted object is the emitter made above.
    auto& e = static_cast<eng::Emitter&>(parent.insert(std::move(stars)));
    e.start();
    return e;
}

eng::Handle<eng::DisplayObject> rebuildText(Platform& app, const eng::Handle<eng::DisplayObject>& old, bool fadeBegun) {
    eng::DisplayObject* o = old.get();
    if (!o) return old;
    // A copy, because the old object may not outlive the rebuild below.
    const std::string name = o->name;
    eng::Handle<eng::DisplayObject> fresh = recreateStyledText(app.engine(), old, app.device().platform);
    if (eng::DisplayObject* n = fresh.get()) {
        n->name = name;
        if (fadeBegun) n->alpha = 1;
    }
    return fresh;
}

}  // namespace game
