/*
 * Puts up and takes down a full-window group in the stage's native layer, whose background child
 * returns true for the touches it gets.
 */
#include "engine/desktop/stand_in_card.hpp"

#include "engine/facade/engine.hpp"
#include "engine/widget/shapes.hpp"

namespace eng {

Group& openStandInCard(Engine& engine, const std::string& name, Color veil) {
    const Viewport& vp = engine.viewport();
    Group& card = engine.stage().nativeLayer().add<Group>();
    card.name = name;
    card.x = vp.screenOriginX;
    card.y = vp.screenOriginY;
    Rect& back = card.add<Rect>(vp.actualContentWidth, vp.actualContentHeight);
    // Zero anchors put the veil's top-left corner on the card's own origin.
    back.anchorX = back.anchorY = 0;
    back.fill = veil;
    back.isHitTestable = true;
    back.name = name + " background";
    back.onTouch = [](DisplayObject&, const TouchEvent&) { return true; };
    return card;
}

void closeStandInCard(Handle<Group>& card) {
    // A handle that no longer yields a group goes straight to the reset.
    if (Group* g = card.get()) {
        for (const auto& c : g->children()) c->onTouch = nullptr;
        g->removeSelf();
    }
    card.reset();
}

}  // namespace eng
