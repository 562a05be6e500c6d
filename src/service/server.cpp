#include "service/server.hpp"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "service/play_files.hpp"
#include "service/text.hpp"

namespace svc {
namespace {

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point never = Clock::time_point::max();

// Longer request targets are refused (414) before anything else is read.
constexpr std::size_t maxTargetBytes = 8192;
// Room for one request head (a report text of 4,000 bytes is 12,000 once
// encoded) and the answer's head; MHD refuses a head that does not fit.
constexpr std::size_t connectionMemory = 64 * 1024;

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

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%HH" to its byte (a malformed one stays as it is), and "+" to a blank in a query.
std::string percentDecode(std::string_view s, bool plusIsBlank) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
            i += 2;
        } else if (s[i] == '+' && plusIsBlank) {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

// The path and the query of a request target as the client sent it. The
// library's own decoding ends a value at a "%00"; this keeps every byte, so
// the handlers see (and refuse) what was really asked for.
void parseTarget(std::string_view target, Request& r) {
    const std::size_t q = target.find('?');
    r.path = percentDecode(target.substr(0, q), false);
    if (q == std::string_view::npos) return;
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        if (!part.empty()) {
            const std::size_t eq = part.find('=');
            r.query.emplace_back(
                percentDecode(part.substr(0, eq), true),
                eq == std::string_view::npos ? std::string() : percentDecode(part.substr(eq + 1), true));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
}

std::string peerOf(MHD_Connection* c) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (info == nullptr || info->client_addr == nullptr) return "?";
    char buf[INET6_ADDRSTRLEN] = "?";
    const sockaddr* a = info->client_addr;
    if (a->sa_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, buf, sizeof buf);
    else if (a->sa_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr, buf, sizeof buf);
    return buf;
}

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

Answer errorAnswer(int status) {
    Answer a;
    a.status = status;
    a.body = "ERROR";
    return a;
}

// One request on its way through: made when its request line is in, ended
// when its answer went out (or the connection closed first).
struct Exchange {
    std::string target;  // as sent
    bool headDone = false;
    Request request;
    std::size_t bodyBytes = 0;  // received, also those of a refused body
    int refused = 0;            // the status answered instead of the handlers'
    bool answerNow = false;     // refused without reading the body
    int status = 0;             // answered, once it was
    std::size_t answerBytes = 0;
    bool handedOver = false;  // to the wait pool; `ready` holds its answer once the connection is resumed
    Answer ready;
};

// Threads for the requests that may wait (see mayWait()): each takes one
// suspended connection's request at a time, answers it and resumes the
// connection, whose event thread then sends the answer.
class WaitPool {
public:
    explicit WaitPool(unsigned threads) {
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    }
    ~WaitPool() { close(); }
    WaitPool(const WaitPool&) = delete;
    WaitPool& operator=(const WaitPool&) = delete;

    // Suspends `c` and queues `job`, which must resume it; false (and `c`
    // left as it was) once the pool is closed: the caller answers itself.
    // Suspending under the pool's lock means no job can resume a connection
    // before it was suspended, and none is suspended after close() began.
    bool suspendAndQueue(MHD_Connection* c, std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return false;
            MHD_suspend_connection(c);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
        return true;
    }

    // Runs every job queued, then ends the threads: afterwards no connection
    // is suspended (the library must see none when it stops).
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool closed_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace

void LineLog::line(const std::string& text) {
    std::unique_lock lock(mutex_);
    pending_ += text;
    pending_ += '\n';
    if (writing_) return;  // the thread writing takes this line along
    writing_ = true;
    while (!pending_.empty()) {
        std::string batch;
        batch.swap(pending_);
        lock.unlock();
        out_ << batch << std::flush;
        lock.lock();
    }
    writing_ = false;
    lock.unlock();
    idle_.notify_all();
}

struct Server::Impl {
    Impl(Context& c, LineLog& l, const ServerOptions& o) : ctx(c), log(l), options(o) {}

    Context& ctx;
    LineLog& log;
    ServerOptions options;
    std::string cert;  // PEM texts; the library reads them at start
    std::string key;
    int listenFd = -1;
    MHD_Daemon* daemon = nullptr;

    // Every open connection's socket and the time by which it must have sent
    // what it owes (its head, or its body). The library times out only a
    // connection on which nothing moves; one that trickles a byte now and then
    // is closed here, by shutting its socket down: the library then sees the
    // end of the stream and closes it itself. Entries go before the library
    // closes the socket, so a descriptor number reused by a new connection is
    // never shut down by mistake. A request moves its connection's deadline
    // through the connection's own entry (the library's socket context), with
    // no lock shared by the event threads; only opening and closing take one.
    struct Peer {
        int fd = -1;
        std::atomic<Clock::rep> deadline{never.time_since_epoch().count()};
    };
    std::mutex peersMutex;
    std::unordered_map<MHD_Connection*, std::unique_ptr<Peer>> peers;
    std::condition_variable sweepWake;
    bool sweepStop = false;
    std::thread sweeper;

    std::mutex stateMutex;
    std::condition_variable stateChanged;
    bool stopRequested = false;
    bool tornDown = false;

    std::unique_ptr<WaitPool> waitPool;
    std::filesystem::path playRoot;  // canonical; empty: no web build

    static void setDeadline(MHD_Connection* c, Clock::time_point when) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        if (info == nullptr || info->socket_context == nullptr) return;
        static_cast<Peer*>(info->socket_context)->deadline.store(when.time_since_epoch().count());
    }

    void sweep() {
        std::unique_lock lock(peersMutex);
        // A quarter of the shortest deadline, so none is overrun by much.
        const auto tick = std::clamp(std::min(options.headTimeout, options.bodyTimeout) / 4,
                                     std::chrono::milliseconds(10), std::chrono::milliseconds(250));
        while (!sweepStop) {
            sweepWake.wait_for(lock, tick);
            const auto now = Clock::now().time_since_epoch().count();
            for (auto& [connection, peer] : peers) {
                if (peer->deadline.load() > now) continue;
                ::shutdown(peer->fd, SHUT_RDWR);
                peer->deadline.store(never.time_since_epoch().count());
            }
        }
    }

    static MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, std::size_t keySize, const char* value,
                                    std::size_t valueSize) {
        auto& headers = *static_cast<std::vector<std::pair<std::string, std::string>>*>(cls);
        headers.emplace_back(lower(std::string(key, keySize)), std::string(value ? value : "", value ? valueSize : 0));
        return MHD_YES;
    }

    static void* onRequestLine(void*, const char* uri, MHD_Connection*) {
        auto* e = new Exchange;
        e->target = uri ? uri : "";
        return e;
    }

    // The head is in: decides whether the request is refused before its body.
    void onHead(MHD_Connection* c, Exchange& e, const char* method, const char* version) {
        e.headDone = true;
        e.request.method = method;
        MHD_get_connection_values_n(c, MHD_HEADER_KIND, &collectHeader, &e.request.headers);
        parseTarget(e.target, e.request);
        // The library hands header values over as C strings: one holding a NUL
        // arrives cut short, and "abc_mimage_1.jpg<NUL>.png" would pass for a
        // name of the game's. Such a head is longer than its parts add up to
        // as every client writes them ("Name: value"), and is refused.
        const MHD_ConnectionInfo* head = MHD_get_connection_info(c, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
        std::size_t parsed = std::strlen(method) + 1 + e.target.size() + 1 + std::strlen(version) + 2 + 2;
        for (const auto& [k, v] : e.request.headers) parsed += k.size() + 2 + v.size() + 2;
        const bool bytesDropped = head != nullptr && head->header_size > parsed;
        const auto length = e.request.header("content-length");
        const auto encoding = e.request.header("transfer-encoding");
        if (bytesDropped) {
            e.refused = 400;
        } else if (length && encoding) {
            // Two ways to say where the body ends: a proxy in front may pick the
            // other one and see a second request hidden in this one's body.
            e.refused = 400;
        } else if (e.target.size() > maxTargetBytes) {
            e.refused = 414;
        } else if (length) {
            const auto bytes = parseInteger(*length);
            if (!bytes || *bytes < 0) {
                e.refused = 400;
            } else if (static_cast<unsigned long long>(*bytes) > ctx.limits.maxUploadBytes) {
                e.refused = 413;
                // A client that waits for "100 Continue" never sends the body,
                // and one declaring far more is not worth reading: both are
                // answered at once. Any other client is sending already; its
                // body is read and dropped, or it would meet a reset instead
                // of the answer.
                const auto expect = e.request.header("expect");
                e.answerNow = (expect && lower(std::string(*expect)) == "100-continue") ||
                              static_cast<unsigned long long>(*bytes) / 4 > ctx.limits.maxUploadBytes;
            }
        }
        if (e.refused && e.refused != 413) e.answerNow = true;
        const bool bodyComing = encoding || (length && *length != "0");
        setDeadline(c, !e.answerNow && bodyComing ? Clock::now() + options.bodyTimeout : never);
    }

    MHD_Result answer(MHD_Connection* c, Exchange& e, Answer a) {
        auto* body = new std::string(std::move(a.body));
        MHD_Response* r = MHD_create_response_from_buffer_with_free_callback_cls(
            body->size(), body->data(), [](void* p) { delete static_cast<std::string*>(p); }, body);
        if (r == nullptr) {
            delete body;
            return MHD_NO;
        }
        e.status = a.status;
        e.answerBytes = body->size();
        MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, a.contentType.c_str());
        for (const auto& [k, v] : a.headers) MHD_add_response_header(r, k.c_str(), v.c_str());
        const MHD_Result queued = MHD_queue_response(c, static_cast<unsigned>(a.status), r);
        MHD_destroy_response(r);
        return queued;
    }

    // A file is sent from its descriptor (by sendfile where the library can),
    // never read into memory; the library closes it.
    MHD_Result answerFile(MHD_Connection* c, Exchange& e, PlayAnswer p) {
        if (p.fd < 0) return answer(c, e, std::move(p.answer));
        MHD_Response* r = MHD_create_response_from_fd64(p.size, p.fd);
        if (r == nullptr) {
            ::close(p.fd);
            return MHD_NO;
        }
        e.status = p.answer.status;
        e.answerBytes = static_cast<std::size_t>(p.size);
        MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, p.answer.contentType.c_str());
        for (const auto& [k, v] : p.answer.headers) MHD_add_response_header(r, k.c_str(), v.c_str());
        const MHD_Result queued = MHD_queue_response(c, static_cast<unsigned>(p.answer.status), r);
        MHD_destroy_response(r);
        return queued;
    }

    MHD_Result onRequest(MHD_Connection* c, const char* method, const char* version, const char* data,
                         std::size_t* size, void** cls) {
        if (*cls == nullptr) *cls = onRequestLine(nullptr, "", c);
        Exchange& e = *static_cast<Exchange*>(*cls);
        if (!e.headDone) {
            onHead(c, e, method, version);
            // Answered at once: the library reads no body and closes the connection after.
            if (e.answerNow) return answer(c, e, errorAnswer(e.refused));
            return MHD_YES;
        }
        if (*size > 0) {
            e.bodyBytes += *size;
            // A chunked body has no length up front: past the limit it is
            // still read to its end (within the body deadline) and dropped.
            if (!e.refused && e.request.body.size() + *size > ctx.limits.maxUploadBytes) {
                e.refused = 413;
                std::string().swap(e.request.body);
            }
            if (!e.refused) e.request.body.append(data, *size);
            *size = 0;
            return MHD_YES;
        }
        setDeadline(c, never);
        if (e.refused) return answer(c, e, errorAnswer(e.refused));
        // Resumed: the wait pool has answered.
        if (e.handedOver) return answer(c, e, std::move(e.ready));
        if (isPlayPath(e.request.path)) return answerFile(c, e, answerPlay(playRoot, e.request));
        if (mayWait(ctx, e.request)) {
            e.handedOver = true;
            // The job touches the exchange only before it resumes the
            // connection; the exchange lives until the connection's request
            // completes, which cannot happen while it is suspended.
            if (waitPool->suspendAndQueue(c, [this, c, &e] {
                    e.ready = handle(e.request);
                    MHD_resume_connection(c);
                }))
                return MHD_YES;
            e.handedOver = false;
        }
        return answer(c, e, handle(e.request));
    }

    Answer handle(const Request& request) {
        try {
            return route(ctx, request);
        } catch (const std::exception&) {
            log.line(timestamp() + " handler failed");
            return errorAnswer(500);
        }
    }

    // Never the query (it holds suggestion texts and ids) and never a body.
    void onCompleted(MHD_Connection* c, void** cls) {
        std::unique_ptr<Exchange> e(static_cast<Exchange*>(*cls));
        *cls = nullptr;
        if (e && e->status != 0) {
            std::string line = timestamp();
            line += ' ';
            line += forLog(peerOf(c), 64);
            line += ' ';
            line += forLog(e->request.method, 16);
            line += ' ';
            line += forLog(e->request.path, 160);
            line += ' ';
            line += std::to_string(e->status);
            line += " in=" + std::to_string(e->bodyBytes);
            line += " out=" + std::to_string(e->answerBytes);
            log.line(line);
        }
        // The next request on a kept-alive connection owes its head from now.
        setDeadline(c, Clock::now() + options.headTimeout);
    }

    void onConnection(MHD_Connection* c, void** socketContext, MHD_ConnectionNotificationCode code) {
        std::lock_guard lock(peersMutex);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
            if (info == nullptr) return;
            auto peer = std::make_unique<Peer>();
            peer->fd = info->connect_fd;
            peer->deadline.store((Clock::now() + options.headTimeout).time_since_epoch().count());
            *socketContext = peer.get();
            peers[c] = std::move(peer);
        } else {
            *socketContext = nullptr;
            peers.erase(c);
        }
    }

    // The library answers a request whose head does not fit the connection's
    // memory (a request line of some 60 KB and more) itself, before any
    // callback of the server's sees it; its error log is the only trace of
    // the answer. The library does not say which connection, so the line
    // names no peer, method or path.
    void onLibraryMessage(const char* format, va_list args) {
        std::array<char, 512> text{};
        std::vsnprintf(text.data(), text.size(), format, args);
        const std::string_view message(text.data());
        constexpr std::string_view marker = "HTTP response code is ";
        const auto at = message.find(marker);
        if (at == std::string_view::npos) return;  // connection resets and the like: not answers
        const auto code = message.substr(at + marker.size(), 3);
        log.line(timestamp() + " - - - " + forLog(code, 3) + " in=0 out=0 (refused by the HTTP library: head too big)");
    }

    bool start(int& port);
    void tearDown();
};

bool Server::Impl::start(int& port) {
    if (!options.playDir.empty()) {
        playRoot = canonicalPlayDir(options.playDir);
        if (playRoot.empty()) {
            log.line(timestamp() + " cannot serve the web build from " + forLog(options.playDir, 200) +
                     " (not a readable folder)");
            return false;
        }
    }
    const bool tls = !options.tlsCert.empty();
    if (tls) {
        auto c = readFile(options.tlsCert);
        auto k = readFile(options.tlsKey);
        if (!c || !k) {
            log.line(timestamp() + " cannot set up the server (TLS certificate or key unreadable?)");
            return false;
        }
        cert = std::move(*c);
        key = std::move(*k);
    }
    const std::string where = options.host + ":" + std::to_string(options.port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(options.host.c_str(), std::to_string(options.port).c_str(), &hints, &found) != 0 ||
        found == nullptr) {
        log.line(timestamp() + " cannot bind " + where);
        return false;
    }
    const int family = found->ai_family;
    listenFd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    // Only SO_REUSEADDR: SO_REUSEPORT would let a second process bind the
    // same port and take part of the traffic.
    const int yes = 1;
    // A burst of phones connecting at once must not see dropped connections
    // and a 1 s retry: the system's largest backlog.
    const bool bound = listenFd >= 0 && ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0 &&
                       ::bind(listenFd, found->ai_addr, found->ai_addrlen) == 0 && ::listen(listenFd, SOMAXCONN) == 0;
    ::freeaddrinfo(found);
    sockaddr_storage local{};
    socklen_t localSize = sizeof local;
    if (!bound || ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) {
        if (listenFd >= 0) ::close(listenFd);
        listenFd = -1;
        log.line(timestamp() + " cannot bind " + where);
        return false;
    }
    port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                    : reinterpret_cast<sockaddr_in*>(&local)->sin_port);

    // Connections beyond the descriptors the process may open would fail
    // when accepted; keep some for the database and the upload files.
    unsigned connections = static_cast<unsigned>(std::max(1, options.maxConnections));
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        connections = static_cast<unsigned>(
            std::min<rlim_t>(connections, files.rlim_cur > 256 ? files.rlim_cur - 128 : files.rlim_cur / 2));
    const unsigned threads = options.threads > 0 ? static_cast<unsigned>(options.threads)
                                                 : std::max(1U, std::thread::hardware_concurrency());
    // The library shares the connection limit out among its threads.
    connections = std::max(connections, threads);

    std::vector<MHD_OptionItem> tlsItems;
    if (tls) {
        tlsItems.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, cert.data()});
        tlsItems.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, key.data()});
    }
    tlsItems.push_back({MHD_OPTION_END, 0, nullptr});

    // Event-driven: a connection that sends nothing costs a descriptor and a
    // little memory, not a thread, so slow and idle clients cannot starve the
    // others; the deadlines and the caps bound how many they can keep.
    // A pool of event threads, as many as cores: more would only take turns
    // on the cores and wake each other; what may wait goes to the wait pool.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ERROR_LOG | MHD_ALLOW_SUSPEND_RESUME;
    if (tls) flags |= MHD_USE_TLS;
    if (family == AF_INET6) flags |= MHD_USE_IPv6;
    const auto onRequestCb = [](void* self, MHD_Connection* c, const char*, const char* method, const char* version,
                                const char* data, std::size_t* size, void** cls) {
        return static_cast<Impl*>(self)->onRequest(c, method, version, data, size, cls);
    };
    const auto onCompletedCb = [](void* self, MHD_Connection* c, void** cls, MHD_RequestTerminationCode) {
        static_cast<Impl*>(self)->onCompleted(c, cls);
    };
    const auto onConnectionCb = [](void* self, MHD_Connection* c, void** socketContext,
                                   MHD_ConnectionNotificationCode code) {
        static_cast<Impl*>(self)->onConnection(c, socketContext, code);
    };
    const auto onLibraryMessageCb = [](void* self, const char* format, va_list args) {
        static_cast<Impl*>(self)->onLibraryMessage(format, args);
    };
    using LibraryLog = void (*)(void*, const char*, va_list);
    using UriLog = void* (*)(void*, const char*, MHD_Connection*);
    using Completed = void (*)(void*, MHD_Connection*, void**, MHD_RequestTerminationCode);
    using Notify = void (*)(void*, MHD_Connection*, void**, MHD_ConnectionNotificationCode);
    waitPool = std::make_unique<WaitPool>(static_cast<unsigned>(std::max(1, options.waitThreads)));
    daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, onRequestCb, this, MHD_OPTION_EXTERNAL_LOGGER,
        static_cast<LibraryLog>(onLibraryMessageCb), this, MHD_OPTION_LISTEN_SOCKET, listenFd,
        MHD_OPTION_THREAD_POOL_SIZE, threads, MHD_OPTION_CONNECTION_LIMIT, connections,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<unsigned>(std::max(0, options.maxConnectionsPerPeer)),
        MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned>(std::max<std::chrono::seconds::rep>(1, options.idleTimeout.count())),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, connectionMemory, MHD_OPTION_URI_LOG_CALLBACK,
        static_cast<UriLog>(&onRequestLine), this, MHD_OPTION_NOTIFY_COMPLETED, static_cast<Completed>(onCompletedCb),
        this, MHD_OPTION_NOTIFY_CONNECTION, static_cast<Notify>(onConnectionCb), this, MHD_OPTION_ARRAY,
        tlsItems.data(), MHD_OPTION_END);
    if (daemon == nullptr) {
        ::close(listenFd);
        listenFd = -1;
        log.line(timestamp() + (tls ? " cannot set up the server (TLS certificate or key unreadable?)"
                                    : " cannot start serving on " + where));
        return false;
    }
    sweeper = std::thread([this] { sweep(); });
    return true;
}

void Server::Impl::tearDown() {
    {
        std::lock_guard lock(stateMutex);
        if (tornDown) return;
        tornDown = true;
    }
    // Answers what waits first: the library must find no connection suspended.
    if (waitPool) waitPool->close();
    // Closes the listening socket and every connection.
    if (daemon != nullptr) MHD_stop_daemon(daemon);
    daemon = nullptr;
    {
        std::lock_guard lock(peersMutex);
        sweepStop = true;
    }
    sweepWake.notify_all();
    if (sweeper.joinable()) sweeper.join();
}

Server::Server(Context& ctx, LineLog& log, const ServerOptions& options)
    : impl_(std::make_unique<Impl>(ctx, log, options)) {}

Server::~Server() {
    stop();
    impl_->tearDown();
}

bool Server::bind() { return impl_->start(port_); }

bool Server::run() {
    std::unique_lock lock(impl_->stateMutex);
    // Nothing to wait for when bind() failed.
    impl_->stateChanged.wait(lock, [&] { return impl_->stopRequested || impl_->daemon == nullptr; });
    const bool served = impl_->daemon != nullptr;
    lock.unlock();
    impl_->tearDown();
    return served;
}

void Server::stop() {
    {
        std::lock_guard lock(impl_->stateMutex);
        impl_->stopRequested = true;
    }
    impl_->stateChanged.notify_all();
}

}  // namespace svc
