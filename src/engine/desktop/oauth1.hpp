#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// OAuth 1.0a request signing (HMAC-SHA1), as the Twitter API expects it.
// Pure functions: the nonce and the timestamp come from the caller so that a
// signature can be checked against a known one.
namespace eng::oauth1 {

using Param = std::pair<std::string, std::string>;
using Params = std::vector<Param>;

struct Credentials {
    std::string consumerKey;
    std::string consumerSecret;
    std::string token;        // empty while asking for a request token
    std::string tokenSecret;  // empty while asking for a request token
};

// Percent-encoding of the signature: everything but ALPHA, DIGIT, "-", ".",
// "_" and "~" becomes "%XX" with upper-case digits.
std::string percentEncode(std::string_view text);
// Decodes "%XX" escapes; with FormPlus::Space a "+" is a blank, as in a
// form-encoded body.
enum class FormPlus { Literal, Space };
std::string percentDecode(std::string_view text, FormPlus plus = FormPlus::Literal);
// "a=1&b=2" into decoded pairs (order kept).
Params parseQuery(std::string_view query, FormPlus plus = FormPlus::Literal);

// The base URI: scheme and host in lower case, default ports and the query
// dropped.
std::string baseUri(std::string_view url);
// The query part of a URL (after "?", without a fragment), or empty.
std::string_view queryOf(std::string_view url);

// The signature base string of a request. `params` are every decoded request
// parameter (query, form body, oauth_* except oauth_signature).
std::string signatureBaseString(std::string_view method, std::string_view url, const Params& params);
std::string signingKey(std::string_view consumerSecret, std::string_view tokenSecret);
std::string hmacSha1Base64(std::string_view key, std::string_view text);
std::string base64(std::string_view bytes);

// The oauth_* protocol parameters of one request, before signing.
Params protocolParams(const Credentials& c, std::string_view nonce, std::int64_t timestamp,
                      const Params& extraOauth = {});

// Signs a request and returns the value of its Authorization header.
// `requestParams` are the decoded form-body parameters (the query of `url`
// is read from `url` itself); `extraOauth` carries oauth_callback or
// oauth_verifier where the flow needs them.
std::string authorizationHeader(std::string_view method, std::string_view url, const Params& requestParams,
                                const Credentials& c, std::string_view nonce, std::int64_t timestamp,
                                const Params& extraOauth = {});

// Parses an Authorization header of the OAuth scheme into decoded pairs;
// empty when it is not one.
Params parseAuthorizationHeader(std::string_view header);

// Checks a signed request the way a server would: recomputes the signature
// from the header's parameters, the URL's query and the form body.
bool verifySignature(std::string_view method, std::string_view url, const Params& formParams,
                     std::string_view authorizationHeader, std::string_view consumerSecret,
                     std::string_view tokenSecret);

}  // namespace eng::oauth1
