#include "game/missions/scene_mission.hpp"
#include "game/core/rules/image_fit.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "engine/display/emitter.hpp"
#include "engine/widget/button.hpp"
#include "game/core/navigation.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/rules/text_rules.hpp"
#include "game/core/scene_context.hpp"
#include "game/core/screen_kit.hpp"
#include "game/core/session.hpp"
#include "game/core/sound.hpp"
#include "game/core/styled_text.hpp"
#include "game/services/mission_notifications.hpp"

namespace game {

namespace {

constexpr const char* chooseMissionSound = "SFX/Choose your mission_SFX_V3_7_11.mp3";
// Shared with the mission list: loadEffect keeps one copy for the whole run.
constexpr const char* missionAcceptedSound = "SFX/Report Screen SFX_8_7.mp3";
constexpr const char* titleText = "CHOOSE YOUR\nMISSION...";
constexpr double titleSize = 44;
constexpr double capsuleSize = 100;
constexpr double backButtonSize = 40;
// About one frame at 60 per second. buildSlots spaces the making of the slot texts by it, with
// delays of 16, 32 and 48 ms.
constexpr std::int64_t frameMs = 16;
// The title blue, as the veil's own fill.
constexpr eng::Color veilColor{0.161f, 0.294f, 0.627f, 1};
constexpr double veilOpacity = 0.88;
// The scale the level picture grows to while it fades out to nothing.
constexpr double backgroundZoom = 4.4;
// Measured up from the capsule's waiting place 100 below the screen: 150 up brings its centre to
// 50 above the bottom edge, which is half its own size.
constexpr double capsuleHop = 150;
// The title's centre near the top of the content area, where its stars are.
constexpr double titleTop = 40;

}  // namespace

std::vector<std::string> SceneMission::shows(SceneContext& c) {
    return missionDrawImages(c.progress.prefs.qv_lvl.value_or(1));
}

// times_ is worked out from fast_, and members are initialised in the order the class declares
// them, so fast_ must stay declared before times_. timers_ is declared last and so is destroyed
// first, before the handles its callbacks read.
SceneMission::SceneMission(SceneContext& c)
    : platform_(c.platform),
      session_(c.session),
      progress_(c.progress),
      nav_(c.nav),
      kit_(c.kit),
      notifications_(c.notifications),
      fast_(c.platform.qv_fastmode ? FastMode::On : FastMode::Off),
      times_(presentationTimes(fast_)) {}

SceneMission::~SceneMission() = default;

// Short screens have the status bar over the content area's top: the title
// moves down to stay clear of it.
double SceneMission::titleY() const { return titleTop + (platform_.profile.smallDevice ? 28 : 0); }

// Edges of the visible screen in content coordinates. The origin is added in because it need not
// be zero, so the width alone is not the right edge.
double SceneMission::screenLeft() const { return platform_.screenOriginX(); }
double SceneMission::screenRight() const { return platform_.screenOriginX() + platform_.actualContentWidth(); }
double SceneMission::screenBottom() const { return platform_.screenOriginY() + platform_.actualContentHeight(); }

// ---- Built before the draw -------------------------------------------------

void SceneMission::create() {
    auto& g = view();
    kit_.sound().playSFX(kit_.sound().loadEffect(chooseMissionSound));

    // Back to front: the level picture that zooms away, the veil that rises
    // over it, then everything else.
    auto& bg = kit_.newImage(g, levelBackgroundFile(progress_.prefs.qv_lvl.value_or(1)));
    bg.name = "level background";
    kit_.fitFrameImage(bg, platform_.actualContentWidth(), platform_.actualContentHeight(), Upscale::On);
    bg.x = platform_.centerX();
    bg.y = platform_.centerY();
    // Stays hidden until the first timer in didShow shows it and starts its zoom.
    bg.isVisible = false;
    levelBackground_ = bg.handle<eng::Image>();

    // Its place in the group matters later: slotsReady looks up the veil's index and puts the
    // screen-wide stars just above it.
    auto& veil = g.add<eng::Rect>(platform_.actualContentWidth(), platform_.actualContentHeight());
    veil.name = "veil";
    veil.fill = veilColor;
    veil.x = platform_.centerX();
    veil.y = platform_.centerY();
    veil.alpha = 0;
    veil_ = veil.handle<eng::Rect>();

    buildTitle();
}

// The title and its stars are the only parts not built hidden or transparent; the rest waits for
// its timer.
void SceneMission::buildTitle() {
    auto& g = view();
    const double width = platform_.actualContentWidth();
    StyledOptions o;
    o.text = titleText;
    o.font = fontTitle;
    o.size = titleSize;
    o.textColor = colorTitleInverse;
    o.glowColor = colorTitle;
    o.glowOffset = 1;
    o.width = width;
    o.align = eng::TextAlign::Center;
    o.x = platform_.centerX();
    o.y = titleY();
    auto& title = addStyledText(g, platform_.engine(), o, platform_.device().platform);
    title.name = "title";
    title_ = title.handle();

    auto stars = kit_.newEmitter("part_air_stars.json");
    stars->name = "title stars";
    stars->x = platform_.centerX() - 10;
    stars->y = titleTop;
    // Set before start, so that one particle file can give this short burst around the title and,
    // in slotsReady, stars over the whole screen.
    stars->definition().positionVarianceX = 180;
    stars->definition().positionVarianceY = 33;
    stars->definition().maxParticles = 20;
    stars->definition().duration = 0.5;
    auto& e = static_cast<eng::Emitter&>(g.insert(std::move(stars)));
    e.start();
    titleStars_ = e.handle<eng::Emitter>();
}

// ---- The draw, before the scene is shown ----------------------------------------

void SceneMission::willShow() {
    if (built_) return;
    built_ = true;
    if (auto db = progress_.openDatabase())
        draw_ = drawMissions(*db, progress_.prefs.qv_lvl.value_or(1), platform_.log(),
                             randomPick(platform_.engine().randomness().stream("mission draw")));
    nav_.removeScene(scenes::scene_list);
    if (draw_.empty())
        buildEmptyDraw();
    else
        buildSlots();
    buildBackButton();
}

void SceneMission::buildSlots() {
    auto& g = view();
    const double cx = platform_.centerX();
    for (int i = 0; i < missionSlotCount; ++i) {
        Slot& slot = slots_[i];
        // The 100-high slot stays above the ad banner.
        slot.y = std::min(missionSlotY(i + 1, platform_.profile, platform_.layout.unlockHeight, platform_.centerY()),
                          platform_.freeBottom() - 54);
        auto& button = addSlotButton(platform_.engine(), g, "mission", i + 1, cx, slot.y,
                                     platform_.actualContentWidth(), [this, i] { accept(i); });
        slot.button = button.handle<eng::Button>();

        const auto& mission = draw_.slots[i];
        if (!mission) {
            // An empty slot is never shown and takes no taps.
            button.isVisible = false;
            continue;
        }
        placeAtStart(i, button);
        // The missions' texts are much of the draw's work on a tablet, and
        // none is seen before its slot slides in (the first 100 ms after the
        // screen stands): they are made one a frame on the frames after this
        // one, or at once should anything need them sooner.
        timers_.at((i + 1) * frameMs, [this, i] { makeSlotText(i); });
    }

    auto& capsule = kit_.newImageRect(g, capsuleFile, capsuleSize, capsuleSize);
    capsule.name = "capsule";
    capsule.x = screenRight();
    capsule.y = slots_[0].y;
    capsule.alpha = 0;
    capsule_ = capsule.handle<eng::Image>();
}

// Changes only the coordinate the part travels along, so the caller must already have set both x
// and y to the resting place. With a centre of 160 and a width of 320, the first slot starts at x
// 480, the second at x -100, and the third 100 below its resting y.
void SceneMission::placeAtStart(int i, eng::DisplayObject& part) const {
    // Where each slot comes from: the right, the left, from below.
    if (i == 0)
        part.x = platform_.centerX() + platform_.actualContentWidth();
    else if (i == 1)
        part.x = -100;
    else
        part.y = slots_[i].y + 100;
}

void SceneMission::makeSlotText(int i) {
    Slot& slot = slots_[i];
    const auto& mission = draw_.slots[i];
    if (slot.text || !mission) return;
    StyledOptions o;
    o.text = mission->text;
    o.size = bodyTextSize(platform_, missionSlotTextSize(mission->text));
    o.font = fontButtonsMissions;
    o.textColor = colorBlack;
    o.align = eng::TextAlign::Center;
    o.width = platform_.actualContentWidth() - 60;
    // A thin, light halo: black letters on the card need no more.
    o.glowOffset = 1.2;
    o.glowColor = ColorSpec{128, 128, 128, 45};
    o.x = platform_.centerX();
    o.y = slot.y;
    // Just above its button, as if made with it.
    eng::Group& g = view();
    std::size_t place = g.numChildren();
    if (eng::Button* b = slot.button.get())
        if (auto index = g.indexOf(*b)) place = *index + 1;
    eng::DisplayObject& text = g.insertAt(place, makeStyledText(platform_.engine(), o, platform_.device().platform));
    text.name = fmt::format("mission text {}", i + 1);
    text.alpha = 0;
    slot.text = text.handle();
    placeAtStart(i, text);
}

// Stands in for the slots when the draw is empty. The message and its colour both depend on
// qv_lvl_xp, where a missing value counts as 0. Nothing shows until presentEmptyDraw's timers run.
void SceneMission::buildEmptyDraw() {
    auto& g = view();
    const EmptyDrawMessage message = emptyDrawMessage(progress_.prefs.qv_lvl_xp.value_or(0));
    StyledOptions o;
    o.text = message.text;
    o.size = 24;
    o.textColor = message.color;
    // The title blue would vanish into the veil without a light glow.
    o.glowColor = colorGlow;
    o.glowOffset = 1;
    o.width = platform_.actualContentWidth() - 50;
    o.align = eng::TextAlign::Center;
    o.x = platform_.centerX();
    o.y = platform_.centerY() + 20;
    auto& text = addStyledText(g, platform_.engine(), o, platform_.device().platform);
    text.name = "empty draw message";
    text.alpha = 0;
    emptyMessage_ = text.handle();

    auto& list = kit_.standardButton(g, "MISSION LIST", platform_.centerX(), platform_.layout.lastButtonY,
                                     [this](const eng::ButtonEvent&) {
                                         kit_.sound().playSFX(kit_.sound().buttonSound);
                                         nav_.removeScene(scenes::scene_list);
                                         nav_.sfTrans(scenes::scene_list);
                                     });
    list.alpha = 0;
    // Kept invisible as well as transparent until its timer, like the back button, so that it is
    // not offered before it can be seen.
    list.isVisible = false;
    missionListButton_ = list.handle<eng::Button>();
}

void SceneMission::buildBackButton() {
    eng::ButtonOptions bo;
    bo.id = "back";
    bo.name = "back";
    bo.defaultFile = backButtonFile;
    bo.overFile = backButtonDownFile;
    bo.width = backButtonSize;
    bo.height = backButtonSize;
    bo.onRelease = [this](const eng::ButtonEvent&) {
        // After an acceptance the change to the report scene is already on its way, and a second
        // transition must not compete with it.
        if (accepted_) return;
        nav_.sbTrans(scenes::scene_menu);
    };
    auto& back = view().add<eng::Button>(platform_.engine(), bo);
    // Beside the title's shorter second line, where the corner is free.
    const eng::RenderedText title = platform_.graphics().measureText(
        eng::TextSpec{titleText, fontTitle, titleSize, platform_.actualContentWidth(), eng::TextAlign::Center});
    // x is the button's centre: 8 of margin plus half of 40 puts it 28 from the left edge.
    back.x = screenLeft() + 8 + backButtonSize / 2;
    // The title is centred on titleY, so a quarter of its height further down is the middle of the
    // second of its two lines: for a height of 100, that is 25 below the centre.
    back.y = titleY() + title.contentHeight / 4;
    back.alpha = 0;
    back.isVisible = false;
    backButton_ = back.handle<eng::Button>();
}

// ---- The presentation, once the scene has appeared -------------------------------

void SceneMission::didShow() {
    if (presented_) return;
    presented_ = true;
    timers_.at(times_.backgroundAndVeil, [this] {
        auto& tweens = platform_.engine().tweens();
        if (auto* bg = levelBackground_.get()) {
            bg->isVisible = true;
            // The picture fades out while it grows, and the veil rises over the same length of
            // time, so one replaces the other without a gap.
            tweens.to(*bg, {.xScale = backgroundZoom, .yScale = backgroundZoom, .alpha = 0.0},
                      tweenOptions(times_.backgroundAndVeilLength));
        }
        if (auto* veil = veil_.get())
            tweens.to(*veil, {.alpha = veilOpacity}, tweenOptions(times_.backgroundAndVeilLength));
    });
    if (draw_.empty())
        presentEmptyDraw();
    else
        presentSlots();
    // Runs for an empty draw as well: the stars still appear, but ready_ stays false.
    timers_.at(times_.slotsReady, [this] { slotsReady(); });
    timers_.at(times_.backButton, [this] {
        if (auto* back = backButton_.get()) {
            back->isVisible = true;
            platform_.engine().tweens().to(*back, {.alpha = 1.0}, tweenOptions(times_.motion));
        }
    });
}

// Queues the slides of the filled slots and the capsule's path between them. The two helpers are
// copied into the timers' callbacks, because these run long after this method has returned.
void SceneMission::presentSlots() {
    const auto arrive = [this](int i) {
        auto& tweens = platform_.engine().tweens();
        // Usually done by now. If the frame timer has not run yet, the text is made here, so that
        // the button never slides in without its words.
        makeSlotText(i);
        Slot& slot = slots_[i];
        // rebuild reads this to work out how much of the slide is left when the text is replaced
        // halfway.
        slot.arrivingSince = platform_.millis();
        for (const auto& h : {slot.button.as<eng::DisplayObject>(), slot.text})
            if (auto* o = h.get())
                tweens.to(*o, {.x = platform_.centerX(), .y = slot.y, .alpha = 1.0}, tweenOptions(times_.motion));
    };
    // Tweens only the properties named in props, so two calls can steer different properties of
    // the capsule at the same time.
    const auto capsule = [this](eng::TweenProps props, std::int64_t time, eng::Easing easing = eng::Easing::Linear) {
        if (auto* c = capsule_.get()) platform_.engine().tweens().to(*c, props, tweenOptions(time, 0, easing));
    };

    // Queued without a test, as arrive copes with an unfilled slot: no text is made and the button
    // stays invisible.
    timers_.at(times_.slot1, [this, arrive, capsule] {
        arrive(0);
        // In from the right edge, rolling anticlockwise.
        capsule({.x = -50.0, .rotation = -360.0, .alpha = 1.0}, times_.motion);
    });
    // With no second mission these timers are left out, and the capsule stays past the left edge,
    // at x -50, where its first roll ended.
    if (draw_.slots[1]) {
        timers_.at(times_.slot2, [this, arrive, capsule] {
            arrive(1);
            // Fades out while it moves to the second slot's line, which hides the jump. With a
            // centre of 160 it ends at x 60, ready to roll to the right.
            capsule({.x = platform_.centerX() - 100, .y = slots_[1].y, .alpha = 0.0}, times_.jump);
        });
        timers_.at(times_.capsuleRoll2, [this, capsule] {
            // Turning from -360 back to 0 is one full clockwise turn, which suits a roll to the
            // right.
            capsule({.x = screenRight() + 50, .rotation = 0.0, .alpha = 1.0}, times_.motion);
        });
    }
    if (draw_.slots[2]) {
        const double below = screenBottom() + 100;
        timers_.at(times_.slot3, [arrive] { arrive(2); });
        // A hidden jump again, this time to a place under the screen near the left side, from
        // where the third roll starts.
        timers_.at(times_.capsuleJump3,
                   [this, capsule, below] { capsule({.x = 50.0, .y = below, .alpha = 0.0}, times_.jump); });
        // Two tweens run together: one carries the capsule to the right edge over times_.motion,
        // the other lifts and shows it over times_.hop. capsuleFall3 later brings y back down,
        // which completes the hop.
        timers_.at(times_.capsuleRoll3, [this, capsule, below] {
            capsule({.x = screenRight(), .rotation = 360.0}, times_.motion, eng::Easing::InOutSine);
            // It has to show itself to be seen hopping.
            capsule({.y = below - capsuleHop, .alpha = 1.0}, times_.hop, eng::Easing::OutSine);
        });
        timers_.at(times_.capsuleFall3, [this, capsule, below] {
            // Two calls, because the fall eases in while the fade stays linear.
            capsule({.y = below}, times_.hop, eng::Easing::InSine);
            capsule({.alpha = 0.0}, times_.hop);
        });
    }
}

void SceneMission::presentEmptyDraw() {
    timers_.at(times_.emptyMessage, [this] {
        if (auto* m = emptyMessage_.get())
            platform_.engine().tweens().to(*m, {.alpha = 1.0}, tweenOptions(times_.motion));
    });
    timers_.at(times_.emptyButton, [this] {
        if (auto* b = missionListButton_.get()) {
            b->isVisible = true;
            platform_.engine().tweens().to(*b, {.alpha = 1.0}, tweenOptions(times_.motion));
        }
    });
}

// Ends the presentation: it spreads stars over the screen and opens the slots to taps.
void SceneMission::slotsReady() {
    auto& g = view();
    auto stars = kit_.newEmitter("part_air_stars.json");
    stars->name = "screen stars";
    stars->x = platform_.centerX();
    stars->y = platform_.centerY();
    // Half the size to each side of the centre covers the whole screen: 160 either way for a width
    // of 320.
    stars->definition().positionVarianceX = platform_.actualContentWidth() / 2;
    stars->definition().positionVarianceY = platform_.actualContentHeight() / 2;
    // Behind the slots, in front of the veil.
    std::size_t index = 0;
    // Should the veil be gone, index stays 0 and the stars go to the very back.
    if (auto* veil = veil_.get())
        if (auto i = g.indexOf(*veil)) index = *i + 1;
    auto& e = static_cast<eng::Emitter&>(g.insertAt(index, std::move(stars)));
    e.start();
    screenStars_ = e.handle<eng::Emitter>();

    for (int i = 0; i < missionSlotCount; ++i)
        if (auto* b = slots_[i].button.get()) b->isVisible = draw_.slots[i].has_value();
    // Until here accept ignores taps, so a slot cannot be chosen while it is still sliding in.
    ready_ = !draw_.empty();
}

// ---- Accepting --------------------------------------------------------------

void SceneMission::accept(int index) {
    // Refuses a tap before the slots are ready, a second tap after an acceptance, and a slot
    // without a mission.
    if (!ready_ || accepted_ || !draw_.slots[index]) return;
    const DrawnMission mission = *draw_.slots[index];
    const Slot& chosen = slots_[index];

    // The mission is made Active before anything is spent or shown: when the
    // database cannot take it (a full or read-only disk) the draw stays, the
    // coin stays, and the player is told.
    bool saved = false;
    if (auto db = progress_.openDatabase()) saved = acceptMission(*db, mission.id);
    // A database that did not open ends here too. accepted_ is still false, so the player can tap
    // this or another mission again.
    if (!saved) {
        platform_.log().line(fmt::format("QVE could not make mission {} Active", mission.id));
        kit_.sound().playSFX(kit_.sound().nopeSound);
        kit_.showCouldNotSave();
        return;
    }
    // From here on further taps and the back button do nothing, and rebuild no longer restarts a
    // slide.
    accepted_ = true;
    kit_.effectsAt(platform_.centerX(), chosen.y, platform_.actualContentWidth(), 33, kit_.fxTime);
    kit_.sound().playSFX(kit_.sound().loadEffect(missionAcceptedSound));
    session_.chooseCurrentMission(mission.id, mission.text);
    // A coin the preference file cannot record is spent for this run only:
    // the player loses nothing by it, so the log is enough.
    progress_.prefs.qv_coins = progress_.prefs.qv_coins.value_or(0) - 1;
    progress_.savePrefs();
    progress_.updateBadge();

    // The tweens below need the text handles, so any text not made yet is made now. For the others
    // this does nothing.
    for (int i = 0; i < missionSlotCount; ++i) makeSlotText(i);
    const AcceptTimes t = acceptTimes(fast_);
    auto& tweens = platform_.engine().tweens();
    const eng::TweenProps vanish{.xScale = 0.4, .yScale = 0.4, .alpha = 0.0};
    if (auto* title = title_.get()) tweens.to(*title, vanish, tweenOptions(t.othersVanish));
    for (int i = 0; i < missionSlotCount; ++i) {
        if (i == index) continue;
        for (const auto& h : {slots_[i].button.as<eng::DisplayObject>(), slots_[i].text})
            if (auto* o = h.get()) tweens.to(*o, vanish, tweenOptions(t.othersVanish));
    }
    // The button, 100 high, grows to 400 around y 40, while its text rises to y -40 and grows only
    // slightly.
    if (auto* b = chosen.button.get())
        tweens.to(*b, {.y = 40.0, .xScale = 2.0, .yScale = 4.0}, tweenOptions(t.chosenGrows));
    if (auto* text = chosen.text.get())
        tweens.to(*text, {.y = -40.0, .xScale = 1.2, .yScale = 1.2}, tweenOptions(t.chosenGrows));

    notifications_.redoNotificationsAfter(3000);
    nav_.gotoScene(scenes::scene_report, eng::SceneEffect::ZoomOutIn, t.sceneChange);
}

// ---- Back from the background -----------------------------------------------------

eng::Handle<eng::DisplayObject> SceneMission::rebuild(const eng::Handle<eng::DisplayObject>& old, const Slot* slot) {
    eng::DisplayObject* o = old.get();
    if (!o) return old;
    eng::Group* parent = o->parent();
    const std::optional<std::size_t> depth = parent ? parent->indexOf(*o) : std::nullopt;
    const double x = o->x, y = o->y, xScale = o->xScale, yScale = o->yScale;
    const std::string name = o->name;

    // Only a styled text is made again; anything else stays as it is. (The
    // old object may be freed by the rebuild, so its address proves nothing.)
    if (!dynamic_cast<const StyledText*>(o)) return old;
    eng::Handle<eng::DisplayObject> fresh = recreateStyledText(platform_.engine(), old, platform_.device().platform);
    eng::DisplayObject* n = fresh.get();
    if (!n) return fresh;
    // The rebuilt text comes back on top at its first place; put it where the
    // old one was, so the capsule still rolls over it and it keeps moving.
    if (parent && depth && n->parent() == parent) {
        auto owned = parent->detach(*n);
        parent->insertAt(std::min(*depth, parent->numChildren()), std::move(owned));
    }
    n->name = name;
    n->x = x;
    n->y = y;
    n->xScale = xScale;
    n->yScale = yScale;
    if (slot && slot->arrivingSince && !accepted_) {
        const std::int64_t left = *slot->arrivingSince + times_.motion - platform_.millis();
        if (left > 0)
            platform_.engine().tweens().to(*n, {.x = platform_.centerX(), .y = slot->y, .alpha = 1.0},
                                           tweenOptions(left));
    }
    return fresh;
}

// Each handle is replaced by what rebuild returns, since the old one may point to a text that no
// longer exists. The title passes no slot, as it has no slide to finish.
void SceneMission::resume() {
    title_ = rebuild(title_, nullptr);
    for (Slot& slot : slots_)
        if (slot.text) slot.text = rebuild(slot.text, &slot);
}

}  // namespace game
