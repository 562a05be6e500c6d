// Small pieces of the screens as pictures: what a change to the drawing,
// the layout or the fonts does to them shows as a failing comparison, not
// only as a screenshot nobody opened.
#include <gtest/gtest.h>

#include <algorithm>

#include "app_fixture.hpp"
#include "game/core/rules/database.hpp"
#include "golden.hpp"

using namespace testing_support;

namespace {

class GoldenScreenshots : public AppFixture {
protected:
    // The piece named `object` of what is on show now, against `golden`.
    ::testing::AssertionResult piece(const std::string& object, const std::string& golden) {
        eng::DisplayObject* o = findByName(h->engine().stage().root(), object);
        if (!o) return ::testing::AssertionFailure() << "nothing named " << object;
        return pieceOf(*o, golden);
    }
    ::testing::AssertionResult pieceOf(eng::DisplayObject& o, const std::string& golden) {
        return region(o.contentBounds(), golden);
    }
    ::testing::AssertionResult region(const eng::DisplayObject::Bounds& bounds, const std::string& golden) {
        const std::string shot = shotPath("golden_" + golden);
        if (!h->screenshot(shot)) return ::testing::AssertionFailure() << "no screenshot";
        SDL_Surface* s = IMG_Load(shot.c_str());
        if (!s) return ::testing::AssertionFailure() << "cannot read " << shot;
        const int width = s->w;
        SDL_FreeSurface(s);
        return matchesGolden(shot, shotPixels(bounds, h->engine().viewport(), width), golden);
    }
    void insert(const std::string& text, game::MissionStatus status, std::int64_t assigned,
                const std::string& report = "") {
        auto db = h->db();
        ASSERT_TRUE(db);
        auto st = db->prepare(
            "INSERT INTO missions (text, level, status, date_assigned, report_text) VALUES (?, 1, ?, ?, ?)");
        st.bind(1, text);
        st.bind(2, game::toInt(status));
        st.bind(3, assigned);
        st.bind(4, report);
        ASSERT_EQ(st.step(), game::StepResult::Done);
    }
};

TEST_F(GoldenScreenshots, TheStatusBarAListRowAndAnAlert) {
    start();
    leaveFirstRun();
    advance(3000);
    EXPECT_TRUE(piece("status bar", "status_bar_iphone.png"));

    const auto now = app().platform().now();
    insert("Say good morning to five strangers", game::MissionStatus::Accomplished, now - 500000,
           "Four smiled back, one asked if we had met.");
    insert("Drink a glass of water", game::MissionStatus::Active, now - 3000);
    app().nav().removeScene("scene_list");
    app().nav().sfTrans("scene_list");
    advance(app().nav().sftime + 1500);
    ASSERT_EQ(app().nav().currentSceneName(), "scene_list");
    EXPECT_TRUE(piece("row 1", "list_row_iphone.png"));

    app().nav().removeScene("scene_store");
    app().nav().gotoScene("scene_store", eng::SceneEffect::None, 0);
    advance(1000);
    ASSERT_TRUE(run("tap \"[OPS]: Reset app to beginning\""));
    advance(600);
    // The title and the message: the panel itself lets the screen behind it
    // show through.
    eng::DisplayObject* title = findByName(h->engine().stage().root(), "alert title");
    eng::DisplayObject* message = findByName(h->engine().stage().root(), "alert message");
    ASSERT_TRUE(title && message);
    const auto a = title->contentBounds(), b = message->contentBounds();
    EXPECT_TRUE(
        region({std::min(a.xMin, b.xMin), a.yMin, std::max(a.xMax, b.xMax), b.yMax}, "alert_full_reset_iphone.png"));
}

}  // namespace
