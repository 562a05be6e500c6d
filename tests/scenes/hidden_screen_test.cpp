// A screen kept for its next visit holds no textures while hidden (its
// pictures, blurred layers and glyphs are what texture memory goes on), and
// looks the same when it comes back, whether it is drawn whole at once or
// as a window draws it, with its pictures decoded beside the game.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app_fixture.hpp"
#include "engine/display/styled_text.hpp"
#include "game/core/navigation.hpp"

using namespace testing_support;

namespace {

struct Held {
    int textures = 0;       // pictures, layers and glyphs with a texture
    int namedPictures = 0;  // images that can load their picture again
};

void count(const eng::DisplayObject& o, Held& held) {
    if (auto* i = dynamic_cast<const eng::Image*>(&o)) {
        held.textures += i->texture() ? 1 : 0;
        held.namedPictures += i->pictureName.empty() ? 0 : 1;
    }
    if (auto* t = dynamic_cast<const eng::Text*>(&o)) held.textures += t->glyphsPending() ? 0 : 1;
    if (auto* g = dynamic_cast<const eng::Group*>(&o))
        for (const auto& c : g->children()) count(*c, held);
}

Held heldBy(AppHarness& h, const std::string& scene) {
    Held held;
    if (eng::Scene* s = h.engine().scenes().find(scene)) count(s->view(), held);
    return held;
}

// Goes to `scene` with the standard transition and lets it stand; a window
// lays out every frame with its budget for first pictures, with real time
// for the work beside the game.
void visit(AppHarness& h, const std::string& scene, bool window) {
    h.app().nav().sfTrans(scene);
    if (!window) return h.advance(6500);
    for (int i = 0; i < 100; ++i) {
        h.advance(16);
        h.engine().prepareFrame();
        if (i > 40 && !h.engine().drawingLeft()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    h.advance(6500);
}

// The picture without the stars, which move with the time.
eng::PixelBuffer stillPicture(AppHarness& h) {
    std::vector<eng::DisplayObject*> stars;
    auto find = [&](auto& self, eng::DisplayObject& o) -> void {
        if (o.isVisible && o.name.rfind("emitter:", 0) == 0) stars.push_back(&o);
        if (auto* g = dynamic_cast<eng::Group*>(&o))
            for (const auto& c : g->children()) self(self, *c);
    };
    find(find, h.engine().stage().root());
    for (auto* s : stars) s->isVisible = false;
    auto picture = h.snapshot();
    for (auto* s : stars) s->isVisible = true;
    return picture;
}

int differingPixels(const eng::PixelBuffer& a, const eng::PixelBuffer& b) {
    if (a.width != b.width || a.height != b.height) return a.width * a.height + 1;
    int n = 0;
    for (std::size_t i = 0; i < a.rgba.size(); i += 4)
        n += std::equal(a.rgba.begin() + i, a.rgba.begin() + i + 4, b.rgba.begin() + i) ? 0 : 1;
    return n;
}

struct Case {
    const char* scene;
    bool window;
};

class HiddenScreen : public ::testing::TestWithParam<Case> {};

TEST_P(HiddenScreen, HoldsNoTexturesAndLooksTheSameWhenShownAgain) {
    using namespace game::scenes;
    const Case c = GetParam();
    AppHarness h;
    h.start();
    h.advance(4600);
    ASSERT_TRUE(h.run("tap \"AWESOME\"").ok);
    h.advance(3100);
    ASSERT_TRUE(h.run("tap \"PLUMORA !\"").ok);
    h.advance(6500);
    if (c.scene != std::string(scene_menu)) visit(h, c.scene, false);
    ASSERT_EQ(h.app().nav().currentSceneName(), c.scene);
    const eng::PixelBuffer before = stillPicture(h);
    const Held shown = heldBy(h, c.scene);
    ASSERT_GT(shown.namedPictures, 0);
    ASSERT_GT(shown.textures, shown.namedPictures);

    visit(h, scene_store, false);
    ASSERT_TRUE(h.engine().scenes().find(c.scene)) << "kept for its next visit";
    const Held hidden = heldBy(h, c.scene);
    EXPECT_EQ(hidden.textures, 0);
    EXPECT_EQ(hidden.namedPictures, shown.namedPictures);

    if (c.window) h.engine().setDrawBudget(eng::windowDrawBudget);
    visit(h, c.scene, c.window);
    h.engine().setDrawBudget(std::nullopt);
    EXPECT_EQ(differingPixels(before, stillPicture(h)), 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, HiddenScreen,
                         ::testing::Values(Case{game::scenes::scene_menu, false}, Case{game::scenes::scene_menu, true},
                                           Case{game::scenes::scene_awards, false},
                                           Case{game::scenes::scene_awards, true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.scene) + (info.param.window ? "_as_a_window" : "_whole");
                         });

}  // namespace
