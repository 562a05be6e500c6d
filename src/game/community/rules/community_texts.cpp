/*
 * Composes the invitation texts and web addresses and computes the positions and sizes for two
 * screens. The functions keep no state: each result follows from the arguments, with the service's
 * base address looked up from the host.
 */
#include "game/community/rules/community_texts.hpp"

#include <cctype>

#include "game/hub/rules/server_sync.hpp"

namespace game {

// The path is appended as it is, so it must bring its own leading "/". Without a base the result
// is empty rather than a bare path.
std::string webServiceUrl(std::string_view host, std::string_view path) {
    const std::string base = serviceBaseUrl(host);
    if (base.empty()) return {};
    return base + std::string(path);
}

std::string homePageUrl(std::string_view host) { return webServiceUrl(host, "/"); }
std::string bestReportsUrl(std::string_view host) { return webServiceUrl(host, "/social.php"); }

std::string facebookInviteDescription(InviteKind kind, std::string_view levelName) {
    if (kind == InviteKind::General)
        return "Plumora: the free mobile game to help you live a more creative and entertaining real-life! Play for "
               "free: #Plumora";
    std::string upper(levelName);
    // The cast matters because toupper is undefined for negative values other than EOF, which a
    // plain char can hold for non-ASCII bytes.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "Congratulations on reaching the " + upper +
           " level in Plumora! Can your FB friends get here too? :) #Plumora";
}

std::string textMessageInvite(std::string_view homePage) {
    std::string site(homePage);
    while (!site.empty() && site.back() == '/') site.pop_back();
    if (site.empty()) return "I'm having a lot of fun playing Plumora! Come join me!";
    return "I'm having a lot of fun playing Plumora! Come join me: " + site;
}

std::string mailInviteHtmlBody(std::string_view homePage) {
    if (homePage.empty()) return "I'm having a lot of fun playing the <b>Plumora</b> game! Come join me :)";
    std::string href;
    // The address goes inside an attribute: nothing in it may end it.
    for (char c : homePage) {
        // Escaping one character at a time keeps the "&" of an inserted entity from being escaped
        // again.
        if (c == '"')
            href += "&quot;";
        else if (c == '&')
            href += "&amp;";
        else if (c == '<')
            href += "&lt;";
        else if (c == '>')
            href += "&gt;";
        else
            href += c;
    }
    return "I'm having a lot of fun playing the <a href=\"" + href + "\"><b>Plumora</b></a> game! Come join me :)";
}

WebViewBox bestReportsWebView(const SocialScreen& s) {
    WebViewBox b;
    b.width = s.visibleWidth;
    // The unlock height is added in full here and by half to the centre, so the top edge stays
    // put. With the defaults, 50 more units turn 35 to 415 into 35 to 465.
    b.height = s.contentHeight - 100 + s.unlockHeight - (s.smallDevice ? 80 : 0);
    b.x = s.centerX;
    b.y = s.centerY - 15 + s.unlockHeight / 2;
    return b;
}

double aboutBlockWidth(const AboutScreen& s) { return s.visibleWidth - 20 - 2 * s.tabletOffset; }

// A safeTop of 44 with iPhoneX set and no tablet offset gives 44 + 235 + 20 = 299.
double aboutFirstBlockY(const AboutScreen& s) { return s.safeTop + 235 - 2 * s.tabletOffset + (s.iPhoneX ? 20 : 0); }

}  // namespace game
