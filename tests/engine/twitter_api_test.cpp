/*
 * Checks the requests built for Twitter's OAuth 1 calls and the parsers that read the answers,
 * without any network traffic. Each builder gets a Signer with fixed values, and the Authorization
 * header it produces goes to oauth1::verifySignature, so signing and checking are held against
 * each other. The parser tests feed good and broken text and expect an empty result for the broken
 * kind.
 */
#include "engine/desktop/twitter_api.hpp"

#include <gtest/gtest.h>

namespace {

using namespace eng;

const twitter::Endpoints local{"http://127.0.0.1:8099", "http://127.0.0.1:8099"};

// Names are compared by exact case. A missing header gives an empty string, so a comparison with
// it fails instead of stopping the run.
std::string header(const twitter::Request& r, const std::string& name) {
    for (const auto& [k, v] : r.headers)
        if (k == name) return v;
    return {};
}

// Every request goes out signed the way the server checks it; the server's
// own check is the one our fake server runs.
TEST(TwitterApi, EveryRequestCarriesAValidSignature) {
    twitter::Signer consumer{{"ckey", "csecret", "", ""}, "n1", 1700000000};
    auto rt = twitter::requestTokenRequest(local, consumer, "http://127.0.0.1:8080/api/twitter_callback");
    EXPECT_EQ(rt.url, "http://127.0.0.1:8099/oauth/request_token");
    // No token exists at this step, so the token half of the signing key is empty.
    EXPECT_TRUE(oauth1::verifySignature("POST", rt.url, {}, header(rt, "Authorization"), "csecret", ""));
    EXPECT_NE(header(rt, "Authorization").find("oauth_callback=\"http%3A%2F%2F127.0.0.1%3A8080"), std::string::npos);

    twitter::Signer withRequestToken{{"ckey", "csecret", "rtok", "rsecret"}, "n2", 1700000001};
    auto at = twitter::accessTokenRequest(local, withRequestToken, "verif");
    // From here on the secret of the token in use is part of the key: rsecret for the exchange,
    // usecret for the user's own calls.
    EXPECT_TRUE(oauth1::verifySignature("POST", at.url, {}, header(at, "Authorization"), "csecret", "rsecret"));

    twitter::Signer user{{"ckey", "csecret", "utok", "usecret"}, "n3", 1700000002};
    auto up = twitter::statusUpdateRequest(local, user, "Hug a tree: done & dusted! #Plumora", std::string("42"));
    auto form = oauth1::parseQuery(up.body);
    ASSERT_EQ(form.size(), 2u);
    EXPECT_EQ(form[0].second, "Hug a tree: done & dusted! #Plumora");
    EXPECT_EQ(form[1], (oauth1::Param{"media_ids", "42"}));
    // OAuth 1 signs the fields of a form-encoded body, so the parsed form goes into the check. A
    // multipart body is not signed, which is why the upload below is verified with an empty list.
    EXPECT_TRUE(oauth1::verifySignature("POST", up.url, form, header(up, "Authorization"), "csecret", "usecret"));

    auto media = twitter::mediaUploadRequest(local, user, std::string("\xFF\xD8jpeg", 6), "b0undary");
    EXPECT_EQ(header(media, "Content-Type"), "multipart/form-data; boundary=b0undary");
    EXPECT_NE(media.body.find(std::string("\xFF\xD8jpeg", 6)), std::string::npos);
    EXPECT_TRUE(oauth1::verifySignature("POST", media.url, {}, header(media, "Authorization"), "csecret", "usecret"));
}

TEST(TwitterApi, ReadsTokenAnswers) {
    EXPECT_TRUE(twitter::parseRequestToken("oauth_token=a&oauth_token_secret=b&oauth_callback_confirmed=true"));
    EXPECT_FALSE(twitter::parseRequestToken("oauth_token=a&oauth_token_secret=b"));  // callback not confirmed
    EXPECT_FALSE(twitter::parseRequestToken("<html>503</html>"));
    auto at = twitter::parseAccessToken("oauth_token=t&oauth_token_secret=s&user_id=7&screen_name=plum%20fan");
    ASSERT_TRUE(at);
    EXPECT_EQ(at->screenName, "plum fan");
    EXPECT_FALSE(twitter::parseAccessToken("oauth_token=t"));
}

TEST(TwitterApi, ReadsThePastedVerifier) {
    // Outer white space is trimmed, and a callback address or a bare query gives up its
    // oauth_verifier. An empty value, an inner space or angle brackets give nullopt.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"  8yZ3kq \n", "8yZ3kq"},
        {"http://127.0.0.1:8080/api/twitter_callback?oauth_token=x&oauth_verifier=V-9", "V-9"},
        {"oauth_verifier=&oauth_token=x", std::nullopt},
        {"", std::nullopt},
        {"two words", std::nullopt},
        {"<script>", std::nullopt},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(twitter::verifierFromPaste(in), out) << in;
}

TEST(TwitterApi, ReadsTweetsAndMediaIdsDefensively) {
    struct Case {
        const char* body;
        std::string id;
    };
    // Only an id_str that is a string of digits counts: the number 12345 and the string 12a both
    // give an empty id.
    const Case cases[] = {
        {R"({"id_str":"1050118621198921728","text":"hi"})", "1050118621198921728"},
        {R"({"text":"no id"})", ""},
        {R"({"id_str":12345})", ""},
        {R"({"id_str":"12a"})", ""},
        {"not json", ""},
        {"[1,2]", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(twitter::parseTweet(c.body).id, c.id) << c.body;
    // Digits alone are not enough, as the length is limited too.
    std::string hugeId = R"({"id_str":")" + std::string(5000, '7') + "\"}";
    EXPECT_EQ(twitter::parseTweet(hugeId).id, "");
    EXPECT_EQ(twitter::parseMediaId(R"({"media_id":1,"media_id_string":"710511363345354753"})"), "710511363345354753");
    // The numeric media_id is not used as a fallback.
    EXPECT_EQ(twitter::parseMediaId(R"({"media_id":1})"), std::nullopt);
}

}  // namespace
