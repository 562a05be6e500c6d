/*
 * Tests the table view, the scroll view and the clip group by dragging, flicking and jumping on a
 * headless engine, then checking offsets, rows and events. The table builds groups just for rows
 * in or near its window, so the fixtures record which rows were rendered, measured and touched.
 * Rows carry a Mission, which ties a callback to a record as well as to an index. The second
 * fixture adds guessed heights: there a row is measured before it is drawn, and the offset is
 * corrected so that the rows on screen stay put.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "engine/widget/clip.hpp"
#include "engine/widget/scroll_view.hpp"
#include "engine/widget/table_view.hpp"
#include "engine_fixture.hpp"

using namespace eng;

namespace {

// The fixtures number these from 1000, so an id cannot be mistaken for a row index.
struct Mission {
    int id;
};

// A 320 × 200 list at y 100 with 100 rows of 40, each carrying a record.
class TableViewTest : public EngineFixture {
protected:
    std::map<std::size_t, int> renders;  // row index → times rendered
    std::vector<std::pair<RowTouchPhase, std::size_t>> touches;
    std::vector<int> releasedIds;

    // The callbacks are set before the first insertRow because a row that falls into the window is
    // rendered while it is being inserted. They write to the fixture through this. The layer owns
    // the table.
    TableView& makeTable(std::size_t rows = 100, std::int64_t touchDelay = 30) {
        TableViewOptions o;
        o.id = "list";
        o.top = 100;
        o.height = 200;
        o.touchDelayMs = touchDelay;
        o.onRowRender = [this](const RowRenderEvent& e) {
            ++renders[e.index];
            // Placed by its top left corner and inset by 10 and 5, so in a row of 40 it covers 5
            // to 35. The clipping and position tests rely on that 5 and on the red fill.
            auto& r = e.row.add<Rect>(e.width - 20, e.height - 10);
            r.anchorX = r.anchorY = 0;
            r.x = 10;
            r.y = 5;
            r.fill = Color{1, 0, 0, 1};
        };
        o.onRowTouch = [this](const RowTouchEvent& e) {
            touches.push_back({e.phase, e.index});
            // Only a release counts as a tap. The pointer is tested because a row need not hold a
            // Mission.
            if (e.phase == RowTouchPhase::Release)
                if (auto* m = e.paramsAs<Mission>()) releasedIds.push_back(m->id);
        };
        auto& t = stage().sceneLayer().add<TableView>(engine(), std::move(o));
        for (std::size_t i = 0; i < rows; ++i) {
            TableRowOptions r;
            r.height = 40;
            r.params = Mission{static_cast<int>(i) + 1000};
            t.insertRow(std::move(r));
        }
        return t;
    }
    // Content y of the middle of row i while the list is at the top.
    static double rowY(std::size_t i) { return 100 + 40.0 * static_cast<double>(i) + 20; }
    // rowGroup gives null for a row that is not built, so this is the set of rows that hold
    // display objects right now.
    std::set<std::size_t> built(const TableView& t) const {
        std::set<std::size_t> out;
        for (std::size_t i = 0; i < t.rowCount(); ++i)
            if (t.rowGroup(i)) out.insert(i);
        return out;
    }
};

}  // namespace

TEST_F(TableViewTest, OnlyRowsInOrNearTheWindowAreRendered) {
    auto& t = makeTable();
    EXPECT_EQ(t.contentHeight(), 4000);
    auto b = built(t);
    // The window of 200 shows five rows of 40. The limit of 12 leaves room for rows built a little
    // ahead.
    for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(b.count(i)) << "visible row " << i;
    EXPECT_LT(b.size(), 12u);
    EXPECT_LT(renders.size(), 12u);

    t.scrollToY(2000);
    advance(0);
    b = built(t);
    // Offset 2000 / 40 puts row 50 at the top of the window.
    for (std::size_t i = 50; i < 55; ++i) EXPECT_TRUE(b.count(i)) << "visible row " << i;
    EXPECT_FALSE(b.count(0)) << "rows far above are released";
    EXPECT_LT(b.size(), 16u);
    EXPECT_EQ(renders.count(30), 0u) << "rows scrolled past by a jump are never drawn";
}

TEST_F(TableViewTest, ReloadRendersEveryBuiltRowAgain) {
    auto& t = makeTable();
    // A copy, because reloadData goes on counting in renders. at() throws for a row that was not
    // rendered before, so a reload that draws additional rows fails too.
    const auto before = renders;
    t.reloadData();
    for (const auto& [i, n] : renders) EXPECT_EQ(n, before.at(i) + 1) << "row " << i;
    EXPECT_EQ(renders.size(), before.size());
    // Reloaded content replaces the old one instead of piling up.
    advance(0);
    Group* row = t.rowGroup(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->numChildren(), 1u);
}

TEST_F(TableViewTest, RowShowsPressedAfterTheTouchDelayAndTapsOnRelease) {
    auto& t = makeTable();
    engine().touch(TouchPhase::Began, 160, rowY(2));
    // 16 ms is short of the delay of 30; the next 32 bring it to 48.
    advance(16);
    EXPECT_FALSE(t.isRowPressed(2)) << "pressed look waits for the touch delay";
    advance(32);
    EXPECT_TRUE(t.isRowPressed(2));
    engine().touch(TouchPhase::Ended, 160, rowY(2));
    EXPECT_FALSE(t.isRowPressed(2));
    using P = RowTouchPhase;
    EXPECT_EQ(touches, (std::vector<std::pair<P, std::size_t>>{{P::Press, 2}, {P::Release, 2}}));
    EXPECT_EQ(releasedIds, std::vector<int>{1002});

    // A quick tap (what the automation driver does) counts as well.
    touches.clear();
    engine().tap(160, rowY(4));
    // The finger lifts before the delay is over, yet Press still comes out, and ahead of Release.
    EXPECT_EQ(touches, (std::vector<std::pair<P, std::size_t>>{{P::Press, 4}, {P::Release, 4}}));
}

TEST_F(TableViewTest, DraggingScrollsAndNeverTaps) {
    auto& t = makeTable();
    engine().touch(TouchPhase::Began, 160, rowY(3));
    advance(50);  // long enough to show as pressed
    engine().touch(TouchPhase::Moved, 160, rowY(3) - 30);
    EXPECT_FALSE(t.isRowPressed(3));
    engine().touch(TouchPhase::Moved, 160, rowY(3) - 80);
    engine().touch(TouchPhase::Ended, 160, rowY(3) - 80);
    // The row was held long enough to report a Press, so only the absence of a Release is asked
    // for.
    for (const auto& [phase, i] : touches) EXPECT_NE(phase, RowTouchPhase::Release) << "row " << i;
    EXPECT_TRUE(releasedIds.empty());
    EXPECT_GT(t.scrollY(), 60);

    // A touch that catches a gliding list stops it and is no tap either.
    touches.clear();
    engine().touch(TouchPhase::Began, 160, 250);
    // Five moves of 25, each 16 ms after the last, give the finger a speed for the list to glide
    // on.
    for (int i = 1; i <= 5; ++i) {
        advance(16);
        engine().touch(TouchPhase::Moved, 160, 250 - 25.0 * i);
    }
    engine().touch(TouchPhase::Ended, 160, 125);
    advance(16);
    ASSERT_TRUE(t.isScrolling()) << "a flick keeps the list gliding";
    engine().tap(160, 200);
    EXPECT_TRUE(touches.empty());
    // The tap has caught the list, so the offset read now must hold for the next 500 ms.
    const double stoppedAt = t.scrollY();
    advance(500);
    EXPECT_NEAR(t.scrollY(), stoppedAt, 0.01);
}

TEST_F(TableViewTest, FlickGlidesThenStaysWithinTheEnds) {
    auto& t = makeTable(20);  // 800 of content, 600 to scroll
    engine().touch(TouchPhase::Began, 160, 280);
    for (int i = 1; i <= 6; ++i) {
        advance(16);
        engine().touch(TouchPhase::Moved, 160, 280 - 30.0 * i);
    }
    // The finger travels 180 in all, so the end at 600 can only be reached by gliding.
    const double atRelease = t.scrollY();
    engine().touch(TouchPhase::Ended, 160, 100);
    advance(100);
    EXPECT_GT(t.scrollY(), atRelease) << "inertia carries the list on";
    advance(3000);
    EXPECT_FALSE(t.isScrolling());
    EXPECT_NEAR(t.scrollY(), 600, 0.5) << "a hard flick ends at the bottom, not past it";

    // Pulled down past the top, the list springs back.
    t.scrollToY(0);
    engine().touch(TouchPhase::Began, 160, 150);
    engine().touch(TouchPhase::Moved, 160, 250);
    // Past the top the offset is negative for as long as the finger holds the list there.
    EXPECT_LT(t.scrollY(), -20);
    engine().touch(TouchPhase::Ended, 160, 250);
    advance(1000);
    EXPECT_NEAR(t.scrollY(), 0, 0.01);
}

TEST_F(TableViewTest, UntouchableRowsScrollButNeverReport) {
    TableViewOptions o;
    o.top = 100;
    o.height = 200;
    o.onRowTouch = [this](const RowTouchEvent& e) { touches.push_back({e.phase, e.index}); };
    auto& t = stage().sceneLayer().add<TableView>(engine(), std::move(o));
    for (int i = 0; i < 20; ++i) {
        TableRowOptions r;
        // Takes away the row's taps but not the scrolling, since a drag belongs to the list.
        r.isTouchable = false;
        t.insertRow(std::move(r));
    }
    engine().tap(160, 130);
    EXPECT_TRUE(touches.empty());
    engine().touch(TouchPhase::Began, 160, 250);
    engine().touch(TouchPhase::Moved, 160, 150);
    engine().touch(TouchPhase::Ended, 160, 150);
    EXPECT_GT(t.scrollY(), 50);
}

TEST_F(TableViewTest, DeleteAllRowsEmptiesTheListAndItCanBeFilledAgain) {
    auto& t = makeTable();
    // Scrolled first so that the deletion has an offset to reset; 500 would lie outside an empty
    // list.
    t.scrollToY(500);
    t.deleteAllRows();
    advance(0);
    EXPECT_EQ(t.rowCount(), 0u);
    EXPECT_EQ(t.contentHeight(), 0);
    EXPECT_EQ(t.scrollY(), 0);
    renders.clear();
    TableRowOptions r;
    r.params = Mission{7};
    t.insertRow(std::move(r));
    // The new row is rendered on insertion, before another frame runs.
    EXPECT_EQ(renders.size(), 1u);
    engine().tap(160, rowY(0));
    EXPECT_EQ(releasedIds, std::vector<int>{7});
}

TEST_F(TableViewTest, ATapCallbackMayRebuildTheList) {
    auto& t = makeTable(10, 0);
    // The row being reported is deleted inside its own callback and three new rows follow, so the
    // table has to finish the touch without it. The test of the phase keeps the earlier Press from
    // rebuilding the list.
    t.onRowTouch = [&](const RowTouchEvent& e) {
        if (e.phase != RowTouchPhase::Release) return;
        t.deleteAllRows();
        for (int i = 0; i < 3; ++i) t.insertRow({});
    };
    engine().tap(160, rowY(1));
    advance(16);
    EXPECT_EQ(t.rowCount(), 3u);
}

TEST_F(TableViewTest, ContentIsClippedToTheListBox) {
    auto& t = makeTable();
    // Row 0's rectangle, 5 to 35 in the content, now lies at 90 to 120 on the stage, across the
    // top edge at 100. Row 5's lies at 290 to 320, across the bottom edge at 300. The outside
    // probes at 97 and 303 thus fall on rectangles, and only the clip keeps them from being red.
    t.scrollToY(15);  // a row straddles the top edge
    auto px = host.snapshot();
    const auto& vp = engine().viewport();
    // Turns a content point into a snapshot pixel with the viewport's origin, scale and offset,
    // then asks for strong red with little green and blue.
    auto red = [&](double cx, double cy) {
        const int x = static_cast<int>((cx - vp.screenOriginX) * vp.scale + vp.offsetX);
        const int y = static_cast<int>((cy - vp.screenOriginY) * vp.scale + vp.offsetY);
        const auto* p = px.at(x, y);
        return p[0] > 200 && p[1] < 60 && p[2] < 60;
    };
    EXPECT_TRUE(red(160, 103)) << "the straddling row shows inside";
    EXPECT_FALSE(red(160, 97)) << "and is cut at the list's top";
    EXPECT_TRUE(red(160, 297));
    EXPECT_FALSE(red(160, 303)) << "rows below the box are not drawn";
}

TEST_F(EngineFixture, ScrollViewScrollsItsSetHeightAndReportsTheLimits) {
    std::vector<ScrollLimit> limits;
    std::vector<ScrollPhase> phases;
    ScrollViewOptions o;
    o.top = 80;
    o.height = 300;
    o.scrollHeight = 1455;
    // Repeats of a phase are folded into one entry, so the number of Moved events does not matter.
    // The limit is read only for LimitReached.
    o.listener = [&](const ScrollViewEvent& e) {
        if (e.phase == ScrollPhase::LimitReached)
            limits.push_back(*e.limit);
        else if (phases.empty() || phases.back() != e.phase)
            phases.push_back(e.phase);
    };
    auto& sv = stage().sceneLayer().add<ScrollView>(engine(), std::move(o));
    auto& text = sv.content().add<Rect>(100, 20);
    text.y = 100;

    engine().touch(TouchPhase::Began, 160, 300);
    engine().touch(TouchPhase::Moved, 160, 200);
    engine().touch(TouchPhase::Ended, 160, 200);
    EXPECT_EQ(phases, (std::vector<ScrollPhase>{ScrollPhase::Began, ScrollPhase::Moved, ScrollPhase::Ended}));
    // The stretch up to the threshold tells a drag from a tap and does not scroll, so it is
    // missing from the offset.
    EXPECT_NEAR(sv.scrollY(), 100 - VerticalScroller::dragThreshold, 1.5);
    // Where the content was moved to is where it is drawn and hit.
    EXPECT_NEAR(text.contentBounds().yMin, 80 + 100 - 10 - sv.scrollY(), 0.01);

    // Held to the content less the window, 1455 - 300 = 1155, which reports the Bottom limit.
    sv.scrollToY(5000);
    EXPECT_EQ(sv.scrollY(), 1455 - 300) << "never past the set height";
    // Animated over 300 ms this time; arriving at 0 adds Top after Bottom.
    sv.scrollToY(0, 300);
    advance(400);
    EXPECT_EQ(sv.scrollY(), 0);
    EXPECT_EQ(limits, (std::vector<ScrollLimit>{ScrollLimit::Bottom, ScrollLimit::Top}));
}

TEST_F(TableViewTest, ARenderCallbackMayEmptyTheListWhileFillingARow) {
    TableViewOptions o;
    o.height = 200;
    bool emptied = false;
    auto& t = stage().sceneLayer().add<TableView>(engine(), std::move(o));
    t.onRowRender = [&](const RowRenderEvent& e) {
        if (e.index == 2 && !emptied) {
            emptied = true;
            e.table.deleteAllRows();
        }
        e.row.add<Rect>(10, 10);  // the row being filled is still there to fill
    };
    // Rows render as they are inserted, so the third insertion empties the list from within its
    // own render callback. The last two insertions then become rows 0 and 1.
    for (int i = 0; i < 5; ++i) t.insertRow({});
    advance(16);
    EXPECT_TRUE(emptied);
    EXPECT_EQ(t.rowCount(), 2u) << "rows inserted after the deletion stay";
    EXPECT_NE(t.rowGroup(0), nullptr);
}

// ---- Rows with estimated heights ------------------------------------------------

namespace {

// Every row is guessed at 40; its real height is 40, 65 or 90, except every
// tenth row, whose 40 is known from the start.
class EstimatedRowsTest : public TableViewTest {
protected:
    std::map<std::size_t, int> measures;  // row index → times measured
    // Rows 0, 1 and 2 give 40, 65 and 90, and then the pattern repeats.
    static double realHeight(std::size_t i) { return 40.0 + 25.0 * static_cast<double>(i % 3); }
    // These rows go in with their real height, so row 10 gets 65 and row 20 gets 90 without being
    // measured.
    static bool known(std::size_t i) { return i % 10 == 0; }

    // The table is made empty so that onRowMeasure is in place before the first row goes in, since
    // rows near the window are measured on insertion. The callback works out the height from the
    // Mission's id.
    TableView& makeEstimated(std::size_t rows) {
        auto& t = makeTable(0);
        t.onRowMeasure = [this](const RowMeasureEvent& e) {
            ++measures[e.index];
            EXPECT_DOUBLE_EQ(e.width, 320);
            auto* m = e.paramsAs<Mission>();
            return m ? realHeight(static_cast<std::size_t>(m->id - 1000)) : 0.0;
        };
        for (std::size_t i = 0; i < rows; ++i) {
            TableRowOptions r;
            r.height = known(i) ? realHeight(i) : 40;
            r.estimatedHeight = !known(i);
            r.params = Mission{static_cast<int>(i) + 1000};
            t.insertRow(std::move(r));
        }
        return t;
    }
    // The layout is one column of rows, and the content height their sum.
    static void expectConsistent(const TableView& t) {
        // The running sum of the heights so far. A row still marked as estimated has to count as
        // 40, any other as its real height. A failed ASSERT leaves only this helper, and the
        // calling test goes on.
        double top = 0;
        for (std::size_t i = 0; i < t.rowCount(); ++i) {
            ASSERT_DOUBLE_EQ(t.rowTop(i), top) << "row " << i;
            ASSERT_DOUBLE_EQ(t.rowHeight(i), t.isRowHeightEstimated(i) ? 40 : realHeight(i)) << "row " << i;
            top += t.rowHeight(i);
        }
        EXPECT_DOUBLE_EQ(t.contentHeight(), top);
    }
    // Where each built row's drawing is on screen (its rect sits 5 below the row's top).
    std::map<std::size_t, double> drawnTops(const TableView& t) const {
        std::map<std::size_t, double> out;
        for (std::size_t i = 0; i < t.rowCount(); ++i)
            if (Group* g = t.rowGroup(i)) out[i] = g->contentBounds().yMin - 5;
        return out;
    }
};

}  // namespace

TEST_F(EstimatedRowsTest, OnlyRowsNearTheWindowAreMeasuredAndEachOnce) {
    auto& t = makeEstimated(2000);
    // Measuring follows the window and not the list: of 2000 rows fewer than ten are asked for.
    EXPECT_LT(measures.size(), 10u);
    for (const auto& [i, n] : measures) {
        EXPECT_EQ(n, 1) << "row " << i;
        EXPECT_FALSE(known(i)) << "a known height is never asked for";
    }
    for (std::size_t i : built(t)) {
        EXPECT_FALSE(t.isRowHeightEstimated(i)) << "a row is measured before it is drawn";
        // The rectangle is 10 shorter than its row, so its height shows whether the row was
        // measured before it was rendered.
        EXPECT_DOUBLE_EQ(t.rowGroup(i)->contentBounds().yMax - t.rowGroup(i)->contentBounds().yMin, realHeight(i) - 10)
            << "drawn at its real height";
    }
    expectConsistent(t);

    // A long jump measures rows around the place where it lands, and rows measured earlier are not
    // asked again.
    t.scrollToY(40000);
    advance(0);
    EXPECT_LT(measures.size(), 25u);
    for (const auto& [i, n] : measures) EXPECT_EQ(n, 1) << "row " << i;
    expectConsistent(t);
}

TEST_F(EstimatedRowsTest, AJumpIntoGuessedRowsShowsTheChosenRowAtTheTop) {
    auto& t = makeEstimated(2000);
    // Row 1001 lies just above the target and turns out to be 90 (1001 % 3 = 2) instead of 40.
    // That pushes row 1002 down by 50, so the offset has to grow by the same 50 to keep it at the
    // top.
    t.scrollToIndex(1002);
    advance(0);
    EXPECT_EQ(measures.count(1001), 1u) << "the row just above was measured";
    EXPECT_DOUBLE_EQ(t.rowHeight(1001), 90) << "and is taller than its guess";
    EXPECT_DOUBLE_EQ(t.rowTop(1002) - t.scrollY(), 0);
    ASSERT_NE(t.rowGroup(1002), nullptr);
    EXPECT_DOUBLE_EQ(drawnTops(t).at(1002), 100);
    expectConsistent(t);
}

TEST_F(EstimatedRowsTest, ScrollingUpThroughGuessedRowsMovesTheContentWithTheFingerOnly) {
    auto& t = makeEstimated(2000);
    t.scrollToIndex(1500);
    advance(0);
    const std::size_t measuredBefore = measures.size();
    engine().touch(TouchPhase::Began, 160, 120);
    // One unit more than the threshold turns the touch into a drag, so that each later move
    // scrolls by its full length.
    engine().touch(TouchPhase::Moved, 160, 120 + VerticalScroller::dragThreshold + 1);
    double y = 120 + VerticalScroller::dragThreshold + 1;
    double shifted = 0;  // how far the offset moved beyond the finger's own travel
    for (int step = 0; step < 60; ++step) {
        advance(16);
        // Taken after the frame and just before the move, so that a difference can come only from
        // the move.
        const auto before = drawnTops(t);
        const double offsetBefore = t.scrollY();
        y += 15;
        // 60 steps of 15 carry the finger 900 down, far out of the list's box, and the list goes
        // on following it.
        engine().touch(TouchPhase::Moved, 160, y);
        const auto after = drawnTops(t);
        int common = 0;
        for (const auto& [i, top] : after) {
            // A row built during this move has no earlier place to compare with. The count makes
            // sure that at least one row was compared.
            if (!before.count(i)) continue;
            ++common;
            // The extra height of a row measured above goes into the offset and into the tops
            // below it. The two cancel on screen, so a row moves by the finger's 15.
            ASSERT_NEAR(top - before.at(i), 15, 1e-6) << "row " << i << " at step " << step;
        }
        ASSERT_GT(common, 0);
        // Without a correction the offset would drop by 15 at each step. What differs from that is
        // height made up for, such as 25 for a row of 65 guessed at 40.
        shifted += std::abs(t.scrollY() - (offsetBefore - 15));
    }
    engine().touch(TouchPhase::Ended, 160, y);
    EXPECT_GT(measures.size(), measuredBefore + 10) << "rows above were measured on the way";
    EXPECT_GT(shifted, 100) << "their real heights were made up for";
    expectConsistent(t);
}

TEST_F(EstimatedRowsTest, TheEndIsReachedAndShowsTheLastRowAtTheBottom) {
    // Once as an immediate jump and once as a scroll animated over 400 ms.
    for (const std::int64_t ms : {0, 400}) {
        SCOPED_TRACE(ms);
        // The table of the previous pass has to go first: its render callback refers to that
        // pass's drawnIds, which no longer exists.
        stage().sceneLayer().clear();
        measures.clear();
        auto& t = makeEstimated(500);
        std::map<std::size_t, int> drawnIds;
        t.onRowRender = [&](const RowRenderEvent& e) {
            if (auto* m = e.paramsAs<Mission>()) drawnIds[e.index] = m->id;
        };
        // The target is the total as known now, in which 450 of the 500 rows started as guesses.
        // Measuring near the end lengthens the list, row 499 alone by 25 (65 in place of 40), so
        // the scroll has to follow the end as it moves.
        t.scrollToY(t.contentHeight(), ms);
        advance(ms + 100);
        ASSERT_NE(t.rowGroup(499), nullptr);
        EXPECT_EQ(drawnIds.at(499), 1499);
        EXPECT_DOUBLE_EQ(t.rowTop(499) + t.rowHeight(499) - t.scrollY(), 200) << "its bottom at the list's bottom";
        EXPECT_DOUBLE_EQ(t.scrollY(), t.contentHeight() - 200);
        expectConsistent(t);
    }
}

TEST_F(EstimatedRowsTest, TheScrollBarFollowsTheTotalKnownSoFar) {
    auto& t = makeEstimated(40);
    RoundedRect* bar = nullptr;
    for (const auto& c : t.children())
        if (c->name == "scroll bar") bar = dynamic_cast<RoundedRect*>(c.get());
    ASSERT_NE(bar, nullptr);
    auto expectBar = [&] {
        // The bar takes the window's share of the total, 200 × 200 / total, but at least 24, and
        // is drawn 2 short at either end. With nothing measured the 40 rows come to 36 × 40 + 235
        // = 1675, which gives 23.9, so the bar is held to 24 and drawn 20 high. At the end scrollY
        // equals max, and y is 2 + 176 = 178.
        const double total = t.contentHeight(), max = total - 200;
        const double barH = std::max(24.0, 200 * 200 / total);
        EXPECT_NEAR(bar->height(), barH - 4, 1e-6);
        EXPECT_NEAR(bar->y, 2 + (200 - barH) * t.scrollY() / max, 1e-6);
    };
    t.scrollToY(300, 100);
    // Halfway through the animation, so the bar has to agree with the total while the list is
    // still moving.
    advance(50);
    expectBar();
    const double early = t.contentHeight();
    t.scrollToY(t.contentHeight(), 300);
    advance(400);
    EXPECT_GT(t.contentHeight(), early) << "the rows measured on the way made the list longer";
    expectBar();
    EXPECT_GT(bar->alpha, 0);
}

TEST(ClipGroupTouch, ContentScrolledOutOfTheClipTakesNoTouch) {
    eng::HeadlessEngine host{PLUMORA_TEST_RESOURCES};
    auto& clip = host.engine().stage().sceneLayer().add<eng::ClipGroup>(100, 100);
    clip.x = 50;
    clip.y = 50;                                  // shows content-space 50..150
    // Centred at y 150 on the stage, the rectangle covers 50 to 250 while the clip ends at 150.
    // The tap at 190 is therefore inside the rectangle but outside the part shown.
    auto& inside = clip.add<eng::Rect>(20, 200);  // reaches below what the clip shows
    inside.x = 50;
    inside.y = 100;
    int touches = 0;
    inside.onTouch = [&](eng::DisplayObject&, const eng::TouchEvent& e) {
        // A tap sends more than one phase, so counting only Began makes it count once.
        if (e.phase == eng::TouchPhase::Began) ++touches;
        return true;
    };
    host.engine().tap(100, 120);  // shown part
    host.engine().tap(100, 190);  // hidden part, below the clip
    EXPECT_EQ(touches, 1);
}
