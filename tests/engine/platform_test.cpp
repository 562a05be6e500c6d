/*
 * Covers three pieces the engine rests on: atomic file writes, the preference store kept in JSON
 * files, and the parser for driver scripts. The file tests work in a fresh temporary directory
 * each and look at what is really on disk. The parser tests go from script text to a list of
 * commands, or to an error that names the line.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/driver/driver.hpp"
#include "engine/platform/atomic_file.hpp"
#include "engine/platform/file_preference_store.hpp"

using namespace eng;
namespace fs = std::filesystem;

namespace {
// Clears leftovers first, since a process id can come round again after a run that did not clean
// up. The tag keeps the tests of one process apart.
fs::path tempDir(const std::string& tag) {
    auto d = fs::temp_directory_path() / ("plumora-" + tag + "-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

TEST(AtomicFile, ACrashBeforeTheRenameLeavesTheOldFileIntact) {
    auto d = tempDir("atomic");
    auto f = d / "app.json";
    ASSERT_TRUE(writeFileAtomically(f, "old"));
    // The callback runs once the new content is ready but before it takes the old file's place.
    // Returning false stops the write there, and the caller is told by the result.
    EXPECT_FALSE(writeFileAtomically(f, "new", [] { return false; }));  // "crash" at the worst moment
    EXPECT_EQ(slurp(f), "old");
    ASSERT_TRUE(writeFileAtomically(f, "new"));
    EXPECT_EQ(slurp(f), "new");
    fs::remove_all(d);
}

TEST(FilePreferenceStore, BatchesRoundTripAndSurviveANewInstance) {
    auto d = tempDir("prefs");
    ConsoleLogger log(false, true);
    {
        // The inner scope ends the first store before the second one opens, so the values read
        // below can only come from disk.
        FilePreferenceStore s(d, log);
        ASSERT_TRUE(s.setBatch("app", {{"qv_xp", 12.0}, {"qv_unlocked", true}}));
        // A batch is merged into what is stored: qv_xp and qv_unlocked from the first batch must
        // still be there afterwards.
        ASSERT_TRUE(s.setBatch("app", {{"qv_lvl", 3.0}}));
    }
    FilePreferenceStore s(d, log);
    EXPECT_EQ(std::get<double>(*s.get("app", "qv_xp")), 12.0);
    EXPECT_EQ(std::get<bool>(*s.get("app", "qv_unlocked")), true);
    EXPECT_EQ(std::get<double>(*s.get("app", "qv_lvl")), 3.0);
    EXPECT_FALSE(s.get("app", "qv_coins"));
    fs::remove_all(d);
}

TEST(FilePreferenceStore, WrongTypesReadAsAbsentButCount) {
    auto d = tempDir("prefs-types");
    { std::ofstream(d / "app.json") << R"({"qv_xp": "lots", "qv_lvl": 2, "qv_sound": [1]})"; }
    ConsoleLogger log(false, true);
    // The stream that wrote app.json was a temporary, so the file is already closed and complete
    // here.
    FilePreferenceStore s(d, log);
    EXPECT_FALSE(s.get("app", "qv_xp"));
    EXPECT_EQ(std::get<double>(*s.get("app", "qv_lvl")), 2.0);
    // The string and the array are still counted, although reading qv_xp gives nothing.
    EXPECT_EQ(s.storedKeyCount("app"), 3u);
    fs::remove_all(d);
}

TEST(DriverScript, ParsesEveryVerb) {
    auto p = parseScript(
        "# a comment\n"
        "wait 500\n"
        "tap \"NEW MISSION !\"\n"
        "tap name=\"mission slot 1\"\n"
        "tap-at 160 240\n"
        "type \"line one\\nline two\"\n"
        "key back\n"
        "suspend\nresume\n"
        "notify {\"mid\": 3, \"missionText\": \"Smile\"}\n"
        "expect scene scene_menu\n"
        "expect text \"MISSION LIST\"\n"
        "screenshot out.png\n"
        "dump out.json\n"
        "quit\n");
    ASSERT_FALSE(p.error) << *p.error;
    ASSERT_EQ(p.commands.size(), 14u);  // the comment is not a command
    EXPECT_EQ(p.commands[1].args[0], "NEW MISSION !");
    // The quotes go but the name= prefix stays in the argument, which keeps a tap by name distinct
    // from a tap by text.
    EXPECT_EQ(p.commands[2].args[0], "name=mission slot 1");
    EXPECT_EQ(p.commands[4].args[0], "line one\nline two");
    // The payload is passed on as written, with its inner quotes and blanks.
    EXPECT_EQ(p.commands[8].args[0], "{\"mid\": 3, \"missionText\": \"Smile\"}");
    EXPECT_EQ(p.commands[13].line, 15);
}

TEST(DriverScript, BadLinesNameTheirLine) {
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        {"wait 10\nfly away\n", "line 2: unknown command 'fly'"},
        {"wait soon\n", "line 1: wait takes a number"},
        {"tap \"unterminated\n", "line 1: unterminated quoted text"},
        {"key space\n", "line 1: key takes back or return"},
        {"notify {broken\n", "line 1: notify takes a JSON payload"},
        {"expect nothing\n", "line 1: expect takes scene"},
    };
    for (const auto& c : cases) {
        auto p = parseScript(c.script);
        // Has to be an ASSERT: the next line reads the error, which must exist by then.
        ASSERT_TRUE(p.error) << c.script;
        // rfind from position 0 matches only at the start, so a message may go on after the
        // expected part.
        EXPECT_EQ(p.error->rfind(c.expected, 0), 0u) << *p.error;
    }
}
