#include "game/core/status_bar.hpp"

#include <fmt/format.h>

#include "game/core/app.hpp"
#include "game/core/rules/progress.hpp"
#include "game/core/screen_helpers.hpp"
#include "game/styledtext/lib_styled_text.hpp"

namespace game {

void StatusBar::updateHUD() {
    App& a = app_;
    a.log().line("updateHUD called");
    eng::Group& hud = a.engine().stage().hudLayer();

    if (auto* b = banner_.get()) b->removeSelf();
    banner_.reset();
    if (a.isSimulator() && !a.prefs.qv_unlocked.value_or(false)) {
        // Where the advertising banner goes on a phone.
        auto& r = hud.add<eng::Rect>(a.actualContentWidth(), 50);
        r.fill = {0, 0, 0, 0.5f};
        r.x = a.centerX();
        r.y = a.screenOriginY() + a.actualContentHeight() - 25;
        r.name = "banner placeholder";
        banner_ = r.handle();
    }

    if (auto* l = label_.get()) l->removeSelf();
    label_.reset();
    text_.clear();

    // The coin grant is checked with every refresh of the bar.
    if (coinGrantDue(a.now(), a.prefs.qv_lastAssigned.value_or(a.now()), a.prefs.qv_periodtime.value_or(86400))) {
        a.log().line(std::string(coinGrantLogText));
        a.prefs.qv_coins = a.prefs.qv_coins.value_or(0) + a.prefs.qv_perperiod.value_or(1);
        a.prefs.qv_lastAssigned = a.now();
        a.savePrefs();
    }

    if (auto* b = bar_.get()) b->removeSelf();
    const double height = statusBarHeight(-a.safeScreenOriginY());
    auto& bar = hud.add<eng::Rect>(a.actualContentWidth(), height);
    bar.fill = eng::Color::rgb255(160, 200, 255, 102);
    bar.anchorY = 0;
    bar.x = a.centerX();
    bar.y = a.screenOriginY();
    bar.name = "status bar";
    bar_ = bar.handle();

    const std::int64_t xp = a.prefs.qv_xp.value_or(0);
    if (!statusBarHasText(xp)) return;
    text_ = statusBarText(a.prefs.qv_lvl_xp.value_or(0), a.levelName, a.qv_ma, xp);
    StyledOptions o;
    o.text = text_;
    o.textColor = ColorSpec{255, 255, 255, 255};
    o.x = a.centerX();
    o.y = a.safeScreenOriginY() + 10;
    o.size = 12;
    o.font = fontStatus;
    o.shadowOffset = 1;
    o.shadowColor = ColorSpec{0, 0, 0, 80};
    o.glowOffset = 1;
    o.glowColor = ColorSpec{0, 0, 0, 180};
    eng::DisplayObject& t = newText(a.engine(), o, a.device().platform);
    t.name = "status text";
    hud.adopt(t);
    label_ = t.handle();
}

}  // namespace game
