#pragma once
// The invitations' texts and addresses, the best reports web view's frame and
// the about screen's placement rules: plain values in, plain values out.
#include <string>
#include <string_view>

namespace game {

// An address of the web service at `host` (a setting): the service's base
// address, then `path` ("/", "/social.php"); empty without a host.
std::string webServiceUrl(std::string_view host, std::string_view path);
std::string homePageUrl(std::string_view host);
std::string bestReportsUrl(std::string_view host);

enum class InviteKind { General, LevelUp };

// The Facebook invitation's description: the level-up one names the level
// in capitals.
std::string facebookInviteDescription(InviteKind kind, std::string_view levelName);
// The text message: the home page without its trailing "/"; with no home
// page (no web service host) the invitation ends without a dangling colon.
std::string textMessageInvite(std::string_view homePage);
inline constexpr const char* mailInviteSubject = "Plumora game";
// One HTML sentence with the game's name in bold as a link to the home page
// (no link without one).
std::string mailInviteHtmlBody(std::string_view homePage);

// The best reports web view (content units: centre and size).
struct WebViewBox {
    double x = 0, y = 0, width = 0, height = 0;
};
struct SocialScreen {
    double visibleWidth = 320;
    double centerX = 160, centerY = 240;
    double contentHeight = 480;
    double unlockHeight = 0;  // 50 once ads are removed
    bool smallDevice = false;
};
WebViewBox bestReportsWebView(const SocialScreen& s);

// The about screen's blocks, in content units.
struct AboutScreen {
    double visibleWidth = 320;
    double safeTop = 0;  // safe area top
    double tabletOffset = 0;
    bool iPhoneX = false;
};
double aboutBlockWidth(const AboutScreen& s);
double aboutFirstBlockY(const AboutScreen& s);
inline constexpr double aboutScrollHeight = 1455;
inline constexpr double aboutPhotoSize = 298;

}  // namespace game
