// A game's secret: bound to its device id on first use, asked for ever after.

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include <fstream>

#include "service/device_secret.hpp"
#include "service_fixture.hpp"

namespace svctest {
namespace {

const std::string device = "0123456789abcdef0123456789abcdef";
const std::string secret(64, 'a');
const std::string otherSecret = std::string(63, 'a') + "b";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class DeviceSecrets : public EachStoreFixture {
protected:
    // The statuses of the three requests that act for `uid`, each carrying
    // `withSecret` when it is set.
    struct Statuses {
        int results = 0, submit = 0, upload = 0;
        bool operator==(const Statuses&) const = default;
    };
    Statuses send(const std::string& uid, const std::optional<std::string>& withSecret, int mission = 1) {
        httplib::Headers h;
        if (withSecret) h.emplace("X-Device-Secret", *withSecret);
        auto c = client();
        Statuses s;
        if (auto r = c.Get("/api/suggest_xpcheck.php?uid=" + uid, h)) s.results = r->status;
        if (auto r = c.Get("/api/suggest.php?text=Climb+a+tree&uid=" + uid + "&extra=a", h)) s.submit = r->status;
        httplib::Headers up = h;
        const std::string name = uid + "_mimage_" + std::to_string(mission) + ".jpg";
        up.insert({{"filename", name}, {"mission_id", std::to_string(mission)}, {"user_id", uid}});
        if (auto r = c.Put("/api/send_report_image.php", up, makeJpeg(16, 16, static_cast<unsigned char>(mission)),
                           "image/jpeg"))
            s.upload = r->status;
        return s;
    }
    static constexpr Statuses ok{200, 200, 200};
    static constexpr Statuses refused{403, 403, 403};
};

TEST_P(DeviceSecrets, TheFirstSecretSeenBindsTheIdAndIsAskedForEverAfter) {
    // A game without a secret (an older one) works while nobody bound its id.
    EXPECT_EQ(send(device, std::nullopt, 1), ok);
    EXPECT_EQ(send(device, secret, 2), ok);  // binds
    EXPECT_EQ(send(device, secret, 3), ok);
    // Hex digits in either case are the same secret.
    std::string upper = secret;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(send(device, upper, 4), ok);

    // Whoever knows only the id, from a shared photo's address, is refused.
    const std::string photo = slurp(uploadDir() / (device + "_mimage_3.jpg"));
    const std::size_t suggestions = store().waitingSuggestions(100).size();
    EXPECT_EQ(send(device, std::nullopt, 3), refused);
    EXPECT_EQ(send(device, otherSecret, 3), refused);
    EXPECT_EQ(slurp(uploadDir() / (device + "_mimage_3.jpg")), photo) << "the photo was overwritten";
    EXPECT_EQ(store().waitingSuggestions(100).size(), suggestions);
    auto answer = client().Get("/api/suggest_xpcheck.php?uid=" + device);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "ERROR");

    // Other ids are not touched by it; the shared address stays public.
    EXPECT_EQ(send("fedcba9876543210fedcba9876543210", std::nullopt), ok);
    EXPECT_EQ(client().Get("/api/upload_drop/" + device + "_mimage_3.jpg")->status, 200);
}

TEST_P(DeviceSecrets, OnlyTheSecretsHashIsKeptAndNothingOfItIsLogged) {
    ASSERT_EQ(send(device, secret), ok);
    const auto hash = store().boundSecretHash(device);
    ASSERT_TRUE(hash);
    // SHA-256 of the secret, worked out here on its own.
    unsigned char digest[32];
    unsigned int size = 0;
    EVP_Digest(secret.data(), secret.size(), digest, &size, EVP_sha256(), nullptr);
    std::string expected;
    for (unsigned char b : digest) {
        static constexpr char hex[] = "0123456789abcdef";
        expected += hex[b >> 4];
        expected += hex[b & 15];
    }
    EXPECT_EQ(*hash, expected);
    EXPECT_NE(*hash, secret);
    const std::string log = logTextWithLines(3);
    EXPECT_EQ(log.find(secret), std::string::npos);
    EXPECT_EQ(log.find(*hash), std::string::npos);
}

TEST_P(DeviceSecrets, ASecretOfAnotherFormIsRefusedAndBindsNothing) {
    for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g",
                                   std::string(63, 'a') + " ", std::string(64, 'z')}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(send(device, bad), (Statuses{400, 400, 400}));
    }
    EXPECT_FALSE(store().boundSecretHash(device));
    EXPECT_EQ(send(device, std::nullopt), ok);
}

INSTANTIATE_TEST_SUITE_P(Stores, DeviceSecrets, eachStore, storeName);

}  // namespace
}  // namespace svctest
