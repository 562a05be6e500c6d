/*
 * Shared pieces of the report screen: a button builder, a way to drop an object together with its
 * handle, and the title size that fits a given height.
 */
#include "game/report/report_look.hpp"

#include "engine/facade/engine.hpp"
#include "engine/widget/button.hpp"
#include "game/core/platform.hpp"
#include "game/core/screen_kit.hpp"
#include "game/report/rules/report_rules.hpp"

namespace game {

eng::Button& reportButton(eng::Engine& engine, eng::Group& parent, const std::string& label, double w, double x,
                          double y, std::function<void()> onTap, const std::string& id) {
    eng::ButtonOptions o;
    o.id = id;
    o.name = id;
    o.defaultFile = "Button.png";
    o.overFile = "Button_down.png";
    o.width = w;
    o.height = 40;
    o.label = label;
    o.font = fontButtons;
    o.fontSize = 18;
    o.labelColor = {0, 0, 0, 1};
    o.labelOverColor = {1, 1, 1, 0.8f};
    // The callback moves into the button, so whatever it captured must live as long as the button
    // can be tapped.
    o.onRelease = [onTap = std::move(onTap)](const eng::ButtonEvent&) { onTap(); };
    auto& b = parent.add<eng::Button>(engine, o);
    b.x = x;
    b.y = y;
    return b;
}

void removeHandle(eng::Handle<eng::DisplayObject>& h) {
    if (auto* o = h.get()) o->removeSelf();
    h.reset();
}

double fittedTitleSize(Platform& platform, const std::string& text, double room) {
    double size = reportTitleSize(text, platform.profile.smallDevice);
    // Steps down by 1 until the wrapped text is no higher than room: from 20 it may stop at 17. At
    // 12 or below the loop ends even if the text is still too high.
    while (size > 12 && platform.graphics()
                                .measureText(eng::TextSpec{text, fontTitle, size, platform.actualContentWidth() - 10,
                                                           eng::TextAlign::Center})
                                .contentHeight > room)
        size -= 1;
    return size;
}

}  // namespace game
