/*
 * Shows the records as glowing lines with rows of ribbons, revealed one after another. create
 * works out the records, lets the streak shields correct the day streak, saves both and builds the
 * lines invisible; willShow adds the buttons, and didShow starts the timers that fade it all in.
 * Ribbons are made in batches across frames, so a line may begin to show before all of its own
 * exist: presentLine fades those already made, makeRibbon those that come later, and both go
 * through fadeInRibbon. ready_ and left_ hold back presses that come too early or too late.
 */
#include "game/progression/scene_awards.hpp"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "engine/widget/button.hpp"
#include "game/core/navigation.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/scene_context.hpp"
#include "game/core/screen_kit.hpp"
#include "game/core/sound.hpp"
#include "game/core/styled_text.hpp"
#include "game/progression/rules/calendar.hpp"
#include "game/services/advertising.hpp"

namespace game {

namespace {
constexpr double lineSize = 24;
constexpr double subLineSize = 10;
// Ribbons made in one frame. A record of thousands (no upper bound) is made
// over the frames after the build, well before its ribbons' turns come
// (each 200 ms after the one before), instead of all in the build's frame.
constexpr std::size_t ribbonsPerFrame = 400;
}  // namespace

SceneAwards::SceneAwards(SceneContext& c)
    : platform_(c.platform),
      progress_(c.progress),
      nav_(c.nav),
      kit_(c.kit),
      advertising_(c.advertising),
      timers_(c.platform),
      times_{.fast = c.platform.qv_fastmode} {}
SceneAwards::~SceneAwards() = default;

void SceneAwards::create() {
    computeAndStore();
    build();
}

void SceneAwards::computeAndStore() {
    const StoredRecords stored{progress_.prefs.qv_mostWeekCount, progress_.prefs.qv_mostWeekDate,
                               progress_.prefs.qv_mostDayCount, progress_.prefs.qv_mostDayDate};
    if (auto db = progress_.openDatabase()) {
        records_ = computeRecords(*db, platform_.now(), stored);
        // Runs after computeRecords, whose dayCounts and dayStreak it reads, and only with a
        // database: without one each day would count 0, and shields would be spent on days that
        // may have had missions.
        applyStreakShields(db.get());
    } else {
        // Without the database nothing was accomplished that we can see; the
        // stored records still show.
        records_ = computeRecords([](std::int64_t, std::int64_t) { return std::int64_t{0}; }, platform_.now(), stored,
                                  std::nullopt);
    }
    progress_.prefs.qv_mostWeekCount = records_.mostWeekCount;
    progress_.prefs.qv_mostWeekDate = records_.mostWeekDate.value_or(0);
    progress_.prefs.qv_mostDayCount = records_.mostDayCount;
    progress_.prefs.qv_mostDayDate = records_.mostDayDate.value_or(0);
    progress_.savePrefs();
}

void SceneAwards::applyStreakShields(Database* db) {
    if (!progress_.comfort.streakShield()) return;
    const auto today = localDate(platform_.now());
    if (!today) return;
    // The days the records scanned, then the database for any before them.
    std::optional<CompletionCounter> counter;
    if (db) counter.emplace(*db);
    const DayCountFn count = [this, &counter, &today](std::int64_t ago) -> std::int64_t {
        if (ago >= 0 && static_cast<std::size_t>(ago) < records_.dayCounts.size())
            return records_.dayCounts[static_cast<std::size_t>(ago)];
        if (!counter) return 0;
        // Both ends are worked out from calendar dates: for ago = 100 the range runs from the
        // start of the day 100 days back to the start of the day 99 days back.
        return counter->count(dayStart(addDays(*today, -ago)), dayStart(addDays(*today, 1 - ago)));
    };
    shields_ = applyShields(count, daysFromCivil(*today), records_.dayStreak, shieldState(progress_.comfort));
    // build reads the streak from records_, so the shielded one must replace the design's before
    // the lines are made.
    records_.dayStreak = shields_->dayStreak;
    storeShieldState(progress_.comfort, shields_->state);
    progress_.saveComfort();
    if (shields_->spent > 0 || shields_->earned > 0)
        platform_.log().line(fmt::format("Streak shields: {} earned, {} spent, {} held", shields_->earned,
                                         shields_->spent, shields_->state.held));
}

void SceneAwards::addShieldLine() {
    // A player without a shield and without a covered day sees the records
    // as they always were.
    if (!shields_) return;
    const auto lines = shieldLines(shields_->state);
    if (!lines) return;
    // Beside the day streak, at the screen's right edge, above its sub-line.
    const double y = recordsLineY(1, platform_.safeScreenOriginY(), platform_.profile.smallDevice);
    auto& group = view().add<eng::Group>();
    group.name = "shield line";
    group.alpha = 0;
    const double right = platform_.screenOriginX() + platform_.actualContentWidth() - 8;
    const double size = bodyTextSize(platform_, 11);
    const auto add = [&](const std::string& text, double dy, const char* name) {
        if (text.empty()) return;
        auto& t = group.add<eng::Text>(platform_.graphics(),
                                       eng::TextSpec{text, fontStatus, size, std::nullopt, eng::TextAlign::Right});
        t.anchorX = 1;
        t.x = right;
        t.y = y + dy;
        t.color = drawColor(colorGlow);
        t.name = name;
    };
    // Alone, the held text sits 2 above the line's y; with covered days to show it moves up to 8
    // above, so that the two lie 13 apart.
    add(lines->held, lines->covered.empty() ? -2 : -8, "shields held");
    add(lines->covered, 5, "shield days");
    shieldLine_ = group.handle();
}

void SceneAwards::addShieldVideoButton() {
    if (!shields_) return;
    const auto today = localDate(platform_.now());
    if (!today || !videoShieldOffered(shields_->state, daysFromCivil(weekMonday(*today)))) return;
    ButtonLook look;
    look.width = 76;
    look.height = 40;
    // x is the button's centre: with an origin of 0 and a content width of 320 it is 320 - 6 - 38
    // = 276, which leaves 6 free at the right edge.
    const double x = platform_.screenOriginX() + platform_.actualContentWidth() - 6 - look.width / 2;
    auto& b = labelledButton(
        platform_.engine(), view(), "SHIELD", x, platform_.layout.lastButtonY, look,
        [this](const eng::ButtonEvent&) {
            // Shares the flags of the CONGRATS button, so neither acts once the screen is being
            // left.
            if (!ready_ || left_) return;
            kit_.sound().playSFX(kit_.sound().buttonSound);
            advertising_.offerShieldVideo();
        },
        "shieldVideo");
    b.name = "shield video";
    b.alpha = 0;
    videoButton_ = b.handle<eng::Button>();
}

void SceneAwards::build() {
    auto& g = view();
    const auto platform = platform_.device().platform;
    const double safeTop = platform_.safeScreenOriginY();
    addVeil(platform_, g);

    auto& title =
        addStyledText(g, platform_.engine(), titleStyle("Records", 48, platform_.centerX(), safeTop + 50), platform);
    title.name = "title";
    title_ = title.handle();

    const std::vector<RecordsLine> model = recordsLines(records_);
    // Sized once before the loop, because a later resize could move the lines and leave references
    // to them dangling; the timers use indices instead.
    lines_.resize(model.size());
    for (std::size_t i = 0; i < model.size(); ++i) {
        const RecordsLine& m = model[i];
        Line& line = lines_[i];
        const double y = recordsLineY(static_cast<int>(i), safeTop, platform_.profile.smallDevice);

        StyledOptions o;
        o.text = m.text;
        o.font = fontTitle;
        o.size = lineSize;
        o.textColor = colorGlow;
        o.glowColor = colorTitle;
        o.glowOffset = 1;
        o.width = platform_.actualContentWidth() - 40;
        o.align = eng::TextAlign::Left;
        o.x = platform_.centerX();
        o.y = y;
        auto& text = addStyledText(g, platform_.engine(), o, platform);
        text.name = fmt::format("records line {}", i + 1);
        text.alpha = 0;
        line.text = text.handle();

        const double subY = y + subLineGap;
        if (m.sub) {
            StyledOptions s = o;
            s.text = m.sub->text;
            s.size = bodyTextSize(platform_, subLineSize);
            s.textColor = m.sub->color;
            // Dates glow like the lines; the green of a streak message has its
            // own glow; the red warning, as dark as the sky, a light one.
            if (m.sub->color == colorGlow)
                s.glowColor = colorTitle;
            else if (m.sub->color == colorSuccess)
                s.glowColor = colorSuccessGlow;
            else
                s.glowColor = colorTitleInverse;
            s.y = subY;
            auto& sub = addStyledText(g, platform_.engine(), s, platform);
            sub.name = fmt::format("records sub-line {}", i + 1);
            sub.alpha = 0;
            line.sub = sub.handle();
        }

        // The first line has no sub-line, so its ribbons start 29 below its y; the others start 18
        // + 25 = 43 below, even when sub is empty.
        line.rowY = i == 0 ? y + ribbonsBelowFirstLine : subY + ribbonsBelowSubLine;
        line.ribbonCount = std::max<std::int64_t>(0, m.ribbons);
        auto& ribbons = g.add<eng::Group>();
        ribbons.name = fmt::format("ribbons {}", i + 1);
        line.ribbonGroup = ribbons.handle<eng::Group>();
    }
    addShieldLine();
    makeRibbons(ribbonsPerFrame);
}

void SceneAwards::makeRibbons(std::size_t most) {
    for (std::size_t n = 0; n < most; ++n) {
        // The line whose next ribbon fades in soonest.
        std::optional<std::size_t> next;
        std::int64_t soonest = 0;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const Line& l = lines_[i];
            if (static_cast<std::int64_t>(l.ribbons.size()) >= l.ribbonCount) continue;
            const std::int64_t at = times_.ribbon(static_cast<int>(i), static_cast<int>(l.ribbons.size()) + 1);
            if (!next || at < soonest) next = i, soonest = at;
        }
        if (!next) return;
        makeRibbon(*next);
    }
    // 1 ms, not 0: timers due at once all run in the same tick.
    timers_.at(1, [this] { makeRibbons(ribbonsPerFrame); });
}

void SceneAwards::makeRibbon(std::size_t i) {
    Line& line = lines_[i];
    const std::size_t k = line.ribbons.size();
    eng::Group* group = line.ribbonGroup.get();
    if (!group) {
        // Lowering the count makes makeRibbons skip this line; otherwise it would pick the same
        // line again and again and keep setting timers.
        line.ribbonCount = static_cast<std::int64_t>(k);  // the screen is going: no more
        return;
    }
    const RibbonPlace p = ribbonPlace(static_cast<int>(k), platform_.screenOriginX(), line.rowY);
    auto& ribbon = kit_.newImageRect(*group, p.file, ribbonWidth, ribbonHeight);
    ribbon.name = fmt::format("ribbon {}.{}", i + 1, k + 1);
    ribbon.x = p.x;
    ribbon.y = p.y;
    ribbon.alpha = 0;
    // Stored before the fade, since fadeInRibbon finds the ribbon by its index here.
    line.ribbons.push_back(ribbon.handle());
    // Made after its line began to show: it takes its turn all the same.
    if (line.presentedAt) fadeInRibbon(i, k);
}

void SceneAwards::willShow() {
    if (prepared_) return;
    prepared_ = true;
    kit_.sound().playSFX(kit_.sound().sceneSound);
    auto& button = kit_.standardButton(view(), "CONGRATS", platform_.centerX(), platform_.layout.lastButtonY,
                                       [this](const eng::ButtonEvent&) { congrats(); });
    button.alpha = 0;
    button_ = button.handle<eng::Button>();
    addShieldVideoButton();
}

void SceneAwards::didShow() {
    if (presented_) return;
    presented_ = true;
    // The five lines start at 500, 1000 and so on up to 2500 ms, and the buttons follow at 3000;
    // in fast mode all are due at 0.
    for (std::size_t i = 0; i < lines_.size(); ++i)
        timers_.at(times_.line(static_cast<int>(i)), [this, i] { presentLine(i); });
    timers_.at(times_.button(), [this] {
        // Set before the fades, so a press is taken while the buttons are still fading in.
        ready_ = true;
        fadeIn(platform_, *this, shieldLine_, times_.buttonFade());
        fadeIn(platform_, *this, videoButton_.as<eng::DisplayObject>(), times_.buttonFade());
        fadeIn(platform_, *this, button_.as<eng::DisplayObject>(), times_.buttonFade(), [this] {
            if (auto* b = button_.get()) starsBehind_ = !kit_.effectsBehind(b);
        });
    });
}

void SceneAwards::presentLine(std::size_t i) {
    Line& line = lines_[i];
    line.fadeBegun = true;
    // The start time must be set before the loop: fadeInRibbon does nothing without it, and
    // ribbons made later measure their delay from it.
    line.presentedAt = platform_.engine().clock().millisSinceLaunch();
    fadeIn(platform_, *this, line.text, times_.lineFade());
    fadeIn(platform_, *this, line.sub, times_.lineFade());
    for (std::size_t k = 0; k < line.ribbons.size(); ++k) fadeInRibbon(i, k);
}

void SceneAwards::fadeInRibbon(std::size_t i, std::size_t k) {
    // Ribbon k (counting from 1) 200 ms after ribbon k - 1, as delayed tweens:
    // a record of hundreds needs no timer of its own per ribbon. One made
    // after its line began waits only what is left of its turn.
    const Line& line = lines_[i];
    eng::DisplayObject* r = line.ribbons[k].get();
    if (!r || !line.presentedAt) return;
    const int lineIndex = static_cast<int>(i);
    const std::int64_t late = platform_.engine().clock().millisSinceLaunch() - *line.presentedAt;
    // The wait from the line's start less the time already gone: the fifth ribbon is due 1000 ms
    // after its line, so one made 300 ms in waits 700, and one made 1500 ms in starts at once.
    const std::int64_t delay =
        std::max<std::int64_t>(0, times_.ribbon(lineIndex, static_cast<int>(k) + 1) - times_.line(lineIndex) - late);
    if (delay <= 0 && times_.ribbonFade() <= 0)
        r->alpha = 1;
    else
        platform_.engine().tweens().to(*r, {.alpha = 1.0}, tweenOptions(times_.ribbonFade(), delay));
}

void SceneAwards::congrats() {
    if (!ready_ || left_) return;
    left_ = true;
    kit_.sound().playSFX(kit_.sound().buttonSound);
    if (auto* b = button_.get()) kit_.effectsAt(b->x, b->y, b->width(), b->height(), kit_.fxTime);
    // The old menu goes before the transition to it is asked for; in the other order the removal
    // would hit the scene just requested.
    nav_.removeScene(scenes::scene_menu);
    nav_.sfTrans(scenes::scene_menu);
}

void SceneAwards::willHide() {
    // The callbacks hold this and work on the scene's objects; cancelling stops the lines not yet
    // shown and the ribbon batches still to come.
    timers_.cancelAll();
    if (starsBehind_) {
        kit_.effectsBehind(nullptr);
        starsBehind_ = false;
    }
}

void SceneAwards::resume() {
    // rebuildText hands back the handle to use from now on, so the stored one is replaced. The
    // flag tells whether the text is to show: the title from the start, a line only once its fade
    // has begun, so that its timer can still reveal it.
    title_ = rebuildText(platform_, title_, true);
    for (Line& line : lines_) {
        line.text = rebuildText(platform_, line.text, line.fadeBegun);
        if (line.sub) line.sub = rebuildText(platform_, line.sub, line.fadeBegun);
    }
}

}  // namespace game
