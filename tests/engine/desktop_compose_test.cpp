/*
 * Checks how the desktop build replaces a phone's mail, message and web view screens. The first
 * tests call the text conversion and the mailto builder directly. The others run in a headless
 * engine window, where the URL opener records addresses and the clipboard can be read back, so a
 * test taps labelled buttons and then compares what was recorded, copied or shown.
 */
#include <gtest/gtest.h>

#include "engine/desktop/desktop_compose.hpp"

using namespace eng;

TEST(DesktopMail, HtmlBodyBecomesPlainTextWithTheLinkAddress) {
    const struct {
        const char* html;
        const char* text;
    } cases[] = {
        {"I'm having a lot of fun playing the <a href=\"https://plumora.test/\"><b>Plumora</b></a> game! Come join me "
         ":)",
         "I'm having a lot of fun playing the Plumora (https://plumora.test/) game! Come join me :)"},
        {"a<br>b</p>c", "a\nb\nc"},
        {"Tom &amp; Jerry &lt;3", "Tom & Jerry <3"},
        {"<A HREF='x.test'>X</A>", "X (x.test)"},
        {"5 < 6", "5 < 6"},
    };
    // Covers a link whose address follows its text in brackets, line breaks from tags, entities,
    // upper-case tags with single quotes, and a bare "<" that starts no tag and must survive.
    for (const auto& c : cases) EXPECT_EQ(htmlToPlainText(c.html), c.text);
}

TEST(DesktopMail, MailtoCarriesSubjectAndPlainBody) {
    MailForm f;
    f.subject = "Plumora game";
    f.body = "Hi & <b>bye</b>\nnow";
    f.isBodyHtml = true;
    // The tags go before the encoding, and the "&" of the text becomes %26 so that it can't start
    // another field of the address. A line feed is sent as CR LF.
    EXPECT_EQ(mailtoUrl(f), "mailto:?subject=Plumora%20game&body=Hi%20%26%20bye%0D%0Anow");
    f.isBodyHtml = false;
    f.body = "a?b";
    f.to = {"x@y.test"};
    // With the HTML flag off the body is encoded as it stands. The "@" of the recipient is encoded
    // as well.
    EXPECT_EQ(mailtoUrl(f), "mailto:x%40y.test?subject=Plumora%20game&body=a%3Fb");
}

// ---- The desktop's stand-ins in a headless window ------------------------------

#include "engine/desktop/desktop_system.hpp"
#include "engine/desktop/desktop_web_view.hpp"
#include "engine/widget/automation.hpp"
#include "engine_fixture.hpp"

// Holds the log, opener and clipboard that the tests pass to the objects under test. The log is
// declared before the opener because the opener is constructed with it.
class DesktopStandIns : public EngineFixture {
protected:
    eng::ConsoleLogger log{false, true};
    eng::DesktopUrlOpener urls{eng::HeadlessRun::Yes, log};
    eng::DesktopClipboard clipboard{eng::HeadlessRun::Yes};
    eng::DisplayObject* find(const std::string& label) { return eng::findByLabel(stage().root(), label); }
    bool tap(const std::string& label) {
        eng::DisplayObject* o = find(label);
        // A missing label gives false, so ASSERT_TRUE(tap(...)) stops the test instead of
        // dereferencing null.
        if (!o) return false;
        eng::tapObject(engine(), *o);
        advance(20);
        return true;
    }
};

TEST_F(DesktopStandIns, TheTextMessageIsShownAndCopiedToTheClipboard) {
    eng::DesktopCompose compose(engine(), urls, clipboard);
    ASSERT_TRUE(compose.showMessage({{}, "Come join me: https://plumora.test"}));
    advance(20);
    ASSERT_NE(compose.messagePanel(), nullptr);
    EXPECT_NE(find("Come join me: https://plumora.test"), nullptr);
    // Showing the message must leave the clipboard alone; the text gets there through the COPY
    // button.
    EXPECT_FALSE(clipboard.text());
    ASSERT_TRUE(tap("COPY"));
    EXPECT_EQ(clipboard.text().value_or(""), "Come join me: https://plumora.test");
    ASSERT_TRUE(tap("CLOSE"));
    EXPECT_EQ(compose.messagePanel(), nullptr);
    // A text message stays inside the window and must not reach the URL opener.
    EXPECT_TRUE(urls.recorded().empty());
}

TEST_F(DesktopStandIns, MailGoesToTheMailProgramAsAMailtoAddress) {
    eng::DesktopCompose compose(engine(), urls, clipboard);
    ASSERT_TRUE(compose.showMail({{}, "Plumora game", "<b>Hi</b>", true}));
    ASSERT_EQ(urls.recorded().size(), 1u);
    EXPECT_EQ(urls.recorded()[0], "mailto:?subject=Plumora%20game&body=Hi");
}

// The system's opener only says it started; an address no program takes
// (an app's own scheme, mail without a mail program) is not opened, so the
// game can say so.
TEST_F(DesktopStandIns, AnAddressNoProgramOpensCountsAsNotOpened) {
    std::vector<std::string> asked;
    // The injected check stands for a computer with a browser and nothing else, so the result
    // doesn't depend on the programs installed where the test runs.
    eng::DesktopUrlOpener onlyWeb{eng::HeadlessRun::Yes, log, [&](const std::string& scheme) {
                                      asked.push_back(scheme);
                                      return scheme == "https";
                                  }};
    EXPECT_TRUE(onlyWeb.openUrl("https://plumora.test/"));
    EXPECT_FALSE(onlyWeb.openUrl("instagram://library?LocalIdentifier=x"));
    EXPECT_FALSE(onlyWeb.openUrl("MailTo:?subject=Plumora"));
    EXPECT_FALSE(onlyWeb.openUrl("no scheme at all"));
    // The check gets the scheme in lower case ("MailTo" arrives as "mailto"), and an address
    // without a scheme is still asked about, as an empty string.
    EXPECT_EQ(asked, (std::vector<std::string>{"https", "instagram", "mailto", ""}));
    eng::DesktopCompose compose(engine(), onlyWeb, clipboard);
    // The opener's refusal of "mailto" has to come back through showMail() as false.
    EXPECT_FALSE(compose.showMail({{}, "Plumora game", "Hi", false}));
    // A scheme nobody registers has no program on any computer.
    EXPECT_FALSE(eng::desktopHasProgramFor("plumora-no-such-scheme"));
    EXPECT_FALSE(eng::desktopHasProgramFor(""));
}

TEST_F(DesktopStandIns, EachWebViewOpensTheBrowserOnceAndSaysSo) {
    eng::DesktopWebView view(engine(), urls);
    view.open("https://plumora.test/social.php", {160, 225, 320, 380});
    advance(20);
    EXPECT_TRUE(view.isOpen());
    // The address is recorded exactly once, although frames have already been drawn since open().
    EXPECT_EQ(urls.recorded(), std::vector<std::string>{"https://plumora.test/social.php"});
    EXPECT_NE(find(eng::DesktopWebView::openedText), nullptr);
    EXPECT_NE(find("https://plumora.test/social.php"), nullptr);
    // Frames drawn meanwhile open nothing more.
    advance(2000);
    EXPECT_EQ(urls.recorded().size(), 1u);
    view.close();
    advance(20);
    EXPECT_FALSE(view.isOpen());
    EXPECT_EQ(find(eng::DesktopWebView::openedText), nullptr);
    // Nothing secret goes to the log: the address carries the host setting.
    EXPECT_FALSE(log.lines().empty());
    // Looks through both the fixture's own log and the host's, since either could receive the
    // address. The check above makes sure that the first isn't empty, so the search has lines to
    // look at.
    for (const auto* lines : {&log.lines(), &host.log().lines()})
        for (const auto& l : *lines) EXPECT_EQ(l.find("plumora.test"), std::string::npos) << l;
}
