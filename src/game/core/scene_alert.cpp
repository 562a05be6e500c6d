#include "game/core/scene_alert.hpp"

#include <algorithm>

#include "engine/widget/button.hpp"
#include "game/core/platform.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/rules/text_rules.hpp"
#include "game/core/screen_kit.hpp"
#include "game/core/styled_text.hpp"

namespace game {

void SceneAlert::create() {
    auto& g = view();
    auto& panel = g.add<eng::Rect>(platform_.actualContentWidth(), platform_.actualContentHeight());
    panel.fill = drawColor(colorTitle);
    panel.fill.a = 0.95f;
    panel.anchorY = 0;
    panel.x = platform_.centerX();
    panel.y = platform_.screenOriginY();
    panel.name = "alert panel";
    ScreenKit& h = kit_;
    // 40 apart from 420 down, or higher where the last would reach the ad
    // banner (or the screen's edge): the bottom row is clear of both.
    const double count = static_cast<double>(h.overlay_buttons.size());
    const double first = std::min(420.0, platform_.layout.lastButtonY - 40.0 * (count - 1));
    buttonsTop_ = first - 20;
    int n = 0;
    for (const auto& label : h.overlay_buttons) {
        h.standardButton(
            g, label, platform_.centerX(), first + 40.0 * n,
            [this](const eng::ButtonEvent& e) { kit_.overlayButton(e); }, std::to_string(n + 1));
        ++n;
    }
}

void SceneAlert::didShow() {
    auto& g = view();
    ScreenKit& h = kit_;
    StyledOptions title =
        titleStyle(h.overlay_title, alertTitleSize(h.overlay_title), platform_.contentWidth() / 2 - 10, 200);
    title.width = platform_.actualContentWidth() - 20;
    title.align = eng::TextAlign::Center;
    // Under the title: where a long message lifts the title, the title stays readable.
    auto& capsule = h.newImageRect(g, "capsule.png", 160, 160);
    capsule.x = platform_.contentWidth() / 2;
    capsule.y = 80;
    auto& t = addStyledText(g, platform_.engine(), title, platform_.device().platform);
    t.name = "alert title";

    StyledOptions msg;
    msg.text = h.overlay_text;
    msg.x = platform_.centerX() + 8;
    msg.y = 300;
    msg.size = bodyTextSize(platform_, 20);
    msg.width = platform_.actualContentWidth() - 20 - platform_.profile.tabletOffset;
    msg.align = eng::TextAlign::Left;
    msg.font = fontButtons;
    msg.textColor = colorGlow;
    msg.shadowOffset = 1;
    msg.shadowColor = ColorSpec{0, 0, 0, 80};
    msg.glowOffset = 1;
    msg.glowColor = colorTexts;
    auto& m = addStyledText(g, platform_.engine(), msg, platform_.device().platform);
    m.name = "alert message";
    // Buttons raised above the banner must not sit on a long message: it
    // rises to end above them, and the title with it.
    const auto mb = m.contentBounds();
    if (const double over = mb.yMax - (buttonsTop_ - 6); over > 0) {
        m.y -= over;
        const auto tb = t.contentBounds();
        if (const double titleOver = tb.yMax - (mb.yMin - over - 2); titleOver > 0) t.y -= titleOver;
    }

    if (!h.overlay_showsResetProgress) return;
    auto& p = g.add<eng::Text>(platform_.graphics(), eng::TextSpec{h.overlayProgressText(), fontButtons, 28,
                                                                   std::nullopt, eng::TextAlign::Center});
    p.x = platform_.centerX();
    p.y = 420;
    p.name = "alert progress";
    progress_ = p.handle<eng::Text>();
    // A tenth of a second is often enough to see it move and seldom enough
    // to cost nothing.
    progressTimer_ = platform_.engine().timers().every(100, [this] {
        if (!progress_) return;
        if (const std::string now = kit_.overlayProgressText(); now != progress_->text()) progress_->setText(now);
    });
}

}  // namespace game
