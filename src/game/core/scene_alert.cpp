#include "game/core/scene_alert.hpp"

#include "engine/widget/button.hpp"
#include "game/core/app.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/rules/text_rules.hpp"
#include "game/core/screen_helpers.hpp"
#include "game/styledtext/lib_styled_text.hpp"

namespace game {

void SceneAlert::create() {
    auto& g = view();
    auto& panel = g.add<eng::Rect>(app_.actualContentWidth(), app_.actualContentHeight());
    panel.fill = drawColor(colorTitle);
    panel.fill.a = 0.95f;
    panel.anchorY = 0;
    panel.x = app_.centerX();
    panel.y = app_.screenOriginY();
    panel.name = "alert panel";
    ScreenHelpers& h = app_.helpers();
    int n = 0;
    for (const auto& label : h.overlay_buttons) {
        ++n;
        h.standardButton(
            g, label, app_.centerX(), 380 + 40.0 * n,
            [this](const eng::ButtonEvent& e) {
                // Copy: the listener may replace the overlay values.
                auto listener = app_.helpers().overlay_listener;
                if (listener) listener(e);
            },
            std::to_string(n));
    }
}

void SceneAlert::didShow() {
    auto& g = view();
    ScreenHelpers& h = app_.helpers();
    StyledOptions title =
        titleStyle(h.overlay_title, alertTitleSize(h.overlay_title), app_.contentWidth() / 2 - 10, 200);
    title.width = app_.actualContentWidth() - 20;
    title.align = eng::TextAlign::Center;
    auto& t = newText(app_.engine(), title, app_.device().platform);
    t.name = "alert title";
    g.adopt(t);

    auto& capsule = h.newImageRect(g, "capsule.png", 160, 160);
    capsule.x = app_.contentWidth() / 2;
    capsule.y = 80;

    StyledOptions msg;
    msg.text = h.overlay_text;
    msg.x = app_.centerX() + 8;
    msg.y = 300;
    msg.size = 20;
    msg.width = app_.actualContentWidth() - 20 - app_.profile.tabletOffset;
    msg.align = eng::TextAlign::Left;
    msg.font = fontButtons;
    msg.textColor = colorGlow;
    msg.shadowOffset = 1;
    msg.shadowColor = ColorSpec{0, 0, 0, 80};
    msg.glowOffset = 1;
    msg.glowColor = colorTexts;
    auto& m = newText(app_.engine(), msg, app_.device().platform);
    m.name = "alert message";
    g.adopt(m);
}

}  // namespace game
