/*
 * Shows alerts one at a time from a queue, building the front one as a group of veil, panel, texts
 * and buttons in the stage's native layer. A new alert is presented at once if none is up,
 * otherwise it waits. Releasing a button leads to the answer step, which drops the entry, takes
 * the group down, runs the caller's callback and then presents the next alert. The shown alert
 * stays at the front of the queue until it is answered, so the showing flag and the queue must
 * change together.
 */
#include "engine/widget/engine_alerts.hpp"

#include <algorithm>

#include "engine/facade/engine.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/shapes.hpp"
#include "engine/widget/style.hpp"

namespace eng {

namespace {
constexpr double kBoxWidth = 272, kPad = 18, kButtonHeight = 38, kGap = 8, kButtonFontSize = 15;
}

EngineAlerts::EngineAlerts(Engine& engine) : engine_(engine) {}

EngineAlerts::~EngineAlerts() {
    // Ending the lifetime first cuts the weak references held by the button listeners, so nothing
    // that happens while the view is removed can call back into a half-destroyed service.
    life_.end();
    if (auto* v = view_.get()) v->removeSelf();
}

void EngineAlerts::show(std::string title, std::string message, std::vector<std::string> buttons,
                        std::function<void(int)> onComplete) {
    // An alert always offers a way out.
    if (buttons.empty()) buttons.push_back("OK");
    queue_.push_back({std::move(title), std::move(message), std::move(buttons), std::move(onComplete)});
    // Also reached from inside a completion callback. By then the flag is already down, so the
    // oldest queued alert is presented here, which need not be the one just added.
    if (!showing_) present();
}

void EngineAlerts::present() {
    if (queue_.empty()) return;
    showing_ = true;
    // A reference into the queue, not a copy: the entry must stay at the front until the function
    // ends. Appending to a deque keeps references to its elements valid.
    const Alert& a = queue_.front();
    const Viewport& vp = engine_.viewport();
    Graphics& g = engine_.graphics();

    auto& view = engine_.stage().nativeLayer().add<Group>();
    view.name = "native alert";
    view_ = view.handle<Group>();

    // The veil takes every touch: nothing under an alert can be pressed.
    auto& veil = view.add<Rect>(vp.actualContentWidth, vp.actualContentHeight);
    veil.anchorX = veil.anchorY = 0;
    veil.x = vp.screenOriginX;
    veil.y = vp.screenOriginY;
    veil.fill = Color{0.02f, 0.04f, 0.12f, 0.5f};
    veil.isHitTestable = true;
    veil.name = "veil";
    veil.onTouch = [](DisplayObject&, const TouchEvent&) { return true; };

    auto& box = view.add<Group>();
    box.name = "alert box";
    box.x = vp.screenOriginX + vp.actualContentWidth / 2;
    box.y = vp.screenOriginY + vp.actualContentHeight / 2;
    const double inner = kBoxWidth - 2 * kPad;

    TextSpec titleSpec;
    titleSpec.text = a.title;
    titleSpec.font = style::systemFontBold();
    titleSpec.size = 17;
    titleSpec.wrapWidth = inner;
    titleSpec.align = TextAlign::Center;
    TextSpec messageSpec;
    messageSpec.text = a.message;
    messageSpec.font = style::systemFont();
    messageSpec.size = 14;
    messageSpec.wrapWidth = inner;
    messageSpec.align = TextAlign::Center;
    const RenderedText titleSize = g.measureText(titleSpec);
    const RenderedText messageSize = a.message.empty() ? RenderedText{} : g.measureText(messageSpec);

    // At least 1, because an empty button list was given an "OK" when the alert was queued. The n
    // - 1 terms below rely on that, as the type is unsigned.
    const std::size_t n = a.buttons.size();
    // Two choices sit side by side when their labels fit, else they stack.
    bool sideBySide = n <= 2;
    if (sideBySide && n == 2) {
        TextSpec probe;
        probe.font = style::systemFontBold();
        probe.size = kButtonFontSize;
        // Widest label that still fits half a row: inner is 272 - 36 = 236, each button gets (236
        // - 8) / 2 = 114, and 14 units of margin leave 100. One label over that stacks both
        // buttons.
        const double half = (inner - kGap) / 2 - 14;
        for (const auto& label : a.buttons) {
            probe.text = label;
            if (g.measureText(probe).contentWidth > half) sideBySide = false;
        }
    }
    // Stacked buttons have a gap between them but none after the last: three take 3 * 38 + 2 * 8 =
    // 130.
    const double buttonsH =
        sideBySide ? kButtonHeight : static_cast<double>(n) * kButtonHeight + static_cast<double>(n - 1) * kGap;
    const double titleH = a.title.empty() ? 0 : titleSize.contentHeight;
    const double messageH = a.message.empty() ? 0 : messageSize.contentHeight;
    // This sum must match the steps the cursor takes below, or the buttons drift from the bottom
    // edge. With a title of 20, a message of 34 and one row of buttons it is 18 + 20 + 6 + 34 + 18
    // + 38 + 18 = 152.
    const double boxH = kPad + titleH + (titleH > 0 && messageH > 0 ? 6 : 0) + messageH + 18 + buttonsH + kPad;
    // Children are placed around the centre of the box, so its upper edge is at minus half the
    // height, -76 for a height of 152.
    const double top = -boxH / 2;

    auto& panel = box.add<RoundedRect>(kBoxWidth, boxH, 16);
    panel.fill = style::paper();
    panel.fillBottom = Color::rgb255(250, 246, 222);
    panel.stroke = style::withAlpha(style::blue(), 0.6f);
    panel.strokeWidth = 1.5;
    panel.shadow = Shadow{0, 4, 14, Color{0, 0, 0, 0.45f}};
    panel.name = "panel";
    auto& band = box.add<RoundedRect>(kBoxWidth - 24, 4, 2);
    band.y = top + 7;
    band.fill = style::yellow();
    band.fillBottom = style::yellowDark();
    band.name = "band";

    double cursor = top + kPad;
    if (titleH > 0) {
        auto& t = box.add<Text>(g, titleSpec);
        t.anchorY = 0;
        t.y = cursor;
        t.color = style::blue();
        t.name = "title";
        cursor += titleH + (messageH > 0 ? 6 : 0);
    }
    if (messageH > 0) {
        auto& m = box.add<Text>(g, messageSpec);
        m.anchorY = 0;
        m.y = cursor;
        m.color = style::ink();
        m.name = "message";
        cursor += messageH;
    }
    cursor += 18;

    const WeakRef<EngineAlerts> weak = life_.weakRef(*this);
    // A single button gets the whole inner width, since the gap term is then zero.
    const double bw = sideBySide ? (inner - static_cast<double>(n - 1) * kGap) / static_cast<double>(n) : inner;
    for (std::size_t i = 0; i < n; ++i) {
        ButtonOptions o;
        o.id = std::to_string(i + 1);
        o.name = "alert button " + o.id;
        o.label = a.buttons[i];
        o.width = bw;
        o.height = kButtonHeight;
        o.font = style::systemFontBold();
        o.fontSize = kButtonFontSize;
        o.labelColor = Color{1, 1, 1, 1};
        o.labelOverColor = style::blueDark();
        // Answers count from 1, as the button ids do. The listener captures the number by value
        // and the service weakly, so it does nothing once the service is gone.
        const int index = static_cast<int>(i) + 1;
        o.onRelease = [weak, index](const ButtonEvent&) {
            if (EngineAlerts* self = weak.get()) self->answer(index);
        };
        auto& b = box.add<Button>(engine_, std::move(o));
        if (sideBySide) {
            // Buttons are placed by their centres. Two of width 114 land at -118 + 57 = -61 and at
            // 61; a single one lands at 0.
            b.x = -inner / 2 + bw / 2 + static_cast<double>(i) * (bw + kGap);
            b.y = cursor + kButtonHeight / 2;
        } else {
            b.y = cursor + kButtonHeight / 2 + static_cast<double>(i) * (kButtonHeight + kGap);
        }
    }

    // A short pop, as a native alert does; the buttons are live at once.
    TweenOptions pop;
    pop.time = 160;
    pop.easing = Easing::OutQuad;
    engine_.tweens().from(box, TweenProps{.xScale = 0.9, .yScale = 0.9}, pop);
    TweenOptions fade;
    fade.time = 160;
    engine_.tweens().from(veil, TweenProps{.alpha = 0.0}, fade);
}

void EngineAlerts::answer(int buttonIndex) {
    // A release that arrives when no alert is up is ignored, so one alert cannot be answered
    // twice.
    if (!showing_ || queue_.empty()) return;
    // The entry is moved out and all state cleared before the callback runs, so the callback stays
    // alive after the pop and may itself show another alert.
    Alert a = std::move(queue_.front());
    queue_.pop_front();
    showing_ = false;
    if (auto* v = view_.get()) v->removeSelf();
    view_.reset();
    const WeakRef<EngineAlerts> weak = life_.weakRef(*this);
    if (a.onComplete) a.onComplete(buttonIndex);
    // The callback may have destroyed the service, so no member may be read until the weak
    // reference has been checked.
    if (!weak.get()) return;
    // The answer may have shown a new alert, which then waits behind any
    // that were already queued.
    if (!showing_ && !queue_.empty()) present();
}

}  // namespace eng
