#include "game/community/scene_about.hpp"

#include <algorithm>

#include "engine/widget/button.hpp"
#include "engine/widget/scroll_view.hpp"
#include "game/community/rules/community_texts.hpp"
#include "game/core/navigation.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/screen_kit.hpp"
#include "game/core/session.hpp"
#include "game/core/sound.hpp"
#include "game/core/styled_text.hpp"

namespace game {

namespace {

constexpr const char* introduction =
    "Get creative and have fun! Over 500 quests make your real life richer.\n\n"
    "Missions start easy: all they need is you and a spark.\n\n"
    "Each one levels you up, towards adventures with family, friends, animals and more.\n\n"
    "A game, a wellness app and a way to grow, all at once.";

constexpr const char* originStory =
    "\nORIGIN-STORY:\n\n"
    "Before the app, a street-corner kiosk handed out a folded note with every paper: a tiny mission.\n\n"
    "People came back to tell what they had done, and the corner became a meeting place.\n\n"
    "Here is the kiosk:";

constexpr const char* closing =
    "We built Plumora to bring those notes to everyone. Thank you for playing!\n\n"
    "CREATED-BY:\n"
    "The team that builds Plumora\n"
    "Producer: Plumora team\n"
    "UI design: Plumora team\n"
    "Art backgrounds: Plumora team\n"
    "Music & sound: Plumora team\n"
    "\n";

constexpr const char* kioskPhotoFile = "kiosk_photo.jpg";
constexpr double scrollTopGap = 80;
constexpr double photoGap = 10;
constexpr std::int64_t frameMs = 16;

}  // namespace

const std::array<const char*, 3>& SceneAbout::blockTexts() {
    static const std::array<const char*, 3> texts{introduction, originStory, closing};
    return texts;
}

std::vector<std::string> SceneAbout::shows(SceneContext&) { return {kioskPhotoFile}; }

SceneAbout::SceneAbout(SceneContext& c)
    : platform_(c.platform), session_(c.session), progress_(c.progress), nav_(c.nav), kit_(c.kit) {}

void SceneAbout::create() {
    auto& veil = view().add<eng::Rect>(platform_.actualContentWidth(), platform_.actualContentHeight());
    veil.anchorX = veil.anchorY = 0;
    veil.x = platform_.screenOriginX();
    veil.y = platform_.screenOriginY();
    veil.fill = drawColor(colorTitle);
    veil.fill.a = 0.6f;
    veil.name = "veil";

    auto& menu = kit_.standardButton(view(), "MENU", platform_.centerX(), platform_.layout.lastButtonY,
                                     [this](const eng::ButtonEvent& e) {
                                         if (leaving_) return;
                                         leaving_ = true;
                                         kit_.sound().playSFX(kit_.sound().buttonSound);
                                         const auto b = e.target.contentBounds();
                                         kit_.effectsAt((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2, e.target.width(),
                                                        e.target.height(), kit_.fxTime);
                                         nav_.sbTrans(scenes::scene_menu);
                                     });
    menu.name = "MENU";
    menu.alpha = 0;
    menu_ = menu.handle();
    // The photo is decoded beside the game while the screen comes in, for
    // the frame that places it after.
    nav_.prefetch(sceneName());
}

void SceneAbout::willShow() { kit_.sound().playSFX(kit_.sound().sceneSound); }

void SceneAbout::didShow() {
    const double top = platform_.safeScreenOriginY();
    StyledOptions t = titleStyle("About Plumora", 36, platform_.contentWidth() / 2 - 5, top + 50);
    // As wide as the screen rather than 800: the same centred line, with a
    // box that does not reach far beyond the screen's edges.
    t.width = std::min(800.0, platform_.actualContentWidth() - 10);
    t.align = eng::TextAlign::Center;
    auto& title = addStyledText(view(), platform_.engine(), t, platform_.device().platform);
    title.name = "title";
    title_ = title.handle();

    eng::ScrollViewOptions so;
    so.id = so.name = "aboutScroll";
    so.left = 0;
    so.top = top + scrollTopGap;
    so.width = platform_.actualContentWidth();
    so.height = platform_.layout.lastButtonY;
    so.scrollHeight = aboutScrollHeight;
    so.listener = [this](const eng::ScrollViewEvent& e) {
        if (e.phase == eng::ScrollPhase::LimitReached)
            platform_.log().line("about: scroll limit reached");
        else if (e.phase == eng::ScrollPhase::Began)
            platform_.log().line("about: scroll touch");
    };
    auto& scroll = view().add<eng::ScrollView>(platform_.engine(), std::move(so));
    scroll_ = scroll.handle<eng::ScrollView>();
    placeBlocks();
    // Whatever the blocks' heights, the same length scrolls everywhere.
    scroll.setScrollHeight(aboutScrollHeight);

    auto& tweens = platform_.engine().tweens();
    if (eng::DisplayObject* menu = menu_.get()) {
        menu->toFront();
        tweens.to(*menu, {.alpha = 1.0}, tweenOptions(500, 500));
    }
}

void SceneAbout::placeBlocks() {
    eng::ScrollView* scroll = scroll_.get();
    if (!scroll) return;
    AboutScreen s;
    s.visibleWidth = platform_.actualContentWidth();
    s.safeTop = platform_.safeScreenOriginY();
    s.tabletOffset = platform_.profile.tabletOffset;
    s.iPhoneX = platform_.profile.iPhoneX;
    blockWidth_ = aboutBlockWidth(s);

    // Block 1 is centred where the rule says; what follows is stacked edge
    // to edge below it, so that no text runs under the photo or another
    // block whatever the device's text width makes their heights. Measured
    // as drawn, so the stored positions survive a rebuild after a resume.
    const auto heightOf = [&](std::size_t i) {
        return platform_.graphics()
            .measureText(eng::TextSpec{blockTexts()[i], fontButtons, bodyTextSize(platform_, 20), blockWidth_,
                                       eng::TextAlign::Left})
            .contentHeight;
    };
    const double h1 = heightOf(0), h2 = heightOf(1), h3 = heightOf(2);
    // Where the rule would put block 1's first line above the scrolling
    // area's top (a narrow tablet under a tall status bar), it starts at
    // the top instead of being cut off.
    const double y1 = std::max(aboutFirstBlockY(s), h1 / 2);
    const double y2 = y1 + h1 / 2 + h2 / 2;
    const double photoY = y2 + h2 / 2 + aboutPhotoSize / 2;
    const double y3 = photoY + aboutPhotoSize / 2 + photoGap + h3 / 2;
    shownAt_ = platform_.engine().clock().millisSinceLaunch();
    // Each long block is a frame's worth of drawing at a tablet's density,
    // and none is seen before its fade starts 500 ms from now: they are made
    // one a frame after the title's.
    pending_.at(frameMs, [this, y1] { makeBlock(0, y1); });
    pending_.at(2 * frameMs, [this, y2] { makeBlock(1, y2); });
    pending_.at(3 * frameMs, [this, photoY, y3] {
        if (eng::ScrollView* sv = scroll_.get()) {
            auto& photo = kit_.newImageRect(sv->content(), kioskPhotoFile, aboutPhotoSize, aboutPhotoSize);
            photo.name = "kiosk photo";
            photo.x = platform_.contentWidth() / 2;
            photo.y = photoY;
            photo_ = photo.handle();
        }
        makeBlock(2, y3);
    });
}

void SceneAbout::makeBlock(std::size_t i, double y) {
    eng::ScrollView* scroll = scroll_.get();
    if (!scroll) return;
    StyledOptions o;
    o.text = blockTexts()[i];
    o.size = bodyTextSize(platform_, 20);
    o.font = fontButtons;
    o.textColor = colorGlow;
    o.shadowOffset = 1;
    o.shadowColor = ColorSpec{0, 0, 0, 80};
    o.glowOffset = 1;
    o.glowColor = colorTexts;
    o.width = blockWidth_;
    o.align = eng::TextAlign::Left;
    o.x = platform_.centerX();
    o.y = y;
    auto& b = addStyledText(scroll->content(), platform_.engine(), o, platform_.device().platform);
    b.alpha = 0;
    b.name = "block " + std::to_string(i + 1);
    blocks_[i] = b.handle();
    // Every block starts fading in 500 ms after the screen stood, whichever
    // frame made it.
    const std::int64_t late = platform_.engine().clock().millisSinceLaunch() - shownAt_;
    platform_.engine().tweens().to(b, {.alpha = 1.0}, tweenOptions(500, std::max<std::int64_t>(0, 500 - late)));
}

void SceneAbout::resume() {
    title_ = recreateStyledText(platform_.engine(), title_, platform_.device().platform);
    for (auto& b : blocks_) b = recreateStyledText(platform_.engine(), b, platform_.device().platform);
}

}  // namespace game
