// The desktop HTTP client against servers on this machine, and the rule of
// where requests may go.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "engine/desktop/curl_http_client.hpp"
#include "engine/fake/fake_http.hpp"
#include "engine_fixture.hpp"

using namespace eng;

// httpUrlRefusal answers with the reason for a refusal, and an empty text means the address is
// allowed. The reason is printed when a case fails.
TEST(HttpUrlRule, HttpsAnywherePlainHttpOnlyHere) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://plumora.example/api/export.php?x=1", true},
        {"HTTPS://Plumora.Example", true},
        {"http://127.0.0.1:8080/api", true},
        {"http://127.1.2.3/", true},
        {"http://localhost:9/", true},
        {"HTTP://LOCALHOST/", true},
        {"http://[::1]:8080/", true},
        {"http://plumora.example/", false},
        {"http://127.0.0.1.plumora.example/", false},
        {"http://127.0.0.1@plumora.example/", false},
        {"http://localhost.plumora.example/", false},
        {"http://127.0.0.256/", false},
        {"http://10.0.0.1/", false},
        {"ftp://127.0.0.1/", false},
        {"file:///etc/passwd", false},
        {"plumora.example/api", false},
        {"https:///nohost", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(httpUrlRefusal(c.url).empty(), c.allowed) << httpUrlRefusal(c.url);
    }
}

namespace {

// A small service on a loopback port, run on its own thread.
class LocalServer {
public:
    // The routes are set before the server listens, and the port is bound before the thread
    // starts, so url() is right as soon as the constructor returns. Handlers run on the server's
    // threads and may hold references to a test's locals, which therefore have to be declared
    // before the server.
    explicit LocalServer(std::function<void(httplib::Server&)> routes) {
        routes(server_);
        // One request per connection: the client's pool would keep the
        // server's workers waiting out their keep-alive time at the end.
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    // stop() makes listen_after_bind return, and only then can the join end. Destroying a thread
    // that was not joined would terminate the process.
    ~LocalServer() {
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int port() const { return port_; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// A socket that accepts connections (the kernel completes them) and never
// says a word.
class SilentServer {
public:
    // The port is left at zero, so the kernel picks a free one, and getsockname reads back which.
    // A client can connect and send its request, but since nothing here accepts or answers, it
    // waits until its own time limit.
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        // The length goes in as the room available and comes back as the size of the address
        // written.
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/export.php"; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The client is driven by hand: nothing moves unless a test polls it and runs frames. `log` is
// declared before `client`, because members are built in that order and the client is given the
// log. A test may replace the client to set other limits.
class CurlClientTest : public EngineFixture {
protected:
    ConsoleLogger log{false, true};
    std::unique_ptr<CurlHttpClient> client = std::make_unique<CurlHttpClient>(engine(), log);
    // Counts across all pumpUntil calls of one test, so a test can tell how many frames ran while
    // it waited.
    int frames = 0;

    // Runs the loop, frame by frame, until `done` or a few real seconds.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        // The steady clock is used so that a change of the system's time cannot shorten or stretch
        // the wait.
        const auto until = std::chrono::steady_clock::now() + limit;
        // The condition is asked first, so one that already holds costs no frame.
        while (!done() && std::chrono::steady_clock::now() < until) {
            // Both calls are needed in each round: the poll lets the client work on its transfers,
            // and the frame runs the engine's loop, through which answers reach their callbacks.
            client->poll();
            engine().frame();
            ++frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Asked once more after the loop, so an answer that came in the last round still counts.
        // False means that the time ran out.
        return done();
    }
};

}  // namespace

TEST_F(CurlClientTest, AnswersArriveThroughTheLoopNeverInsideSend) {
    LocalServer server([](httplib::Server& s) {
        // The reply is built from the query, so the body "[0]" shows that the parameter arrived at
        // the server intact.
        s.Get("/api/export.php", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("[" + req.get_param_value("sincedate") + "]", "application/json");
        });
    });
    std::optional<HttpResponse> got;
    // The handle has to be kept for as long as the answer is wanted, since dropping it cancels the
    // callback.
    auto h = client->get(server.url("/api/export.php?sincedate=0&uid=u"), [&](const HttpResponse& r) { got = r; });
    // No frame has run yet, so the callback cannot have been called. A caller can finish its own
    // setup after get() without being re-entered.
    EXPECT_FALSE(got);
    EXPECT_TRUE(h.pending());
    ASSERT_TRUE(pumpUntil([&] { return got.has_value(); }));
    EXPECT_TRUE(got->ok());
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, "[0]");
    EXPECT_FALSE(h.pending());
    EXPECT_EQ(client->inFlight(), 0u);
}

TEST_F(CurlClientTest, HostileTransfers) {
    // Counts the requests that reach the redirect's target. It has to stay at zero, which the
    // status alone would not prove.
    int secretHits = 0;
    LocalServer server([&](httplib::Server& s) {
        s.Get("/redirect", [&](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "https://plumora.invalid/steal");
        });
        s.Get("/redirect-here", [&](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "/secret");
        });
        s.Get("/secret", [&](const httplib::Request&, httplib::Response& res) {
            ++secretHits;
            res.set_content("[]", "text/plain");
        });
        s.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
            // 3 MiB is more than the client takes in, so the transfer ends as a failure and not as
            // a shortened body.
            res.set_content(std::string(3 << 20, 'x'), "text/plain");
        });
        s.Get("/error", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            // The body looks like a useful answer, so a caller who skipped ok() would take an
            // error page for data.
            res.set_content("[{\"level\":1,\"text\":\"a\"}]", "text/plain");
        });
    });
    struct Case {
        std::string path;
        bool transportFailed;
        long status;
    };
    const std::vector<Case> cases = {
        {"/redirect", false, 302},       // answered, not followed: the caller sees no 2xx
        {"/redirect-here", false, 302},  // not even to its own host
        {"/huge", true, 0},              // cut off at the size limit
        {"/error", false, 500},
    };
    // Answer and handle are new for each path, so no case can pass on the result of the one
    // before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::optional<HttpResponse> got;
        auto h = client->get(server.url(c.path), [&](const HttpResponse& r) { got = r; });
        ASSERT_TRUE(pumpUntil([&] { return got.has_value(); }));
        EXPECT_EQ(got->transportFailed, c.transportFailed) << got->error;
        // A failed transport has no status worth comparing, so the 0 in the table only fills the
        // field.
        if (!c.transportFailed) {
            EXPECT_EQ(got->status, c.status);
        }
        EXPECT_FALSE(got->ok());
    }
    EXPECT_EQ(secretHits, 0);
}

TEST_F(CurlClientTest, ASilentServerTimesOutWhileTheLoopRuns) {
    SilentServer silent;
    // Limits much shorter than the ten seconds of pumpUntil, so the client gives up first and the
    // test sees its error.
    client = std::make_unique<CurlHttpClient>(engine(), log, CurlHttpOptions{1000, 400});
    std::optional<HttpResponse> got;
    auto h = client->get(silent.url(), [&](const HttpResponse& r) { got = r; });
    ASSERT_TRUE(pumpUntil([&] { return got.has_value(); }));
    EXPECT_TRUE(got->transportFailed);
    // Leaving out the first letter lets both "Timeout" and "timeout" match.
    EXPECT_NE(got->error.find("imeout"), std::string::npos) << got->error;
    // About one frame per millisecond of waiting: no frame waited for the network.
    EXPECT_GT(frames, 100);
}

TEST_F(CurlClientTest, RefusedAddressesFailWithALogLineAndNoTraffic) {
    std::optional<HttpResponse> got;
    // The address is refused before anything is sent, so nothing is in flight. The caller still
    // gets its answer in the usual way, at the next frame and without a poll, so no separate path
    // for refusals is needed.
    auto h = client->get("http://plumora.invalid/api/export.php", [&](const HttpResponse& r) { got = r; });
    EXPECT_EQ(client->inFlight(), 0u);
    engine().frame();
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->transportFailed);
    EXPECT_TRUE(
        log.contains("HTTP request refused: plain http is only for this machine; use https for plumora.invalid"));
}

TEST_F(CurlClientTest, ADroppedHandleNeverCallsBack) {
    LocalServer server([](httplib::Server& s) {
        s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            // The delay makes sure that the handle is gone before the answer can exist.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            res.set_content("late", "text/plain");
        });
    });
    bool called = false;
    {
        // The handle ends with this block. The poll before that gives the transfer a chance to
        // start, so a request under way is dropped and not just a queued one.
        auto h = client->get(server.url("/slow"), [&](const HttpResponse&) { called = true; });
        client->poll();
    }
    pumpUntil([&] { return client->inFlight() == 0; });
    // The condition never holds, so this runs for the full 300 ms, three times the server's delay.
    // A late callback would have time to show itself.
    pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(called);
    EXPECT_EQ(client->inFlight(), 0u);
}

TEST_F(CurlClientTest, PutSendsTheFileAndItsHeaders) {
    // The handler fills these on the server's thread. They are read only after the answer has
    // come, when the handler is done with them.
    std::string body, type, filename, text;
    LocalServer server([&](httplib::Server& s) {
        s.Put("/api/send_report_image.php", [&](const httplib::Request& req, httplib::Response& res) {
            body = req.body;
            type = req.get_header_value("Content-Type");
            filename = req.get_header_value("filename");
            text = req.get_header_value("report_text");
            res.set_content("ok", "text/plain");
        });
    });
    const auto file = std::filesystem::temp_directory_path() / ("plumora-put-" + std::to_string(::getpid()) + ".jpg");
    {
        // The inner block closes the file, so all of its bytes are on disk before the client reads
        // them.
        std::ofstream out(file, std::ios::binary);
        // The length is given because the content holds a zero byte, at which a plain C string
        // would end. An upload that treated the file as text would fail the comparison below.
        out << std::string("\xFF\xD8\xFF\xE0 jpeg bytes \0 here", 20);
    }
    std::optional<HttpResponse> got;
    auto h = client->putFile(server.url("/api/send_report_image.php"), file, "image/jpeg",
                             {{"filename", "abc_mimage_4.jpg"}, {"report_text", "A_day_42"}},
                             [&](const HttpResponse& r) { got = r; });
    ASSERT_TRUE(pumpUntil([&] { return got.has_value(); }));
    EXPECT_TRUE(got->ok()) << got->error;
    EXPECT_EQ(body, std::string("\xFF\xD8\xFF\xE0 jpeg bytes \0 here", 20));
    EXPECT_EQ(type, "image/jpeg");
    EXPECT_EQ(filename, "abc_mimage_4.jpg");
    EXPECT_EQ(text, "A_day_42");
    // A header value that would start another header is refused.
    got.reset();
    // Carriage return and line feed end a header line, so this value would send X-Evil as a header
    // of its own. `got` was emptied first, or the wait below would end at once on the earlier
    // success.
    auto bad = client->putFile(server.url("/api/send_report_image.php"), file, "image/jpeg",
                               {{"report_text", "a\r\nX-Evil: 1"}}, [&](const HttpResponse& r) { got = r; });
    ASSERT_TRUE(pumpUntil([&] { return got.has_value(); }));
    EXPECT_TRUE(got->transportFailed);
    std::filesystem::remove(file);
}

TEST_F(EngineFixture, FakeTransportAnswersAtTheNextFrameAndHonoursCancel) {
    FakeHttpClient fake(engine());
    int calls = 0;
    auto a = fake.get("https://p.example/a", [&](const HttpResponse&) { ++calls; });
    auto b = fake.get("https://p.example/b", [&](const HttpResponse&) { ++calls; });
    EXPECT_EQ(fake.pendingCount(), 2u);
    // respond() tells whether it found a waiting request for that path. The answer is only queued:
    // `calls` stays 0 until the frame, as with the real client.
    EXPECT_TRUE(fake.respond("/a", FakeHttpClient::answer(200, "x")));
    EXPECT_EQ(calls, 0);
    engine().frame();
    EXPECT_EQ(calls, 1);
    b.cancel();
    // A cancelled request is no longer waiting, so there is nothing to answer and the count stays
    // at 1.
    EXPECT_FALSE(fake.respond("/b", FakeHttpClient::answer(200, "y")));
    engine().frame();
    EXPECT_EQ(calls, 1);
}

TEST_F(CurlClientTest, HttpsRefusesAPeerItCannotVerify) {
    // A certificate nobody vouches for, on a server of this machine: a client
    // without verification would read the answer.
    const auto dir = std::filesystem::temp_directory_path() / ("plumora-tls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto cert = dir / "cert.pem", key = dir / "key.pem";
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
        "subjectAltName=IP:127.0.0.1 -keyout '" +
        key.string() + "' -out '" + cert.string() + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no openssl command to make a certificate";
    httplib::SSLServer server(cert.c_str(), key.c_str());
    // One request per connection, for the same reason as in LocalServer.
    server.set_keep_alive_max_count(1);
    server.Get("/api/export.php",
               [](const httplib::Request&, httplib::Response& res) { res.set_content("[]", "text/plain"); });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread t([&] { server.listen_after_bind(); });
    std::optional<HttpResponse> got;
    auto h = client->get("https://127.0.0.1:" + std::to_string(port) + "/api/export.php",
                         [&](const HttpResponse& r) { got = r; });
    // The result is kept and checked only after the server has stopped and its thread is joined. A
    // failed ASSERT returns from the test at once, and leaving with the thread still joinable
    // would end the whole process.
    const bool answered = pumpUntil([&] { return got.has_value(); });
    server.stop();
    t.join();
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(answered);
    EXPECT_TRUE(got->transportFailed);
    // The failure has to be about the certificate; a refused connection would also set
    // transportFailed.
    EXPECT_NE(got->error.find("certificate"), std::string::npos) << got->error;
}
