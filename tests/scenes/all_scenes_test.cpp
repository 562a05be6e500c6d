// Walks every registered screen on every device preset and checks what must
// hold everywhere, instead of one near-copy of this test per screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app_fixture.hpp"
#include "contrast.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/clip.hpp"
#include "golden.hpp"

using namespace testing_support;

namespace {

struct Problem {
    std::string what;
};

struct Seen {
    eng::DisplayObject* obj;
    eng::DisplayObject::Bounds bounds;  // the part a clipping group lets show
};

// Objects as drawn: what a scroll view or a list clips away is not on the
// screen, and what it cuts shows only up to its edges.
void collect(eng::DisplayObject& o, const eng::DisplayObject::Bounds& screen, std::vector<Seen>& out,
             std::optional<eng::DisplayObject::Bounds> clip = {}) {
    if (!o.isVisible || o.alpha <= 0.01) return;
    auto b = o.contentBounds();
    if (clip) {
        if (b.xMax <= clip->xMin || b.xMin >= clip->xMax || b.yMax <= clip->yMin || b.yMin >= clip->yMax) return;
        b = {std::max(b.xMin, clip->xMin), std::max(b.yMin, clip->yMin), std::min(b.xMax, clip->xMax),
             std::min(b.yMax, clip->yMax)};
    }
    out.push_back({&o, b});
    if (auto* cg = dynamic_cast<eng::ClipGroup*>(&o)) {
        eng::DisplayObject::Bounds box{};
        cg->worldTransform().apply(0, 0, box.xMin, box.yMin);
        cg->worldTransform().apply(cg->clipWidth, cg->clipHeight, box.xMax, box.yMax);
        if (clip)
            box = {std::max(box.xMin, clip->xMin), std::max(box.yMin, clip->yMin), std::min(box.xMax, clip->xMax),
                   std::min(box.yMax, clip->yMax)};
        // Scrolling content runs on past the screen's top and bottom edges
        // by design; sideways it must still fit.
        box.yMin = std::max(box.yMin, screen.yMin);
        box.yMax = std::min(box.yMax, screen.yMax);
        clip = box;
    }
    if (auto* g = dynamic_cast<eng::Group*>(&o))
        for (auto& c : g->children()) collect(*c, screen, out, clip);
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
        std::vector<Seen> objs;
        collect(s->view(),
                {vp.screenOriginX, vp.screenOriginY, vp.screenOriginX + vp.actualContentWidth,
                 vp.screenOriginY + vp.actualContentHeight},
                objs);
        for (const auto& [obj, bb] : objs) {
            if (auto* b = dynamic_cast<eng::Button*>(obj)) {
                EXPECT_TRUE(!b->id().empty() || !b->label().empty() || !b->name.empty())
                    << "a button without label, id or name";
                EXPECT_TRUE(static_cast<bool>(b->onRelease) || static_cast<bool>(b->onPress))
                    << "button '" << b->label() << b->name << "' does nothing";
            }
            const std::string type = obj->typeName();
            if (type == "button" || type == "text") {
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

class EveryScreenReadable : public ::testing::TestWithParam<std::string> {};

// Every text on every screen stands out from what is around it by at least
// 4.5 : 1, measured on the drawn pixels.
TEST_P(EveryScreenReadable, TextsStandOutFromWhatIsAroundThem) {
    HarnessOptions o;
    o.device = GetParam();
    o.deviceDensity = true;  // a phone's own pixels: small letters are as sharp as there
    AppHarness h(o);
    h.start();
    auto& app = h.app();
    const auto& vp = app.platform().viewport();
    const int shotWidth = h.snapshot().width;
    for (const auto& name : app.platform().engine().scenes().registeredNames()) {
        if (name == "scene_loading" || name == "scene_alert") continue;
        SCOPED_TRACE(name + " on " + GetParam());
        app.nav().removeScene(name);
        app.nav().gotoScene(name, eng::SceneEffect::None, 0);
        h.advance(6500);
        eng::Scene* s = app.platform().engine().scenes().current();
        ASSERT_NE(s, nullptr);
        std::vector<Seen> objs;
        collect(s->view(),
                {vp.screenOriginX, vp.screenOriginY, vp.screenOriginX + vp.actualContentWidth,
                 vp.screenOriginY + vp.actualContentHeight},
                objs);
        std::vector<Seen> texts;
        for (const auto& seen : objs) {
            if (std::string(seen.obj->typeName()) != "text" || dynamic_cast<const eng::Text&>(*seen.obj).text().empty())
                continue;
            // A text its scroll view cuts is read once it is scrolled in.
            const auto whole = seen.obj->contentBounds();
            if (seen.bounds.yMin > whole.yMin + 1 || seen.bounds.yMax < whole.yMax - 1) continue;
            texts.push_back(seen);
        }
        const eng::PixelBuffer with = h.snapshot();
        // For a person to look at: PLUMORA_SHOT_DIR=dir keeps every screen.
        if (const char* dir = std::getenv("PLUMORA_SHOT_DIR"))
            h.graphics().writePng(with, std::string(dir) + "/" + name + "_" + GetParam() + ".png");
        for (auto& t : texts) t.obj->isVisible = false;
        const eng::PixelBuffer without = h.snapshot();
        for (auto& t : texts) t.obj->isVisible = true;
        for (const auto& [obj, bounds] : texts) {
            const TextContrast c =
                measureContrast(with, without, shotPixels(bounds, app.platform().engine().viewport(), shotWidth));
            if (!c.seen) continue;
            EXPECT_GE(c.ratio, 4.5) << "text '" << obj->label() << "' (" << obj->name << ")";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Presets, EveryScreenReadable, ::testing::Values("iphone", "iphone-notch", "ipad", "android"),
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
