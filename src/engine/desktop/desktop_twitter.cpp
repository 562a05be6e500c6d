/*
 * Logs a player in to Twitter with OAuth 1 and posts tweets, with or without a JPEG photo. A login
 * asks for a request token, opens the authorisation page, shows a card for the pasted code and
 * trades that code for an access token, which is written to a file for later runs. Callers that
 * need a login queue up as waiters, and finishLogin answers them together. A tweet without a login
 * waits in that queue and starts over once it succeeds; a photo is uploaded first and its media id
 * goes into the status update. The access token, request token and card together say how far a
 * login has come.
 */
#include "engine/desktop/desktop_twitter.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/platform/atomic_file.hpp"
#include "engine/platform/bounded_json.hpp"
#include "engine/platform/jpeg_metadata.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/shapes.hpp"
#include "engine/widget/style.hpp"
#include "engine/widget/text_box.hpp"

namespace eng {

namespace {

// Twitter's own limit for a photo is 5 MB; a bigger file is refused there
// anyway, and reading it whole into memory would be the only cost here.
constexpr std::size_t maxPhotoBytes = 5 * 1024 * 1024;
// The raw answer goes to the game's log and result handler; nothing it needs
// is longer than this.
constexpr std::size_t maxResponseBytes = 16 * 1024;

std::string randomNonce() {
    static constexpr char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device rd;
    // The array has 62 characters and a closing zero, so its size is 63 and the last index to pick
    // is 61; minus 1 would let the zero into a nonce.
    std::uniform_int_distribution<int> pick(0, sizeof chars - 2);
    std::string s(32, 'x');
    for (auto& c : s) c = chars[pick(rd)];
    return s;
}

// The size is checked before the file is opened, so one over the limit is never read. A file of
// exactly `limit` bytes passes; a missing one fails through the error code instead of an
// exception.
std::optional<std::string> readFile(const std::filesystem::path& p, std::size_t limit) {
    std::error_code ec;
    auto size = std::filesystem::file_size(p, ec);
    if (ec || size > limit) return std::nullopt;
    std::ifstream f(p, std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Anything but an exact "GET" is sent as a POST.
HttpMethod methodOf(const std::string& m) { return m == "GET" ? HttpMethod::Get : HttpMethod::Post; }

TweetResult failedTweet(long status, std::string response) {
    TweetResult r;
    r.isError = true;
    r.status = static_cast<int>(status);
    r.response = std::move(response);
    return r;
}

// Text of up to 16384 bytes passes unchanged; for longer text cutUtf8 decides the length, which
// keeps the cut from splitting a character.
std::string bounded(std::string s) {
    if (s.size() > maxResponseBytes) s.resize(cutUtf8(s, maxResponseBytes).size());
    return s;
}

}  // namespace

DesktopTwitterClient::DesktopTwitterClient(Engine& engine, HttpClient& http, DesktopTwitterConfig config)
    : engine_(engine), http_(http), config_(std::move(config)) {
    // The nonce and clock given in the config win; the defaults fill in only what was left unset,
    // so signer can call both without a check.
    if (!config_.nonce) config_.nonce = randomNonce;
    if (!config_.now) config_.now = [&engine] { return engine.clock().unixSeconds(); };
    loadToken();
}

DesktopTwitterClient::~DesktopTwitterClient() { hidePrompt(); }

std::optional<std::string> DesktopTwitterClient::screenName() const {
    if (!access_) return std::nullopt;
    return access_->screenName;
}

// Each call draws a fresh nonce and time, so a signer serves one request and is not kept for the
// next.
twitter::Signer DesktopTwitterClient::signer(const oauth1::Credentials& c) const {
    return twitter::Signer{c, config_.nonce(), config_.now()};
}

void DesktopTwitterClient::send(const twitter::Request& r, std::int64_t timeoutMs, HttpCallback onAnswer) {
    HttpRequest req;
    req.method = methodOf(r.method);
    req.url = r.url;
    req.headers = r.headers;
    req.body = r.body;
    req.timeoutMs = timeoutMs;
    // Finished handles are dropped before the new one is added; otherwise the list would grow with
    // each request for as long as the client lives.
    std::erase_if(inFlight_, [](const HttpRequestHandle& h) { return !h.pending(); });
    inFlight_.push_back(http_.send(std::move(req), std::move(onAnswer)));
}

void DesktopTwitterClient::startLogin(TwitterLoginAnswer done) {
    awaitLogin([done = std::move(done)](const std::optional<std::string>& name) { done(name); });
}

// Answers at once-posted when logged in, joins a login under way, or starts one. The queue itself
// is the mark of a running login: it is non-empty from the first waiter until finishLogin empties
// it, so each path that ends a login has to go through finishLogin or later callers would wait
// forever.
void DesktopTwitterClient::awaitLogin(LoginWaiter then) {
    if (access_) {
        // Posted rather than called here, so the caller has returned before its answer comes; the
        // weak reference drops the answer if the client is gone by then.
        engine_.post([self = life_.weakRef(*this), then = std::move(then)] {
            if (auto* s = self.get()) then(s->access_ ? s->access_->screenName : std::string{});
        });
        return;
    }
    // Read before the push, since afterwards the queue is never empty.
    const bool started = !waiters_.empty();
    waiters_.push_back(std::move(then));
    if (started) return;  // one login at a time; everyone waits for it

    if (config_.consumerKey.empty() || config_.consumerSecret.empty()) {
        engine_.log().line("Twitter: no consumer key or secret in the settings; cannot log in");
        engine_.post([self = life_.weakRef(*this)] {
            if (auto* s = self.get()) s->finishLogin(false);
        });
        return;
    }
    // The first request is signed with the consumer pair alone, as no token exists yet.
    oauth1::Credentials consumer{config_.consumerKey, config_.consumerSecret, "", ""};
    send(twitter::requestTokenRequest(config_.endpoints, signer(consumer), config_.callbackUrl), httpTransferTimeoutMs,
         [this](const HttpResponse& r) {
             // An HTTP failure and a body without a usable token end the login the same way.
             auto token = r.ok() ? twitter::parseRequestToken(r.body) : std::nullopt;
             if (!token) {
                 engine_.log().line(fmt::format("Twitter: the request token was refused (status {}{})", r.status,
                                                r.transportFailed ? ", " + r.error : std::string{}));
                 finishLogin(false);
                 return;
             }
             // Kept until the code is pasted: the access token request has to be signed with this
             // same pair.
             requestToken_ = token;
             const std::string url = twitter::authorizeUrl(config_.endpoints, token->token);
             // A missing openUrl counts as a browser that did not open. The card is shown either
             // way, and the login stays open until the player answers or cancels.
             const bool opened = config_.openUrl && config_.openUrl(url);
             engine_.log().line(opened ? "Twitter: the authorisation page opened in the browser"
                                       : "Twitter: could not open the browser; the card shows the address");
             showPrompt();
         });
}

// Does nothing unless a request token is waiting, so a second submit of the same code is ignored.
// Text that holds no code leaves the token and the card in place for another try.
void DesktopTwitterClient::submitVerifier(const std::string& pasted) {
    if (!requestToken_) return;
    auto verifier = twitter::verifierFromPaste(pasted);
    if (!verifier) {
        if (verifierBox_) verifierBox_->setPlaceholder("Not a code: paste it again");
        if (verifierBox_) verifierBox_->setText("");
        return;
    }
    hidePrompt();
    // The token pair has to be read into the credentials before the reset below clears it.
    oauth1::Credentials withRequestToken{config_.consumerKey, config_.consumerSecret, requestToken_->token,
                                         requestToken_->secret};
    requestToken_.reset();
    send(twitter::accessTokenRequest(config_.endpoints, signer(withRequestToken), *verifier), httpTransferTimeoutMs,
         [this](const HttpResponse& r) {
             auto token = r.ok() ? twitter::parseAccessToken(r.body) : std::nullopt;
             if (!token) {
                 engine_.log().line(fmt::format("Twitter: the access token was refused (status {})", r.status));
                 finishLogin(false);
                 return;
             }
             // The token is set before the waiters run, because a waiting tweet calls startTweet
             // again and would otherwise queue for another login.
             access_ = token;
             saveToken();
             finishLogin(true);
         });
}

void DesktopTwitterClient::cancelLogin() {
    // Cancels only while the card stage lasts. Before the request token arrives, and after a code
    // was submitted, there is neither token nor card, so the call changes nothing and the pending
    // answer decides the login.
    if (!requestToken_ && !prompt_) return;
    hidePrompt();
    requestToken_.reset();
    finishLogin(false);
}

void DesktopTwitterClient::finishLogin(bool ok) {
    // The queue is emptied before any waiter runs: a waiter may ask for a login again, and its
    // entry then lands in the new queue and starts a new login instead of being lost or called in
    // this loop.
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& w : waiters) {
        if (ok)
            w(access_ ? access_->screenName : std::string{});
        else
            w(std::nullopt);
    }
}

void DesktopTwitterClient::logout() {
    access_.reset();
    std::error_code ec;
    // The error code form keeps a file that is already gone from throwing.
    std::filesystem::remove(config_.tokenFile, ec);
}

void DesktopTwitterClient::loadToken() {
    if (config_.tokenFile.empty()) return;
    auto text = readFile(config_.tokenFile, 64 * 1024);
    if (!text) return;
    // Parsing with exceptions off turns broken JSON into a value that is no object; each field
    // then reads as empty and the player simply starts logged out.
    auto j = nlohmann::json::parse(*text, nullptr, false);
    auto str = [&](const char* k) -> std::string {
        return j.is_object() && j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : std::string{};
    };
    twitter::AccessToken t{str("token"), str("secret"), str("user_id"), str("screen_name")};
    // Only the token and its secret are required; a missing user id or screen name stays empty.
    if (t.token.empty() || t.secret.empty()) return;
    // Whatever made it readable to others, it is the player's alone again.
    ::chmod(config_.tokenFile.c_str(), S_IRUSR | S_IWUSR);
    access_ = t;
}

void DesktopTwitterClient::saveToken() {
    if (config_.tokenFile.empty() || !access_) return;
    nlohmann::json j = {{"token", access_->token},
                        {"secret", access_->secret},
                        {"user_id", access_->userId},
                        {"screen_name", access_->screenName}};
    std::error_code ec;
    std::filesystem::create_directories(config_.tokenFile.parent_path(), ec);
    // Made the player's alone from its creation: a mode changed after the
    // rename would leave a moment in which others could read the secret.
    FileCalls& calls = config_.fileCalls ? *config_.fileCalls : systemFileCalls();
    // The replace handler swaps invalid UTF-8 for a substitute character, where the default would
    // throw. A folder that could not be created shows up here as a failed write, and the login
    // still holds for this run.
    if (!writeFileAtomically(config_.tokenFile, j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), {},
                             calls, S_IRUSR | S_IWUSR))
        engine_.log().line("Twitter: the login could not be kept for the next run");
}

// An absolute path is taken as it is if it names a regular file. A bare "a.jpg" is tried in each
// of imageDirs in order and the first match wins, while "x/a.jpg" is refused because it has a
// parent path.
std::optional<std::filesystem::path> DesktopTwitterClient::resolveImage(const std::string& image) const {
    std::filesystem::path p(image);
    std::error_code ec;
    if (p.is_absolute()) return std::filesystem::is_regular_file(p, ec) ? std::optional(p) : std::nullopt;
    // A bare name only: nothing from outside may walk out of these folders.
    if (p.has_parent_path() || image == "." || image == "..") return std::nullopt;
    for (const auto& dir : config_.imageDirs)
        if (std::filesystem::is_regular_file(dir / p, ec)) return dir / p;
    return std::nullopt;
}

void DesktopTwitterClient::startTweet(const std::string& text, const std::string& image, TweetAnswer handler) {
    if (!access_) {
        // A tweet whose login failed ends at once, so the game does not wait
        // for an answer that cannot come.
        awaitLogin([this, text, image, handler](const std::optional<std::string>& name) {
            if (name) {
                startTweet(text, image, handler);
                return;
            }
            TweetResult r;
            r.isError = r.notLoggedIn = true;
            handler(r);
        });
        return;
    }
    if (image.empty()) {
        post(text, std::nullopt, std::move(handler));
        return;
    }
    auto path = resolveImage(image);
    // Each step runs only if the one before gave a value, so the first empty one among path, bytes
    // and clean tells the log below the reason.
    std::optional<std::string> bytes = path ? readFile(*path, maxPhotoBytes) : std::nullopt;
    // The photo goes out without where and with what it was taken.
    std::optional<std::string> clean = bytes ? stripJpegMetadata(*bytes) : std::nullopt;
    if (!clean) {
        engine_.log().line(fmt::format("Twitter: the photo {} cannot be sent ({})", image,
                                       !path    ? "not found"
                                       : !bytes ? "unreadable or too big"
                                                : "not a JPEG"));
        engine_.post([self = life_.weakRef(*this), handler = std::move(handler)] {
            // Status 0 marks a tweet that never reached the server; the body is shaped like an
            // error answer so the handler can read it in the same way.
            if (self) handler(failedTweet(0, R"({"errors":[{"code":324,"message":"The photo could not be read."}]})"));
        });
        return;
    }
    // This nonce only makes the multipart boundary unlikely to occur in the photo; signer draws
    // another for the signature.
    const std::string boundary = "plumora" + config_.nonce();
    oauth1::Credentials user{config_.consumerKey, config_.consumerSecret, access_->token, access_->secret};
    send(twitter::mediaUploadRequest(config_.endpoints, signer(user), *clean, boundary), httpUploadTimeoutMs,
         [this, text, handler = std::move(handler)](const HttpResponse& r) mutable {
             auto mediaId = r.ok() ? twitter::parseMediaId(r.body) : std::nullopt;
             // Without a media id the tweet fails as a whole; the text is not posted without its
             // photo.
             if (!mediaId) {
                 engine_.log().line(fmt::format("Twitter: the photo upload failed (status {})", r.status));
                 handler(failedTweet(r.status, bounded(r.body)));
                 return;
             }
             post(text, mediaId, std::move(handler));
         });
}

// Needs access_ to be set, since its token signs the request. The handler gets the status and the
// shortened body on success and failure alike, and the id only on success.
void DesktopTwitterClient::post(const std::string& text, const std::optional<std::string>& mediaId,
                                TweetAnswer handler) {
    oauth1::Credentials user{config_.consumerKey, config_.consumerSecret, access_->token, access_->secret};
    send(twitter::statusUpdateRequest(config_.endpoints, signer(user), text, mediaId), httpTransferTimeoutMs,
         [this, handler = std::move(handler)](const HttpResponse& r) {
             TweetResult result;
             result.status = static_cast<int>(r.status);
             result.response = bounded(r.body);
             result.isError = !r.ok();
             if (r.ok()) {
                 auto fields = twitter::parseTweet(r.body);
                 result.id = fields.id;
             }
             // Twitter no longer takes this login: ask again next time.
             if (r.status == 401) logout();
             handler(result);
         });
}

void DesktopTwitterClient::showPrompt() {
    hidePrompt();
    const Viewport& vp = engine_.viewport();
    const double w = vp.actualContentWidth, h = vp.actualContentHeight;
    Group& card = engine_.stage().nativeLayer().add<Group>();
    card.name = "twitter login";
    card.x = vp.screenOriginX;
    card.y = vp.screenOriginY;
    Rect& veil = card.add<Rect>(w, h);
    veil.anchorX = veil.anchorY = 0;
    veil.fill = Color::rgb255(10, 20, 30, 200);
    veil.isHitTestable = true;
    veil.onTouch = [](DisplayObject&, const TouchEvent&) { return true; };
    // The panel keeps 15 units free at each side on narrow screens: a width of 300 gives 270, and
    // from 320 on it stays at 290.
    const double panelW = std::min(w - 30, 290.0), panelH = 250;
    auto& panel = card.add<RoundedRect>(panelW, panelH, 12);
    panel.x = w / 2;
    panel.y = h / 2 - 40;
    panel.fill = Color::rgb255(255, 255, 255);
    panel.fillBottom = Color::rgb255(240, 245, 250);
    auto text = [&](const std::string& s, double size, double y, Color c, const char* font) {
        auto& t = card.add<Text>(engine_.graphics(), TextSpec{s, font, size, panelW - 30, TextAlign::Center});
        t.color = c;
        t.x = w / 2;
        // `y` counts from the panel's top edge. With a content height of 480 the panel's centre is
        // at 200 and its top at 75, so 28 puts the title at 103.
        t.y = panel.y - panelH / 2 + y;
    };
    text("Sign in to Twitter", 19, 28, Color::rgb255(29, 155, 240), style::systemFontBold());
    text("Allow Plumora on the page that opened in your browser, then paste the code it shows you here.", 13, 70,
         style::ink(), style::systemFont());

    TextBoxOptions box;
    box.id = box.name = "twitterVerifier";
    // The box is placed in screen coordinates, not inside the card, so the origin the card already
    // carries has to be added here.
    box.x = vp.screenOriginX + w / 2;
    box.y = vp.screenOriginY + panel.y + 5;
    box.width = panelW - 40;
    box.height = 34;
    box.placeholder = "Code from the page";
    verifierBox_ = std::make_unique<TextBox>(engine_, box);
    verifierBox_->onInput = [this](const TextBoxEvent& e) {
        // Leaving the box empty (a tap elsewhere) is not an answer.
        if (e.phase == TextBoxPhase::Ended && !e.target.text().empty()) submitVerifier(e.target.text());
    };
    verifierBox_->show();
    verifierBox_->focus();

    auto button = [&](const std::string& label, double x, Color top, Color bottom, std::function<void()> fn) {
        ButtonOptions o;
        o.id = o.name = "twitter " + label;
        o.label = label;
        // Two buttons share the panel: at 290 wide each is 120, centred 72.5 to either side of the
        // middle, which leaves 25 between them.
        o.width = (panelW - 50) / 2;
        o.height = 36;
        o.labelColor = Color{1, 1, 1, 1};
        o.shape.fillTop = top;
        o.shape.fillBottom = bottom;
        o.shape.cornerRadius = 18;
        o.onRelease = [fn = std::move(fn)](const ButtonEvent&) { fn(); };
        Button& b = card.add<Button>(engine_, std::move(o));
        b.x = x;
        b.y = panel.y + panelH / 2 - 36;
    };
    button("SIGN IN", w / 2 + panelW / 4, Color::rgb255(29, 155, 240), Color::rgb255(20, 120, 200),
           [this] { submitVerifier(verifierBox_ ? verifierBox_->text() : std::string{}); });
    button("Cancel", w / 2 - panelW / 4, Color::rgb255(140, 140, 150), Color::rgb255(100, 100, 110),
           [this] { cancelLogin(); });
    // Set last, so awaitingVerifier turns true only once the card is complete.
    prompt_ = card.handle<Group>();
}

// Can be called at any time, also with no card up: showPrompt, submitVerifier, cancelLogin and the
// destructor all rely on that. The text box is not part of the group and has to be dropped
// separately.
void DesktopTwitterClient::hidePrompt() {
    verifierBox_.reset();
    if (Group* g = prompt_.get()) {
        for (const auto& c : g->children()) c->onTouch = nullptr;
        g->removeSelf();
    }
    prompt_.reset();
}

}  // namespace eng
