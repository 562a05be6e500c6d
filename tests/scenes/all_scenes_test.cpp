// Walks every registered screen on every device preset and checks what must
// hold everywhere, instead of one near-copy of this test per screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app_fixture.hpp"
#include "contrast.hpp"
#include "engine/display/styled_text.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/clip.hpp"
#include "engine/widget/engine_alerts.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/device_profile.hpp"
#include "game/core/session.hpp"
#include "golden.hpp"
#include "photo_files.hpp"
#include "screen_walk.hpp"

using namespace testing_support;

namespace {

struct Problem {
    std::string what;
};

enum class Ads { Shown, Removed };

// The screen's rectangle, and the banner's at its bottom (none once removed).
struct ScreenRects {
    eng::DisplayObject::Bounds screen, banner;
    bool hasBanner = false;
};

ScreenRects screenRects(const eng::Viewport& vp, Ads ads) {
    ScreenRects r;
    r.screen = {vp.screenOriginX, vp.screenOriginY, vp.screenOriginX + vp.actualContentWidth,
                vp.screenOriginY + vp.actualContentHeight};
    r.hasBanner = ads == Ads::Shown;
    r.banner = {r.screen.xMin, r.screen.yMax - game::adBannerHeight, r.screen.xMax, r.screen.yMax};
    return r;
}

bool overlaps(const eng::DisplayObject::Bounds& a, const eng::DisplayObject::Bounds& b) {
    return a.xMin < b.xMax && b.xMin < a.xMax && a.yMin < b.yMax && b.yMin < a.yMax;
}

std::string describe(const eng::DisplayObject::Bounds& b) {
    return "(" + std::to_string(b.xMin) + ", " + std::to_string(b.yMin) + ")-(" + std::to_string(b.xMax) + ", " +
           std::to_string(b.yMax) + ")";
}

// A game on `device`, started, with the ads as asked (the store's unlock
// when removed).
void applyAds(AppHarness& h, Ads ads) {
    if (ads == Ads::Shown) return;
    h.app().progress().prefs.qv_unlocked = true;
    h.app().platform().unlockApp();
    h.ads().hideBanner();
}

using Case = std::tuple<std::string, Ads>;

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string n = std::get<0>(info.param) + (std::get<1>(info.param) == Ads::Shown ? "_with_ads" : "_without_ads");
    for (auto& c : n)
        if (c == '-') c = '_';
    return n;
}

// What the player reads and presses: texts (a styled text as its main
// text), and buttons as their boxes, with the text they show.
struct Label {
    const eng::DisplayObject* obj;
    std::string text;
    eng::DisplayObject::Bounds box;
    bool button = false;
};

bool inside(const eng::DisplayObject& o, const char* type) {
    for (const eng::DisplayObject* p = o.parent(); p; p = p->parent())
        if (std::string(p->typeName()) == type) return true;
    return false;
}

std::vector<Label> labelsOf(const std::vector<Seen>& objs) {
    std::vector<Label> out;
    for (const auto& [obj, bb, clipper] : objs) {
        const std::string type = obj->typeName();
        if (type == "progressRing" || obj->name == "report photo") {
            // Pictures that carry meaning: nothing may hide under them.
            out.push_back({obj, obj->name.empty() ? type : obj->name, bb, true});
        } else if (type == "button") {
            // A button without words is a picture the design puts a text
            // on (a mission slot) or an icon; only a labelled one covers.
            if (obj->label().find_first_not_of(' ') == std::string::npos) continue;
            out.push_back({obj, obj->label(), bb, true});
        } else if (type == "text" && !inside(*obj, "button")) {
            const auto* t = dynamic_cast<const eng::Text*>(obj);
            if (!t || t->text().find_first_not_of(" \n") == std::string::npos) continue;
            if (const auto* st = dynamic_cast<const eng::StyledText*>(obj->parent())) {
                if (st->mainText().get() != obj) continue;  // its shadow and glow copies
            }
            // A line's box has air above the capitals and below the
            // descenders that no glyph fills.
            eng::DisplayObject::Bounds box = bb;
            const double air = 0.15 * t->textSpec().size * (bb.yMax - bb.yMin) / std::max(1.0, t->height());
            box.yMin += air;
            box.yMax -= air;
            out.push_back({obj, t->text(), box, false});
        }
    }
    return out;
}

// Pairs of labels on top of each other by more than a sliver (a badge on a
// button's corner is one).
std::vector<std::string> coveredLabels(const std::vector<Seen>& objs) {
    const std::vector<Label> labels = labelsOf(objs);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < labels.size(); ++i)
        for (std::size_t j = i + 1; j < labels.size(); ++j) {
            const Label &a = labels[i], &b = labels[j];
            if (a.button && b.button) continue;  // laid out as a row, checked by the design
            // A list's rows scroll under what stays put, by design.
            if (inside(*a.obj, "clipGroup") != inside(*b.obj, "clipGroup")) continue;
            const double w = std::min(a.box.xMax, b.box.xMax) - std::max(a.box.xMin, b.box.xMin);
            const double h = std::min(a.box.yMax, b.box.yMax) - std::max(a.box.yMin, b.box.yMin);
            if (w > 4 && h > 4)
                out.push_back("'" + a.text + "' " + describe(a.box) + " and '" + b.text + "' " + describe(b.box));
        }
    return out;
}

}  // namespace

class EveryScene : public ::testing::TestWithParam<Case> {};

TEST_P(EveryScene, BuildsShowsAndHidesWithWiredLabelledButtonsInsideTheScreen) {
    HarnessOptions o;
    o.device = std::get<0>(GetParam());
    const Ads ads = std::get<1>(GetParam());
    AppHarness h(o);
    h.start();
    applyAds(h, ads);
    auto& app = h.app();
    const auto& vp = app.platform().viewport();
    const ScreenRects rects = screenRects(vp, ads);
    // Leave the first run's screen so that every screen starts from a played game.
    for (const auto& name : walkedScreens(h)) {
        SCOPED_TRACE(name + " on " + o.device + (ads == Ads::Shown ? " with ads" : " without ads"));
        const auto objs = showScreen(h, name);
        ASSERT_TRUE(objs);
        for (const std::string& pair : coveredLabels(*objs)) ADD_FAILURE() << "covered: " << pair;
        if (ads == Ads::Shown) {
            EXPECT_TRUE(h.screenshot(shotPath("every_" + name + "_" + caseName({GetParam(), 0}) + ".png")));
        }
        expectWiredButtonsOnTheScreen(*objs, vp);
        // A press under the banner would open the advertiser's page instead.
        if (rects.hasBanner) {
            for (const auto& [obj, bb, clipper] : *objs)
                if (auto* b = dynamic_cast<eng::Button*>(obj)) {
                    EXPECT_FALSE(overlaps(bb, rects.banner))
                        << "button '" << b->label() << b->name << "' " << describe(bb) << " under the ad banner";
                }
        }
    }
    // The report of an accepted mission with its photo, then its result:
    // nothing covers a share label, and the rings leave the level line free.
    {
        SCOPED_TRACE("the report with a photo on " + o.device + (ads == Ads::Shown ? " with ads" : " without ads"));
        auto labelsNow = [&] {
            std::vector<Seen> objs;
            collect(app.platform().engine().stage().root(), rects.screen, objs);
            return coveredLabels(objs);
        };
        std::int64_t id = 0;
        {
            auto db = h.db();
            ASSERT_TRUE(
                db->exec("UPDATE missions SET status=2, date_assigned=" + std::to_string(app.platform().now() - 60) +
                         " WHERE id=(SELECT min(id) FROM missions)"));
            auto st = db->prepare("SELECT min(id) FROM missions");
            ASSERT_EQ(st.step(), game::StepResult::Row);
            id = st.columnInt(0);
        }
        app.progress().prefs.qv_acceptedNotify = true;
        app.session().chooseCurrentMission(id, "Tidy the one drawer you have been avoiding and show the before");
        app.nav().removeScene("scene_report");
        app.nav().gotoScene("scene_report", eng::SceneEffect::None, 0);
        h.advance(2000);
        const auto photo = h.dataDir() / "tall.jpg";
        ASSERT_TRUE(writeTestJpeg(h.graphics(), photo, 300, 400));
        ASSERT_TRUE(h.run("tap \"choose photo\"").ok);
        ASSERT_TRUE(h.media().answer(photo.string()));
        h.advance(500);
        for (const std::string& pair : labelsNow()) ADD_FAILURE() << "covered on the form: " << pair;
        EXPECT_TRUE(h.screenshot(shotPath("every_report_photo_" + caseName({GetParam(), 0}) + ".png")));
        // Both shares too: the most lines above the rings.
        ASSERT_TRUE(h.run("tap name=switchFB").ok);
        ASSERT_TRUE(h.run("tap name=switchTwitter").ok);
        ASSERT_TRUE(h.run("tap name=reportText").ok);
        app.platform().engine().textInput("Found socks from 2019 and a postcard from my aunt.");
        ASSERT_TRUE(h.run("tap \"MISSION ACCOMPLISHED\"").ok);
        h.advance(9000);
        for (const std::string& pair : labelsNow()) ADD_FAILURE() << "covered on the result: " << pair;
        EXPECT_TRUE(h.screenshot(shotPath("every_report_result_" + caseName({GetParam(), 0}) + ".png")));
    }

    // Hiding the last one and coming back to the menu leaves one scene shown.
    app.nav().removeScene("scene_menu");
    app.nav().gotoScene("scene_menu", eng::SceneEffect::None, 0);
    h.advance(2000);
    EXPECT_EQ(app.nav().currentSceneName(), "scene_menu");
}

INSTANTIATE_TEST_SUITE_P(Presets, EveryScene,
                         ::testing::Combine(::testing::Values("iphone", "iphone-notch", "ipad", "android",
                                                              "android-nodpi", "android-tablet-small",
                                                              "android-tablet-large", "android-43"),
                                            ::testing::Values(Ads::Shown, Ads::Removed)),
                         caseName);

// The game's alert and the system's, with one to three buttons and a long
// message: every button on the screen, clear of the banner and of the
// message, on every preset.
class EveryAlert : public ::testing::TestWithParam<Case> {};

TEST_P(EveryAlert, ButtonsClearTheBannerAndTheMessage) {
    HarnessOptions o;
    o.device = std::get<0>(GetParam());
    const Ads ads = std::get<1>(GetParam());
    AppHarness h(o);
    h.start();
    applyAds(h, ads);
    auto& app = h.app();
    const ScreenRects rects = screenRects(app.platform().viewport(), ads);
    const std::string longText =
        "A full reset will erase all your progress, all your missions, all your levels, and all your XP! \n\nIt "
        "cannot be undone! \nAre you sure?";
    auto check = [&](eng::DisplayObject& root, const std::string& messageName) {
        std::vector<Seen> objs;
        collect(root, rects.screen, objs);
        std::optional<eng::DisplayObject::Bounds> message;
        int buttons = 0;
        for (const auto& [obj, bb, clipper] : objs)
            if (obj->name == messageName) message = bb;
        for (const auto& [obj, bb, clipper] : objs) {
            auto* b = dynamic_cast<eng::Button*>(obj);
            if (!b) continue;
            ++buttons;
            SCOPED_TRACE("button '" + b->label() + "' " + describe(bb));
            EXPECT_GE(bb.yMin, rects.screen.yMin);
            EXPECT_LE(bb.yMax, rects.screen.yMax);
            if (rects.hasBanner) {
                EXPECT_FALSE(overlaps(bb, rects.banner)) << "under the ad banner";
            }
            if (message) {
                EXPECT_FALSE(overlaps(bb, *message)) << "on the message " << describe(*message);
            }
        }
        EXPECT_TRUE(message.has_value()) << "no message drawn";
        return buttons;
    };
    const std::vector<std::vector<std::string>> buttonSets = {
        {"OK"}, {"Cancel", "FULL RESET"}, {"Not Now", "Yes Please", "Never Ask Again"}};
    for (const auto& buttons : buttonSets) {
        SCOPED_TRACE(o.device + (ads == Ads::Shown ? " with ads, " : " without ads, ") +
                     std::to_string(buttons.size()) + " buttons");
        app.kit().showAlert("Full Reset?", longText, buttons);
        h.advance(1000);
        eng::Scene* overlay = app.platform().engine().scenes().overlay();
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(check(overlay->view(), "alert message"), static_cast<int>(buttons.size()));
        if (buttons.size() == 2) {
            EXPECT_TRUE(h.screenshot(shotPath("alert_" + caseName({GetParam(), 0}) + ".png")));
        }
        app.kit().hideOverlay();
        h.advance(1000);

        auto& system = dynamic_cast<eng::EngineAlerts&>(app.platform().alerts());
        system.show("Level up your Life", longText, buttons, [](int) {});
        h.advance(500);
        ASSERT_NE(system.view(), nullptr);
        auto* box = findByName(*system.view(), "alert box");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(check(*system.view(), "message"), static_cast<int>(buttons.size()));
        ASSERT_TRUE(h.run("tap \"" + buttons[0] + "\"").ok);
        h.advance(500);
    }
}

INSTANTIATE_TEST_SUITE_P(Presets, EveryAlert,
                         ::testing::Combine(::testing::Values("iphone", "iphone-notch", "ipad", "android",
                                                              "android-43"),
                                            ::testing::Values(Ads::Shown, Ads::Removed)),
                         caseName);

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
    const int shotWidth = h.snapshot().width;
    for (const auto& name : walkedScreens(h)) {
        SCOPED_TRACE(name + " on " + GetParam());
        const auto shown = showScreen(h, name);
        ASSERT_TRUE(shown);
        const std::vector<Seen>& objs = *shown;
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
        for (const auto& [obj, bounds, clipper] : texts) {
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
