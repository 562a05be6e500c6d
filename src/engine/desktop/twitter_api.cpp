/*
 * Builds OAuth-signed requests for a login, a photo upload and a status post, and picks the needed
 * fields out of the answers. Nothing is sent or kept here, so the caller carries values from one
 * step to the next. In a login, the token from parseRequestToken goes into authorizeUrl, and the
 * code read by verifierFromPaste goes into accessTokenRequest. For a post with a photo, the id
 * from parseMediaId goes into statusUpdateRequest. An unusable answer gives nullopt, or empty
 * fields from parseTweet.
 */
#include "engine/desktop/twitter_api.hpp"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "engine/platform/bounded_json.hpp"

namespace eng::twitter {

namespace {

// Keeps the order of the pairs: status "hi" and media_ids "12" give "status=hi&media_ids=12".
std::string formBody(const oauth1::Params& params) {
    std::string body;
    for (const auto& [k, v] : params) {
        if (!body.empty()) body += '&';
        body += oauth1::percentEncode(k) + "=" + oauth1::percentEncode(v);
    }
    return body;
}

// The first of several equal keys wins; a key present with an empty value gives an empty string,
// not nullopt.
std::optional<std::string> field(const oauth1::Params& p, std::string_view key) {
    for (const auto& [k, v] : p)
        if (k == key) return v;
    return std::nullopt;
}

// The lambda takes unsigned char because std::isdigit is undefined for negative values, which
// bytes above 127 could become.
bool plainDigits(std::string_view s) {
    return !s.empty() && s.size() <= maxIdLength &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

Request requestTokenRequest(const Endpoints& e, const Signer& s, std::string_view callbackUrl) {
    Request r{"POST", e.api + "/oauth/request_token", {}, {}};
    // No token has been issued at this step, so both token fields stay empty whatever the signer
    // carries.
    oauth1::Credentials consumerOnly{s.credentials.consumerKey, s.credentials.consumerSecret, "", ""};
    r.headers.emplace_back("Authorization",
                           oauth1::authorizationHeader(r.method, r.url, {}, consumerOnly, s.nonce, s.timestamp,
                                                       {{"oauth_callback", std::string(callbackUrl)}}));
    return r;
}

std::optional<TokenPair> parseRequestToken(std::string_view body) {
    // A longer body is cut at 4096 bytes, not refused.
    auto p = oauth1::parseQuery(body.substr(0, std::min(body.size(), std::size_t(4096))));
    auto token = field(p, "oauth_token"), secret = field(p, "oauth_token_secret");
    // Comparing an absent optional with "true" counts as unequal, so a missing confirmation is
    // refused like a wrong one.
    if (!token || !secret || token->empty() || field(p, "oauth_callback_confirmed") != "true") return std::nullopt;
    return TokenPair{*token, *secret};
}

std::string authorizeUrl(const Endpoints& e, std::string_view requestToken) {
    return e.api + "/oauth/authorize?oauth_token=" + oauth1::percentEncode(requestToken);
}

Request accessTokenRequest(const Endpoints& e, const Signer& s, std::string_view verifier) {
    Request r{"POST", e.api + "/oauth/access_token", {}, {}};
    r.headers.emplace_back("Authorization",
                           oauth1::authorizationHeader(r.method, r.url, {}, s.credentials, s.nonce, s.timestamp,
                                                       {{"oauth_verifier", std::string(verifier)}}));
    return r;
}

std::optional<AccessToken> parseAccessToken(std::string_view body) {
    auto p = oauth1::parseQuery(body.substr(0, std::min(body.size(), std::size_t(4096))));
    auto token = field(p, "oauth_token"), secret = field(p, "oauth_token_secret");
    if (!token || !secret || token->empty() || secret->empty()) return std::nullopt;
    // Only the token and its secret are required; a missing user id or screen name becomes an
    // empty string.
    return AccessToken{*token, *secret, field(p, "user_id").value_or(""), field(p, "screen_name").value_or("")};
}

std::optional<std::string> verifierFromPaste(std::string_view pasted) {
    auto trimmed = pasted;
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) trimmed.remove_prefix(1);
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.remove_suffix(1);
    if (trimmed.empty() || trimmed.size() > 2048) return std::nullopt;
    // Handles a whole address or just its query: "?oauth_token=a&oauth_verifier=b" and
    // "oauth_verifier=b" both give "b".
    if (trimmed.find("oauth_verifier=") != std::string_view::npos) {
        auto q = trimmed.find('?');
        auto v =
            field(oauth1::parseQuery(q == std::string_view::npos ? trimmed : trimmed.substr(q + 1)), "oauth_verifier");
        if (v && !v->empty()) return v;
        return std::nullopt;
    }
    // A bare code may hold only characters that need no percent-encoding, so an address without a
    // verifier fails on its ':' or '/'.
    bool plain = std::all_of(trimmed.begin(), trimmed.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
    });
    if (!plain || trimmed.size() > 256) return std::nullopt;
    return std::string(trimmed);
}

Request mediaUploadRequest(const Endpoints& e, const Signer& s, std::string_view jpeg, std::string_view boundary) {
    Request r{"POST", e.upload + "/1.1/media/upload.json", {}, {}};
    // No form fields are passed to the signature, since OAuth 1 covers body parameters only when
    // they are form-urlencoded.
    r.headers.emplace_back("Authorization",
                           oauth1::authorizationHeader(r.method, r.url, {}, s.credentials, s.nonce, s.timestamp));
    r.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + std::string(boundary));
    r.body = "--" + std::string(boundary) +
             "\r\nContent-Disposition: form-data; name=\"media\"; filename=\"photo.jpg\"\r\n"
             "Content-Type: image/jpeg\r\n\r\n";
    r.body += jpeg;
    // The line break before the closing boundary belongs to the delimiter, not to the photo. The
    // boundary must not occur in the JPEG bytes, which is for the caller to ensure.
    r.body += "\r\n--" + std::string(boundary) + "--\r\n";
    return r;
}

std::optional<std::string> parseMediaId(std::string_view body) {
    if (body.size() > maxAnswerLength) return std::nullopt;
    // With exceptions turned off, malformed JSON gives a discarded value, which then fails the
    // is_object test.
    auto j = nlohmann::json::parse(body, nullptr, false);
    if (!j.is_object() || !j.contains("media_id_string") || !j["media_id_string"].is_string()) return std::nullopt;
    auto id = j["media_id_string"].get<std::string>();
    if (!plainDigits(id)) return std::nullopt;
    return id;
}

Request statusUpdateRequest(const Endpoints& e, const Signer& s, std::string_view status,
                            const std::optional<std::string>& mediaId) {
    Request r{"POST", e.api + "/1.1/statuses/update.json", {}, {}};
    oauth1::Params form = {{"status", std::string(status)}};
    if (mediaId) form.emplace_back("media_ids", *mediaId);
    // The same `form` is signed here and encoded into the body below; if the two differed, the
    // server would reject the signature.
    r.headers.emplace_back("Authorization",
                           oauth1::authorizationHeader(r.method, r.url, form, s.credentials, s.nonce, s.timestamp));
    r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    r.body = formBody(form);
    return r;
}

// The two fields are read independently, so a bad id still leaves the text usable.
TweetFields parseTweet(std::string_view body) {
    TweetFields out;
    if (body.size() > maxAnswerLength) return out;
    auto j = nlohmann::json::parse(body, nullptr, false);
    if (!j.is_object()) return out;
    if (j.contains("id_str") && j["id_str"].is_string()) {
        auto id = j["id_str"].get<std::string>();
        // An id is a decimal number; anything else (or absurdly long) is no id.
        if (plainDigits(id)) out.id = id;
    }
    // get_ref avoids copying the whole text, which may be nearly as long as the answer limit,
    // before it is cut.
    if (j.contains("text") && j["text"].is_string())
        out.text = std::string(cutUtf8(j["text"].get_ref<const std::string&>(), 4096));
    return out;
}

}  // namespace eng::twitter
