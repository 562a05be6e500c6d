#pragma once
#include <any>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/timers.hpp"
#include "engine/display/display_object.hpp"
#include "engine/widget/scroller.hpp"
#include "engine/widget/shapes.hpp"

namespace eng {

class Engine;
class TableView;
class ClipGroup;

enum class RowTouchPhase { Press, Release, Cancelled };

struct TableRowOptions {
    double height = 40;
    // The height is a guess: the table asks onRowMeasure for the real one
    // just before the row first comes near the window, so a long list costs
    // the measuring of the rows seen, not of every row.
    bool estimatedHeight = false;
    // Unset: the table's colours.
    std::optional<Color> rowColor, rowOverColor;
    bool isTouchable = true;
    std::any params;  // the caller's record for this row
};

// The row-render callback fills `row` (origin at the row's top-left); it
// runs when the row comes near the visible window and on every reload.
struct RowRenderEvent {
    TableView& table;
    Group& row;
    std::size_t index;
    const std::any& params;
    double width, height;
    template <class T>
    const T* paramsAs() const {
        return std::any_cast<T>(&params);
    }
};

// Asks for the real height of a row whose height was estimated. The record
// may be updated with what was measured (the renderer sees it).
struct RowMeasureEvent {
    TableView& table;
    std::size_t index;
    std::any& params;
    double width;
    template <class T>
    T* paramsAs() const {
        return std::any_cast<T>(&params);
    }
};

struct RowTouchEvent {
    TableView& table;
    RowTouchPhase phase;
    std::size_t index;
    std::shared_ptr<const std::any> params;  // stays valid even if the rows are deleted
    Handle<Group> row;
    template <class T>
    const T* paramsAs() const {
        return params ? std::any_cast<T>(params.get()) : nullptr;
    }
};

struct TableViewOptions {
    std::string id, name;
    double left = 0, top = 0, width = 320, height = 480;
    std::optional<Color> backgroundColor = Color{1, 1, 1, 1};  // unset: transparent
    Color rowColor{1, 1, 1, 1};
    Color rowOverColor = Color::rgb255(30, 144, 255);
    std::optional<Color> lineColor = style::line();  // unset: no separators
    // A row shows as pressed only once the finger has rested this long, so a
    // flick never flashes the row it started on.
    std::int64_t touchDelayMs = 100;
    bool showScrollBar = true;
    std::function<void(const RowRenderEvent&)> onRowRender;
    std::function<void(const RowTouchEvent&)> onRowTouch;
    std::function<double(const RowMeasureEvent&)> onRowMeasure;
};

// A vertically scrolling list of rows drawn on demand. Only rows in or near
// the visible window exist as display objects; the rest are just heights
// and records. The list is clipped to its box at (left, top).
// Rows may come with estimated heights: each is measured as it first comes
// near the window, and when one above what is shown turns out taller or
// shorter, the list scrolls by the difference, so what is on screen stays
// put (at the end of the list, the end stays put). The content height, and
// so the scroll bar, is always the sum of the heights known so far.
class TableView : public Group, public TouchHandOff {
public:
    TableView(Engine& engine, TableViewOptions options);
    ~TableView() override;

    const std::string& id() const { return options_.id; }
    const char* typeName() const override { return "tableView"; }
    double width() const override { return options_.width; }
    double height() const override { return options_.height; }

    std::size_t insertRow(TableRowOptions row);
    void deleteAllRows();
    // Renders every built row again (the data behind them changed).
    void reloadData();
    std::size_t rowCount() const { return rows_.size(); }
    double contentHeight() const { return scroller_.contentHeight(); }

    // Scrolls so the content shows from `y` (0 = the first row's top).
    void scrollToY(double y, std::int64_t timeMs = 0);
    void scrollToIndex(std::size_t index, std::int64_t timeMs = 0);
    double scrollY() const { return scroller_.offset(); }
    bool isScrolling() const { return scroller_.dragging() || scroller_.moving(); }

    // The filled row group, when the row is built.
    Group* rowGroup(std::size_t index) const;
    double rowTop(std::size_t index) const { return index < rows_.size() ? rows_[index].top : 0; }
    double rowHeight(std::size_t index) const { return index < rows_.size() ? rows_[index].options.height : 0; }
    bool isRowHeightEstimated(std::size_t index) const {
        return index < rows_.size() && rows_[index].options.estimatedHeight;
    }
    // The caller's record of a row, built or not.
    const std::any* rowParams(std::size_t index) const {
        return index < rows_.size() && rows_[index].params ? rows_[index].params.get() : nullptr;
    }
    bool isRowPressed(std::size_t index) const { return pressedRow_ && *pressedRow_ == index && pressedShown_; }

    std::function<void(const RowRenderEvent&)> onRowRender;
    std::function<void(const RowTouchEvent&)> onRowTouch;
    std::function<double(const RowMeasureEvent&)> onRowMeasure;

    void update(std::int64_t nowMs) override;
    void takeOverTouch(const TouchEvent& e) override;

private:
    struct Row {
        TableRowOptions options;
        std::shared_ptr<std::any> params;
        double top = 0;
        Handle<Group> view;     // built row: background, separator, content
        Handle<Group> content;  // what the render callback fills
        Handle<Rect> background;
    };

    bool handleTouch(const TouchEvent& e);
    void toLocal(double x, double y, double& lx, double& ly) const;
    std::optional<std::size_t> rowAt(double localY) const;
    void refreshWindow();
    // The rows [first, last) that reach into the content span [from, to].
    std::pair<std::size_t, std::size_t> rowsWithin(double from, double to) const;
    void measureNearRows();
    void placeRowsFrom(std::size_t i);
    void build(std::size_t i);
    void render(std::size_t i);
    void destroy(Row& r);
    void showPressed(std::size_t i, bool pressed);
    void firePress();
    void cancelPress();
    void fire(RowTouchPhase phase, std::size_t i);
    void placeScrollBar(std::int64_t now);

    Engine& engine_;
    TableViewOptions options_;
    // A deque: a long list grows a read at a time without moving every row
    // it holds (a frame's worth of copying at a hundred thousand).
    std::deque<Row> rows_;
    std::vector<std::size_t> built_;  // indices of the rows that have a view
    VerticalScroller scroller_;

public:
    bool animating() const override { return scroller_.moving(); }

private:
    Handle<Rect> background_;
    Handle<ClipGroup> clip_;
    Handle<Group> content_;
    Handle<RoundedRect> scrollBar_;
    std::optional<std::size_t> pressedRow_;  // the row under a touch that may become a tap
    bool pressedShown_ = false;
    bool touchActive_ = false;
    Timer pressTimer_;
    bool rendering_ = false, dirty_ = false;
    std::uint64_t generation_ = 0;  // changes when all rows are deleted
};

}  // namespace eng
