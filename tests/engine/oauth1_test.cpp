/*
 * Checks OAuth 1.0a request signing against known results, then against the code's own verifier.
 * Signing runs in stages: the parameters of query, form and protocol are gathered in one list,
 * signatureBaseString normalises them together with method and URL, and an HMAC-SHA1 over that
 * string, keyed with both secrets, gives the signature. The tests take the stages one at a time,
 * so a wrong signature can be traced to encoding, URL or ordering. The last test runs the whole
 * path through authorizationHeader and verifySignature.
 */
#include "engine/desktop/oauth1.hpp"

#include <gtest/gtest.h>

namespace {

using namespace eng::oauth1;

// The worked examples published with the protocol and with the Twitter API's
// signing guide: if these match, a real server accepts our requests.
TEST(OAuth1, SignsTheProtocolsWorkedExamples) {
    struct Case {
        const char* what;
        const char* method;
        const char* url;
        Params form;
        Credentials creds;
        const char* nonce;
        std::int64_t timestamp;
        Params extra;
        const char* signature;
    };
    const Case cases[] = {
        {"temporary credentials",
         "POST",
         "https://photos.example.net/initiate",
         {},
         {"dpf43f3p2l4k3l03", "kd94hf93k423kf44", "", ""},
         "wIjqoS",
         137131200,
         {{"oauth_callback", "http://printer.example.com/ready"}},
         "74KNZJeDHnMBp0EMJ9ZHt/XKycU="},
        {"protected resource",
         "GET",
         "http://photos.example.net/photos?file=vacation.jpg&size=original",
         {},
         {"dpf43f3p2l4k3l03", "kd94hf93k423kf44", "nnch734d00sl2jdk", "pfkkdhi9sl3r4s00"},
         "chapoH",
         137131202,
         {},
         "MdpQcU8iPSUjWoN/UDMsK2sui9I="},
        {"status update",
         "POST",
         "https://api.twitter.com/1.1/statuses/update.json?include_entities=true",
         {{"status", "Hello Ladies + Gentlemen, a signed OAuth request!"}},
         {"xvz1evFS4wEEPTGEFPHBog", "kAcSOqF21Fu85e7zjz7ZN2U4ZRhfV3WpwPAoE3Z7kBw",
          "370773112-GmHxMAgYyLbNEtIKZeRNFsMKPR9EyMZeS9weJAEb", "LswwdoUaIvS8ltyTt5jkRh4J50vUPVVHtR2YPi5kE"},
         "kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg",
         1318622958,
         {},
         "hCtSmYh+iHYCEqBWrE7C7hYmtUk="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The signature covers the query as well as the form, so both go into the list in decoded
        // form; encoding happens later, in the base string.
        Params all = parseQuery(queryOf(c.url));
        all.insert(all.end(), c.form.begin(), c.form.end());
        // extra carries protocol parameters that only some requests have, here the callback
        // address. They are signed like the others.
        Params oauth = protocolParams(c.creds, c.nonce, c.timestamp, c.extra);
        // The first two examples sign without oauth_version (it is optional).
        if (std::string(c.what) != "status update")
            std::erase_if(oauth, [](const Param& p) { return p.first == "oauth_version"; });
        all.insert(all.end(), oauth.begin(), oauth.end());
        std::string base = signatureBaseString(c.method, c.url, all);
        EXPECT_EQ(hmacSha1Base64(signingKey(c.creds.consumerSecret, c.creds.tokenSecret), base), c.signature);
    }
}

TEST(OAuth1, BaseStringOfTheProtocolsNormalisationExample) {
    // Repeated keys, an empty value, encoded reserved characters and a
    // form body with "+" for a blank.
    std::string url = "http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b";
    // The b5 value is decoded once to "=%3D". Encoding it as a value gives %3D%253D, and encoding
    // the joined parameters again gives the %253D%25253D seen below.
    Params all = parseQuery(queryOf(url));
    // In a form body the plus is a blank: "2+q" becomes "2 q" and ends up as 2%2520q. The bare key
    // c2 counts as a key with an empty value and still gets its equals sign.
    Params body = parseQuery("c2&a3=2+q", FormPlus::Space);
    all.insert(all.end(), body.begin(), body.end());
    Params oauth = {{"oauth_consumer_key", "9djdj82h48djs9d2"},
                    {"oauth_token", "kkg2d1bg8f75shh5"},
                    {"oauth_signature_method", "HMAC-SHA1"},
                    {"oauth_timestamp", "137131201"},
                    {"oauth_nonce", "7d8f3e4a"}};
    all.insert(all.end(), oauth.begin(), oauth.end());
    // Parameters are sorted by their encoded names, then by value. That is why c%40 comes before
    // c2, as "%" sorts before "2", although a decoded "@" would sort after it. The two a3 entries
    // both stay, with 2%20q ahead of a.
    EXPECT_EQ(signatureBaseString("POST", url, all),
              "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%253D%25253D%26c%"
              "2540%3D%26c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_nonce%3D7d8f3e4a%26oauth_signature_"
              "method%3DHMAC-SHA1%26oauth_timestamp%3D137131201%26oauth_token%3Dkkg2d1bg8f75shh5");
}

TEST(OAuth1, BaseUriNormalisation) {
    // Scheme and host become lower case, but the path keeps its case and its escapes. Ports 80 for
    // http and 443 for https are dropped while others stay, query and fragment go, and an empty
    // path becomes a single slash.
    const std::pair<const char*, const char*> cases[] = {
        {"HTTP://Example.COM:80/r%20v/X?id=123", "http://example.com/r%20v/X"},
        {"https://www.example.net:8080/?q=1", "https://www.example.net:8080/"},
        {"https://api.example.com:443/1.1/x.json#frag", "https://api.example.com/1.1/x.json"},
        {"http://127.0.0.1:8081", "http://127.0.0.1:8081/"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(baseUri(in), out) << in;
}

TEST(OAuth1, PercentEncodingKeepsOnlyUnreservedCharacters) {
    EXPECT_EQ(percentEncode("Ladies + Gentlemen"), "Ladies%20%2B%20Gentlemen");
    EXPECT_EQ(percentEncode("An encoded string!"), "An%20encoded%20string%21");
    EXPECT_EQ(percentEncode("Dogs, Cats & Mice"), "Dogs%2C%20Cats%20%26%20Mice");
    // One character outside ASCII turns into one escape for each of its UTF-8 bytes, three here.
    EXPECT_EQ(percentEncode("☃"), "%E2%98%83");
    EXPECT_EQ(percentEncode("-._~az09"), "-._~az09");
    EXPECT_EQ(percentDecode("%zz%4"), "%zz%4");  // broken escapes stay as they are
}

TEST(OAuth1, HeaderRoundTripsThroughTheServersCheck) {
    Credentials c{"key", "secret", "tok", "toksecret"};
    std::string url = "https://upload.example.com/1.1/media/upload.json?media_category=tweet_image";
    Params form = {{"status", "Hug a tree: did it! #Plumora"}};
    std::string header = authorizationHeader("POST", url, form, c, "abc123", 1700000000);
    EXPECT_TRUE(header.starts_with("OAuth "));
    // The verifier is handed only the two secrets. Nonce, time stamp and the other protocol values
    // have to come out of the header itself.
    EXPECT_TRUE(verifySignature("POST", url, form, header, "secret", "toksecret"));
    // Any change of what was signed is caught.
    EXPECT_FALSE(verifySignature("POST", url, {{"status", "Hug a tree"}}, header, "secret", "toksecret"));
    EXPECT_FALSE(verifySignature("GET", url, form, header, "secret", "toksecret"));
    EXPECT_FALSE(verifySignature("POST", url, form, header, "secret", "other"));
    EXPECT_FALSE(verifySignature("POST", url, form, "Basic abc", "secret", "toksecret"));
    auto parsed = parseAuthorizationHeader(header);
    // Stays false both when the token is absent and when its value differs.
    bool hasToken = false;
    for (auto& [k, v] : parsed)
        if (k == "oauth_token") hasToken = v == "tok";
    EXPECT_TRUE(hasToken);
}

}  // namespace
