// A monkey's steps are kept as a script: every step written out must parse
// back to the very command that ran, whatever text it carries.
#include <gtest/gtest.h>

#include "engine/driver/driver.hpp"
#include "engine/driver/monkey.hpp"

using namespace eng;

TEST(MonkeyScript, EveryStepParsesBackToItself) {
    // The texts hold what a line-based script could misread: quotes, backslashes, a # that looks
    // like a comment, line breaks, an opening brace and an empty argument. The leading 0 is not
    // compared below, only the verb and its arguments.
    const std::vector<DriverCommand> steps = {
        {0, "type", {""}},
        {0, "type", {"say \"hi\" \\ back\\n # not a comment"}},
        {0, "type", {"two\nlines\n"}},
        {0, "type", {"{not json"}},
        {0,
         "type",
         {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 \xE2\x80\xAE"
          "abc \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D e\xCC\x81"}},
        {0, "type", {std::string(5000, 'x')}},
        {0, "notify", {R"({"alert":"# \"quoted\" \\","mid":"12","missionText":"a\nb"})"}},
        {0, "photo", {"pictures/turned-6.jpg"}},
        {0, "photo", {"my pictures/with space.jpg"}},
        {0, "tap-at", {"-3.5", "470.0"}},
        {0, "fling", {"10.0", "400.0", "12.5", "-20.0", "120"}},
        {0, "key", {"back"}},
        {0, "suspend", {}},
        {0, "wait", {"864000000"}},
    };
    for (const auto& c : steps) {
        const std::string line = scriptLine(c);
        // One step carries 5000 characters, so the trace is cut.
        SCOPED_TRACE(line.substr(0, 120));
        const auto p = parseScript(line + "\n");
        // The message is evaluated only on failure, so an empty error is not read.
        ASSERT_FALSE(p.error) << *p.error;
        // A line break written out raw would split the step in two.
        ASSERT_EQ(p.commands.size(), 1u);
        EXPECT_EQ(p.commands[0].verb, c.verb);
        EXPECT_EQ(p.commands[0].args, c.args);
    }
}
