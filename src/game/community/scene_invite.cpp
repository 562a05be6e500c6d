#include "game/community/scene_invite.hpp"

#include <fmt/format.h>

#include "engine/display/emitter.hpp"
#include "engine/platform/compose.hpp"
#include "engine/widget/button.hpp"
#include "game/community/rules/community_texts.hpp"
#include "game/core/app.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/screen_helpers.hpp"
#include "game/core/sound.hpp"
#include "game/styledtext/lib_styled_text.hpp"

namespace game {

namespace {
constexpr double buttonWidth = 240, buttonHeight = 40;
constexpr int emitterParticles = 20;
constexpr double emitterSeconds = 50;
// Twice the distance from the title's centre to the first button's top.
constexpr double titleRoom = 2 * (220 - 20 - 120);
}  // namespace

SceneInvite::SceneInvite(App& app) : app_(app) {}

void SceneInvite::create() {
    auto& g = view();
    const double top = app_.safeScreenOriginY();

    auto emitter = app_.helpers().newEmitter("part_air_stars.json");
    emitter->definition().maxParticles = emitterParticles;
    emitter->definition().duration = emitterSeconds;
    emitter->x = app_.centerX();
    emitter->y = top + 120;
    auto& stars = static_cast<eng::Emitter&>(g.insert(std::move(emitter)));
    stars.start();

    const struct {
        const char* label;
        double y;
        void (SceneInvite::*action)();
    } buttons[] = {
        {"SHARE ON FACEBOOK", 220, &SceneInvite::shareOnFacebook},
        {"TEXT YOUR FRIENDS", 280, &SceneInvite::textFriends},
        {"EMAIL YOUR FRIENDS", 340, &SceneInvite::emailFriends},
        {"MENU", 400, nullptr},
    };
    for (const auto& b : buttons) {
        eng::ButtonOptions o;
        o.id = o.name = o.label = b.label;
        o.defaultFile = "Button.png";
        o.overFile = "Button_down.png";
        o.width = buttonWidth;
        o.height = buttonHeight;
        o.font = fontButtons;
        o.fontSize = 18;
        o.labelColor = {0, 0, 0, 1};
        o.labelOverColor = {1, 1, 1, 0.8f};
        const auto action = b.action;
        o.onRelease = [this, action](const eng::ButtonEvent&) {
            app_.sound().playSFX(app_.sound().buttonSound);
            if (action)
                (this->*action)();
            else
                app_.sfTrans("scene_menu");
        };
        auto& button = g.add<eng::Button>(app_.engine(), std::move(o));
        button.x = app_.centerX();
        button.y = top + b.y;
    }
}

void SceneInvite::didShow() {
    // Kept between visits: each showing puts up a fresh title.
    if (eng::DisplayObject* old = title_.get()) old->removeSelf();
    // Centred 120 below the safe top, the title must end above the first
    // button: a face wider than the one it was drawn for gets a smaller size.
    const double width = app_.contentWidth() - 40;
    double size = 40;
    while (size > 24 && app_.graphics()
                                .measureText(eng::TextSpec{titleText, fontTitle, size, width, eng::TextAlign::Center})
                                .contentHeight > titleRoom)
        size -= 2;
    StyledOptions o = titleStyle(titleText, size, app_.centerX(), app_.safeScreenOriginY() + 120, colorTitleInverse);
    o.glowColor = colorTitle;
    o.width = width;
    o.align = eng::TextAlign::Center;
    auto& title = newText(app_.engine(), o, app_.device().platform);
    title.name = "title";
    view().adopt(title);
    title_ = title.handle();
    app_.sound().playSFX(app_.sound().levelupAcceptedSound);
}

void SceneInvite::resume() { title_ = recreateStyledText(app_.engine(), title_, app_.device().platform); }

void SceneInvite::onFacebookEvent(const eng::FacebookEvent& e) {
    // Only logged: the player stays here whatever the outcome.
    if (e.type == "fbinit")
        app_.log().line("Facebook initialized");
    else if (e.type == "login")
        app_.log().line("Facebook login phase: " + e.phase);
    else
        app_.log().line(fmt::format("Facebook {} response: {} (didComplete={}, isError={})", e.type, e.response,
                                    e.didComplete, e.isError));
}

void SceneInvite::shareOnFacebook() {
    // The client is the platform's and may answer after this screen is
    // gone (the game ended): the handler checks that first.
    std::weak_ptr<void> alive = lifetime();
    app_.facebook().initialise([this, alive](const eng::FacebookEvent& e) {
        if (alive.lock()) onFacebookEvent(e);
    });
    eng::FacebookDialog d;
    d.link = homePageUrl(app_.settings().webServiceHost);
    d.title = "Plumora";
    d.description =
        facebookInviteDescription(app_.inviteLevelup ? InviteKind::LevelUp : InviteKind::General, app_.levelName);
    app_.log().line("Facebook invite: " + d.description);
    app_.facebook().showDialog(app_.isAndroid() ? "link" : "feed", d);
}

void SceneInvite::textFriends() {
    if (!app_.compose().canSendMessages()) return;
    eng::MessageForm f;
    f.body = textMessageInvite(homePageUrl(app_.settings().webServiceHost));
    app_.compose().showMessage(f);
}

void SceneInvite::emailFriends() {
    if (!app_.compose().canSendMail()) return;
    eng::MailForm f;
    f.subject = mailInviteSubject;
    f.body = mailInviteHtmlBody(homePageUrl(app_.settings().webServiceHost));
    f.isBodyHtml = true;
    app_.compose().showMail(f);
}

}  // namespace game
