#include "game/community/scene_social.hpp"

#include "engine/platform/web_view.hpp"
#include "engine/widget/button.hpp"
#include "game/community/rules/community_texts.hpp"
#include "game/core/app.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/screen_helpers.hpp"
#include "game/core/sound.hpp"
#include "game/styledtext/lib_styled_text.hpp"

namespace game {

SceneSocial::SceneSocial(App& app) : app_(app) {}

SceneSocial::~SceneSocial() { closeWebView(); }

void SceneSocial::create() {
    auto& veil = view().add<eng::Rect>(app_.actualContentWidth(), app_.actualContentHeight());
    veil.fill = drawColor(colorTitle);
    veil.fill.a = 0.6f;
    veil.x = app_.centerX();
    veil.y = app_.centerY();
    veil.name = "veil";

    auto& menu = app_.helpers().standardButton(view(), "MENU", app_.centerX(), app_.layout.lastButtonY,
                                               [this](const eng::ButtonEvent& e) {
                                                   if (leaving_) return;
                                                   leaving_ = true;
                                                   app_.sound().playSFX(app_.sound().buttonSound);
                                                   app_.helpers().effectsOn(e.target, app_.helpers().fxTime);
                                                   closeWebView();
                                                   app_.sfTrans("scene_menu");
                                               });
    menu.name = "MENU";
    menu.alpha = 0;
    menu_ = menu.handle();
}

void SceneSocial::willShow() {
    app_.sound().playSFX(app_.sound().sceneSound);
    SocialScreen s;
    s.visibleWidth = app_.actualContentWidth();
    s.centerX = app_.centerX();
    s.centerY = app_.centerY();
    s.contentHeight = app_.contentHeight();
    s.unlockHeight = app_.layout.unlockHeight;
    s.smallDevice = app_.profile.smallDevice;
    const WebViewBox b = bestReportsWebView(s);
    // A failed load shows nothing of ours; MENU works all the same.
    app_.webView().open(bestReportsUrl(app_.settings().webServiceHost), {b.x, b.y, b.width, b.height});
    webViewOpen_ = true;
}

void SceneSocial::didShow() {
    const double top = app_.safeScreenOriginY();
    auto& title =
        newText(app_.engine(), titleStyle("Best Reports", 48, app_.centerX(), top + 50), app_.device().platform);
    title.name = "title";
    view().adopt(title);
    title_ = title.handle();

    StyledOptions h;
    h.text = "Share to Twitter to enter...";
    h.font = fontTitle;
    h.size = 10;
    h.textColor = colorGlow;
    h.x = app_.centerX() + 70;
    h.y = top + 80;
    auto& hint = newText(app_.engine(), h, app_.device().platform);
    hint.name = "hint";
    view().adopt(hint);
    hint_ = hint.handle();

    if (eng::DisplayObject* menu = menu_.get()) {
        menu->toFront();
        app_.engine().tweens().to(*menu, {.alpha = 1.0}, tweenOptions(500, 500));
    }
}

void SceneSocial::willHide() {
    // Whatever takes the player away (a notification, say), the page must
    // not stay above the next screen.
    closeWebView();
}

void SceneSocial::resume() {
    title_ = recreateStyledText(app_.engine(), title_, app_.device().platform);
    hint_ = recreateStyledText(app_.engine(), hint_, app_.device().platform);
}

void SceneSocial::closeWebView() {
    if (!webViewOpen_) return;
    webViewOpen_ = false;
    app_.webView().close();
}

}  // namespace game
