/*
 * Shows a long list while building display groups only for the rows near the visible window. rows_
 * holds each row in order, with its top at the sum of the heights above, and built_ holds the
 * indexes of those that have a view. Scrolling and inserting move or extend the scroller, after
 * which refreshWindow() measures, drops far rows, builds near ones and hides what is off screen.
 * Row callbacks may change the table in the middle of this, so the loops that call them compare
 * generation_, which deleteAllRows() raises, before they touch a row again.
 */
#include "engine/widget/table_view.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engine/facade/engine.hpp"
#include "engine/widget/clip.hpp"

namespace eng {

namespace {
// Row callbacks may delete or reload rows while a row group is being
// filled; removals wait until the outermost change is done.
class DeferRemovals {
public:
    explicit DeferRemovals(Stage& s) : stage_(s) { stage_.beginDispatch(); }
    ~DeferRemovals() {
        // The dispatch is closed before the test, so dispatching() tells whether an outer one is
        // still open; if so, nothing is flushed here.
        stage_.endDispatch();
        if (!stage_.dispatching()) stage_.flush();
    }
    // A copy would end the same dispatch twice.
    DeferRemovals(const DeferRemovals&) = delete;
    DeferRemovals& operator=(const DeferRemovals&) = delete;

private:
    Stage& stage_;
};
}  // namespace

TableView::TableView(Engine& engine, TableViewOptions options) : engine_(engine), options_(std::move(options)) {
    name = options_.name;
    automationLabel = options_.name;
    // The table's origin is its top left corner, unlike widgets centred on (x, y); local touch
    // positions count from there.
    x = options_.left;
    y = options_.top;
    onRowRender = std::move(options_.onRowRender);
    onRowTouch = std::move(options_.onRowTouch);
    onRowMeasure = std::move(options_.onRowMeasure);
    const double w = options_.width, h = options_.height;

    auto& bg = add<Rect>(w, h);
    bg.anchorX = bg.anchorY = 0;
    bg.name = "background";
    if (options_.backgroundColor) {
        bg.fill = *options_.backgroundColor;
    } else {
        // Transparent, but the empty part of the list still scrolls.
        bg.alpha = 0;
    }
    bg.isHitTestable = true;
    background_ = bg.handle<Rect>();

    auto& clip = add<ClipGroup>(w, h);
    clip.name = "clip";
    clip_ = clip.handle<ClipGroup>();
    // Scrolling moves only this group, to y = -offset, while the clip around it stays put.
    auto& content = clip.add<Group>();
    content.name = "rows";
    content_ = content.handle<Group>();

    scrollBar_ = addScrollBar(*this, w).handle<RoundedRect>();

    scroller_.setViewHeight(h);
    onTouch = [](DisplayObject& self, const TouchEvent& e) { return static_cast<TableView&>(self).handleTouch(e); };
}

TableView::~TableView() = default;

std::size_t TableView::insertRow(TableRowOptions row) {
    Row r;
    // Rows are only ever appended, so the new top is the present content height.
    r.top = scroller_.contentHeight();
    // Shared, so that code calling a row callback can keep the params alive if the callback
    // deletes the row. They are taken out before the rest of the options moves.
    r.params = std::make_shared<std::any>(std::move(row.params));
    r.options = std::move(row);
    r.options.params.reset();
    const double top = r.top, bottom = r.top + r.options.height;
    rows_.push_back(std::move(r));
    scroller_.setContentHeight(bottom);
    // Rows far below the window cost nothing until they are scrolled to.
    const double margin = options_.height / 2;
    // With a height of 400 and no scrolling, a row whose top is beyond 600 is only recorded, not
    // built.
    if (bottom >= scroller_.offset() - margin && top <= scroller_.offset() + options_.height + margin) refreshWindow();
    return rows_.size() - 1;
}

void TableView::deleteAllRows() {
    // Raised first, so that a loop waiting on a callback sees its indexes are stale.
    ++generation_;
    // Must come while the rows still exist: a press already shown fires Cancelled with its row's
    // params.
    cancelPress();
    for (auto& r : rows_) destroy(r);
    rows_.clear();
    built_.clear();
    scroller_.setContentHeight(0);
    scroller_.jumpTo(0);
    if (auto* c = content_.get()) c->y = 0;
}

// Renders the built rows again; the others get fresh content when they are scrolled to. Heights
// are not measured again.
void TableView::reloadData() {
    DeferRemovals defer(engine_.stage());
    cancelPress();
    // Works on a sorted copy, since a row callback may change built_. Each index is checked again
    // before use for the same reason.
    std::vector<std::size_t> built = built_;
    std::sort(built.begin(), built.end());
    for (const std::size_t i : built) {
        if (i >= rows_.size() || !rows_[i].view) continue;
        const auto gen = generation_;
        render(i);
        if (gen != generation_) return;
    }
}

void TableView::scrollToY(double yOffset, std::int64_t timeMs) {
    scroller_.scrollTo(yOffset, timeMs, engine_.clock().millisSinceLaunch());
    refreshWindow();
}

void TableView::scrollToIndex(std::size_t index, std::int64_t timeMs) {
    // An index past the end is ignored. The top rests on estimated heights wherever rows above are
    // not measured yet.
    if (index < rows_.size()) scrollToY(rows_[index].top, timeMs);
}

// Gives null for an index past the end and for a row that is not built at the moment.
Group* TableView::rowGroup(std::size_t index) const {
    return index < rows_.size() ? rows_[index].content.get() : nullptr;
}

void TableView::toLocal(double cx, double cy, double& lx, double& ly) const {
    lx = cx;
    ly = cy;
    // Without an inverse transform the content point is passed on unchanged.
    if (auto inv = worldTransform().inverse()) inv->apply(cx, cy, lx, ly);
}

std::optional<std::size_t> TableView::rowAt(double localY) const {
    const double cy = localY + scroller_.offset();
    // Finds the first row starting below the point and steps back one. For two rows of 50 and an
    // offset of 30, local y 40 is content y 70 and gives row 1. A point exactly on a boundary
    // belongs to the lower row.
    auto it = std::upper_bound(rows_.begin(), rows_.end(), cy, [](double v, const Row& r) { return v < r.top; });
    if (it == rows_.begin()) return std::nullopt;
    const std::size_t i = static_cast<std::size_t>(std::distance(rows_.begin(), it)) - 1;
    if (cy > rows_[i].top + rows_[i].options.height) return std::nullopt;
    return i;
}

// Gives a half-open index range that includes rows merely touching either limit: with rows of 50,
// 100 to 200 gives {1, 5}. Both searches are binary and rely on tops and bottoms running in
// ascending order.
std::pair<std::size_t, std::size_t> TableView::rowsWithin(double from, double to) const {
    const auto first = std::partition_point(rows_.begin(), rows_.end(),
                                            [from](const Row& r) { return r.top + r.options.height < from; });
    const auto last = std::partition_point(first, rows_.end(), [to](const Row& r) { return r.top <= to; });
    return {static_cast<std::size_t>(first - rows_.begin()), static_cast<std::size_t>(last - rows_.begin())};
}

void TableView::measureNearRows() {
    if (!onRowMeasure) return;
    const double h = options_.height, margin = h / 2;
    // Each pass measures the estimated rows near the window; a pass that
    // changed a height may have moved other estimated rows into it.
    for (;;) {
        const double offset = scroller_.offset(), maxBefore = scroller_.maxOffset();
        const auto [first, last] = rowsWithin(offset - margin, offset + h + margin);
        // The first row on screen is the one that must not move (a row that
        // ends at the window's top edge is not on screen).
        const auto anchor = static_cast<std::size_t>(
            std::partition_point(rows_.begin(), rows_.end(),
                                 [offset](const Row& r) { return r.top + r.options.height <= offset; }) -
            rows_.begin());
        const double anchorTop = anchor < rows_.size() ? rows_[anchor].top : 0;
        // A list resting at its end should stay there; one too short to scroll does not count.
        const bool atEnd = maxBefore > 0 && offset >= maxBefore;
        std::optional<std::size_t> changed;
        const auto gen = generation_;
        for (std::size_t i = first; i < last; ++i) {
            if (!rows_[i].options.estimatedHeight) continue;
            // Cleared before the callback so a row is measured once. It also ends the outer loop,
            // as a further pass needs a height that changed, and so a flag used up.
            rows_[i].options.estimatedHeight = false;
            auto cb = onRowMeasure;
            auto params = rows_[i].params;
            const double real = std::max(0.0, cb(RowMeasureEvent{*this, i, *params, options_.width}));
            // The rows were deleted by the callback, so i, last and the anchor no longer mean
            // anything.
            if (gen != generation_) return;
            if (real != rows_[i].options.height) {
                rows_[i].options.height = real;
                if (!changed) changed = i;
            }
        }
        if (!changed) return;
        placeRowsFrom(*changed);
        const double total = rows_.empty() ? 0 : rows_.back().top + rows_.back().options.height;
        double target = offset;
        // At the end the offset moves with the maximum: in a window of 400, a total growing from
        // 1000 to 1100 shifts it by 100. Elsewhere it moves with the anchor: a row above that
        // grows from 50 to 80 shifts it by 30, and the rows on screen stand still.
        if (atEnd) {
            target += std::max(0.0, total - h) - maxBefore;
        } else if (anchor < rows_.size()) {
            target += rows_[anchor].top - anchorTop;
        }
        scroller_.setContentHeight(total);
        // Counted from the offset as it is after setContentHeight(), so it lands on the target
        // even if that call moved it.
        scroller_.shift(target - scroller_.offset());
    }
}

// Restores the rule that each top is the previous row's bottom. Row i changed its height but not
// its top, so only the views after it move.
void TableView::placeRowsFrom(std::size_t i) {
    for (std::size_t k = std::max<std::size_t>(i, 1); k < rows_.size(); ++k)
        rows_[k].top = rows_[k - 1].top + rows_[k - 1].options.height;
    for (const std::size_t k : built_)
        if (k > i)
            if (Group* v = rows_[k].view.get()) v->y = rows_[k].top;
}

void TableView::refreshWindow() {
    // A callback that scrolls or inserts lands here while the outer call is still looping. It just
    // asks for another pass, so rows are never built from inside a build.
    if (rendering_) {
        dirty_ = true;
        return;
    }
    DeferRemovals defer(engine_.stage());
    rendering_ = true;
    do {
        dirty_ = false;
        // Comes before the offset is read, because measuring can shift it.
        measureNearRows();
        const auto gen = generation_;
        const double offset = scroller_.offset();
        if (auto* c = content_.get()) c->y = -offset;
        const double h = options_.height, margin = h / 2;
        // Built rows are kept a little longer than they are built, so a
        // list resting on a boundary does not rebuild rows every frame.
        const auto keep = rowsWithin(offset - 2 * margin, offset + h + 2 * margin);
        std::erase_if(built_, [&](std::size_t i) {
            if (i >= keep.first && i < keep.second) return false;
            destroy(rows_[i]);
            return true;
        });
        const auto [first, last] = rowsWithin(offset - margin, offset + h + margin);
        for (std::size_t i = first; i < last; ++i) {
            if (rows_[i].view) continue;
            build(i);
            // The range belongs to deleted rows. Rows inserted near the window since then have set
            // dirty_, so the next pass builds them.
            if (gen != generation_) break;
        }
        // Rows outside the window are hidden so they neither draw nor
        // catch touches beyond the list's edges.
        for (const std::size_t i : built_) {
            if (Group* v = rows_[i].view.get()) {
                const double top = rows_[i].top, bottom = top + rows_[i].options.height;
                v->isVisible = bottom > offset && top < offset + h;
            }
        }
    } while (dirty_);
    rendering_ = false;
}

void TableView::build(std::size_t i) {
    Group* content = content_.get();
    if (!content) return;
    Row& r = rows_[i];
    const double w = options_.width, h = r.options.height;
    auto& view = content->add<Group>();
    view.name = fmt::format("row {}", i + 1);
    view.y = r.top;
    auto& bg = view.add<Rect>(w, h);
    bg.anchorX = bg.anchorY = 0;
    bg.fill = r.options.rowColor.value_or(options_.rowColor);
    bg.name = "row background";
    if (options_.lineColor) {
        // One screen pixel, but at least half a unit: 1 at one pixel per unit, 0.5 at three.
        const double t = std::max(0.5, 1 / engine_.graphics().pixelsPerUnit());
        auto& line = view.add<Rect>(w, t);
        line.anchorX = line.anchorY = 0;
        line.y = h - t;
        line.fill = *options_.lineColor;
        line.name = "separator";
    }
    auto& inner = view.add<Group>();
    inner.name = "row content";
    r.view = view.handle<Group>();
    r.content = inner.handle<Group>();
    r.background = bg.handle<Rect>();
    // Recorded before render(), which has to be the last step: its callback may insert or delete
    // rows and leave r dangling.
    built_.push_back(i);
    render(i);
}

void TableView::render(std::size_t i) {
    Group* content = rows_[i].content.get();
    if (!content) return;
    content->clear();
    // A row rebuilt or reloaded under the finger gets its pressed colour back.
    showPressed(i, pressedRow_ == i && pressedShown_);
    auto cb = onRowRender;
    if (!cb) return;
    auto params = rows_[i].params;  // alive even if the callback deletes the rows
    const double h = rows_[i].options.height;
    cb(RowRenderEvent{*this, *content, i, *params, options_.width, h});
}

void TableView::destroy(Row& r) {
    // Only the view goes; options, params and place stay in rows_, so the row can be built again.
    if (Group* v = r.view.get()) v->removeSelf();
    r.view.reset();
    r.content.reset();
    r.background.reset();
}

void TableView::showPressed(std::size_t i, bool pressed) {
    if (i >= rows_.size()) return;
    if (Rect* bg = rows_[i].background.get()) {
        const Row& r = rows_[i];
        bg->fill = pressed ? r.options.rowOverColor.value_or(options_.rowOverColor)
                           : r.options.rowColor.value_or(options_.rowColor);
    }
}

void TableView::fire(RowTouchPhase phase, std::size_t i) {
    auto cb = onRowTouch;
    if (!cb || i >= rows_.size()) return;
    // The event carries the shared params and a handle, not references into rows_, which a
    // callback might change.
    cb(RowTouchEvent{*this, phase, i, rows_[i].params, rows_[i].content});
}

void TableView::firePress() {
    // Both the timer and a quick tap come here; pressedShown_ lets Press fire only once per touch.
    if (!pressedRow_ || pressedShown_) return;
    pressedShown_ = true;
    showPressed(*pressedRow_, true);
    fire(RowTouchPhase::Press, *pressedRow_);
}

void TableView::cancelPress() {
    pressTimer_.cancel();
    if (!pressedRow_) return;
    const std::size_t i = *pressedRow_;
    const bool wasShown = pressedShown_;
    // The press is cleared before the callback runs, so a callback that cancels again finds
    // nothing to do. Cancelled fires only if Press did.
    pressedRow_.reset();
    pressedShown_ = false;
    showPressed(i, false);
    if (wasShown) fire(RowTouchPhase::Cancelled, i);
}

bool TableView::handleTouch(const TouchEvent& e) {
    const auto now = engine_.clock().millisSinceLaunch();
    double lx, ly;
    toLocal(e.x, e.y, lx, ly);
    switch (e.phase) {
        case TouchPhase::Began: {
            if (lx < 0 || ly < 0 || lx > options_.width || ly > options_.height || worldAlpha() <= 0.01) return false;
            touchActive_ = true;
            cancelPress();
            // A touch that stops a gliding list only stops it.
            const bool stoppedMotion = scroller_.touchBegan(ly, now);
            auto row = rowAt(ly);
            if (!stoppedMotion && row && rows_[*row].options.isTouchable) {
                pressedRow_ = row;
                if (options_.touchDelayMs <= 0) {
                    firePress();
                } else {
                    // The timer holds a handle, not this, as the table may be gone when it fires.
                    auto self = handle<TableView>();
                    pressTimer_ = engine_.timers().after(options_.touchDelayMs, [self] {
                        if (TableView* t = self.get()) t->firePress();
                    });
                }
            }
            return true;
        }
        case TouchPhase::Moved:
            if (!touchActive_) return true;
            // Once the touch becomes a scroll, the row under it is no longer pressed.
            if (scroller_.touchMoved(ly, now)) {
                cancelPress();
                refreshWindow();
            }
            return true;
        case TouchPhase::Ended: {
            if (!touchActive_) return true;
            touchActive_ = false;
            // Asked before touchEnded() closes the drag.
            const bool dragged = scroller_.dragging();
            scroller_.touchEnded(now);
            if (!dragged && pressedRow_) {
                const std::size_t i = *pressedRow_;
                const auto gen = generation_;
                // A quick tap counts too: it is pressed and released at once.
                firePress();
                // The Press callback may have deleted the rows or cancelled the press; no Release
                // follows then.
                if (gen != generation_ || !pressedRow_) return true;
                pressTimer_.cancel();
                pressedRow_.reset();
                pressedShown_ = false;
                showPressed(i, false);
                fire(RowTouchPhase::Release, i);
                return true;
            }
            cancelPress();
            return true;
        }
        case TouchPhase::Cancelled:
            touchActive_ = false;
            cancelPress();
            scroller_.touchEnded(now);
            return true;
    }
    return true;
}

// Makes a touch that began on another object scroll this table. It is replayed from its starting
// point, so the distance already covered counts towards the drag.
void TableView::takeOverTouch(const TouchEvent& e) {
    const auto now = engine_.clock().millisSinceLaunch();
    double lx, ly, sx, sy;
    toLocal(e.x, e.y, lx, ly);
    toLocal(e.xStart, e.yStart, sx, sy);
    engine_.stage().setFocus(this);
    // Without this handleTouch() would ignore the moves that follow.
    touchActive_ = true;
    cancelPress();
    scroller_.touchBegan(sy, now);
    if (scroller_.touchMoved(ly, now)) refreshWindow();
}

void TableView::placeScrollBar(std::int64_t now) {
    if (RoundedRect* bar = scrollBar_.get()) layoutScrollBar(*bar, scroller_, options_.showScrollBar, now);
}

void TableView::update(std::int64_t nowMs) {
    // Rows are refreshed only when the scroller moved or a pass is owed, while the bar is placed
    // each time because its layout depends on the time.
    if (scroller_.step(nowMs) || dirty_) refreshWindow();
    placeScrollBar(nowMs);
}

}  // namespace eng
