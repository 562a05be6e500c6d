// A report shared three ways, the way a player does it: the Twitter client
// is the real one against a Twitter API of ours that checks every
// signature, the photo goes to a web service on this machine before the
// Facebook dialog, and Instagram is asked to open.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "../support/fake_twitter_server.hpp"
#include "app_fixture.hpp"
#include "engine/desktop/desktop_twitter.hpp"
#include "engine/platform/jpeg_metadata.hpp"
#include "game/core/platform.hpp"
#include "game/core/session.hpp"
#include "photo_files.hpp"

namespace {

using namespace testing_support;

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The web service's photo upload, and nothing else.
class UploadServer {
public:
    UploadServer() {
        server_.Put("/api/send_report_image.php", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_);
            filename_ = req.get_header_value("filename");
            body_ = req.body;
            res.set_content("OK", "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~UploadServer() {
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string filename() {
        std::lock_guard lock(m_);
        return filename_;
    }
    std::string body() {
        std::lock_guard lock(m_);
        return body_;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex m_;
    std::string filename_, body_;
};

class ShareRoad : public AppFixture {
protected:
    testsupport::FakeTwitterServer twitter{"consumerkey", "consumersecret"};
    UploadServer service;
    eng::DesktopTwitterClient* client = nullptr;
    // The game's directory is named before the game is made, for the Twitter
    // client's files; the game ends before it goes.
    ScratchDir scratch;
    void TearDown() override { h.reset(); }

    bool pumpUntil(const std::function<bool()>& done, int seconds = 10) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done() && std::chrono::steady_clock::now() < until) {
            advance(16);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
};

TEST_F(ShareRoad, AReportSharedThreeWaysEndsInTheFinalButton) {
    HarnessOptions o;
    o.device = "iphone";
    o.fakeAlerts = true;
    o.realHttp = true;
    o.settings.webServiceHost = service.url();
    o.dataDir = scratch.path();
    const fs::path dataDir = o.dataDir;
    o.makeTwitter = [this, dataDir](eng::Engine& engine, eng::HttpClient& http) {
        eng::DesktopTwitterConfig c;
        c.endpoints = {twitter.baseUrl(), twitter.baseUrl()};
        c.consumerKey = "consumerkey";
        c.consumerSecret = "consumersecret";
        c.callbackUrl = service.url() + "/api/tweetcallback.php";
        c.tokenFile = dataDir / "twitter_login.json";
        c.imageDirs = {dataDir / "documents", dataDir / "tmp"};
        c.openUrl = [](const std::string&) { return true; };
        auto made = std::make_unique<eng::DesktopTwitterClient>(engine, http, c);
        client = made.get();
        return made;
    };
    make(o);
    h->extras().urls.canOpen = false;  // a computer has no Instagram app
    start();
    app().progress().prefs.qv_acceptedNotify = true;
    leaveFirstRun();
    ASSERT_TRUE(run("tap \"NEW MISSION !\""));
    advance(6000);
    ASSERT_TRUE(run("tap name=\"mission slot 1\""));
    advance(3500);
    ASSERT_TRUE(run("expect scene scene_report"));

    // The Twitter box asks for a login: the page opens, the player pastes the code.
    ASSERT_TRUE(run("tap name=switchTwitter"));
    ASSERT_TRUE(pumpUntil([&] { return client->awaitingVerifier(); }));
    ASSERT_TRUE(run("tap name=twitterVerifier"));
    ASSERT_TRUE(run("type \"" + twitter.verifierFor(client->pendingRequestToken()) + "\""));
    ASSERT_TRUE(run("tap \"SIGN IN\""));
    ASSERT_TRUE(pumpUntil([&] { return client->loggedIn(); }));
    EXPECT_TRUE(h->log().contains("Twitter user plumora_player successfully logged in!"));
    ASSERT_TRUE(run("tap name=switchFB"));
    ASSERT_TRUE(run("tap name=switchInstagram"));

    const auto photo = h->dataDir() / "tram.jpg";
    ASSERT_TRUE(writeTestJpeg(h->graphics(), photo, 800, 600, 6));
    ASSERT_TRUE(run("tap \"choose photo\""));
    ASSERT_TRUE(run("photo " + photo.string()));
    advance(100);
    ASSERT_TRUE(run("tap name=reportText"));
    ASSERT_TRUE(run("type \"Smiled at a stranger on the tram; she smiled back.\""));
    ASSERT_TRUE(run("key return"));
    ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
    const auto id = *app().session().current_mission_id();

    // The photo reaches the service without its metadata, then the dialog
    // (after the paste hint) shares its address there.
    ASSERT_TRUE(pumpUntil([&] { return !service.filename().empty(); }));
    EXPECT_EQ(service.filename(), app().platform().mission_userID + "_mimage_" + std::to_string(id) + ".jpg");
    EXPECT_EQ(eng::stripJpegMetadata(service.body()), service.body());
    EXPECT_EQ(eng::jpegOrientation(service.body()), eng::jpegOrientation(readFile(photo)));
    ASSERT_TRUE(pumpUntil([&] { return h->fakeAlerts()->current().has_value(); }));
    EXPECT_EQ(h->fakeAlerts()->current()->title, "Paste For Text");
    ASSERT_TRUE(h->fakeAlerts()->answer(1));
    advance(50);
    ASSERT_EQ(h->extras().facebook.dialogs.size(), 1u);
    EXPECT_EQ(h->extras().facebook.dialogs[0].fields.photos.at(0).url,
              service.url() + "/api/upload_drop/" + service.filename());
    eng::FacebookEvent done;
    done.type = "dialog";
    done.didComplete = true;
    done.response = "fbconnect://success?post_id=1";
    h->extras().facebook.emit(done);

    // The tweet went out with the photo, signed, and its id is stored.
    ASSERT_TRUE(pumpUntil([&] { return run("expect text \"Twitter BONUS !\""); }));
    EXPECT_TRUE(pumpUntil([&] { return run("expect text \"Facebook BONUS !\""); }));
    EXPECT_EQ(twitter.badSignatures(), 0);
    EXPECT_EQ(twitter.mediaUploads(), 1);
    EXPECT_EQ(twitter.lastStatus(),
              app().session().current_mission() + ": Smiled at a stranger on the tram; she smiled back. #Plumora");
    auto db = h->db();
    auto st = db->prepare("SELECT report_twitter, report_facebook FROM missions WHERE id=?");
    st.bind(1, id);
    ASSERT_EQ(st.step(), game::StepResult::Row);
    EXPECT_FALSE(st.columnText(0).empty());
    EXPECT_EQ(st.columnText(1), "fbconnect://success?post_id=1");

    // Instagram is handed the text 2000 ms after the waits end; a computer cannot open it.
    ASSERT_TRUE(pumpUntil([&] {
        auto c = h->fakeAlerts()->current();
        if (c && c->title == "Paste For Text") h->fakeAlerts()->answer(1);
        return c && c->title == "Instagram not available";
    }));
    EXPECT_EQ(h->extras().clipboard.text().value_or(""),
              app().session().current_mission() + ": Smiled at a stranger on the tram; she smiled back. #Plumora");
    ASSERT_TRUE(h->fakeAlerts()->answer(1));
    advance(1000);
    EXPECT_TRUE(run("screenshot " + shotPath("share_road_result_iphone.png")));
    ASSERT_TRUE(run("tap \"OH YEAH\""));
    advance(2000);
    EXPECT_TRUE(run("expect scene scene_awards"));
}

}  // namespace
