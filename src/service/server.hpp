#pragma once
// Carries HTTP between sockets and route(): one log line per request, the
// size limits, and nothing else.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "service/handlers.hpp"

namespace httplib {
class Server;
}

namespace svc {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8080;  // 0 picks a free one
    int threads = 64;
    // Both or neither: serve HTTPS with this certificate chain and key (PEM).
    std::string tlsCert;
    std::string tlsKey;
};

// Writes whole lines from many threads.
class LineLog {
public:
    explicit LineLog(std::ostream& out) : out_(out) {}
    void line(const std::string& text);
    // Runs fn under the log's lock, so a reader of the stream (a test) never
    // races a request thread that is writing it.
    template <class Fn>
    void locked(Fn&& fn) {
        std::lock_guard lock(mutex_);
        fn();
    }

private:
    std::mutex mutex_;
    std::ostream& out_;
};

class Server {
public:
    // `ctx` and `log` must outlive the server.
    Server(Context& ctx, LineLog& log, const ServerOptions& options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds the address; false (with a log line) when it cannot.
    bool bind();
    // The port bound (the one picked when asked for 0).
    int port() const { return port_; }
    // Serves until stop(); call after bind(), from the thread that should run it.
    bool run();
    // From any thread, also before run() has begun (run() then returns at once).
    void stop();

private:
    Context& ctx_;
    LineLog& log_;
    ServerOptions options_;
    std::unique_ptr<httplib::Server> http_;
    int port_ = 0;
    int listenSocket_ = -1;
    std::mutex stateMutex_;
    bool stopRequested_ = false;
    bool runEntered_ = false;
    std::atomic<bool> runReturned_{false};
};

}  // namespace svc
