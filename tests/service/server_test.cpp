// The HTTP layer under slow, idle and crafted clients: players are still
// answered, the caps and deadlines close what holds on, and requests whose
// framing is ambiguous are refused. The attacker connects from 127.0.0.2 and
// the player from 127.0.0.1 (Linux routes all of 127/8 to the loopback).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "durable/atomic_file.hpp"
#include "service/sqlite_store.hpp"
#include "service_fixture.hpp"

namespace svctest {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Only a guard against a hang: no test here asserts how fast anything is.
constexpr auto guard = 10s;

class Socket {
public:
    // Connected from `from` to the loopback port, or not valid().
    Socket(const std::string& from, int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(static_cast<std::uint16_t>(port));
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
                         ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0)) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    bool valid() const { return fd_ >= 0; }

    bool send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    // What arrives until the server closes (or `until` passes): "closed" tells which.
    std::string readToEnd(Clock::time_point until, bool* closed = nullptr) {
        std::string in;
        char buf[4096];
        bool ended = false;
        while (!ended && Clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n > 0)
                in.append(buf, static_cast<std::size_t>(n));
            else
                ended = true;  // the end, or a reset
        }
        if (closed) *closed = ended;
        return in;
    }
    // Reads one whole answer (head and Content-Length body); empty when none came.
    std::string readAnswer(Clock::time_point until) {
        std::string in;
        char buf[4096];
        while (Clock::now() < until) {
            const std::size_t headEnd = in.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                const std::size_t cl = in.find("Content-Length: ");
                const std::size_t length = cl < headEnd ? std::stoul(in.substr(cl + 16)) : 0;
                if (in.size() >= headEnd + 4 + length) return in;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return in;
            in.append(buf, static_cast<std::size_t>(n));
        }
        return in;
    }

private:
    int fd_ = -1;
};

int statusOf(const std::string& answer) {
    return answer.rfind("HTTP/1.", 0) == 0 && answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0;
}

std::size_t answersIn(const std::string& bytes) {
    std::size_t n = 0;
    for (std::size_t at = bytes.find("HTTP/1."); at != std::string::npos; at = bytes.find("HTTP/1.", at + 1)) ++n;
    return n;
}

const std::string playerRequest =
    "GET /api/suggest_xpcheck.php?uid=player1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

// A service on a loopback port with the server options a test asks for.
class ServerUnderTest {
public:
    explicit ServerUnderTest(svc::ServerOptions options) : server_(dir_.path(), std::move(options), limits) {}
    bool bound() const { return server_.bound(); }
    int port() const { return server_.port(); }
    svc::Store& store() { return server_.store(); }
    // A player's request on a fresh connection from 127.0.0.1: its status, 0 for none.
    int playerStatus() {
        Socket s("127.0.0.1", port());
        if (!s.valid() || !s.send(playerRequest)) return 0;
        return statusOf(s.readToEnd(Clock::now() + guard));
    }

    static inline const svc::Limits limits = [] {
        svc::Limits l;
        l.maxUploadBytes = 64 * 1024;
        return l;
    }();

private:
    TempDir dir_;
    RunningServer server_;
};

// The flush of an upload's photo, held until the test lets it go.
class HeldFlush : public durable::FileCalls {
public:
    int fsync(int fd) override {
        std::unique_lock lock(mutex_);
        reached_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, guard, [&] { return released_; });
        return durable::FileCalls::fsync(fd);
    }
    bool waitUntilReached() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, guard, [&] { return reached_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool released_ = false;
};

TEST(ServerWaits, AWriteWaitingForItsFlushHoldsUpNoReadEvenWithOneEventThread) {
    TempDir dir;
    fs::create_directories(svc::uploadDirIn(dir.path()));
    auto store = svc::openSqliteStore(dir.path());
    HeldFlush flush;
    std::ostringstream out;
    svc::LineLog log(out);
    svc::Context ctx{*store, svc::uploadDirIn(dir.path()), [] { return std::int64_t{1'700'000'000}; }, {}, {}, flush};
    svc::ServerOptions options;
    options.port = 0;
    options.threads = 1;  // every connection on the thread the upload came in on
    options.waitThreads = 1;
    svc::Server server(ctx, log, options);
    ASSERT_TRUE(server.bind());
    std::thread serving([&] { server.run(); });

    int uploadStatus = 0;
    std::string uploadBody;
    std::thread uploader([&] {
        httplib::Client c("127.0.0.1", server.port());
        c.set_read_timeout(30, 0);
        const auto r = c.Put("/api/send_report_image.php",
                             {{"filename", "abcd_mimage_3.jpg"}, {"mission_id", "3"}, {"user_id", "abcd"}},
                             makeJpeg(40, 40), "image/jpeg");
        if (r) uploadStatus = r->status, uploadBody = r->body;
    });
    EXPECT_TRUE(flush.waitUntilReached());
    // While the photo's flush is held, reads on other connections are answered.
    for (int i = 0; i < 3; ++i) {
        Socket s("127.0.0.1", server.port());
        EXPECT_TRUE(s.valid() && s.send(playerRequest));
        EXPECT_EQ(statusOf(s.readToEnd(Clock::now() + guard)), 200);
    }
    flush.release();
    uploader.join();
    EXPECT_EQ(uploadStatus, 200);
    EXPECT_EQ(uploadBody, "OK");
    EXPECT_TRUE(store->reportByFilename("abcd_mimage_3.jpg"));
    server.stop();
    serving.join();
}

TEST(ServerUnderAttack, PlayersAreAnsweredWhileOneAddressHoldsManySlowAndIdleConnections) {
    svc::ServerOptions options;
    // Far fewer threads than held connections, and no cap per address: the
    // event loop alone must keep the player answered.
    options.threads = 4;
    options.maxConnectionsPerPeer = 0;
    ServerUnderTest server(options);
    ASSERT_TRUE(server.bound());
    constexpr int each = 200;
    std::vector<std::unique_ptr<Socket>> attack;
    for (int i = 0; i < each; ++i) {
        auto slow = std::make_unique<Socket>("127.0.0.2", server.port());
        ASSERT_TRUE(slow->valid() && slow->send("GET / HTTP/1.1\r\nHost: x\r\nX-Wait: "));
        attack.push_back(std::move(slow));
        auto idle = std::make_unique<Socket>("127.0.0.2", server.port());
        ASSERT_TRUE(idle->valid() && idle->send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
        attack.push_back(std::move(idle));
    }
    // Every idle one was answered and stays open, so all of them are held now.
    for (std::size_t i = 1; i < attack.size(); i += 2)
        ASSERT_EQ(statusOf(attack[i]->readAnswer(Clock::now() + guard)), 200) << i;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(server.playerStatus(), 200) << i;
    // One more byte on each slow head changes nothing.
    for (std::size_t i = 0; i < attack.size(); i += 2) attack[i]->send("a");
    EXPECT_EQ(server.playerStatus(), 200);
}

TEST(ServerUnderAttack, ThePerPeerCapRefusesOneAddressOnly) {
    svc::ServerOptions options;
    options.maxConnectionsPerPeer = 8;
    ServerUnderTest server(options);
    ASSERT_TRUE(server.bound());
    std::vector<std::unique_ptr<Socket>> held;
    for (int i = 0; i < 8; ++i) {
        held.push_back(std::make_unique<Socket>("127.0.0.2", server.port()));
        ASSERT_TRUE(held.back()->valid() && held.back()->send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
        ASSERT_EQ(statusOf(held.back()->readAnswer(Clock::now() + guard)), 200) << i;
    }
    // The ninth is accepted by the system and closed unanswered by the service.
    Socket extra("127.0.0.2", server.port());
    ASSERT_TRUE(extra.valid());
    extra.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    bool closed = false;
    EXPECT_EQ(extra.readToEnd(Clock::now() + guard, &closed), "");
    EXPECT_TRUE(closed);
    // Another address is not counted against it.
    EXPECT_EQ(server.playerStatus(), 200);
    // Once the address lets go of its connections it is served again.
    held.clear();
    const auto until = Clock::now() + guard;
    int status = 0;
    while (status != 200 && Clock::now() < until) {
        Socket again("127.0.0.2", server.port());
        if (again.valid() && again.send(playerRequest)) status = statusOf(again.readToEnd(until));
    }
    EXPECT_EQ(status, 200);
}

TEST(ServerUnderAttack, ConnectionsThatHoldOnAreClosed) {
    struct Case {
        const char* name;
        std::string first;    // sent at once
        std::string trickle;  // then one byte of this every 100 ms (never all of it)
        bool answerFirst;     // `first` is a whole request, answered before the wait
    };
    const Case cases[] = {
        {"silent from the start", "", "", false},
        {"idle after an answer", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "", true},
        {"head trickled in", "GET / HTTP/1.1\r\nHost: x\r\nX-Wait: ", std::string(1000, 'a'), false},
        {"body trickled in",
         "PUT /api/send_report_image.php HTTP/1.1\r\nHost: x\r\nContent-Type: image/jpeg\r\nContent-Length: "
         "1000\r\n\r\n",
         std::string(1000, 'a'), false},
    };
    svc::ServerOptions options;
    options.headTimeout = 500ms;
    options.bodyTimeout = 500ms;
    ServerUnderTest server(options);
    ASSERT_TRUE(server.bound());
    for (const Case& c : cases) {
        Socket s("127.0.0.2", server.port());
        ASSERT_TRUE(s.valid()) << c.name;
        ASSERT_TRUE(s.send(c.first)) << c.name;
        if (c.answerFirst) {
            ASSERT_EQ(statusOf(s.readAnswer(Clock::now() + guard)), 200) << c.name;
        }
        // Every byte moves the connection, so only the deadline can end it.
        const auto until = Clock::now() + guard;
        bool closed = false;
        std::size_t sent = 0;
        while (!closed && Clock::now() < until) {
            if (sent < c.trickle.size()) s.send(c.trickle.substr(sent++, 1));
            s.readToEnd(Clock::now() + 100ms, &closed);
        }
        EXPECT_TRUE(closed) << c.name;
    }
    // The service itself is fine.
    EXPECT_EQ(server.playerStatus(), 200);
}

TEST(ServerUnderAttack, AConnectionOnWhichNothingMovesIsClosedAfterTheIdleTimeout) {
    svc::ServerOptions options;
    options.idleTimeout = 1s;
    ServerUnderTest server(options);
    ASSERT_TRUE(server.bound());
    // Mid-body, where only the long body deadline would otherwise end it.
    Socket s("127.0.0.2", server.port());
    ASSERT_TRUE(s.send("PUT /api/send_report_image.php HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc"));
    bool closed = false;
    s.readToEnd(Clock::now() + guard, &closed);
    EXPECT_TRUE(closed);
}

TEST(ServerFraming, AmbiguousOrOversizedBodiesAreRefusedAndBodylessWritesOnReadPathsAre405) {
    const std::string smuggled = "GET /api/suggest.php?text=A+smuggled+idea+here&uid=abc HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string big(ServerUnderTest::limits.maxUploadBytes + 1, 'a');
    std::string chunkedBig =
        "PUT /api/send_report_image.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 3; ++i) chunkedBig += "8000\r\n" + std::string(0x8000, 'a') + "\r\n";
    chunkedBig += "0\r\n\r\n";
    struct Case {
        const char* name;
        std::string raw;
        int status;
    };
    const Case cases[] = {
        // Content-Length and Transfer-Encoding disagree on where the body ends:
        // a proxy trusting the other one would pass the hidden request on.
        {"length and chunked",
         "POST /api/suggest.php HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: "
         "chunked\r\n\r\n0\r\n\r\n" +
             smuggled,
         400},
        {"chunked and length",
         "PUT /api/send_report_image.php HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: " +
             std::to_string(smuggled.size() + 5) + "\r\n\r\n0\r\n\r\n" + smuggled,
         400},
        {"bodyless POST on a read path", "POST /api/export.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 405},
        {"bodyless PUT on a read path", "PUT /api/suggest.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 405},
        {"too large, waiting to send",
         "PUT /api/send_report_image.php HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " +
             std::to_string(big.size()) + "\r\n\r\n",
         413},
        {"too large, sent",
         "PUT /api/send_report_image.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
             std::to_string(big.size()) + "\r\n\r\n" + big,
         413},
        {"too large, chunked", chunkedBig, 413},
    };
    ServerUnderTest server(svc::ServerOptions{});
    ASSERT_TRUE(server.bound());
    for (const Case& c : cases) {
        Socket s("127.0.0.1", server.port());
        ASSERT_TRUE(s.valid()) << c.name;
        s.send(c.raw);
        const std::string answer = s.readToEnd(Clock::now() + guard);
        EXPECT_EQ(statusOf(answer), c.status) << c.name << ": " << answer.substr(0, 60);
        // The router's 405 names the methods; every refusal here says "ERROR".
        if (c.status != 405) {
            EXPECT_NE(answer.find("\r\n\r\nERROR"), std::string::npos) << c.name;
        }
        EXPECT_EQ(answersIn(answer), 1u) << c.name;
    }
    EXPECT_TRUE(server.store().waitingSuggestions(10).empty());
}

}  // namespace
}  // namespace svctest
