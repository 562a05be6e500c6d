// Input from outside the game: JSON nested beyond reason, huge, or not
// JSON, and texts far longer than any the game shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/desktop/desktop_notifications.hpp"
#include "engine/desktop/sdl_host.hpp"
#include "engine/display/snapshot.hpp"
#include "engine/driver/driver.hpp"
#include "engine/platform/bounded_json.hpp"
#include "engine_fixture.hpp"

using namespace eng;
namespace fs = std::filesystem;

namespace {

// The text is built in a loop, so even 200,000 levels cost the helper no call stack. nested(2)
// gives {"a":{"a":1}}, and a depth of 0 gives inner alone.
std::string nested(int depth, const std::string& inner = "1") {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "{\"a\":";
    s += inner;
    s += std::string(static_cast<std::size_t>(depth), '}');
    return s;
}

// The process id keeps test processes running side by side apart. Clearing first means a file left
// by an earlier run cannot be read as this test's own; calling it again with the same tag wipes
// the directory the last call gave out.
fs::path tempDir(const std::string& tag) {
    auto d = fs::temp_directory_path() / ("plumora-json-" + tag + "-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

}  // namespace

// A refused text comes back as a discarded value, not as an exception, so one comparison serves
// both outcomes. The bound is inclusive: maxJsonDepth levels pass and one more does not.
TEST(HostileJson, DepthAndSizeAreBoundedBeforeAnythingIsCopied) {
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"as deep as the bound", nested(maxJsonDepth), true},
        {"one level deeper", nested(maxJsonDepth + 1), false},
        {"200,000 objects deep", nested(200000), false},
        {"200,000 arrays deep", std::string(200000, '[') + std::string(200000, ']'), false},
        {"deep inside an array", "[1, 2, " + nested(100000) + "]", false},
        {"not closed", std::string(100000, '['), false},
        {"not JSON", "{\"a\": ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!parseBoundedJson(c.text).is_discarded(), c.accepted);
    }
    // These 102 bytes are well-formed JSON, an array with nothing but spaces in it, so only the
    // explicit limit of 50 can refuse them.
    EXPECT_TRUE(parseBoundedJson("[" + std::string(100, ' ') + "]", 50).is_discarded()) << "longer than allowed";
}

TEST(HostileJson, ANotificationPayloadKeepsOnlyItsFlatBoundedFields) {
    const std::string megabyte(1 << 20, 'x');
    // The two long texts are shortened and kept, while the object and the array are left out
    // whole, even though 20 levels are harmless to parse.
    auto e = parseNotification({{"mid", 12},
                                {"missionText", megabyte},
                                {"alert", megabyte},
                                {"deep", nlohmann::json::parse(nested(20))},
                                {"list", {1, 2, 3}},
                                {"flag", true}});
    ASSERT_TRUE(e);
    EXPECT_EQ(e->custom["mid"], 12);
    EXPECT_EQ(e->custom["missionText"].get<std::string>().size(), maxPayloadTextBytes);
    EXPECT_EQ(e->alert.size(), maxPayloadTextBytes);
    EXPECT_FALSE(e->custom.contains("deep"));
    EXPECT_FALSE(e->custom.contains("list"));
    EXPECT_EQ(e->custom["flag"], true);
    // Text is cut before a character, never inside one.
    std::string umlauts;
    // Each of these characters takes two bytes, so the text is twice the bound. A cut before a
    // character then falls on an even count, and the exact size expected below holds only while
    // maxPayloadTextBytes is even.
    for (std::size_t i = 0; i < maxPayloadTextBytes; ++i) umlauts += "\xC3\xA4";
    // Here the text sits inside "custom" instead of at the top level as above; both layouts must
    // end up in the same custom fields, under the same bound.
    e = parseNotification({{"custom", {{"missionText", umlauts}}}});
    ASSERT_TRUE(e);
    EXPECT_EQ(e->custom["missionText"].get<std::string>().size(), maxPayloadTextBytes);
    // An array is valid JSON but has no named fields, so no notification comes of it.
    EXPECT_FALSE(parseNotification(nlohmann::json::array()));
    // The driver refuses a payload it cannot parse within the bounds.
    const auto p = parseScript("notify " + nested(100000) + "\n");
    ASSERT_TRUE(p.error);
    // rfind with position 0 tests only the start of the message, so whatever follows these words
    // may change freely.
    EXPECT_EQ(p.error->rfind("line 1: notify takes a JSON payload", 0), 0u);
}

TEST(HostileJson, AScheduleFileThatCannotBeReadIsSetAsideAndTheGameStarts) {
    // The record is left open after "custom": each case adds the payload and the brackets that
    // close the record, the list and the file. Its due time is 3600 seconds after the fake
    // clock's, so a record that is read still counts as pending.
    const std::string record = R"({"dueAt": 1767229200, "alert": "Go", "custom": )";
    struct Case {
        const char* name;
        std::string content;
        bool setAside;
        std::size_t pending;
    };
    // Each refused file has one thing wrong with it. 1e400 is past the largest double, about
    // 1.8e308, and the 5 MiB file is valid JSON with an empty list, so only its size speaks
    // against it. The last case is accepted with its nested "x" dropped.
    const Case cases[] = {
        {"a payload 200,000 levels deep", R"({"pending": [)" + record + nested(200000) + "}]}", true, 0},
        {"a due time beyond the range of a double", R"({"pending": [{"dueAt": 1e400, "alert": "Go"}]})", true, 0},
        {"not JSON", "{\"pending\": [", true, 0},
        {"far too large", R"({"pending": [], "pad": ")" + std::string(5 << 20, ' ') + "\"}", true, 0},
        {"a nested payload inside the bound", R"({"pending": [)" + record + R"({"mid": 3, "x": {"y": 1}}}]})", false,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = tempDir("schedule");
        std::ofstream(d / "notifications.json", std::ios::binary) << c.content;
        FakeClock clock(1767225600);
        ConsoleLogger log(false, true);
        {
            DesktopNotificationService s(d / "notifications.json", clock, log);
            EXPECT_EQ(s.pending().size(), c.pending);
            if (c.pending) {
                // The whole object is compared, so this also shows that "x" is gone.
                EXPECT_EQ(*s.pending()[0].notification.custom, (nlohmann::json{{"mid", 3}}));
            }
        }
        // The suffix is the fake clock's time, which makes the name predictable. It is checked
        // both ways: a readable schedule must not leave such a copy.
        EXPECT_EQ(fs::exists(d / "notifications.json.unreadable-1767225600"), c.setAside);
        if (c.setAside) {
            EXPECT_TRUE(log.contains("kept it as"));
        }
        fs::remove_all(d);
    }
}

// A mission text is written into the schedule as it is in the database,
// where a catalogue line need not be UTF-8.
TEST(HostileJson, AScheduledTextThatIsNotUtf8IsWrittenAllTheSame) {
    const auto d = tempDir("schedule-utf8");
    FakeClock clock(1767225600);
    ConsoleLogger log(false, true);
    {
        DesktopNotificationService s(d / "notifications.json", clock, log);
        LocalNotification n;
        n.delaySeconds = 60;
        // The bytes ff and fe never occur in UTF-8, and the c3 below begins a character that has
        // no second byte. By default nlohmann's dump throws on such text, which would lose the
        // whole schedule for one bad line.
        n.alert = "Mission \xff\xfe expires";
        n.custom = nlohmann::json{{"mid", 3}, {"missionText", "Wave \xc3"}};
        s.schedule(n);
        s.flush();
    }
    // A second service on the same file shows what really reached the disk. The clock has not
    // moved, so the 60 seconds are still ahead and the record is pending.
    DesktopNotificationService again(d / "notifications.json", clock, log);
    ASSERT_EQ(again.pending().size(), 1u);
    EXPECT_EQ(again.pending()[0].notification.custom->at("mid"), 3);
    fs::remove_all(d);
}

class InputSizeTest : public EngineFixture {};

// A 1 MiB mission text once cost gigabytes of texture on the draw screen.
TEST_F(InputSizeTest, NoTextOrSnapshotTextureGrowsBeyondTheBound) {
    auto& g = host.graphics();
    const double ppu = g.pixelsPerUnit();
    struct Case {
        const char* name;
        std::string text;
        std::optional<double> wrap;
    };
    // The first two texts grow in height, one by wrapping and one by its own line breaks; the
    // third has nowhere to break and grows in width.
    const Case cases[] = {
        {"a megabyte of words, wrapped",
         [] {
             std::string s;
             while (s.size() < (1u << 20)) s += "smile at yourself ";
             return s;
         }(),
         280.0},
        {"a megabyte of line breaks", std::string(1u << 20, '\n') + "x", std::nullopt},
        {"one megabyte-long word", std::string(1u << 20, 'w'), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& t = stage().root().add<Text>(g, TextSpec{c.text, "System", 14, c.wrap, TextAlign::Left});
        // Sizes are in units, so ppu turns them into pixels; the extra pixel leaves room for
        // rounding.
        EXPECT_LE(t.height() * ppu, maxTextureSide + 1);
        EXPECT_LE(t.width() * ppu, maxTextureSide + 1);
        EXPECT_GT(t.lineCount(), 0);
        const auto shot = snapshotGroup(g, stage().root(), drawnArea(stage().root()));
        EXPECT_LE(shot.pixels.width, maxTextureSide);
        EXPECT_LE(shot.pixels.height, maxTextureSide);
        EXPECT_LE(double(shot.pixels.width) * shot.pixels.height, maxSnapshotPixels * 1.01);
        // The snapshot covers everything drawn under the root, so a text left here would enlarge
        // the next case's picture.
        t.removeSelf();
        engine().frame();
    }
    // A tall group is taken at a lower resolution but keeps its size.
    auto& tall = stage().root().add<Rect>(100, 20000);
    const auto shot = snapshotGroup(g, stage().root(), drawnArea(stage().root()));
    EXPECT_LE(shot.pixels.height, maxTextureSide);
    // One per cent, 200 units here, allows for the height being rounded to whole pixels at the
    // lower resolution.
    EXPECT_NEAR(shot.contentHeight(), 20000, 20000 * 0.01);
    // A screen's worth is taken at full resolution.
    tall.setHeight(480);
    EXPECT_DOUBLE_EQ(snapshotGroup(g, stage().root(), drawnArea(stage().root())).pixelsPerUnit, ppu);
    tall.removeSelf();
}
