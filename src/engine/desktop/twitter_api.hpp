#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/desktop/oauth1.hpp"

// The requests of the Twitter API that the game uses and the reading of
// their answers, apart from any transport: the three-legged login, the
// media upload and the status update. The client sends what these build.
namespace eng::twitter {

// Where the API lives; settings, so that tests point it at a server of ours.
struct Endpoints {
    std::string api = "https://api.twitter.com";
    std::string upload = "https://upload.twitter.com";
};

struct Request {
    std::string method;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// What one signed request needs besides its own fields.
struct Signer {
    oauth1::Credentials credentials;
    std::string nonce;
    std::int64_t timestamp = 0;
};

struct TokenPair {
    std::string token;
    std::string secret;
};
struct AccessToken {
    std::string token;
    std::string secret;
    std::string userId;
    std::string screenName;
};

Request requestTokenRequest(const Endpoints& e, const Signer& s, std::string_view callbackUrl);
// "oauth_token=…&oauth_token_secret=…&oauth_callback_confirmed=true"
std::optional<TokenPair> parseRequestToken(std::string_view body);
std::string authorizeUrl(const Endpoints& e, std::string_view requestToken);
// `s.credentials` carries the request token and its secret.
Request accessTokenRequest(const Endpoints& e, const Signer& s, std::string_view verifier);
std::optional<AccessToken> parseAccessToken(std::string_view body);
// Reads a pasted verifier: the bare code, or the callback address holding
// oauth_verifier in its query. Absent when it holds none.
std::optional<std::string> verifierFromPaste(std::string_view pasted);

// The photo as one multipart field "media"; the body is not signed.
Request mediaUploadRequest(const Endpoints& e, const Signer& s, std::string_view jpeg, std::string_view boundary);
std::optional<std::string> parseMediaId(std::string_view body);
Request statusUpdateRequest(const Endpoints& e, const Signer& s, std::string_view status,
                            const std::optional<std::string>& mediaId);

// The tweet fields the game reads back: `id` is empty when the answer had no
// id_str (Twitter's "phantom" answers). Ids and texts are bounded so that an
// absurd answer never reaches the database whole.
struct TweetFields {
    std::string id;
    std::string text;
};
TweetFields parseTweet(std::string_view body);
inline constexpr std::size_t maxIdLength = 64;
inline constexpr std::size_t maxAnswerLength = 1 << 20;

}  // namespace eng::twitter
