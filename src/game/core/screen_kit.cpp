/*
 * Builds what the screens share: images fitted to a box, the fading background, star bursts,
 * buttons and the modal alert. Background and star emitters belong to the display tree; the kit
 * keeps handles to them and makes an emitter anew when its handle has come up empty. An alert
 * travels through fields: showAlert fills title, text and buttons and opens the overlay,
 * SceneAlert reads them, and a press comes back through overlayButton, which passes it to the
 * listener or closes the overlay. The progress forms set their extra fields after showAlert, which
 * clears them.
 */
#include "game/core/screen_kit.hpp"

#include <fmt/format.h>

#include "engine/display/emitter.hpp"
#include "engine/widget/button.hpp"
#include "game/core/navigation.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/image_fit.hpp"
#include "game/core/rules/text_rules.hpp"
#include "game/core/sound.hpp"

namespace game {

// With larger text on, the size moves one step up the ladder: 20 becomes 22, while 48, the last
// step, stays.
double bodyTextSize(const Platform& platform, double size) {
    return platform.qv_largerText ? largerTextSize(size) : size;
}

// Width and alignment keep their defaults here; a caller that needs them, as SceneAlert::didShow
// does, sets them on the result.
StyledOptions titleStyle(std::string text, double size, double x, double y, ColorSpec textColor) {
    StyledOptions o;
    o.text = std::move(text);
    o.font = fontTitle;
    o.size = size;
    o.textColor = textColor;
    o.x = x;
    o.y = y;
    o.shadowOffset = 2;
    o.shadowColor = ColorSpec{0, 0, 0, 80};
    o.glowOffset = 1;
    o.glowColor = colorGlow;
    return o;
}

ScreenKit::ScreenKit(Platform& platform, Progress& progress, Sound& sound)
    : platform_(platform), progress_(progress), sound_(sound) {}
ScreenKit::~ScreenKit() = default;

// ---- Images ------------------------------------------------------------

eng::Image& ScreenKit::newImage(eng::Group& parent, const std::string& name) {
    auto& img = parent.add<eng::Image>();
    img.fileName = name;
    img.name = name;
    // A missing picture is logged and the image object returned without one, so callers get a
    // usable reference either way.
    if (auto loaded = platform_.graphics().loadImage(name))
        img.setPicture(name, *loaded);
    else
        platform_.log().line("QVE missing image resource: " + name);
    return img;
}

eng::Image& ScreenKit::newImageRect(eng::Group& parent, const std::string& name, double w, double h) {
    auto& img = newImage(parent, name);
    img.setWidth(w);
    img.setHeight(h);
    return img;
}

void ScreenKit::fitFrameImage(eng::Image& img, double boxW, double boxH, Upscale up) {
    // Measured from the picture's original size, not its present one, so fitting twice does not
    // shrink or grow it twice. Without a result the image keeps its size.
    if (auto r = fitFrameSize({img.widthOriginal, img.heightOriginal}, boxW, boxH, up)) {
        img.setWidth(r->size.width);
        img.setHeight(r->size.height);
        platform_.log().line(fitFrameLogLine(*r));
    }
}

void ScreenKit::fitImage(eng::Image& img, double boxW, double boxH, Upscale up) {
    if (auto r = fitSize({img.widthOriginal, img.heightOriginal}, boxW, boxH, up)) {
        img.setWidth(r->size.width);
        img.setHeight(r->size.height);
        platform_.log().line(fitLogLine(*r));
    }
}

// ---- Background ------------------------------------------------------------

void ScreenKit::refreshBackground(BackgroundFade fade) {
    auto& tweens = platform_.engine().tweens();
    if (eng::Image* old = background_.get()) {
        eng::TweenOptions o;
        o.time = 1000;
        // The closure holds a handle, not the pointer: the image may be gone before the second is
        // over, and the handle then yields null.
        auto h = old->handle();
        o.onComplete = [h] {
            if (auto* p = h.get()) p->removeSelf();
        };
        // Stops a fade-in still under way, which would otherwise work against the fade-out on the
        // same alpha.
        tweens.cancelAll(*old);
        tweens.to(*old, {.alpha = 0.0}, o);
    }
    std::int64_t level = progress_.prefs.qv_lvl.value_or(1);
    // An absent level or one outside 1 to 8 takes the first level's picture: 9 becomes 1.
    if (level < 1 || level > 8) level = 1;
    auto& layer = platform_.engine().stage().backgroundLayer();
    auto& bg = newImage(layer, levelBackgroundFile(level));
    bg.name = "background";
    fitFrameImage(bg, platform_.actualContentWidth(), platform_.actualContentHeight(), Upscale::On);
    // Starts invisible; the Fast and Slow branches below are what raise it.
    bg.alpha = 0;
    bg.x = platform_.centerX();
    bg.y = platform_.centerY();
    // Behind the old picture, which thus fades away over the new one.
    bg.toBack();
    // From here on the old image is known only to its own tween, which removes it when done.
    background_ = bg.handle<eng::Image>();
    eng::TweenOptions o;
    if (fade == BackgroundFade::Fast) {
        o.time = 1000;
        tweens.to(bg, {.alpha = 1.0}, o);
    } else if (fade == BackgroundFade::Slow) {
        o.time = 3000;
        // Above level 1 the fade waits 800 ms and so ends after 3.8 seconds instead of 3.
        o.delay = level == 1 ? 0 : 800;
        tweens.to(bg, {.alpha = 1.0}, o);
    }
}

// ---- Stars -------------------------------------------------------------------

std::unique_ptr<eng::Emitter> ScreenKit::newEmitter(const std::string& file) {
    std::string err;
    std::optional<eng::EmitterDefinition> def;
    if (auto text = platform_.files().readText(platform_.files().resource(file)))
        def = eng::EmitterDefinition::parse(*text, &err);
    else
        err = "cannot read " + file;
    // An unreadable or malformed file costs a log line, not the emitter: a default definition
    // takes its place, so the result is not null.
    if (!def) {
        platform_.log().line("QVE particle definition " + file + ": " + err);
        def = eng::EmitterDefinition{};
    }
    eng::Engine& engine = platform_.engine();
    auto e = std::make_unique<eng::Emitter>(engine.graphics(), engine.clock(), engine.log(), *def,
                                            engine.randomness().stream("sparkles"));
    e->name = "emitter:" + file;
    // Less motion: the emitter is there for whoever starts it, and shows nothing.
    e->setStill(platform_.reducedMotion());
    return e;
}

void ScreenKit::effectsAt(double x, double y, double spreadX, double spreadY, double seconds) {
    if (platform_.reducedMotion()) return;  // no bursts
    // One burst emitter serves every call. It is made on the first one, or again if the last was
    // removed from the stage, so a new burst moves and restarts the same emitter.
    eng::Emitter* e = burst_.get();
    if (!e) {
        auto made = newEmitter("part_air_stars.json");
        e = &static_cast<eng::Emitter&>(platform_.engine().stage().topLayer().insert(std::move(made)));
        burst_ = e->handle<eng::Emitter>();
    }
    e->x = x;
    e->y = y;
    e->definition().positionVarianceX = spreadX;
    e->definition().positionVarianceY = spreadY;
    e->definition().duration = seconds;
    e->start();
}

void ScreenKit::effectsOn(const eng::DisplayObject& obj, std::optional<double> seconds) {
    // The burst lives at the top level, so the object's place is taken on
    // screen rather than inside its group. The stars file says "endless":
    // a first burst without a duration of its own lasts fxTime instead.
    const auto b = obj.contentBounds();
    eng::Emitter* e = burst_.get();
    // A duration set by effectsAt stays in the definition: after a burst of 2 seconds, a call
    // without seconds lasts 2 as well.
    const double duration = seconds ? *seconds : (e ? e->definition().duration : fxTime);
    effectsAt((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2, obj.width(), obj.height(), duration);
}

// Keeps one emitter behind one object at a time; null stops and removes it. The result is true for
// that clearing call and false otherwise, whether stars were started or the object had no parent.
bool ScreenKit::effectsBehind(eng::DisplayObject* obj) {
    if (!obj) {
        if (eng::Emitter* e = behind_.get()) {
            e->stop();
            e->removeSelf();
        }
        behind_.reset();
        return true;
    }
    eng::Group* parent = obj->parent();
    if (!parent) return false;
    eng::Emitter* e = behind_.get();
    if (!e) {
        e = &static_cast<eng::Emitter&>(parent->insert(newEmitter("part_air_stars.json")));
        // The object's x and y count within its own group, so the emitter must sit in that group
        // too; for an object elsewhere it moves over instead of being made again.
        behind_ = e->handle<eng::Emitter>();
    } else if (e->parent() != parent) {
        parent->adopt(*e);
    }
    e->x = obj->x;
    // With anchorY 0 the object's y is its top edge, so the middle lies half a height lower: y 100
    // and height 40 give 120. Other anchors are taken as centred.
    e->y = obj->anchorY == 0 ? obj->y + obj->height() / 2 : obj->y;
    e->definition().positionVarianceX = obj->width() / 2;
    e->definition().positionVarianceY = obj->height() / 2;
    // Puts the object before the emitter, and before its other siblings as well.
    obj->toFront();
    e->start();
    return false;
}

// ---- Standard button -------------------------------------------------------

eng::Button& addSlotButton(eng::Engine& engine, eng::Group& parent, const std::string& kind, int number, double x,
                           double y, double width, std::function<void()> onRelease) {
    eng::ButtonOptions o;
    o.id = fmt::format("slot{}", number);
    o.name = fmt::format("{} slot {}", kind, number);
    o.defaultFile = bigButtonFile;
    o.overFile = bigButtonDownFile;
    o.width = width;
    o.height = slotButtonHeight;
    o.label = "   ";
    // Drops the event for callers that don't need it. The function is called unchecked, so it must
    // not be empty.
    o.onRelease = [fn = std::move(onRelease)](const eng::ButtonEvent&) { fn(); };
    auto& b = parent.add<eng::Button>(engine, o);
    b.x = x;
    b.y = y;
    // Stays invisible until the caller raises alpha, for instance with fadeIn.
    b.alpha = 0;
    return b;
}

eng::Button& labelledButton(eng::Engine& engine, eng::Group& parent, const std::string& label, double x, double y,
                            const ButtonLook& look, std::function<void(const eng::ButtonEvent&)> onRelease,
                            const std::string& id) {
    eng::ButtonOptions o;
    // Buttons with equal labels share an id unless the caller passes one; SceneAlert passes "1",
    // "2" and so on by position.
    o.id = id.empty() ? label : id;
    o.name = label;
    o.defaultFile = look.defaultFile;
    o.overFile = look.overFile;
    o.width = look.width;
    o.height = look.height;
    o.label = label;
    o.font = fontButtons;
    o.fontSize = 18;
    o.labelColor = {0, 0, 0, 1};
    o.labelOverColor = {1, 1, 1, 0.8f};
    o.onRelease = std::move(onRelease);
    auto& b = parent.add<eng::Button>(engine, o);
    b.x = x;
    b.y = y;
    return b;
}

eng::Button& ScreenKit::standardButton(eng::Group& parent, const std::string& label, double x, double y,
                                       std::function<void(const eng::ButtonEvent&)> onRelease, const std::string& id) {
    return labelledButton(platform_.engine(), parent, label, x, y, ButtonLook{}, std::move(onRelease), id);
}

// ---- Alert overlay -------------------------------------------------------------

void ScreenKit::showAlert(const std::string& title, const std::string& message, std::vector<std::string> buttons) {
    // All fields are set before the overlay opens, because SceneAlert builds itself from them.
    // Clearing the progress pair keeps a plain alert from showing the percentage of an earlier
    // one.
    overlay_showsResetProgress = false;
    workProgress_ = nullptr;
    overlay_title = title;
    overlay_text = message;
    overlay_buttons = std::move(buttons);
    // Lets go of the previous alert's listener, so it does not receive this alert's buttons.
    overlayAnswer_ = {};
    platform_.engine().scenes().showOverlay(scenes::scene_alert,
                                            {.isModal = true, .effect = eng::SceneEffect::Fade, .time = 400});
}

eng::Request ScreenKit::showAlert(const std::string& title, const std::string& message,
                                  std::vector<std::string> buttons, OverlayListener listener) {
    auto [request, answer] = eng::makeRequest<const eng::ButtonEvent&>(std::move(listener));
    showAlert(title, message, std::move(buttons));
    // Stored after showAlert, which empties overlayAnswer_; the other way round the listener would
    // be lost.
    overlayAnswer_ = std::move(answer);
    return std::move(request);
}

void ScreenKit::overlayButton(const eng::ButtonEvent& e) {
    // A copy: the listener may show another alert in its place.
    const auto answer = overlayAnswer_;
    // A press nobody takes closes the alert. Once a listener has taken it, closing is up to the
    // listener.
    if (!answer.deliver(e)) hideOverlay();
}

namespace {
constexpr const char* couldNotSaveTitle = "Could Not Save";
constexpr const char* couldNotSaveText = "Plumora could not save this on your phone. Free some space and try again.";
}  // namespace

void ScreenKit::showCouldNotSave() { showAlert(couldNotSaveTitle, couldNotSaveText, {"OK"}); }

eng::Request ScreenKit::showCouldNotSave(OverlayListener listener) {
    return showAlert(couldNotSaveTitle, couldNotSaveText, {"OK"}, std::move(listener));
}

void ScreenKit::showResetProgress() {
    showAlert("Full Reset", "Erasing your progress, your missions and their photos...", {});
    // Must follow showAlert, which resets the flag. The alert has no buttons, so whoever runs the
    // reset has to hide it.
    overlay_showsResetProgress = true;
}

void ScreenKit::showWorkProgress(const std::string& title, const std::string& message,
                                 std::function<std::optional<double>()> progress) {
    showAlert(title, message, {});
    // SceneAlert's timer calls this function every 100 ms while the alert shows, and it is kept
    // until the next showAlert, so whatever it captures must live that long.
    workProgress_ = std::move(progress);
    overlay_showsResetProgress = true;
}

std::string ScreenKit::overlayProgressText() const {
    // A work function takes precedence over the reset's own progress. No value gives an empty
    // text, and decimals are dropped: 0.256 reads "25 %".
    const auto done = workProgress_ ? workProgress_() : progress_.resetProgress();
    if (!overlay_showsResetProgress || !done) return {};
    return fmt::format("{} %", static_cast<int>(*done * 100));
}

void ScreenKit::hideOverlay() {
    // The click sounds on each call, also when code rather than a press closes the overlay.
    sound_.playSFX(sound_.buttonSound);
    platform_.engine().scenes().hideOverlay(400);
}

void fadeIn(Platform& app, const eng::Scene& scene, const eng::Handle<eng::DisplayObject>& h, std::int64_t ms,
            std::function<void()> done, std::int64_t delay, double to) {
    eng::DisplayObject* o = h.get();
    // For an object already gone, done is not called either.
    if (!o) return;
    o->isVisible = true;
    // With neither time nor delay the change happens inside the call, and done runs before fadeIn
    // returns.
    if (ms <= 0 && delay <= 0) {
        o->alpha = to;
        if (done) done();
        return;
    }
    app.engine().tweens().to(*o, {.alpha = to}, scene.tweenOptions(ms, delay, eng::Easing::Linear, std::move(done)));
}

void fadeOut(Platform& app, const eng::Scene& scene, const eng::Handle<eng::DisplayObject>& h, std::int64_t ms) {
    eng::DisplayObject* o = h.get();
    if (!o) return;
    // Stops whatever still animates the object, moves included, before either branch; a running
    // fade-in could otherwise raise alpha again after it was set to 0. isVisible is left as it is.
    app.engine().tweens().cancelAll(*o);
    if (ms <= 0) {
        o->alpha = 0;
        return;
    }
    app.engine().tweens().to(*o, {.alpha = 0.0}, scene.tweenOptions(ms));
}

}  // namespace game
