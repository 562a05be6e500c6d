/*
 * Declares a vertically scrolling group together with its options and events. The view adds no
 * physics of its own: position, speed and limits live in the scroller, and the group tree only
 * mirrors them. Callers put their objects in content() and state its height themselves, as it is
 * not measured from the children.
 */
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/display/display_object.hpp"
#include "engine/widget/scroller.hpp"
#include "engine/widget/shapes.hpp"

namespace eng {

class Engine;
class ScrollView;
class ClipGroup;

enum class ScrollPhase { Began, Moved, Ended, LimitReached };

struct ScrollViewEvent {
    ScrollView& target;
    ScrollPhase phase;
    std::optional<ScrollLimit> limit;  // set for LimitReached
};

struct ScrollViewOptions {
    std::string id, name;
    double left = 0, top = 0, width = 320, height = 480;
    double scrollHeight = 0;               // height of the scrollable content
    std::optional<Color> backgroundColor;  // unset: transparent
    bool showScrollBar = true;
    std::function<void(const ScrollViewEvent&)> listener;
};

// A box at (left, top) whose content scrolls vertically (never
// horizontally), clipped to the box.
class ScrollView : public Group, public TouchHandOff {
public:
    ScrollView(Engine& engine, ScrollViewOptions options);
    ~ScrollView() override;

    const std::string& id() const { return options_.id; }
    const char* typeName() const override { return "scrollView"; }
    double width() const override { return options_.width; }
    double height() const override { return options_.height; }

    // What scrolls: coordinates are from the box's top-left.
    Group& content();
    void setScrollHeight(double h);
    double scrollHeight() const { return scroller_.contentHeight(); }
    // The target is clamped to the scrollable range. With no time given it jumps immediately;
    // otherwise update() carries it there.
    void scrollToY(double y, std::int64_t timeMs = 0);
    double scrollY() const { return scroller_.offset(); }

    // Taken from the options at construction and may be replaced later; the copy in options_ is
    // not consulted.
    std::function<void(const ScrollViewEvent&)> listener;

    void update(std::int64_t nowMs) override;
    void takeOverTouch(const TouchEvent& e) override;

private:
    bool handleTouch(const TouchEvent& e);
    void emit(ScrollPhase phase, std::optional<ScrollLimit> limit = std::nullopt);
    // Must follow each change to scroller_ that should be visible, since the scroller knows
    // nothing of the display objects.
    void place(std::int64_t now);

    Engine& engine_;
    ScrollViewOptions options_;
    VerticalScroller scroller_;

public:
    bool animating() const override { return scroller_.moving(); }

private:
    Handle<Group> content_;
    Handle<RoundedRect> scrollBar_;
    // True between an accepted or taken-over touch and its end; moves and ends outside that span
    // are swallowed without events.
    bool touchActive_ = false;
};

}  // namespace eng
