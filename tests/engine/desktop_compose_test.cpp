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
    for (const auto& c : cases) EXPECT_EQ(htmlToPlainText(c.html), c.text);
}

TEST(DesktopMail, MailtoCarriesSubjectAndPlainBody) {
    MailForm f;
    f.subject = "Plumora game";
    f.body = "Hi & <b>bye</b>\nnow";
    f.isBodyHtml = true;
    EXPECT_EQ(mailtoUrl(f), "mailto:?subject=Plumora%20game&body=Hi%20%26%20bye%0D%0Anow");
    f.isBodyHtml = false;
    f.body = "a?b";
    f.to = {"x@y.test"};
    EXPECT_EQ(mailtoUrl(f), "mailto:x%40y.test?subject=Plumora%20game&body=a%3Fb");
}
