// The service's text helpers: what reaches a page, a log line or a file name.

#include <gtest/gtest.h>

#include "service/text.hpp"
#include "service/upload.hpp"

namespace {

// Text is escaped once and existing entities are not recognised, so "&amp;" becomes "&amp;amp;".
// Each byte that breaks UTF-8 gives one U+FFFD: the overlong pair c0 bc gives two, a lone c3 at
// the end gives one.
TEST(ServiceText, HtmlEscapeCoversMarkupQuotesAndBrokenUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
        {"a & b \"c\"", "a &amp; b &quot;c&quot;"},
        {"&amp;", "&amp;amp;"},
        {"caf\xc3\xa9 \xf0\x9f\x90\xb8", "caf\xc3\xa9 \xf0\x9f\x90\xb8"},
        {"bad \xff byte", "bad \xef\xbf\xbd byte"},
        {"cut \xc3", "cut \xef\xbf\xbd"},
        {"overlong \xc0\xbc", "overlong \xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(svc::htmlEscape(in), out) << in;
}

TEST(ServiceText, PercentDecodeOfTheUploadHeader) {
    EXPECT_EQ(svc::percentDecode("Found%20a%20%3cb%3efrog%3c%2fb%3e"), "Found a <b>frog</b>");
    EXPECT_EQ(svc::percentDecode("%C3%A9t%c3%a9"), "\xc3\xa9t\xc3\xa9");
    // A percent sign without two hex digits after it is copied as it stands, at the end of the
    // text too.
    EXPECT_EQ(svc::percentDecode("100% sure %4"), "100% sure %4");
    EXPECT_EQ(svc::percentDecode("a+b%2B"), "a+b+");
    // The length is given because a plain literal would end at the NUL: 3 + 1 + 4 = 8 bytes.
    EXPECT_EQ(svc::percentDecode("nul%00byte"), std::string("nul\0byte", 8));
}

TEST(ServiceText, LogLinesShowOnlyPrintableAscii) {
    // With CR and LF spelled out, a request cannot start a log line of its own.
    EXPECT_EQ(svc::forLog("GET /x\r\nFake: line"), "GET /x\\x0d\\x0aFake: line");
    // The limit counts the text kept; the three dots come on top of it.
    EXPECT_EQ(svc::forLog(std::string(10, 'a'), 4), "aaaa...");
}

TEST(ServiceText, TheOperatorSeesLettersButNoTerminalControls) {
    const std::pair<std::string, std::string> cases[] = {
        {"Caf\xc3\xa9 \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x90\xb8",
         "Caf\xc3\xa9 \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x90\xb8"},
        {"red \x1b[31m", "red \\x1b[31m"},
        {"csi \xc2\x9b"
         "2J",
         "csi \\xc2\\x9b2J"},
        {"bad \xff", "bad \\xff"},
        {"tab\tline\n", "tab\\x09line\\x0a"},
        // Invisible characters that reorder or hide what follows them.
        {"txt.\xe2\x80\xaegpj.exe", "txt.\\u202egpj.exe"},
        {"a\xe2\x81\xa6"
         "b\xe2\x81\xa9"
         "c",
         "a\\u2066b\\u2069c"},
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "\\u202a\\u202b\\u202c\\u202d"},
        {"zero\xe2\x80\x8bwidth \xe2\x80\x8f \xef\xbb\xbf \xe2\x80\xa8", "zero\\u200bwidth \\u200f \\ufeff \\u2028"},
        {"tag \xf3\xa0\x80\x81", "tag \\U000e0001"},
        // ... but right-to-left letters are letters.
        {"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(svc::forTerminal(in, 100), out) << in;
    EXPECT_EQ(svc::forTerminal("abcdef", 3), "abc...");
}

TEST(ServiceText, DeviceIdsAndUploadNames) {
    for (const char* ok : {"0123456789abcdef0123456789abcdef", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "a"})
        EXPECT_TRUE(svc::isDeviceId(ok)) << ok;
    // An id holds no underscore, so in an upload name it ends at the first one.
    for (const char* bad : {"", "a.b", "a/b", "a_b", "a b", ".."}) EXPECT_FALSE(svc::isDeviceId(bad)) << bad;

    const auto name = svc::parseUploadName("E621E1F8-C36C_mimage_1234.jpg");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->deviceId, "E621E1F8-C36C");
    EXPECT_EQ(name->missionId, 1234);
    // The name has 15 characters; length 16 takes in the NUL after them.
    EXPECT_FALSE(svc::parseUploadName(std::string("ab_mimage_1.jpg\0", 16)));
    EXPECT_FALSE(svc::parseUploadName("ab_mimage_1.jpg/"));
    // One name per photo: the mission id as the game writes it.
    EXPECT_EQ(svc::parseUploadName("ab_mimage_0.jpg")->missionId, 0);
    EXPECT_EQ(svc::parseUploadName("ab_mimage_70.jpg")->missionId, 70);
    // A lenient number reader would take "07" and "+7" for 7 and so give one photo several names.
    for (const char* other : {"ab_mimage_07.jpg", "ab_mimage_00.jpg", "ab_mimage_+7.jpg", "ab_mimage_-7.jpg"})
        EXPECT_FALSE(svc::parseUploadName(other)) << other;
}

}  // namespace
