// The pages in a real browser: headless Chromium loads them from the service
// on a loopback port, the test reads the DOM it built, and screenshots land
// in the build's shots folder for a person to look at.

#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <regex>

#include "service_fixture.hpp"

namespace svctest {
namespace {

// Builds a shell command for headless Chromium, collects the printed DOM through a pipe and keeps
// the exit status in status_ for the test to check after the call. The tests put content in place
// first, reports through feature() or files in the play folder, then load pages by url() and
// search the returned text. Because the DOM is serialized after parsing, markup that stayed text
// shows up as &lt; and &gt;, while real elements keep their angle brackets. Screenshot runs use
// the same call, with shot() naming the output file.
class ServiceBrowser : public ServiceFixture {
protected:
    // Runs headless Chromium with a fresh profile on `url`; `mode` is
    // "--dump-dom" or "--screenshot=FILE". Returns what it printed.
    std::string chromium(const std::string& url, const std::string& mode, const std::string& size = "390,844") {
        // Lives until the function returns, which is after pclose has waited for the browser, so
        // the profile folder outlasts the process using it.
        TempDir profile;
        std::string cmd =
            "chromium --headless --disable-gpu --no-first-run --disable-background-networking "
            "--disable-component-update --disable-sync --hide-scrollbars --window-size=" +
            size + " --user-data-dir='" + profile.path().string() + "'";
        // The sandbox needs user namespaces that root does not get here.
        if (::geteuid() == 0) cmd += " --no-sandbox";
        // `mode` goes in unquoted so that it can carry several flags. The URL is quoted because a
        // bare & in a query would end the shell command; it must not contain a single quote
        // itself.
        cmd += " " + mode + " '" + url + "' 2>/dev/null";
        std::string out;
        FILE* pipe = ::popen(cmd.c_str(), "r");
        if (pipe == nullptr) return out;
        std::array<char, 4096> buf{};
        std::size_t n = 0;
        while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
        // pclose waits for the shell to end and gives its wait status, which is 0 only for a clean
        // exit.
        status_ = ::pclose(pipe);
        return out;
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port()) + path; }

    std::string shot(const std::string& name) const {
        fs::create_directories(PLUMORA_SHOTS_DIR);
        return (fs::path(PLUMORA_SHOTS_DIR) / name).string();
    }

    // An ASSERT that fails in here leaves this helper only; the calling test goes on.
    void feature(const std::string& device, int mission, const std::string& text, unsigned char r, unsigned char g,
                 unsigned char b) {
        const std::string name = device + "_mimage_" + std::to_string(mission) + ".jpg";
        auto up = upload(name, device, std::to_string(mission), makeJpeg(480, 320, r, g, b), headerEncode(text));
        ASSERT_TRUE(up);
        ASSERT_EQ(up->status, 200);
        // The clock moves on by one with each report, so no two share a time and the newest-first
        // order on the page is definite.
        store().setFeatured(store().reportByFilename(name)->id, true, now++);
    }

    // Starts out nonzero, so a check for 0 cannot pass before a run has finished.
    int status_ = -1;
};

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // Moves on one character after a match, so overlapping matches count too: "aa" occurs twice in
    // "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(ServiceBrowser, BestReportsPageShowsTheFeaturedReportsAsText) {
    feature("aaaa", 1, "Climbed the old water tower at dawn & waved to the bakers", 230, 90, 30);
    feature("bbbb", 2, "<script>document.title='owned'</script><b>bold</b> \"quoted\" caf\xc3\xa9", 40, 160, 220);
    feature("cccc", 3, "Asked a stranger for their favourite street; they walked me there!", 120, 200, 60);
    // Stored but never featured: the page must show three figures, not four.
    ASSERT_EQ(upload("dddd_mimage_4.jpg", "dddd", "4", makeJpeg(50, 50), headerEncode("not chosen"))->status, 200);

    const std::string dom = chromium(url("/social.php"), "--dump-dom");
    ASSERT_EQ(status_, 0) << "chromium failed; is it installed (scripts/setup.sh)?";
    ASSERT_FALSE(dom.empty());
    EXPECT_NE(dom.find("<title>Plumora - Best Reports</title>"), std::string::npos) << dom.substr(0, 400);
    EXPECT_EQ(count(dom, "<figure class=\"report\">"), 3u);
    EXPECT_NE(dom.find("Climbed the old water tower at dawn &amp; waved to the bakers"), std::string::npos);
    // The browser built text, not elements, from the player's markup.
    EXPECT_NE(
        dom.find("&lt;script&gt;document.title='owned'&lt;/script&gt;&lt;b&gt;bold&lt;/b&gt; \"quoted\" caf\xc3\xa9"),
        std::string::npos);
    // The page has no script of its own, so a single tag would have to come from a report.
    EXPECT_EQ(dom.find("<script"), std::string::npos);
    EXPECT_EQ(dom.find("<b>"), std::string::npos);
    // Would appear only if the script had run and changed the title; in the report's text a quote
    // follows the word.
    EXPECT_EQ(dom.find("owned</title>"), std::string::npos);
    EXPECT_EQ(dom.find("not chosen"), std::string::npos);
    // The most recently chosen report leads.
    EXPECT_LT(dom.find("favourite street"), dom.find("water tower"));
    for (const char* photo : {"aaaa_mimage_1.jpg", "bbbb_mimage_2.jpg", "cccc_mimage_3.jpg"})
        EXPECT_NE(dom.find(std::string("src=\"/api/upload_drop/") + photo + "\""), std::string::npos) << photo;

    chromium(url("/social.php"), "--screenshot=" + shot("service_social_phone.png"));
    EXPECT_EQ(status_, 0);
    chromium(url("/social.php"), "--screenshot=" + shot("service_social_desktop.png"), "1280,800");
    EXPECT_EQ(status_, 0);
    // A floor on the size, to catch a picture with next to nothing drawn on it.
    EXPECT_GT(fs::file_size(shot("service_social_phone.png")), 10'000u);
    // The browser fetched every photo from the service itself.
    const std::string log = logText();
    for (const char* photo : {"aaaa_mimage_1.jpg", "bbbb_mimage_2.jpg", "cccc_mimage_3.jpg"})
        EXPECT_NE(log.find(std::string("GET /api/upload_drop/") + photo + " 200"), std::string::npos) << photo;
}

TEST_F(ServiceBrowser, HomeAndLoginPagesRender) {
    const std::string home = chromium(url("/"), "--dump-dom");
    ASSERT_EQ(status_, 0) << "chromium failed; is it installed (scripts/setup.sh)?";
    EXPECT_NE(home.find("<title>Plumora</title>"), std::string::npos);
    EXPECT_NE(home.find("<li>The City</li>"), std::string::npos);
    EXPECT_NE(home.find("href=\"/social.php\""), std::string::npos);
    chromium(url("/"), "--screenshot=" + shot("service_home_phone.png"));
    chromium(url("/"), "--screenshot=" + shot("service_home_desktop.png"), "1280,800");

    // The verifier decodes to <img src=x>VeR1f13r, so an unescaped page would gain an image
    // element.
    const std::string login =
        chromium(url("/api/tweetcallback.php?oauth_token=t&oauth_verifier=%3Cimg%20src%3Dx%3EVeR1f13r"), "--dump-dom");
    EXPECT_NE(login.find("&lt;img src=x&gt;VeR1f13r"), std::string::npos);
    EXPECT_EQ(login.find("<img"), std::string::npos);
    chromium(url("/api/tweetcallback.php?oauth_token=t&oauth_verifier=8372615"),
             "--screenshot=" + shot("service_login_phone.png"));
    EXPECT_EQ(status_, 0);
}

TEST_F(ServiceBrowser, TheGameFolderRunsItsWebAssemblyUnderThePagePolicy) {
    // The smallest module there is, compiled the way the web build's loader
    // does it (streaming), from a page whose script is a file of its own.
    std::ofstream(playDir() / "m.3f9a1c2b.wasm", std::ios::binary) << std::string("\0asm\1\0\0\0", 8);
    // The paragraph starts as "waiting", which tells a script that never ran from a module that
    // was refused.
    std::ofstream(playDir() / "index.html")
        << "<!doctype html><title>play</title><script src=\"play.js\"></script><p id=\"out\">waiting</p>";
    // instantiateStreaming rejects a response whose type is not application/wasm, and a content
    // policy can forbid compiling, so success covers both the served type and the policy.
    std::ofstream(playDir() / "play.js")
        << "WebAssembly.instantiateStreaming(fetch('m.3f9a1c2b.wasm')).then(\n"
           "  () => { document.getElementById('out').textContent = 'instantiated'; },\n"
           "  (e) => { document.getElementById('out').textContent = 'refused: ' + e; });\n";
    // The virtual time budget lets the fetch and the promise finish before the DOM is dumped.
    const std::string dom = chromium(url("/play/"), "--virtual-time-budget=5000 --dump-dom");
    ASSERT_EQ(status_, 0) << "chromium failed; is it installed (scripts/setup.sh)?";
    EXPECT_NE(dom.find("<p id=\"out\">instantiated</p>"), std::string::npos) << dom;
}

}  // namespace
}  // namespace svctest
