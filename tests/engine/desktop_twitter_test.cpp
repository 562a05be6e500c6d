// The desktop Twitter client against a Twitter API of our own on a loopback
// port that checks every signature.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "../support/fake_twitter_server.hpp"
#include "engine/desktop/curl_http_client.hpp"
#include "engine/desktop/desktop_twitter.hpp"
#include "engine/platform/jpeg_metadata.hpp"
#include "engine_fixture.hpp"
#include "file_calls_double.hpp"

using namespace eng;
using testsupport::FakeTwitterServer;

namespace {

namespace fs = std::filesystem;

// A JPEG as a phone writes it: JFIF, then EXIF with a maker and a GPS block.
std::string cameraJpeg() {
    // The length is given because the bytes contain zeros, and a string built from the bare
    // literal would end at the first one.
    std::string jfif("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
    std::string exif("Exif\0\0MM\0*\0\0\0\x08\0\x01\x88\x25\0\x04\0\0\0\x01\0\0\0\x1a\0\0\0\0GPS-48.85N", 43);
    // A segment's length field counts its own two bytes: 43 bytes of EXIF give 45. Only the low
    // byte is computed, so the block must stay under 254 bytes.
    std::string app1 = std::string("\xFF\xE1", 2) + char(0) + char(exif.size() + 2) + exif;
    std::string scan("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00\x12\x34\x56\xFF\xD9", 15);
    return jfif + app1 + scan;
}

// Joins a real HTTP client to a server on the loopback port. Nothing moves by itself: a test must
// keep polling the HTTP client and running frames, which is what the pump helpers do.
class DesktopTwitterTest : public EngineFixture {
protected:
    FakeTwitterServer server{"consumerkey", "consumersecret"};
    ConsoleLogger log{false, true};
    CurlHttpClient http{engine(), log, CurlHttpOptions{2000, 1500}};
    fs::path dir = fs::temp_directory_path() / ("plumora_twitter_" + std::to_string(::getpid()));
    std::vector<std::string> opened;
    // Shared by all clients a test makes, so no nonce repeats between two of them: the first
    // request signs with "nonce1", the next with "nonce2".
    int nonce = 0;

    void SetUp() override {
        // Clears what a run that crashed before its TearDown may have left under the same process
        // id.
        fs::remove_all(dir);
        fs::create_directories(dir / "documents");
    }
    void TearDown() override { fs::remove_all(dir); }

    // Each call gives a new client on the same token file, so a second client stands for the next
    // run of the game. The client's callbacks point into the fixture and must not outlive it.
    std::unique_ptr<DesktopTwitterClient> makeClient(std::shared_ptr<FileCalls> calls = {}) {
        DesktopTwitterConfig c;
        c.fileCalls = std::move(calls);
        c.endpoints = {server.baseUrl(), server.baseUrl()};
        c.consumerKey = "consumerkey";
        c.consumerSecret = "consumersecret";
        c.callbackUrl = "http://127.0.0.1:1/api/twitter_callback.php";
        c.tokenFile = dir / "twitter_login.json";
        c.imageDirs = {dir / "documents"};
        // Records the page instead of starting a browser, and reports success so that the login
        // goes on.
        c.openUrl = [this](const std::string& url) {
            opened.push_back(url);
            return true;
        };
        c.nonce = [this] { return "nonce" + std::to_string(++nonce); };
        return std::make_unique<DesktopTwitterClient>(engine(), http, c);
    }

    // Uses real time, since real sockets are involved. Each turn lets the HTTP client hand over
    // what has arrived and then runs a frame; ten seconds bound the wait. The condition is asked
    // once more at the end, so something that came true on the last turn still counts.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < until) {
            http.poll();
            engine().frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    // For checks with no condition to wait on, such as giving an answer a few frames to arrive.
    void pumpFrames(int n) {
        for (int i = 0; i < n; ++i) {
            http.poll();
            engine().frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Logs in the way a player does: the page opens, the code is pasted.
    void logIn(DesktopTwitterClient& client) {
        std::optional<std::string> name;
        // The request stays in scope until the name has come, so the login is held for the whole
        // exchange.
        Request asked = client.login([&](const std::string& n) { name = n; }, [] { FAIL() << "login failed"; });
        // A failed assertion leaves only this helper; the calling test carries on.
        ASSERT_TRUE(pumpUntil([&] { return client.awaitingVerifier(); }));
        // The blanks and the line break imitate a careless paste, which the client has to trim.
        client.submitVerifier("  " + server.verifierFor(client.pendingRequestToken()) + "\n");
        ASSERT_TRUE(pumpUntil([&] { return name.has_value(); }));
        EXPECT_EQ(*name, "plumora_player");
    }

    TweetResult tweetAndWait(DesktopTwitterClient& client, const std::string& text, const std::string& image = {}) {
        std::optional<TweetResult> got;
        Request asked = client.tweet(text, image, [&](const TweetResult& r) { got = r; });
        EXPECT_TRUE(pumpUntil([&] { return got.has_value(); }));
        // After a timeout the failure is already recorded, and an empty result is returned rather
        // than reading an optional that holds nothing.
        return got.value_or(TweetResult{});
    }
};

TEST_F(DesktopTwitterTest, LogsInThroughTheBrowserAndKeepsTheLoginForThePlayerOnly) {
    auto client = makeClient();
    logIn(*client);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].starts_with(server.baseUrl() + "/oauth/authorize?oauth_token=rt"));
    EXPECT_EQ(server.badSignatures(), 0);

    struct stat st {};
    ASSERT_EQ(::stat((dir / "twitter_login.json").c_str(), &st), 0);
    // The mask drops the file type bits that stat puts in the same field.
    EXPECT_EQ(st.st_mode & 0777, 0600);

    // The next run is logged in at once, without the network.
    auto again = makeClient();
    EXPECT_TRUE(again->loggedIn());
    std::optional<std::string> name;
    Request asked = again->login([&](const std::string& n) { name = n; }, [] {});
    ASSERT_TRUE(pumpUntil([&] { return name.has_value(); }));
    // Still the one page from the first login, so the second client did not go through the
    // browser.
    EXPECT_EQ(opened.size(), 1u);
}

// The mode is the file's from its creation: no chmod after the rename, so
// there is no moment at which a 0644 file holds the secret. A file left
// readable by an older version is written over with the same care.
TEST_F(DesktopTwitterTest, TheLoginFileIsCreatedForThePlayerOnly) {
    std::ofstream(dir / "twitter_login.json") << "{}";
    fs::permissions(dir / "twitter_login.json", fs::perms(0644));
    // With this mask a file opened with 0666 would come out as 0644, so a careless open would be
    // visible. The mask belongs to the whole process, which is why it is put back before the first
    // assertion that could leave the test.
    const ::mode_t oldMask = ::umask(022);
    auto calls = std::make_shared<testing_support::PowerCutFileCalls>(dir);
    auto client = makeClient(calls);
    logIn(*client);
    ::umask(oldMask);
    // One creation and one rename: the login is written to a new file that then takes the place of
    // the old one, so the old file's 0644 is not inherited.
    ASSERT_EQ(calls->createModes.size(), 1u);
    EXPECT_EQ(calls->createModes[0], 0600u) << "the open call itself";
    EXPECT_EQ(std::count(calls->calls.begin(), calls->calls.end(), "rename"), 1);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "twitter_login.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    EXPECT_NE(calls->afterPowerCut()["twitter_login.json"].find("\"secret\""), std::string::npos) << "kept durably";
}

// A tweet waiting for a login that fails ends at once, unsent, so the game
// does not wait for an answer that cannot come.
TEST_F(DesktopTwitterTest, ACancelledOrWrongLoginCallsTheFailureAndEndsTheTweetUnsent) {
    auto client = makeClient();
    bool failed = false;
    std::optional<TweetResult> answer;
    Request login = client->login([](const std::string&) {}, [&] { failed = true; });
    // Asked while the login is still under way, so this tweet has to wait for it.
    Request tweet = client->tweet("never sent", "", [&](const TweetResult& r) { answer = r; });
    ASSERT_TRUE(pumpUntil([&] { return client->awaitingVerifier(); }));
    client->submitVerifier("not a code at all");  // refused in place: the card stays
    EXPECT_TRUE(client->awaitingVerifier());
    client->cancelLogin();
    // The failure callback has run by the time cancelLogin returns, while the tweet's answer is
    // looked for only after some frames.
    EXPECT_TRUE(failed);
    pumpFrames(5);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->isError);
    EXPECT_TRUE(answer->notLoggedIn);
    EXPECT_EQ(server.statusCount(), 0);

    // A verifier that is not the one Twitter handed out is refused there.
    failed = false;
    login = client->login([](const std::string&) {}, [&] { failed = true; });
    ASSERT_TRUE(pumpUntil([&] { return client->awaitingVerifier(); }));
    // Well formed enough to be sent, unlike the text above, so it is the server that refuses it
    // and the test has to pump until the answer is back.
    client->submitVerifier("vf999");
    ASSERT_TRUE(pumpUntil([&] { return failed; }));
    EXPECT_FALSE(client->loggedIn());
}

TEST_F(DesktopTwitterTest, WithoutKeysATweetEndsUnsentOnTheNextFrame) {
    // The consumer key and secret are left out, so no request could be signed.
    DesktopTwitterConfig c;
    c.endpoints = {server.baseUrl(), server.baseUrl()};
    c.tokenFile = dir / "twitter_login.json";
    DesktopTwitterClient client(engine(), http, c);
    std::optional<TweetResult> answer;
    Request tweet = client.tweet("no keys", "", [&](const TweetResult& r) { answer = r; });
    EXPECT_FALSE(answer.has_value());  // never from inside the call
    pumpFrames(2);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->notLoggedIn);
    EXPECT_EQ(server.statusCount(), 0);
}

TEST_F(DesktopTwitterTest, TweetOutcomes) {
    auto client = makeClient();
    logIn(*client);
    struct Case {
        const char* what;
        FakeTwitterServer::Mode mode;
        std::string text;
        bool isError;
        bool hasId;
        std::string inResponse;
    };
    // The order matters: "duplicate" sends the same text as "accepted" to the same server and is
    // refused for that reason. A reply without a usable id is still no error, because the tweet
    // may well have been posted; only the id stays empty.
    const Case cases[] = {
        {"accepted", FakeTwitterServer::Mode::Normal, "Smile at yourself: done #Plumora", false, true, "id_str"},
        {"duplicate", FakeTwitterServer::Mode::Normal, "Smile at yourself: done #Plumora", true, false, "187"},
        {"server error", FakeTwitterServer::Mode::ServerError, "other", true, false, "131"},
        {"no id", FakeTwitterServer::Mode::NoId, "phantom", false, false, "created_at"},
        {"absurd id", FakeTwitterServer::Mode::HugeId, "huge", false, false, ""},
        {"not JSON", FakeTwitterServer::Mode::Garbage, "garbage", false, false, "proxy"},
        {"stalled", FakeTwitterServer::Mode::Stall, "stall", true, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.setMode(c.mode);
        TweetResult r = tweetAndWait(*client, c.text);
        EXPECT_EQ(r.isError, c.isError);
        EXPECT_EQ(!r.id.empty(), c.hasId);
        // Checked for every case, so an oversized id can never reach the game; the absurd one is
        // dropped, not shortened.
        EXPECT_LE(r.id.size(), twitter::maxIdLength);
        EXPECT_LE(r.response.size(), 16u * 1024);
        EXPECT_NE(r.response.find(c.inResponse), std::string::npos) << r.response.substr(0, 200);
    }
    EXPECT_EQ(server.badSignatures(), 0);
}

TEST_F(DesktopTwitterTest, APhotoGoesOutWithoutWhereItWasTaken) {
    auto client = makeClient();
    logIn(*client);
    const std::string photo = cameraJpeg();
    // Written into the one folder the client is configured to search; the tweet names the file
    // without a path.
    std::ofstream(dir / "documents" / "mimage_7.jpg", std::ios::binary) << photo;
    TweetResult r = tweetAndWait(*client, "Pet a dog: good boy #Plumora", "mimage_7.jpg");
    EXPECT_FALSE(r.isError) << r.response;
    EXPECT_FALSE(r.id.empty());
    EXPECT_EQ(server.mediaUploads(), 1);
    EXPECT_EQ(server.lastMediaIds(), "710511363345354753");
    EXPECT_EQ(server.lastMediaBytes(), stripJpegMetadata(photo).value());
    // Needed beside the comparison above, which would also pass if the stripping function itself
    // left the position in.
    EXPECT_EQ(server.lastMediaBytes().find("GPS"), std::string::npos);

    // A photo that is not there (a failed copy) ends the share at once.
    const auto before = server.mediaUploads();
    TweetResult missing = tweetAndWait(*client, "Another one", "mimage_8.jpg");
    EXPECT_TRUE(missing.isError);
    EXPECT_EQ(server.mediaUploads(), before);
    // Nothing outside the photo folders can be named.
    TweetResult escape = tweetAndWait(*client, "Escape", "../twitter_login.json");
    // The file named here does exist, written by the login, so it is the path that is refused and
    // not a missing file.
    EXPECT_TRUE(escape.isError);
}

}  // namespace
