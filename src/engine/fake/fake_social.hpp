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
        std::optional<TweetAnswer> handler;  // nothing once answered
    };
    // Answers the oldest unanswered tweet.
    bool answer(const TweetResult& r) {
        for (auto& t : tweets)
            if (t.handler) {
                auto h = std::move(*t.handler);
                t.handler.reset();
                heard_ = h(r);
                return true;
            }
        return false;
    }
    // Whether the last answer reached someone still waiting for it.
    bool lastAnswerHeard() const { return heard_; }
    bool loggedIn = true;
    bool loginFails = false;
    std::string screenName = "player";
    int logins = 0;
    std::vector<Tweet> tweets;

protected:
    // A logged-in player is answered at once; a login that would need the
    // player never ends, unless it fails (no keys, no network).
    void startLogin(TwitterLoginAnswer done) override {
        ++logins;
        if (loggedIn)
            done(screenName);
        else if (loginFails)
            done(std::nullopt);
    }
    void startTweet(const std::string& text, const std::string& image, TweetAnswer done) override {
        tweets.push_back({text, image, std::move(done)});
    }

private:
    bool heard_ = false;
};

}  // namespace eng
