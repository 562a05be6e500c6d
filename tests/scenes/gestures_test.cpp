// Scripts that drag, flick and scroll through the touch path a finger takes:
// a list and About scrolled to their ends and back, a slider dragged, and
// `expect text` seeing only what a scroll brought onto the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "engine/widget/scroll_view.hpp"
#include "engine/widget/slider.hpp"
#include "engine/widget/table_view.hpp"

using namespace testing_support;

namespace {

// Drives a running game with script commands, then reads the widgets' own state to see what came
// of them. A test calls begin first, then inserts any rows before show opens the scene that lists
// them. Scrolls go on after their command, so advance runs before a position is read.
class Gestures : public AppFixture {
protected:
    void begin(HarnessOptions o = {}) {
        make(std::move(o));
        start();
        leaveFirstRun();
    }
    // Scenes are kept between visits, so the old one is removed first and the next is built from
    // the rows stored now. The wait outlasts the transition by 500.
    void show(const std::string& scene) {
        app().nav().removeScene(scene);
        app().nav().sfTrans(scene);
        advance(app().nav().sftime + 500);
    }
    void insertReported(int count) {
        auto db = h->db();
        for (int i = 1; i <= count; ++i) {
            auto st = db->prepare(
                "INSERT INTO missions (text, level, status, date_assigned, date_complete, report_text) "
                "VALUES (?, 1, 3, ?, ?, 'done')");
            // The full stop keeps a search for mission 1 from being met by 10 to 19.
            st.bind(1, "Mission number " + std::to_string(i) + ".");
            // Both dates rise with the number, so the highest is the newest: of 40 rows, mission 1
            // is assigned at now - 4999 and mission 40 at now - 4960.
            st.bind(2, app().platform().now() - 5000 + i);
            st.bind(3, app().platform().now() - 4000 + i);
            ASSERT_EQ(st.step(), game::StepResult::Done);
        }
    }
    // Tests the object itself before its children, depth first, and gives null when nothing below
    // it is a T.
    template <class T>
    T* first(eng::DisplayObject& o) {
        if (auto* t = dynamic_cast<T*>(&o)) return t;
        if (auto* g = dynamic_cast<eng::Group*>(&o))
            for (auto& c : g->children())
                if (auto* f = first<T>(*c)) return f;
        return nullptr;
    }
    // Every text under `o`, top to bottom.
    std::vector<eng::DisplayObject*> texts(eng::DisplayObject& o) {
        std::vector<eng::DisplayObject*> out;
        std::vector<eng::DisplayObject*> stack{&o};
        while (!stack.empty()) {
            auto* d = stack.back();
            stack.pop_back();
            if (std::string(d->typeName()) == "text" && !d->label().empty()) out.push_back(d);
            if (auto* g = dynamic_cast<eng::Group*>(d))
                for (auto& c : g->children()) stack.push_back(c.get());
        }
        // The stack takes children last to first, so the order on screen comes from this sort
        // alone.
        std::sort(out.begin(), out.end(),
                  [](auto* a, auto* b) { return a->contentBounds().yMin < b->contentBounds().yMin; });
        return out;
    }
    std::string expectText(const std::string& t) { return "expect text \"" + t + "\""; }
};

TEST_F(Gestures, AScriptScrollsTheListToItsEndAndBack) {
    begin();
    insertReported(40);
    show("scene_list");
    auto* table = dynamic_cast<eng::TableView*>(findByName(h->engine().stage().root(), "mission list"));
    ASSERT_NE(table, nullptr);
    // Over three screens of rows keep the first and the last from being in view together, which
    // the checks below depend on.
    ASSERT_GT(table->contentHeight(), 3 * table->height());
    // The newest report is at the top, the oldest far below.
    ASSERT_TRUE(run(expectText("Mission number 40.")));
    EXPECT_FALSE(run(expectText("Mission number 1.")));

    ASSERT_TRUE(run("scroll name=\"mission list\" 100000"));
    advance(1500);
    // The scroll asked for more than there is, so it must stop at the content's height less the
    // view's.
    EXPECT_NEAR(table->scrollY(), table->contentHeight() - table->height(), 1);
    EXPECT_TRUE(run(expectText("Mission number 1.")));
    EXPECT_FALSE(run(expectText("Mission number 40.")));

    ASSERT_TRUE(run("scroll name=\"mission list\" -100000"));
    advance(1500);
    EXPECT_NEAR(table->scrollY(), 0, 1e-9);
    EXPECT_TRUE(run(expectText("Mission number 40.")));
}

TEST_F(Gestures, AFlingGlidesOnWhereADragStops) {
    begin();
    insertReported(40);
    show("scene_list");
    auto* table = dynamic_cast<eng::TableView*>(findByName(h->engine().stage().root(), "mission list"));
    ASSERT_NE(table, nullptr);
    const auto b = table->contentBounds();
    // From 70 % down the table, 100 units up: with bounds from 100 to 500, the finger goes from
    // 380 to 280, and scrollY grows.
    const double x = (b.xMin + b.xMax) / 2, y0 = b.yMin + 0.7 * (b.yMax - b.yMin), y1 = y0 - 100;
    ASSERT_TRUE(run("drag " + std::to_string(x) + " " + std::to_string(y0) + " " + std::to_string(x) + " " +
                    std::to_string(y1) + " 200"));
    advance(2000);
    const double dragged = table->scrollY();
    // The content followed the finger, less the distance a touch takes to
    // count as a drag, and stayed there.
    EXPECT_NEAR(dragged, 100 - eng::VerticalScroller::dragThreshold, 1);
    ASSERT_TRUE(run("fling " + std::to_string(x) + " " + std::to_string(y0) + " " + std::to_string(x) + " " +
                    std::to_string(y1) + " 200"));
    advance(3000);
    // The fling starts where the drag left the list, so that distance is taken off; the rest must
    // be over twice what the same finger path gave.
    EXPECT_GT(table->scrollY() - dragged, 2 * (100 - eng::VerticalScroller::dragThreshold));
    EXPECT_FALSE(table->isScrolling());
}

TEST_F(Gestures, AScriptScrollsAboutToItsLastLines) {
    begin();
    show("scene_about");
    advance(3000);  // the blocks fade in
    auto* view = dynamic_cast<eng::ScrollView*>(findByName(h->engine().stage().root(), "aboutScroll"));
    ASSERT_NE(view, nullptr);
    const auto all = texts(*view);
    ASSERT_GE(all.size(), 2u);
    const std::string top = all.front()->label().substr(0, 20), bottom = all.back()->label().substr(0, 20);
    ASSERT_TRUE(run(expectText(top)));
    EXPECT_FALSE(run(expectText(bottom))) << "the last lines of About are below the screen before it scrolls";

    ASSERT_TRUE(run("scroll name=aboutScroll 100000"));
    advance(1500);
    EXPECT_NEAR(view->scrollY(), view->scrollHeight() - view->height(), 1);
    EXPECT_TRUE(run(expectText(bottom)));
    EXPECT_FALSE(run(expectText(top)));
}

TEST_F(Gestures, ADraggedSliderSetsTheVolume) {
    begin();
    show("scene_store");
    auto* slider = first<eng::Slider>(h->engine().stage().root());
    ASSERT_NE(slider, nullptr);
    ASSERT_EQ(slider->id(), "musicSlider");
    const auto b = slider->contentBounds();
    const double y = (b.yMin + b.yMax) / 2;
    // Values 0 to 100 span the width: with bounds from 20 to 220, a value of 50 puts the thumb at
    // 120.
    const double thumb = b.xMin + (b.xMax - b.xMin) * slider->value() / 100.0;
    auto drag = [&](double from, double to) {
        return run("drag " + std::to_string(from) + " " + std::to_string(y) + " " + std::to_string(to) + " " +
                   std::to_string(y) + " 400");
    };
    ASSERT_TRUE(drag(thumb, b.xMin - 40));
    EXPECT_EQ(slider->value(), 0);
    // The -1 keeps a preference never set from passing for 0.
    EXPECT_EQ(app().progress().prefs.qv_musicVolume.value_or(-1), 0);
    // The value is 0 now, so the thumb is at the left edge and the drag has to start there.
    ASSERT_TRUE(drag(b.xMin, b.xMax + 40));
    EXPECT_EQ(slider->value(), 100);
    // The preference runs from 0 to 1 where the slider runs from 0 to 100.
    EXPECT_EQ(app().progress().prefs.qv_musicVolume.value_or(-1), 1);
    EXPECT_TRUE(h->log().contains("Music Slider at 1 / 1"));
}

}  // namespace
