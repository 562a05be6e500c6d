#include "service/server.hpp"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <thread>

#include "service/text.hpp"

namespace svc {
namespace {

std::string timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    char out[48];
    std::snprintf(out, sizeof out, "%s.%03dZ", buf, static_cast<int>(ms));
    return out;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

Request toRequest(const httplib::Request& in) {
    Request r;
    r.method = in.method;
    r.path = in.path;
    // httplib keeps the query in a sorted map; the handlers only look values
    // up by key, so the order lost there does not matter.
    for (const auto& [k, v] : in.params) r.query.emplace_back(k, v);
    for (const auto& [k, v] : in.headers) r.headers.emplace_back(lower(k), v);
    r.body = in.body;
    return r;
}

// Never the query (it holds suggestion texts and ids) and never a body.
std::string logLine(const httplib::Request& req, const httplib::Response& res) {
    std::string line = timestamp();
    line += ' ';
    line += forLog(req.remote_addr, 64);
    line += ' ';
    line += forLog(req.method, 16);
    line += ' ';
    line += forLog(req.path, 160);
    line += ' ';
    line += std::to_string(res.status);
    line += " in=" + std::to_string(req.body.size());
    line += " out=" + std::to_string(res.body.size());
    return line;
}

}  // namespace

void LineLog::line(const std::string& text) {
    std::lock_guard lock(mutex_);
    out_ << text << '\n' << std::flush;
}

Server::Server(Context& ctx, LineLog& log, const ServerOptions& options) : ctx_(ctx), log_(log), options_(options) {
    if (!options_.tlsCert.empty())
        http_ = std::make_unique<httplib::SSLServer>(options_.tlsCert.c_str(), options_.tlsKey.c_str());
    else
        http_ = std::make_unique<httplib::Server>();
    httplib::Server& http = *http_;
    const int threads = std::max(1, options_.threads);
    http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    // Bodies past the upload limit are refused (413) before they are read.
    http.set_payload_max_length(ctx_.limits.maxUploadBytes);
    http.set_read_timeout(30, 0);
    http.set_write_timeout(30, 0);
    http.set_keep_alive_timeout(5);
    // Headers and body go out in separate writes; without this the second
    // waits for the client's delayed acknowledgement (about 40 ms).
    http.set_tcp_nodelay(true);
    // Only SO_REUSEADDR: the library's default adds SO_REUSEPORT, which lets
    // a second process bind the same port and take part of the traffic.
    http.set_socket_options([this](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listenSocket_ = sock;
    });

    const auto handler = [this](const httplib::Request& in, httplib::Response& out) {
        const Answer a = route(ctx_, toRequest(in));
        out.status = a.status;
        for (const auto& [k, v] : a.headers) out.set_header(k, v);
        out.set_content(a.body, a.contentType);
    };
    http.Get(".*", handler);
    http.Put(".*", handler);
    http.Post(".*", handler);
    http.Delete(".*", handler);
    http.Patch(".*", handler);
    http.Options(".*", handler);
    // What the library refuses itself (413, 414, a malformed request) says
    // "ERROR" too, the one failure body the game knows.
    http.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) res.set_content("ERROR", "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
    }));
    http.set_logger(
        [this](const httplib::Request& req, const httplib::Response& res) { log_.line(logLine(req, res)); });
    http.set_exception_handler([this](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        log_.line(timestamp() + " handler failed");
        res.status = 500;
        res.set_content("ERROR", "text/plain; charset=utf-8");
    });
}

Server::~Server() { stop(); }

bool Server::bind() {
    if (!http_->is_valid()) {
        log_.line(timestamp() + " cannot set up the server (TLS certificate or key unreadable?)");
        return false;
    }
    if (options_.port == 0) {
        port_ = http_->bind_to_any_port(options_.host);
        if (port_ <= 0) {
            log_.line(timestamp() + " cannot bind " + options_.host);
            return false;
        }
    } else {
        if (!http_->bind_to_port(options_.host, options_.port)) {
            log_.line(timestamp() + " cannot bind " + options_.host + ":" + std::to_string(options_.port));
            return false;
        }
        port_ = options_.port;
    }
    // The library listens with a backlog of 5; a burst of phones connecting
    // at once would see dropped connections and a 1 s retry. Listening again
    // raises it to the system's limit.
    if (listenSocket_ >= 0) ::listen(listenSocket_, SOMAXCONN);
    return true;
}

bool Server::run() {
    {
        std::lock_guard lock(stateMutex_);
        if (stopRequested_) return true;
        runEntered_ = true;
    }
    const bool ok = http_->listen_after_bind();
    runReturned_ = true;
    return ok;
}

void Server::stop() {
    {
        std::lock_guard lock(stateMutex_);
        stopRequested_ = true;
        // run() has not begun: it will see the request and not listen.
        if (!runEntered_) return;
    }
    // The library ignores a stop before its loop has started; wait for it.
    while (!http_->is_running() && !runReturned_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    http_->stop();
}

}  // namespace svc
