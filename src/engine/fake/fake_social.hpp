/*
 * A Twitter client double that answers login() at once, inside the call, but keeps each tweet with
 * its handler until the test calls answer(), so replies can come late or not at all.
 */
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/social.hpp"

namespace eng {

// Records every request; the test answers them when and as it likes.
class FakeTwitter final : public TwitterClient {
public:
    struct Tweet {
        std::string text, image;
        std::function<void(const TweetResult&)> handler;
    };
    void login(std::function<void(const std::string&)> success, std::function<void()> failure) override {
        ++logins;
        if (loggedIn)
            success(screenName);
        else
            (void)failure;
    }
    void tweet(const std::string& text, const std::string& image,
               std::function<void(const TweetResult&)> handler) override {
        tweets.push_back({text, image, std::move(handler)});
    }
    // Answers the oldest unanswered tweet.
    bool answer(const TweetResult& r) {
        for (auto& t : tweets)
            if (t.handler) {
                // Emptied before the call, since a handler that tweets again can reallocate
                // `tweets` and leave `t` dangling. The entry stays as a record; its null handler
                // makes the next answer() pass over it.
                auto h = std::move(t.handler);
                t.handler = nullptr;
                h(r);
                return true;
            }
        return false;
    }
    bool loggedIn = true;
    std::string screenName = "player";
    int logins = 0;
    std::vector<Tweet> tweets;
};

}  // namespace eng
