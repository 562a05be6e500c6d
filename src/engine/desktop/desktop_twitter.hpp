#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/desktop/twitter_api.hpp"
#include "engine/facade/engine.hpp"
#include "engine/platform/atomic_file.hpp"
#include "engine/platform/http_client.hpp"
#include "engine/platform/social.hpp"

namespace eng {

class TextBox;

struct DesktopTwitterConfig {
    twitter::Endpoints endpoints;
    std::string consumerKey;
    std::string consumerSecret;
    // Our web service's login callback page, which shows the player the code
    // to paste back into the game.
    std::string callbackUrl;
    // Where the player's access token is kept between runs (mode 0600).
    std::filesystem::path tokenFile;
    // The calls that write it; none: the system's (tests give their own).
    std::shared_ptr<FileCalls> fileCalls;
    // Where a bare image name is looked up: resources, documents, temporary.
    std::vector<std::filesystem::path> imageDirs;
    // Opens an address in the player's browser; false when it cannot.
    std::function<bool(const std::string&)> openUrl;
    // Nonce and clock of the signatures; tests fix them.
    std::function<std::string()> nonce;
    std::function<std::int64_t()> now;
};

// The Twitter client of the desktop: the real API over our HTTP client, with
// the usual desktop form of the three-legged login — the authorisation page
// opens in the player's browser, our callback page shows the verifier, and
// the player pastes it into a small card in the game's window.
class DesktopTwitterClient final : public TwitterClient {
public:
    DesktopTwitterClient(Engine& engine, HttpClient& http, DesktopTwitterConfig config);
    ~DesktopTwitterClient() override;
    DesktopTwitterClient(const DesktopTwitterClient&) = delete;
    DesktopTwitterClient& operator=(const DesktopTwitterClient&) = delete;

    bool loggedIn() const { return access_.has_value(); }
    std::optional<std::string> screenName() const;
    // The paste card (tests and the driver answer it the way a player does).
    bool awaitingVerifier() const { return static_cast<bool>(prompt_); }
    std::string pendingRequestToken() const { return requestToken_ ? requestToken_->token : std::string{}; }
    void submitVerifier(const std::string& pasted);
    void cancelLogin();
    // Forgets the stored login (a token Twitter no longer accepts).
    void logout();

protected:
    void startLogin(TwitterLoginAnswer done) override;
    void startTweet(const std::string& text, const std::string& image, TweetAnswer done) override;

private:
    // Waits for the login, starting it unless one is under way: `then` gets
    // the screen name, or nothing when it failed.
    using LoginWaiter = std::function<void(const std::optional<std::string>&)>;
    void awaitLogin(LoginWaiter then);
    twitter::Signer signer(const oauth1::Credentials& c) const;
    void send(const twitter::Request& r, std::int64_t timeoutMs, HttpCallback onAnswer);
    void finishLogin(bool ok);
    void showPrompt();
    void hidePrompt();
    void loadToken();
    void saveToken();
    void post(const std::string& text, const std::optional<std::string>& mediaId, TweetAnswer handler);
    std::optional<std::filesystem::path> resolveImage(const std::string& image) const;

    Engine& engine_;
    HttpClient& http_;
    DesktopTwitterConfig config_;
    std::optional<twitter::AccessToken> access_;
    std::optional<twitter::TokenPair> requestToken_;
    std::vector<LoginWaiter> waiters_;
    std::vector<HttpRequestHandle> inFlight_;
    Handle<Group> prompt_;
    std::unique_ptr<TextBox> verifierBox_;
    Lifetime life_;
};

}  // namespace eng
