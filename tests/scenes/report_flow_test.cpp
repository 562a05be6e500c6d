// The road of one mission through the report, as a player walks it, by the
// automation driver only; with screenshots of every step for a person.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "engine/widget/text_box.hpp"
#include "game/core/navigation.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/session.hpp"
#include "game/report/scene_report.hpp"
#include "photo_files.hpp"

using namespace testing_support;

namespace {

// A text as a quoted driver argument (some missions hold double quotes).
std::string driverQuoted(const std::string& text) {
    // A backslash goes before each double quote and each backslash, so the driver reads the text
    // as one argument: say "hi" becomes "say \"hi\"" with its outer quotes.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The parameter is a device preset name. It goes into HarnessOptions::device and also into the
// screenshot names, so the runs do not overwrite each other's pictures.
class ReportFlow : public AppFixture, public ::testing::WithParamInterface<const char*> {
protected:
    // Returns void because the ASSERT_ macros need it. The order is fixed: each tap needs the
    // screen the step before it leads to, and the advances let the transitions end.
    void toTheReport() {
        start();
        leaveFirstRun();
        ASSERT_TRUE(run("expect scene scene_menu"));
        ASSERT_TRUE(run("tap \"NEW MISSION !\""));
        advance(6000);
        ASSERT_TRUE(run("tap name=\"mission slot 1\""));
        advance(2500);
        ASSERT_TRUE(run("expect scene scene_report"));
        // The notification rebuild asks first on iOS; Android schedules at once.
        advance(1000);
        if (!app().platform().isAndroid()) {
            ASSERT_TRUE(run("tap \"Yes Please\""));
        }
    }
    std::string shot(const std::string& what) { return shotPath("report_" + what + "_" + GetParam() + ".png"); }
};

TEST_P(ReportFlow, DrawAcceptReportWithAPhotoAndGoOn) {
    HarnessOptions o;
    o.device = GetParam();
    make(o);
    const auto photo = h->dataDir() / "holiday.jpg";
    ASSERT_TRUE(writeTestJpeg(h->graphics(), photo, 1600, 1200, 6, 30));
    toTheReport();
    // Read while the mission is still the current one; the id later gives the name of the stored
    // photo, mimage_<id>.jpg.
    const std::int64_t id = app().session().current_mission_id().value_or(-1);
    ASSERT_TRUE(run("expect text \"Time left to complete: 48 hours\""));
    ASSERT_TRUE(run("screenshot " + shot("active")));

    ASSERT_TRUE(run("tap name=reportText"));
    ASSERT_TRUE(run("type \"Read it in the park with a flask of tea.\""));
    ASSERT_TRUE(run("tap \"choose photo\""));
    ASSERT_TRUE(run("photo " + photo.string()));
    advance(100);
    ASSERT_TRUE(run("screenshot " + shot("with_photo")));
    ASSERT_TRUE(run("tap name=\"report photo\""));
    ASSERT_TRUE(run("expect text \"TAKE NEW PHOTO\""));
    ASSERT_TRUE(run("screenshot " + shot("enlarged")));
    ASSERT_TRUE(run("tap name=\"report photo\""));
    ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
    advance(5000);
    ASSERT_TRUE(run("expect text \"GOOD WORK\""));
    ASSERT_TRUE(run("expect text \"PHOTO BONUS !\""));
    // A photo and a text of 12 bytes or more are worth 26 XP at level 1.
    ASSERT_TRUE(run("expect text \"26 XP awarded!\""));
    ASSERT_TRUE(run("screenshot " + shot("result_rings")));
    advance(4000);
    // The player starts with 1 XP and the level ends at 100: 1 + 26 = 27, which leaves 73.
    ASSERT_TRUE(run("expect text \"73 more to level up...\""));
    ASSERT_TRUE(run("screenshot " + shot("result")));
    ASSERT_TRUE(run("tap \"OH YEAH\""));
    advance(1500);
    ASSERT_TRUE(run("expect scene scene_awards"));
    EXPECT_TRUE(std::filesystem::exists(app().platform().files().document("mimage_" + std::to_string(id) + ".jpg")));

    // The list leads back to its Accomplished view.
    app().nav().removeScene("scene_menu");
    app().nav().sbTrans("scene_menu");
    advance(1500);
    ASSERT_TRUE(run("tap \"MISSION LIST\""));
    advance(1500);
    // The list entry is found by the mission's own text, which may hold double quotes, hence the
    // quoting.
    ASSERT_TRUE(run("tap " + driverQuoted(app().session().current_mission())));
    advance(1500);
    ASSERT_TRUE(run("expect scene scene_report"));
    ASSERT_TRUE(run("expect text \"Completed on: January 01, 2026\""));
    ASSERT_TRUE(run("expect text \"UPDATE REPORT\""));
    ASSERT_TRUE(run("screenshot " + shot("accomplished")));
}

// A text without a photo earns 12 XP, so starting from 95 gives 107 and passes the threshold of
// 100. The XP is set after the walk to the report and before the send, which is when the award is
// added.
TEST_P(ReportFlow, AReportThatLevelsUp) {
    HarnessOptions o;
    o.device = GetParam();
    make(o);
    toTheReport();
    app().progress().prefs.qv_xp = 95;
    ASSERT_TRUE(run("tap name=reportText"));
    ASSERT_TRUE(run("type \"Enough for the next level\""));
    ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
    advance(9000);
    ASSERT_TRUE(run("expect text \"That's enough XP to level up!\""));
    ASSERT_TRUE(run("screenshot " + shot("levelup")));
    ASSERT_TRUE(run("tap \"LEVEL UP !\""));
    advance(1500);
    ASSERT_TRUE(run("expect scene scene_levelup_yay"));
}

// Each name here runs both tests once; a new one must be a preset that the harness knows.
INSTANTIATE_TEST_SUITE_P(Presets, ReportFlow, ::testing::Values("iphone", "ipad", "android"));

}  // namespace

// The notification ask comes about 3 s after a mission is accepted, often
// while the player types the report: it waits until the keyboard goes, and
// nothing typed is lost whatever the player does meanwhile.
using NotificationAskWhileTyping = AppFixture;

TEST_F(NotificationAskWhileTyping, TheAskWaitsForTheKeyboardAndLosesNoText) {
    start();
    leaveFirstRun();
    ASSERT_TRUE(run("tap \"NEW MISSION !\""));
    advance(6000);
    ASSERT_TRUE(run("tap name=\"mission slot 1\""));
    advance(2000);
    ASSERT_TRUE(run("expect scene scene_report"));
    ASSERT_TRUE(run("tap name=reportText"));
    auto& engine = app().platform().engine();
    engine.textInput("Hugged a tree");
    advance(1500);  // past the 3 s
    engine.textInput(" in the park");
    auto* report = dynamic_cast<game::SceneReport*>(engine.scenes().find("scene_report"));
    ASSERT_NE(report, nullptr);
    EXPECT_FALSE(run("expect text \"Level up your Life\"")) << "asked while the player types";
    EXPECT_EQ(report->textBox()->text(), "Hugged a tree in the park");
    // The keyboard goes: now it asks, and the text stays through the answer.
    ASSERT_TRUE(run("tap name=\"report background\""));
    advance(600);
    ASSERT_TRUE(run("expect text \"Level up your Life\""));
    engine.textInput(" (typed under the ask)");
    ASSERT_TRUE(run("tap \"Not Now\""));
    advance(300);
    EXPECT_EQ(report->textBox()->text(), "Hugged a tree in the park");
    ASSERT_TRUE(run("tap name=reportText"));
    engine.textInput("!");
    EXPECT_EQ(report->textBox()->text(), "Hugged a tree in the park!");
}
