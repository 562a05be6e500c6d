#pragma once
// Carries HTTP between sockets and route(): one log line per request, the
// size limits, the deadlines that keep slow and idle clients from holding
// the service, and nothing else.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "service/handlers.hpp"

namespace svc {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8080;  // 0 picks a free one
    // Threads that carry the connections (0: one per core); each also answers
    // the requests of its own connections that never wait for the disk.
    int threads = 0;
    // Threads that answer the requests that may wait (a submit's flush, an
    // upload's, the database server's answer: see mayWait()), so those never
    // hold up the connections of an event thread. A write waiting in the
    // store's group commit takes one of them.
    int waitThreads = 64;
    // Both or neither: serve HTTPS with this certificate chain and key (PEM).
    std::string tlsCert;
    std::string tlsKey;
    // The game's browser build, served at /play/; empty: /play/ is 404.
    std::string playDir;
    // Connections open at once, in all and from one peer address (0: no cap
    // per peer; behind a proxy every connection comes from the proxy).
    int maxConnections = 10000;
    int maxConnectionsPerPeer = 128;
    // A request's head (request line and headers) must be in this long after
    // the connection opened or its previous answer went out; a kept-alive
    // connection waits for its next request no longer than that either.
    std::chrono::milliseconds headTimeout = std::chrono::seconds(10);
    // A request's body must be in this long after its head.
    std::chrono::milliseconds bodyTimeout = std::chrono::seconds(120);
    // A connection on which nothing moves either way for this long is closed.
    std::chrono::seconds idleTimeout = std::chrono::seconds(30);
};

// Writes whole lines from many threads. A thread that finds another one
// writing leaves its line to it: the writes go out in order, one at a time,
// and no request thread waits on the lock for the length of a write.
class LineLog {
public:
    explicit LineLog(std::ostream& out) : out_(out) {}
    void line(const std::string& text);
    // Runs fn while no line is being written, so a reader of the stream (a
    // test) never races a request thread that is writing it.
    template <class Fn>
    void locked(Fn&& fn) {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return !writing_; });
        fn();
    }

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    std::string pending_;
    bool writing_ = false;
    std::ostream& out_;
};

class Server {
public:
    // `ctx` and `log` must outlive the server.
    Server(Context& ctx, LineLog& log, const ServerOptions& options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds the address and starts taking connections on the server's own
    // threads; false (with a log line) when it cannot.
    bool bind();
    // The port bound (the one picked when asked for 0).
    int port() const { return port_; }
    // Returns once stop() was called; call after bind(). False when bind() had failed.
    bool run();
    // From any thread, also before run() has begun (run() then returns at once).
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace svc
