#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace eng
