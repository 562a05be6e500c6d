#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/async.hpp"

namespace eng {

// What a tweet request ended with. `notAvailable` is set by a build that has
// no Twitter client yet: the game says so instead of claiming a share.
struct TweetResult {
    bool isError = false;
    bool notAvailable = false;
    // The tweet was never sent: the login it needs failed (no keys, no
    // network) or was cancelled.
    bool notLoggedIn = false;
    std::string id;  // the tweet's id text; empty when the answer had none
    int status = 0;  // HTTP status of the raw answer
    std::string response;
};

// How a login ended: the player's screen name, or nothing when it failed or
// was cancelled.
using TwitterLoginAnswer = Answer<const std::optional<std::string>&>;
using TweetAnswer = Answer<const TweetResult&>;

// The Twitter API client. Answers arrive on the game's thread, while the
// Request that asked lives.
class TwitterClient {
public:
    virtual ~TwitterClient() = default;
    [[nodiscard]] Request login(std::function<void(const std::string& screenName)> success,
                                std::function<void()> failure) {
        auto [request, answer] = makeRequest<const std::optional<std::string>&>(
            [success = std::move(success), failure = std::move(failure)](const std::optional<std::string>& name) {
                if (name && success)
                    success(*name);
                else if (!name && failure)
                    failure();
            });
        startLogin(std::move(answer));
        return std::move(request);
    }
    // `image` is a file name or a full path; empty for none.
    [[nodiscard]] Request tweet(const std::string& text, const std::string& image,
                                std::function<void(const TweetResult&)> handler) {
        auto [request, answer] = makeRequest<const TweetResult&>(std::move(handler));
        startTweet(text, image, std::move(answer));
        return std::move(request);
    }

protected:
    // The client keeps only the answers.
    virtual void startLogin(TwitterLoginAnswer done) = 0;
    virtual void startTweet(const std::string& text, const std::string& image, TweetAnswer done) = 0;
};

}  // namespace eng
