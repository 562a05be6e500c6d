/*
 * Plays the result sequence of a sent report and lays it out to fit the screen. A build places the
 * lines from the top down, then starts the capsule, sets a timer for the rings and leaves a hidden
 * final button; the owner then asks for the settle delay and shows either that button or the wait
 * for the network, which the button later replaces. The group must be attached before anything is
 * built, since everything is drawn into it. Objects are kept as handles and looked up again in
 * later callbacks, because they may be gone by then.
 */
#include "game/report/report_result.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engine/display/emitter.hpp"
#include "engine/scene/scene.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/progress_ring.hpp"
#include "engine/widget/spinner.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/screen_kit.hpp"
#include "game/core/styled_text.hpp"
#include "game/report/report_look.hpp"

namespace game {

// The pace is chosen once, here: a later change of fast mode or reduced motion does not reach an
// existing object. Fast mode wins when both are set, because resultTimes tests it first.
ReportResult::ReportResult(Platform& platform, Progress& progress, ScreenKit& kit, const eng::Scene& owner,
                           std::function<void()> onFinal)
    : platform_(platform),
      progress_(progress),
      kit_(kit),
      owner_(owner),
      onFinal_(std::move(onFinal)),
      times_(resultTimes(platform.qv_fastmode, platform.reducedMotion() ? ResultMotion::Reduced : ResultMotion::Full)),
      timers_(platform) {}

// Call this before build: resultText, build and showWaiting use group_ without checking it.
void ReportResult::attach(eng::Group& parent) {
    group_ = parent.add<eng::Group>().handle<eng::Group>();
    group_->name = "result";
}

eng::Button* ReportResult::finalButton() const { return finalButton_.get(); }

// The line is centred and, by default, starts at alpha 0, so a caller has to fade it in or it
// stays unseen.
eng::DisplayObject& ReportResult::resultText(const std::string& text, double y, const ColorSpec& color, double alpha) {
    StyledOptions o;
    o.text = text;
    o.size = bodyTextSize(platform_, 18);
    o.textColor = color;
    o.glowColor = colorTitle;
    o.glowOffset = 1;
    o.width = platform_.actualContentWidth() - 20;
    o.align = eng::TextAlign::Center;
    o.x = platform_.centerX();
    o.y = y;
    auto& t = addStyledText(*group_.get(), platform_.engine(), o, platform_.device().platform);
    t.name = "result line";
    t.alpha = alpha;
    return t;
}

// The game:: prefix is needed: this member has the same name as the free function and hides it, so
// an unqualified call would find only the member.
void ReportResult::fadeIn(eng::DisplayObject& o, std::int64_t delay, double to, std::function<void()> done) {
    game::fadeIn(platform_, owner_, o.handle(), times_.fadeIn, std::move(done), delay, to);
}

// The player's qv_xp must already include sent.xp here, since levelOutcome subtracts it again to
// find where the rings start. The fixed positions that showWaiting and showShareResult use later
// are also set here.
void ReportResult::build(const Sent& sent) {
    if (auto* r = group_.get()) r->clear();
    lines_.clear();
    const std::string title = "GOOD WORK\nADVENTURER!";
    StyledOptions o;
    o.text = title;
    o.font = fontTitle;
    // The title gets the space between titleTop and 12 above the first line. With a safe origin of
    // 0 that is 26 to 98, so 72 high and centred on 62. A negative origin moves the title up but
    // not the lines.
    const double firstLine = 110 + std::max(0.0, platform_.safeScreenOriginY());
    const double titleTop = platform_.safeScreenOriginY() + 26;
    o.size = fittedTitleSize(platform_, title, firstLine - 12 - titleTop);
    o.textColor = colorTitleInverse;
    o.glowColor = colorTitle;
    o.glowOffset = 1;
    o.width = platform_.actualContentWidth() - 10;
    o.align = eng::TextAlign::Center;
    o.x = platform_.centerX();
    o.y = titleTop + (firstLine - 12 - titleTop) / 2;
    auto& gw = addStyledText(*group_.get(), platform_.engine(), o, platform_.device().platform);
    gw.name = "good work";
    // Clear of the first result line below it.
    gw.y = std::min(gw.y, firstLine - 12 - gw.height() / 2);
    gw.alpha = 0;
    goodWork_ = gw.handle();
    fadeIn(gw, times_.titleAt);

    double y = firstLine;
    int k = 0;
    // Each call takes the next slot, so the lines fade in by the order of the calls; y is moved on
    // by the caller, and only for lines that are there.
    auto line = [&](const std::string& text, const ColorSpec& color) -> eng::DisplayObject& {
        auto& t = resultText(text, y, color);
        fadeIn(t, times_.slot(k));
        lines_.push_back(t.handle());
        ++k;
        return t;
    };
    if (sent.photo == HasPhoto::Yes) {
        line("PHOTO BONUS !", colorSuccess);
        y += 20;
    }
    if (sent.boxes.facebook) {
        // The y is kept so that showShareResult can put the outcome exactly where this line stood.
        fbLineY_ = y;
        fbLine_ = line("Sharing to Facebook...", colorGlow).handle();
        y += 20;
    }
    if (sent.boxes.twitter) {
        twLineY_ = y;
        twLine_ = line("Sharing to Twitter...", colorGlow).handle();
        y += 20;
    }
    // n counts the optional lines only, so it must be read before the XP line raises k. With a
    // photo and Facebook n is 2: the XP line has slot 2, the rings slot 3, the level line slot 4,
    // and settleDelay gives slot 5.
    const int n = k;
    const double xpY = y;
    line(fmt::format("{} XP awarded!", sent.xp), colorSuccess);

    const std::int64_t threshold = progress_.xpRequiredForLevelup();
    const LevelOutcome lo =
        levelOutcome(progress_.prefs.qv_xp.value_or(0), sent.xp, threshold, progress_.prefs.qv_lvl_xp.value_or(0));
    const double bottomRow = platform_.layout.lastButtonY;
    // At least 60 is left between the level line and the lowest button row, so the final button,
    // which is capped at that row, cannot come closer than that.
    const double levelY = std::min(xpY + 20 + 220 + lo.lineDrop, bottomRow - 60);
    // Short screens: the rings move up rather than sit under the level line.
    double ringY = std::max(xpY + 100, std::min(xpY + 120, levelY - 20 - 92));
    // Where even that puts them on the XP or the level line (a short screen
    // after several bonus lines), they sit between the two, smaller.
    double ringRadius = 90;
    // Example with all three bonus lines, xpY 170 and bottomRow 400: levelY is 340 and ringY 270,
    // so the lower edge at 362 passes ringBottom 326. The space from 178 to 326 then gives radius
    // 72 and centre 252. The radius never goes below 40, even where the space is smaller.
    const double ringTop = xpY + 8, ringBottom = levelY - 14;
    if (ringY - (ringRadius + 2) < ringTop || ringY + ringRadius + 2 > ringBottom) {
        ringRadius = std::clamp((ringBottom - ringTop) / 2 - 2, 40.0, 90.0);
        ringY = (ringTop + ringBottom) / 2;
    }
    const std::int64_t T = times_.slot(n + 1);

    // The capsule flies from the main button into the rings.
    auto& capsule = kit_.newImageRect(*group_.get(), "capsule.png", 100, 100);
    capsule.name = "capsule";
    capsule.x = sent.capsuleX;
    capsule.y = sent.capsuleY;
    capsule.alpha = 0;
    capsule.xScale = capsule.yScale = 0.1;
    capsule_ = capsule.handle<eng::Image>();
    auto& tweens = platform_.engine().tweens();
    // Two tweens in a row: the first grows the capsule on its way to the rings' centre until T,
    // the second waits for T and then shrinks and fades it. The rings are built at that same T, so
    // a change to one of these times must be made to all three.
    tweens.to(capsule,
              {.x = platform_.centerX(), .y = ringY, .xScale = 3.0, .yScale = 3.0, .rotation = 360.0, .alpha = 0.8},
              owner_.tweenOptions(T));
    tweens.to(capsule, {.xScale = 1.0, .yScale = 1.0, .rotation = 720.0, .alpha = 0.0}, owner_.tweenOptions(T, T));

    // The outcome and the positions are captured by value, as the locals of build are gone when
    // the timer fires.
    timers_.at(T, [this, lo, ringY, ringRadius, T] { buildRings(lo, ringY, ringRadius, T); });

    auto& level = resultText(lo.levelLine, levelY, colorSuccess);
    level.name = "level line";
    fadeIn(level, times_.slot(n + 2));
    levelLine_ = level.handle();

    finalButtonY_ = std::min(levelY + lo.buttonGap, bottomRow);
    auto& fb = reportButton(
        platform_.engine(), *group_.get(), lo.buttonLabel, 200, platform_.centerX(), finalButtonY_,
        [this] { onFinal_(); }, "final");
    // The button exists from the start but is both transparent and invisible; showFinal has to
    // undo both.
    fb.alpha = 0;
    fb.isVisible = false;
    finalButton_ = fb.handle<eng::Button>();
}

// Two rings lie on each other: the lower one is opaque, the upper one has a clear background so
// the lower shows through. Both start at the progress before this report. A level-up fills the
// lower, ordinary progress moves the upper, and at the highest level the upper is filled too.
void ReportResult::buildRings(const LevelOutcome& lo, double ringY, double radius, std::int64_t T) {
    auto ring = [&](eng::Color ringColor, eng::Color background, const char* name) -> eng::ProgressRing& {
        eng::ProgressRingOptions ro;
        ro.name = name;
        ro.radius = radius;
        ro.ringDepth = 0.3;
        ro.direction = eng::RingDirection::CounterClockwise;
        ro.strokeWidth = 3;
        ro.strokeColor = eng::Color{0, 0, 0, 1};
        ro.ringColor = ringColor;
        ro.backgroundColor = background;
        ro.position = lo.ringStart;
        auto& r = group_->add<eng::ProgressRing>(platform_.engine(), ro);
        r.x = platform_.centerX();
        r.y = ringY;
        r.alpha = 0;
        return r;
    };
    auto& lower = ring(eng::Color{0, 0, 0, 1}, eng::Color{1, 1, 1, 1}, "lower ring");
    auto& upper = ring(drawColor(colorTitle), eng::Color{0, 0, 0, 0}, "upper ring");
    lowerRing_ = lower.handle<eng::ProgressRing>();
    upperRing_ = upper.handle<eng::ProgressRing>();
    fadeIn(lower, 0, 1.0);
    fadeIn(upper, 0, 0.9);

    auto em = kit_.newEmitter("part_wdemitter.json");
    em->name = "result emitter";
    em->x = platform_.centerX();
    em->y = ringY;
    auto& e = static_cast<eng::Emitter&>(group_->insert(std::move(em)));
    e.start();
    emitter_ = e.handle<eng::Emitter>();

    // Turns rings and particles green for a full ring. It looks everything up through the handles
    // because cleanup may have removed them while the ring was moving. Running it for both rings
    // does no harm, as it only sets fixed values.
    const auto full = [this] {
        const eng::Color green{0.271f, 0.996f, 0, 1};
        for (auto* r : {lowerRing_.get(), upperRing_.get()})
            if (r) r->ringColor = green;
        if (auto* em = emitter_.get()) {
            auto& d = em->definition();
            d.startColor.r = d.startColor.b = 0;
            d.finishColor.r = d.finishColor.b = 0;
            d.startColorVariance.r = d.startColorVariance.b = d.startColorVariance.g = 0;
            d.finishColorVariance.r = d.finishColorVariance.b = 0;
            d.speed = 300;
        }
    };
    const std::int64_t ringTime = ringBaseMs + T;
    // A ring without a target stays at ringStart. The colour change goes only with a target of 1,
    // so partial progress keeps the title colour.
    if (lo.lowerTarget) lower.goTo(*lo.lowerTarget, ringTime, *lo.lowerTarget >= 1 ? full : std::function<void()>{});
    if (lo.upperTarget) upper.goTo(*lo.upperTarget, ringTime, *lo.upperTarget >= 1 ? full : std::function<void()>{});
}

// This relies on lines_ holding the optional lines and the XP line and nothing else; the level
// line is kept out of it for that reason. Replacing a share line keeps the count.
std::int64_t ReportResult::settleDelay() const {
    const int n = static_cast<int>(lines_.size()) - 1;  // the optional lines; the XP line is last
    return times_.slot(n + 3);
}

// Works with or without a wait before it. The effects are added only after the fade, and the
// button is looked up again then, since it may have been removed meanwhile.
void ReportResult::showFinal(std::int64_t delay) {
    removeHandle(waitingLine_);
    if (auto* s = spinner_.get()) s->removeSelf();
    spinner_.reset();
    if (auto* b = finalButton_.get()) {
        b->isVisible = true;
        fadeIn(*b, delay, 1.0, [this] {
            if (auto* fb = finalButton_.get()) kit_.effectsBehind(fb);
        });
    }
}

// A second call while the wait is shown does nothing. The wait stands at the final button's
// height, so build must have run, and showFinal clears it away before the button appears.
void ReportResult::showWaiting(std::int64_t delay) {
    if (spinner_ || waitingLine_) return;
    eng::SpinnerOptions so;
    so.name = "waiting spinner";
    auto& sp = group_->add<eng::Spinner>(platform_.engine(), so);
    sp.x = platform_.screenOriginX() + 265;
    sp.y = finalButtonY_;
    sp.alpha = 0;
    sp.start();
    spinner_ = sp.handle<eng::Spinner>();
    fadeIn(sp, delay);
    auto& line = resultText("Waiting for network...", finalButtonY_, colorGlow);
    line.name = "waiting line";
    waitingLine_ = line.handle();
    fadeIn(line, delay);
}

void ReportResult::showShareResult(ShareLine which, const std::string& text, const ColorSpec& color) {
    eng::Handle<eng::DisplayObject>& line = which == ShareLine::Twitter ? twLine_ : fbLine_;
    const double y = which == ShareLine::Twitter ? twLineY_ : fbLineY_;
    // The old handle leaves lines_ together with its object; otherwise settleDelay would count the
    // line twice.
    if (auto* old = line.get()) {
        auto it = std::find_if(lines_.begin(), lines_.end(), [&](auto& h) { return h.get() == old; });
        if (it != lines_.end()) lines_.erase(it);
        old->removeSelf();
    }
    auto& t = resultText(text, y, color);
    platform_.engine().tweens().to(t, {.alpha = 1.0}, owner_.tweenOptions(times_.fadeIn ? 200 : 0));
    line = t.handle();
    lines_.push_back(line);
}

// The bonus, XP and level lines and the final button stay. Handles are checked first, so this also
// works before the rings are built or when called twice.
void ReportResult::cleanup() {
    removeHandle(goodWork_);
    if (auto* r = lowerRing_.get()) r->removeSelf();
    if (auto* r = upperRing_.get()) r->removeSelf();
    lowerRing_.reset();
    upperRing_.reset();
    if (auto* e = emitter_.get()) {
        e->stop();
        e->removeSelf();
    }
    emitter_.reset();
    removeHandle(waitingLine_);
    if (auto* s = spinner_.get()) s->removeSelf();
    spinner_.reset();
}

void ReportResult::clear() {
    // The timers go first: a pending one would otherwise still build rings into the emptied group.
    timers_.cancelAll();
    if (auto* f = finalButton_.get()) f->removeSelf();
    finalButton_.reset();
    cleanup();
    if (auto* r = group_.get()) r->clear();
    lines_.clear();
}

// The handles are passed by reference, so rebuild can put a new object's handle in place of the
// old one.
void ReportResult::resume(const std::function<void(eng::Handle<eng::DisplayObject>&)>& rebuild) {
    rebuild(goodWork_);
    rebuild(levelLine_);
    rebuild(waitingLine_);
    for (auto& l : lines_) rebuild(l);
}

}  // namespace game
