// Walks every registered screen on every device preset and checks what must
// hold everywhere, instead of one near-copy of this test per screen.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "engine/widget/button.hpp"

using namespace testing_support;

namespace {

struct Problem {
    std::string what;
};

void collect(eng::DisplayObject& o, std::vector<eng::DisplayObject*>& out) {
    if (!o.isVisible || o.alpha <= 0.01) return;
    out.push_back(&o);
    if (auto* g = dynamic_cast<eng::Group*>(&o))
        for (auto& c : g->children()) collect(*c, out);
}

}  // namespace

class EveryScene : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryScene, BuildsShowsAndHidesWithWiredLabelledButtonsInsideTheScreen) {
    HarnessOptions o;
    o.device = GetParam();
    AppHarness h(o);
    h.start();
    auto& app = h.app();
    const auto& vp = app.platform().viewport();
    // Leave the first run's screen so that every screen starts from a played game.
    for (const auto& name : app.platform().engine().scenes().registeredNames()) {
        if (name == "scene_loading" || name == "scene_alert") continue;
        SCOPED_TRACE(name + " on " + GetParam());
        app.nav().removeScene(name);
        app.nav().gotoScene(name, eng::SceneEffect::None, 0);
        h.advance(6500);  // past every screen's entrance animation
        ASSERT_EQ(app.nav().currentSceneName(), name);
        eng::Scene* s = app.platform().engine().scenes().current();
        ASSERT_NE(s, nullptr);
        std::vector<eng::DisplayObject*> objs;
        collect(s->view(), objs);
        for (auto* obj : objs) {
            if (auto* b = dynamic_cast<eng::Button*>(obj)) {
                EXPECT_TRUE(!b->id().empty() || !b->label().empty() || !b->name.empty())
                    << "a button without label, id or name";
                EXPECT_TRUE(static_cast<bool>(b->onRelease) || static_cast<bool>(b->onPress))
                    << "button '" << b->label() << b->name << "' does nothing";
            }
            const std::string type = obj->typeName();
            if (type == "button" || type == "text") {
                const auto bb = obj->contentBounds();
                const double slack = 2;
                EXPECT_GE(bb.xMin, vp.screenOriginX - slack) << type << " '" << obj->label() << "' left of the screen";
                EXPECT_LE(bb.xMax, vp.screenOriginX + vp.actualContentWidth + slack)
                    << type << " '" << obj->label() << "' right of the screen";
                EXPECT_GE(bb.yMin, vp.screenOriginY - slack) << type << " '" << obj->label() << "' above the screen";
                EXPECT_LE(bb.yMax, vp.screenOriginY + vp.actualContentHeight + slack)
                    << type << " '" << obj->label() << "' below the screen";
            }
        }
    }
    // Hiding the last one and coming back to the menu leaves one scene shown.
    app.nav().removeScene("scene_menu");
    app.nav().gotoScene("scene_menu", eng::SceneEffect::None, 0);
    h.advance(2000);
    EXPECT_EQ(app.nav().currentSceneName(), "scene_menu");
}

INSTANTIATE_TEST_SUITE_P(Presets, EveryScene,
                         ::testing::Values("iphone", "iphone-notch", "ipad", "android", "android-nodpi",
                                           "android-tablet-small", "android-tablet-large", "android-43"),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (auto& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

using NavigationTest = AppFixture;

// A misspelt name must not leave the player on a screen that silently
// ignored its button: the request is refused where it can be seen.
TEST_F(NavigationTest, AnUnknownSceneNameIsLoggedAndRefused) {
    start();
    run("wait 2000");
    const std::string before = app().nav().currentSceneName();
    ASSERT_FALSE(before.empty());
    app().nav().sfTrans("scene_nowhere");
    app().nav().freshSbTrans("scene_nowhere");
    advance(app().nav().sftime + 100);
    EXPECT_EQ(app().nav().currentSceneName(), before);
    EXPECT_TRUE(harness().log().contains("no screen is called scene_nowhere"));
    // Every name the game goes to is registered, placeholders included.
    for (const char* n : {game::scenes::scene_report, game::scenes::scene_store, game::scenes::scene_about})
        EXPECT_TRUE(app().nav().isRegistered(n)) << n;
}
