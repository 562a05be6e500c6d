#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace eng {

// What a tweet request ended with. `notAvailable` is set by a build that has
// no Twitter client yet: the game says so instead of claiming a share.
struct TweetResult {
    bool isError = false;
    bool notAvailable = false;
    std::string id;  // the tweet's id text; empty when the answer had none
    int status = 0;  // HTTP status of the raw answer
    std::string response;
};

// The Twitter API client. Answers arrive on the game's thread.
class TwitterClient {
public:
    virtual ~TwitterClient() = default;
    virtual void login(std::function<void(const std::string& screenName)> success, std::function<void()> failure) = 0;
    // `image` is a file name or a full path; empty for none.
    virtual void tweet(const std::string& text, const std::string& image,
                       std::function<void(const TweetResult&)> handler) = 0;
};

struct FacebookEvent {
    std::string type;   // "login", "dialog", "request", ...
    std::string phase;  // for logins: "login", "loginFailed", "loginCancelled"
    bool didComplete = false;
    bool isError = false;
    bool notAvailable = false;
    std::string response;
};

struct FacebookDialog {
    std::string type;  // "photo", "link", "feed"
    std::string link, title, description;
    std::vector<std::string> photoUrls;
};

// The Facebook client: login and share dialogs; outcomes arrive as events on
// the handler given to init, on the game's thread.
class FacebookClient {
public:
    virtual ~FacebookClient() = default;
    virtual void init(std::function<void(const FacebookEvent&)> handler) = 0;
    virtual bool isReady() const = 0;
    virtual std::optional<std::string> currentAccessToken() const = 0;
    virtual void login() = 0;
    virtual void showDialog(const FacebookDialog& dialog) = 0;
};

}  // namespace eng
