/*
 * Signs HTTP requests with OAuth 1.0a HMAC-SHA1 and checks such signatures. Signing gathers the
 * URL query, form and protocol parameters, reduces them with the method and URL to one base
 * string, hashes that with a key made of both secrets, and writes the result into the header.
 * Checking parses the header back into pairs and repeats the same computation. Both directions
 * share signatureBaseString and signingKey, so a change to encoding, sorting or URL handling
 * alters every signature. No state is kept between calls.
 */
#include "engine/desktop/oauth1.hpp"

#include <algorithm>
#include <cctype>

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace eng::oauth1 {

namespace {

bool unreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// Returns -1 for a non-hex character, which lets percentDecode leave a malformed escape as it
// stands.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes. The byte 0x2F
// splits into 2 and 15 and gives "%2F". The reserve covers the worst case, three characters per
// byte.
std::string percentEncode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if (unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// One pass only: "%2541" becomes "%41", not "A". A broken or cut-off escape such as "%zz" or a
// final "%4" is copied literally.
std::string percentDecode(std::string_view text, FormPlus plus) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        // Only a raw "+" can turn into a blank; an escaped "%2B" was handled above and stays a
        // plus in either mode.
        out += (c == '+' && plus == FormPlus::Space) ? ' ' : c;
    }
    return out;
}

// Splits before decoding, so an escaped "&" or "=" stays inside its key or value. "a" gives an
// empty value, "a=b=c" gives the value "b=c", empty parts are skipped and duplicate keys are kept.
Params parseQuery(std::string_view query, FormPlus plus) {
    Params out;
    while (!query.empty()) {
        auto amp = query.find('&');
        auto part = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (part.empty()) continue;
        auto eq = part.find('=');
        std::string key = percentDecode(part.substr(0, eq), plus);
        std::string value = eq == std::string_view::npos ? std::string{} : percentDecode(part.substr(eq + 1), plus);
        out.emplace_back(std::move(key), std::move(value));
    }
    return out;
}

std::string_view queryOf(std::string_view url) {
    // The fragment goes first, because a "?" inside it does not start a query. The result is a
    // view into the caller's text and must not outlive it.
    auto hash = url.find('#');
    if (hash != std::string_view::npos) url = url.substr(0, hash);
    auto q = url.find('?');
    return q == std::string_view::npos ? std::string_view{} : url.substr(q + 1);
}

std::string baseUri(std::string_view url) {
    auto cut = url.find_first_of("?#");
    if (cut != std::string_view::npos) url = url.substr(0, cut);
    auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) return std::string(url);
    std::string scheme = lower(url.substr(0, schemeEnd));
    auto rest = url.substr(schemeEnd + 3);
    auto slash = rest.find('/');
    std::string authority = lower(rest.substr(0, slash));
    // The path keeps its case, unlike scheme and host, and a missing path becomes "/" so both
    // spellings sign alike.
    std::string path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    auto colon = authority.rfind(':');
    // A bracketed IPv6 host has colons of its own, so an authority containing "]" is left whole.
    // Otherwise port 443 is dropped for https but kept for http.
    if (colon != std::string::npos && authority.find(']') == std::string::npos) {
        std::string port = authority.substr(colon + 1);
        if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) authority.resize(colon);
    }
    return scheme + "://" + authority + path;
}

std::string signatureBaseString(std::string_view method, std::string_view url, const Params& params) {
    std::vector<std::pair<std::string, std::string>> encoded;
    encoded.reserve(params.size());
    // Encoding comes before sorting because the required order is that of the encoded text. Pairs
    // compare by key, then value, which gives repeated keys a fixed order too.
    for (const auto& [k, v] : params) encoded.emplace_back(percentEncode(k), percentEncode(v));
    std::sort(encoded.begin(), encoded.end());
    std::string normalized;
    for (const auto& [k, v] : encoded) {
        if (!normalized.empty()) normalized += '&';
        normalized += k;
        normalized += '=';
        normalized += v;
    }
    std::string upper(method);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    // The parameters are encoded a second time here: b=2 and a=1 become "a=1&b=2", then
    // "a%3D1%26b%3D2". A blank in a value thus ends up as "%2520".
    return upper + "&" + percentEncode(baseUri(url)) + "&" + percentEncode(normalized);
}

std::string signingKey(std::string_view consumerSecret, std::string_view tokenSecret) {
    // The "&" stays even when the token secret is empty, as it is while asking for a request
    // token.
    return percentEncode(consumerSecret) + "&" + percentEncode(tokenSecret);
}

std::string base64(std::string_view bytes) {
    // Four characters per started group of three bytes: 20 bytes give 4 * (22 / 3) = 28.
    // EVP_EncodeBlock also writes a closing zero, which falls on the string's own terminator and
    // is not in the returned length.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(std::max(n, 0)));
    return out;
}

std::string hmacSha1Base64(std::string_view key, std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), digest, &len);
    // The digest is raw binary and may contain zero bytes, so its length is passed explicitly.
    // SHA-1 gives 20 bytes, hence 28 characters.
    return base64(std::string_view(reinterpret_cast<const char*>(digest), len));
}

Params protocolParams(const Credentials& c, std::string_view nonce, std::int64_t timestamp, const Params& extraOauth) {
    Params p = {{"oauth_consumer_key", c.consumerKey},
                {"oauth_nonce", std::string(nonce)},
                {"oauth_signature_method", "HMAC-SHA1"},
                {"oauth_timestamp", std::to_string(timestamp)},
                {"oauth_version", "1.0"}};
    // An empty token is left out entirely, since even an empty parameter would enter the
    // signature.
    if (!c.token.empty()) p.emplace_back("oauth_token", c.token);
    for (const auto& e : extraOauth) p.push_back(e);
    return p;
}

std::string authorizationHeader(std::string_view method, std::string_view url, const Params& requestParams,
                                const Credentials& c, std::string_view nonce, std::int64_t timestamp,
                                const Params& extraOauth) {
    // Kept apart from the full list: these pairs are both signed and written to the header, while
    // query and form parameters are only signed and must reach the server in the request itself.
    Params oauth = protocolParams(c, nonce, timestamp, extraOauth);
    Params all = parseQuery(queryOf(url));
    all.insert(all.end(), requestParams.begin(), requestParams.end());
    all.insert(all.end(), oauth.begin(), oauth.end());
    std::string signature =
        hmacSha1Base64(signingKey(c.consumerSecret, c.tokenSecret), signatureBaseString(method, url, all));
    // Added only after the signature is computed, as it cannot be part of its own input. The sort
    // below only orders the header; signatureBaseString does its own.
    oauth.emplace_back("oauth_signature", signature);
    std::sort(oauth.begin(), oauth.end());
    std::string header = "OAuth ";
    for (std::size_t i = 0; i < oauth.size(); ++i) {
        if (i) header += ", ";
        // Encoding also matters for the signature, since base64 can contain "+", "/" and "=".
        header += percentEncode(oauth[i].first) + "=\"" + percentEncode(oauth[i].second) + "\"";
    }
    return header;
}

Params parseAuthorizationHeader(std::string_view header) {
    header = trim(header);
    if (header.size() < 6 || lower(header.substr(0, 6)) != "oauth ") return {};
    header.remove_prefix(6);
    Params out;
    while (!header.empty()) {
        // Splitting at every comma relies on values being percent-encoded, where a comma is "%2C".
        // One malformed part makes the whole result empty, which verifySignature then rejects for
        // want of a signature.
        auto comma = header.find(',');
        auto part = trim(header.substr(0, comma));
        header = comma == std::string_view::npos ? std::string_view{} : header.substr(comma + 1);
        auto eq = part.find('=');
        if (eq == std::string_view::npos) return {};
        auto key = trim(part.substr(0, eq));
        auto value = trim(part.substr(eq + 1));
        // The size test stops a lone quote from counting as both the opening and the closing one.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') return {};
        value = value.substr(1, value.size() - 2);
        out.emplace_back(percentDecode(key), percentDecode(value));
    }
    return out;
}

bool verifySignature(std::string_view method, std::string_view url, const Params& formParams,
                     std::string_view authorizationHeader, std::string_view consumerSecret,
                     std::string_view tokenSecret) {
    Params header = parseAuthorizationHeader(authorizationHeader);
    std::string given;
    Params all = parseQuery(queryOf(url));
    all.insert(all.end(), formParams.begin(), formParams.end());
    bool hasSignature = false;
    // The signature is set aside and realm is skipped, because neither belongs to the signed
    // parameters; everything else joins the query and form pairs.
    for (auto& [k, v] : header) {
        if (k == "oauth_signature") {
            given = v;
            hasSignature = true;
        } else if (k != "realm") {
            all.emplace_back(k, v);
        }
    }
    if (!hasSignature) return false;
    std::string expected =
        hmacSha1Base64(signingKey(consumerSecret, tokenSecret), signatureBaseString(method, url, all));
    // Constant-time compare: the fake server is ours, but the habit costs nothing.
    if (expected.size() != given.size()) return false;
    // Any differing bit stays set in diff through the OR, so the loop needs no early exit. The
    // length check above keeps given[i] in range.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) diff |= static_cast<unsigned char>(expected[i] ^ given[i]);
    return diff == 0;
}

}  // namespace eng::oauth1
