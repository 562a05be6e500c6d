// The walk of every screen on every preset with the player's comfort
// settings on: reduce motion, and larger text, which may add no words over
// words that the designed screen does not have.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "app_fixture.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/clip.hpp"
#include "screen_walk.hpp"

using namespace testing_support;

namespace {

struct Problem {
    std::string what;
};

// The player's comfort settings the walk runs with.
enum class Option { Designed, ReduceMotion, LargerText };

void turnOn(game::App& app, Option option) {
    auto& c = app.progress().comfort;
    if (option == Option::ReduceMotion) c.qv_reduceMotion = true;
    if (option == Option::LargerText) c.qv_largerText = true;
    app.progress().saveComfort();
}

struct Walked {
    std::string scene;
    std::vector<Seen> objs;
};

}  // namespace

class EveryComfortScene : public ::testing::TestWithParam<std::tuple<std::string, Option>> {};

TEST_P(EveryComfortScene, BuildsShowsAndHidesWithWiredLabelledButtonsInsideTheScreen) {
    const auto& [device, option] = GetParam();
    // Words over words where the designed screen has none: the walk is made
    // as designed first, and an option may add no overlap of its own.
    std::map<std::string, std::set<std::string>> designedOverlaps;
    const std::vector<Option> passes =
        option == Option::LargerText ? std::vector<Option>{Option::Designed, option} : std::vector<Option>{option};
    for (const Option pass : passes) {
        HarnessOptions o;
        o.device = device;
        AppHarness h(o);
        h.start();
        auto& app = h.app();
        turnOn(app, pass);
        const auto& vp = app.platform().viewport();
        // Leave the first run's screen so that every screen starts from a played game.
        for (const auto& name : walkedScreens(h)) {
            SCOPED_TRACE(name + " on " + device);
            const auto objs = showScreen(h, name);
            ASSERT_TRUE(objs);
            if (pass == Option::Designed && option == Option::LargerText) {
                designedOverlaps[name] = overlaps(*objs);
                continue;
            }
            if (option == Option::LargerText) {
                for (const auto& o : overlaps(*objs))
                    EXPECT_TRUE(designedOverlaps[name].count(o)) << o << " with larger text only";
            }
            expectWiredButtonsOnTheScreen(*objs, vp);
        }
        if (pass == Option::Designed && option == Option::LargerText) continue;
        // Hiding the last one and coming back to the menu leaves one scene shown.
        app.nav().removeScene("scene_menu");
        app.nav().gotoScene("scene_menu", eng::SceneEffect::None, 0);
        h.advance(2000);
        EXPECT_EQ(app.nav().currentSceneName(), "scene_menu");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Presets, EveryComfortScene,
    ::testing::Combine(::testing::Values("iphone", "iphone-notch", "ipad", "android", "android-nodpi",
                                         "android-tablet-small", "android-tablet-large", "android-43"),
                       ::testing::Values(Option::ReduceMotion, Option::LargerText)),
    [](const auto& info) {
        std::string n = std::get<0>(info.param);
        for (auto& c : n)
            if (c == '-') c = '_';
        const Option o = std::get<1>(info.param);
        return n + (o == Option::Designed ? "" : o == Option::ReduceMotion ? "_reduce_motion" : "_larger_text");
    });
