#include "game/progression/scene_awards.hpp"

#include <functional>

#include <fmt/format.h>

#include "engine/widget/button.hpp"
#include "game/core/app.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/screen_helpers.hpp"
#include "game/core/sound.hpp"
#include "game/styledtext/lib_styled_text.hpp"

namespace game {

namespace {
constexpr double lineSize = 24;
constexpr double subLineSize = 10;
}  // namespace

SceneAwards::SceneAwards(App& app) : app_(app), timers_(app), times_{.fast = app.qv_fastmode} {}
SceneAwards::~SceneAwards() = default;

void SceneAwards::create() {
    computeAndStore();
    build();
}

void SceneAwards::computeAndStore() {
    const StoredRecords stored{app_.prefs.qv_mostWeekCount, app_.prefs.qv_mostWeekDate, app_.prefs.qv_mostDayCount,
                               app_.prefs.qv_mostDayDate};
    if (auto db = app_.openDatabase()) {
        records_ = computeRecords(*db, app_.now(), stored);
    } else {
        // Without the database nothing was accomplished that we can see; the
        // stored records still show.
        records_ = computeRecords([](std::int64_t, std::int64_t) { return std::int64_t{0}; }, app_.now(), stored,
                                  std::nullopt);
    }
    app_.prefs.qv_mostWeekCount = records_.mostWeekCount;
    app_.prefs.qv_mostWeekDate = records_.mostWeekDate.value_or(0);
    app_.prefs.qv_mostDayCount = records_.mostDayCount;
    app_.prefs.qv_mostDayDate = records_.mostDayDate.value_or(0);
    app_.savePrefs();
}

void SceneAwards::build() {
    auto& g = view();
    const auto platform = app_.device().platform;
    const double safeTop = app_.safeScreenOriginY();
    const double safeLeft = app_.screenOriginX();
    addVeil(app_, g);

    auto& title = newText(app_.engine(), titleStyle("Records", 48, app_.centerX(), safeTop + 50), platform);
    title.name = "title";
    g.adopt(title);
    title_ = title.handle();

    const std::vector<RecordsLine> model = recordsLines(records_);
    lines_.resize(model.size());
    for (std::size_t i = 0; i < model.size(); ++i) {
        const RecordsLine& m = model[i];
        Line& line = lines_[i];
        const double y = recordsLineY(static_cast<int>(i), safeTop, app_.profile.smallDevice);

        StyledOptions o;
        o.text = m.text;
        o.font = fontTitle;
        o.size = lineSize;
        o.textColor = colorGlow;
        o.glowColor = colorTitle;
        o.glowOffset = 1;
        o.width = app_.actualContentWidth() - 40;
        o.align = eng::TextAlign::Left;
        o.x = app_.centerX();
        o.y = y;
        auto& text = newText(app_.engine(), o, platform);
        text.name = fmt::format("records line {}", i + 1);
        g.adopt(text);
        text.alpha = 0;
        line.text = text.handle();

        const double subY = y + subLineGap;
        if (m.sub) {
            StyledOptions s = o;
            s.text = m.sub->text;
            s.size = subLineSize;
            s.textColor = m.sub->color;
            // Dates glow like the lines; the green of a streak message has its
            // own glow, the red warning none.
            if (m.sub->color == colorGlow)
                s.glowColor = colorTitle;
            else if (m.sub->color == colorSuccess)
                s.glowColor = colorSuccessGlow;
            else
                s.glowOffset = 0;
            s.y = subY;
            auto& sub = newText(app_.engine(), s, platform);
            sub.name = fmt::format("records sub-line {}", i + 1);
            g.adopt(sub);
            sub.alpha = 0;
            line.sub = sub.handle();
        }

        const double rowY = i == 0 ? y + ribbonsBelowFirstLine : subY + ribbonsBelowSubLine;
        line.ribbons.reserve(static_cast<std::size_t>(m.ribbons));
        for (std::int64_t k = 0; k < m.ribbons; ++k) {
            const RibbonPlace p = ribbonPlace(static_cast<int>(k), safeLeft, rowY);
            auto& ribbon = app_.helpers().newImageRect(g, p.file, ribbonWidth, ribbonHeight);
            ribbon.name = fmt::format("ribbon {}.{}", i + 1, k + 1);
            ribbon.x = p.x;
            ribbon.y = p.y;
            ribbon.alpha = 0;
            line.ribbons.push_back(ribbon.handle());
        }
    }
}

void SceneAwards::willShow() {
    if (prepared_) return;
    prepared_ = true;
    app_.sound().playSFX(app_.sound().sceneSound);
    auto& button = app_.helpers().standardButton(view(), "CONGRATS", app_.centerX(), app_.layout.lastButtonY,
                                                 [this](const eng::ButtonEvent&) { congrats(); });
    button.alpha = 0;
    button_ = button.handle<eng::Button>();
}

void SceneAwards::didShow() {
    if (presented_) return;
    presented_ = true;
    for (std::size_t i = 0; i < lines_.size(); ++i)
        timers_.at(times_.line(static_cast<int>(i)), [this, i] { presentLine(i); });
    timers_.at(times_.button(), [this] {
        ready_ = true;
        fadeIn(app_, *this, button_.as<eng::DisplayObject>(), times_.buttonFade(), [this] {
            if (auto* b = button_.get()) starsBehind_ = !app_.helpers().effectsBehind(b);
        });
    });
}

void SceneAwards::presentLine(std::size_t i) {
    Line& line = lines_[i];
    line.fadeBegun = true;
    fadeIn(app_, *this, line.text, times_.lineFade());
    fadeIn(app_, *this, line.sub, times_.lineFade());
    // Ribbon k (counting from 1) 200 ms after ribbon k - 1, as delayed tweens:
    // a record of hundreds needs no timer of its own per ribbon.
    auto& tweens = app_.engine().tweens();
    const int lineIndex = static_cast<int>(i);
    for (std::size_t k = 0; k < line.ribbons.size(); ++k) {
        eng::DisplayObject* r = line.ribbons[k].get();
        if (!r) continue;
        const std::int64_t delay = times_.ribbon(lineIndex, static_cast<int>(k) + 1) - times_.line(lineIndex);
        if (delay <= 0 && times_.ribbonFade() <= 0)
            r->alpha = 1;
        else
            tweens.to(*r, {.alpha = 1.0}, tweenOptions(times_.ribbonFade(), delay));
    }
}

void SceneAwards::congrats() {
    if (!ready_ || left_) return;
    left_ = true;
    app_.sound().playSFX(app_.sound().buttonSound);
    if (auto* b = button_.get()) app_.helpers().effectsAt(b->x, b->y, b->width(), b->height(), app_.helpers().fxTime);
    app_.removeScene("scene_menu");
    app_.sfTrans("scene_menu");
}

void SceneAwards::willHide() {
    timers_.cancelAll();
    if (starsBehind_) {
        app_.helpers().effectsBehind(nullptr);
        starsBehind_ = false;
    }
}

void SceneAwards::resume() {
    title_ = rebuildText(app_, title_, true);
    for (Line& line : lines_) {
        line.text = rebuildText(app_, line.text, line.fadeBegun);
        if (line.sub) line.sub = rebuildText(app_, line.sub, line.fadeBegun);
    }
}

}  // namespace game
