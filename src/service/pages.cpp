/*
 * Builds the service's HTML pages as complete strings, with no templates or files read at run
 * time. Each public function puts together a body and passes it to page(), which adds the head,
 * the shared stylesheet and the footer. Values that come from players or from the address go
 * through htmlEscape() where they are inserted, because page() takes the body as finished markup.
 * The functions keep no state, so the same input gives the same page.
 */
#include "service/pages.hpp"

#include "service/text.hpp"

namespace svc {
namespace {

// One look for every page: the game's blue and gold, readable from a phone
// held upright to a wide desktop window.
constexpr const char* style = R"css(
*{box-sizing:border-box}
body{margin:0;font-family:system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",sans-serif;
 background:#294ba0;color:#fff;line-height:1.45}
header{padding:1.2rem 1rem .6rem;text-align:center}
h1{margin:0;font-size:2.2rem;letter-spacing:.02em;text-shadow:0 0 12px #9cf}
header p{margin:.3rem 0 0;color:#dde6ff}
main{max-width:60rem;margin:0 auto;padding:.5rem 1rem 2rem}
nav{text-align:center;margin:.4rem 0 1rem}
nav a,a.button{display:inline-block;margin:.25rem;padding:.55rem 1.1rem;border-radius:1.4rem;background:#f5c542;
 color:#1d2f66;font-weight:700;text-decoration:none}
section.card{background:rgba(255,255,255,.12);border-radius:.8rem;padding:1rem;margin:0 0 1rem}
h2{margin:.2rem 0 .6rem;font-size:1.3rem}
ul.levels{columns:2 10rem;padding-left:1.2rem;margin:.2rem 0}
.reports{display:grid;grid-template-columns:repeat(auto-fill,minmax(16rem,1fr));gap:1rem}
figure.report{margin:0;background:#fff;color:#1d2f66;border-radius:.8rem;overflow:hidden;
 box-shadow:0 2px 8px rgba(0,0,0,.35)}
figure.report img{display:block;width:100%;height:auto;max-height:24rem;object-fit:cover;background:#ccd}
figure.report figcaption{padding:.7rem .9rem;white-space:pre-wrap;overflow-wrap:anywhere}
figure.report .when{display:block;margin-top:.4rem;font-size:.8rem;color:#66709a}
.empty{text-align:center;color:#dde6ff}
.code{display:block;margin:.8rem auto;padding:.8rem;max-width:30rem;background:#fff;color:#1d2f66;
 font:700 1.6rem/1.2 ui-monospace,"DejaVu Sans Mono",monospace;text-align:center;border-radius:.5rem;
 user-select:all;overflow-wrap:anywhere}
footer{text-align:center;font-size:.8rem;color:#c7d3f5;padding:0 1rem 1.5rem}
)css";

// Escapes the title but inserts the body as it is, so callers must escape every outside value
// before they pass it in. The body must also close the <main> it opens, since the footer follows
// directly.
std::string page(std::string_view title, std::string_view body) {
    std::string out;
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    out += htmlEscape(title);
    out += "</title>\n<style>";
    out += style;
    out += "</style>\n</head>\n<body>\n";
    out += body;
    out += "<footer>Plumora</footer>\n</body>\n</html>\n";
    return out;
}

}  // namespace

std::string homePage() {
    // Fixed text, so nothing needs escaping. The link in the last card sets its own colour because
    // the stylesheet colours only links inside nav and those of class "button". The heading "Nine
    // levels" and its list are written by hand and must be changed together.
    return page("Plumora", R"html(<header><h1>Plumora</h1>
<p>Everyday life as a run of small real-world missions.</p></header>
<main>
<nav><a href="/social.php">Best reports</a></nav>
<section class="card"><h2>How it plays</h2>
<p>Draw a mission, carry it out in the real world before its time runs out, and report it with a text and a photo.
Every report earns experience points; enough of them level you up and open a new kind of mission.</p>
</section>
<section class="card"><h2>Nine levels</h2>
<ul class="levels"><li>Self</li><li>Family</li><li>Friends</li><li>The City</li><li>Nature</li><li>Strangers</li>
<li>Animals</li><li>Adventure</li><li>Mastery</li></ul>
</section>
<section class="card"><h2>Play together</h2>
<p>Suggest missions from the game's SUGGESTIONS screen: the ones we add to the game earn you XP and reach every player.
Share your reports, and the best of them appear on the <a href="/social.php" style="color:#f5c542">best reports</a>
page.</p>
</section>
</main>
)html");
}

// Shows the reports in the order given and leaves choice and limit to the caller; bestReports()
// asks the store for at most featuredOnPage of them.
std::string bestReportsPage(const std::vector<Report>& featured) {
    std::string body =
        "<header><h1>Best Reports</h1><p>Missions of players everywhere, carried out.</p></header>\n<main>\n";
    // Without this branch an empty list would leave a blank grid with no explanation.
    if (featured.empty()) {
        body += "<p class=\"empty\">No reports are featured yet. Share one from the game to enter!</p>\n";
    } else {
        body += "<div class=\"reports\">\n";
        for (const Report& r : featured) {
            // The address must match the prefix row in route() that serves the photos. Lazy
            // loading lets the browser fetch pictures as they are scrolled near, which matters
            // with up to 60 on a page by default.
            body += "<figure class=\"report\"><img src=\"/api/upload_drop/";
            body += htmlEscape(r.filename);
            body += "\" alt=\"Report photo\" loading=\"lazy\"><figcaption>";
            // Line breaks in the player's text need no <br>: the stylesheet's pre-wrap on
            // figcaption shows them. It would show stray whitespace in this markup too, so the
            // caption is built without any.
            body += htmlEscape(r.text);
            body += "<span class=\"when\">";
            body += htmlEscape(utcTime(r.uploaded));
            body += "</span></figcaption></figure>\n";
        }
        body += "</div>\n";
    }
    body += "<nav><a href=\"/\">About Plumora</a></nav>\n</main>\n";
    return page("Plumora - Best Reports", body);
}

std::string loginCallbackPage(const LoginCallback& callback) {
    std::string body = "<header><h1>Plumora</h1><p>Twitter login</p></header>\n<main>\n<section class=\"card\">";
    // Tested first, so a denied login shows as cancelled even if a verifier came with it.
    if (callback.denied) {
        body +=
            "<h2>Login cancelled</h2><p>Twitter was not connected. You can close this page and try again from the "
            "report screen.</p>";
    } else if (callback.verifier && !callback.verifier->empty()) {
        // A verifier that was missing, empty or dropped by loginCallback() for its length does not
        // get here and ends in the "No login code" branch.
        body +=
            "<h2>Almost there</h2><p>If the game did not finish the login on its own, copy this code into "
            "Plumora:</p><span class=\"code\" id=\"verifier\">";
        // The code comes straight from the address, so anyone could put markup in a link; escaping
        // makes it show as plain text. The "code" class has user-select:all, so one click selects
        // the whole code for copying.
        body += htmlEscape(*callback.verifier);
        body += "</span><p>You can close this page afterwards.</p>";
    } else {
        body +=
            "<h2>No login code</h2><p>This address did not bring a login code from Twitter. Start the login "
            "again from the game.</p>";
    }
    body += "</section>\n</main>\n";
    return page("Plumora - Twitter login", body);
}

// Serves unknown paths and missing photos alike. It does not repeat the requested path, so it has
// nothing to escape; the 404 status is set by the caller.
std::string notFoundPage() {
    return page("Plumora - Not found",
                "<header><h1>Not found</h1></header>\n<main><nav><a href=\"/\">Plumora</a></nav></main>\n");
}

}  // namespace svc
