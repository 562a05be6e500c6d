// Players' latency on a running plumora-service (or the proxy in front of it)
// while one address holds many slow and idle connections open:
//   - slowloris: a request head that never ends, one more byte every so often;
//   - idle: one whole request answered, then the kept-alive connection left idle.
// The attacker re-opens every connection the service closes, as a real one
// would. Players connect afresh for each request from another address and
// measure until the whole answer is in; a request that gets no answer within
// --timeout counts as failed (and at the timeout in the percentiles).
//
//   bench_slow_clients --port 8080 [--attacker 127.0.0.2] [--player 127.0.0.1] [--slowloris 1000]
//                      [--idle 1000] [--players 4] [--seconds 10] [--trickle-ms 5000] [--timeout 5]
//
// Linux routes all of 127/8 to the loopback device, so the two addresses need
// no set-up. Prints one line: players' p50/p99/max, failures, and how many of
// the attacker's connections were open at the end and opened in all.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    std::string host = "127.0.0.1";
    int port = 8080;
    std::string attacker = "127.0.0.2";
    std::string player = "127.0.0.1";
    int slowloris = 1000;
    int idle = 1000;
    int players = 4;
    double seconds = 10;
    int trickleMs = 5000;  // each slowloris connection sends a byte this often
    double timeout = 5;    // a player's request without an answer by then failed
    std::string path = "/api/suggest_xpcheck.php?uid=benchplayer";
};

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return false;
        const std::string v = argv[++i];
        if (a == "--host")
            o.host = v;
        else if (a == "--port")
            o.port = std::stoi(v);
        else if (a == "--attacker")
            o.attacker = v;
        else if (a == "--player")
            o.player = v;
        else if (a == "--slowloris")
            o.slowloris = std::stoi(v);
        else if (a == "--idle")
            o.idle = std::stoi(v);
        else if (a == "--players")
            o.players = std::stoi(v);
        else if (a == "--seconds")
            o.seconds = std::stod(v);
        else if (a == "--trickle-ms")
            o.trickleMs = std::stoi(v);
        else if (a == "--timeout")
            o.timeout = std::stod(v);
        else if (a == "--path")
            o.path = v;
        else
            return false;
    }
    return o.port > 0 && o.slowloris >= 0 && o.idle >= 0 && o.players > 0 && o.trickleMs > 0;
}

sockaddr_in addressOf(const std::string& ip, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return a;
}

// A non-blocking socket from `from` whose connect to `to` is under way; -1 when none could be made.
int startConnect(const sockaddr_in& from, const sockaddr_in& to) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The attacker: every slot holds one connection and opens a new one when the
// service closes it.
class Attack {
public:
    Attack(const Options& o) : o_(o), from_(addressOf(o.attacker, 0)), to_(addressOf(o.host, o.port)) {
        slots_.resize(static_cast<std::size_t>(o.slowloris + o.idle));
        for (std::size_t i = 0; i < slots_.size(); ++i) slots_[i].slow = i < static_cast<std::size_t>(o.slowloris);
    }
    void start() {
        thread_ = std::thread([this] { loop(); });
    }
    void stop() {
        stop_ = true;
        thread_.join();
        for (Slot& s : slots_)
            if (s.fd >= 0) ::close(s.fd);
    }
    int openNow() const { return open_.load(); }
    long opened() const { return opened_.load(); }

private:
    struct Slot {
        bool slow = false;
        int fd = -1;
        std::string pending;     // bytes still to send
        Clock::time_point next;  // slowloris: the next byte; both: the next reconnect
    };

    void reopen(Slot& s, Clock::time_point now) {
        s.fd = startConnect(from_, to_);
        if (s.fd < 0) {
            s.next = now + std::chrono::milliseconds(200);
            return;
        }
        ++opened_;
        const std::string head = s.slow ? "GET / HTTP/1.1\r\nHost: bench\r\n"
                                        : "GET / HTTP/1.1\r\nHost: bench\r\nConnection: keep-alive\r\n\r\n";
        // Sent once the connection is up (the first POLLOUT).
        s.pending = head;
        // Spread the trickle so the bytes do not all go at once.
        s.next = now + std::chrono::milliseconds(std::rand() % o_.trickleMs + 1);
    }

    void closeSlot(Slot& s, Clock::time_point now) {
        ::close(s.fd);
        s.fd = -1;
        s.next = now + std::chrono::milliseconds(100);
    }

    void loop() {
        std::vector<pollfd> fds;
        std::vector<std::size_t> which;
        char buf[16384];
        while (!stop_) {
            const auto now = Clock::now();
            fds.clear();
            which.clear();
            int open = 0;
            for (std::size_t i = 0; i < slots_.size(); ++i) {
                Slot& s = slots_[i];
                if (s.fd < 0 && now >= s.next) reopen(s, now);
                if (s.fd < 0) continue;
                ++open;
                if (s.slow && s.pending.empty() && now >= s.next) {
                    s.pending = "X";
                    s.next = now + std::chrono::milliseconds(o_.trickleMs);
                }
                short events = POLLIN;
                if (!s.pending.empty()) events |= POLLOUT;
                fds.push_back({s.fd, events, 0});
                which.push_back(i);
            }
            open_ = open;
            ::poll(fds.data(), fds.size(), 20);
            const auto after = Clock::now();
            for (std::size_t k = 0; k < fds.size(); ++k) {
                Slot& s = slots_[which[k]];
                if (fds[k].revents & (POLLERR | POLLHUP)) {
                    closeSlot(s, after);
                    continue;
                }
                if (fds[k].revents & POLLOUT) {
                    const ssize_t n = ::send(s.fd, s.pending.data(), s.pending.size(), MSG_NOSIGNAL);
                    if (n < 0 && errno != EAGAIN) {
                        closeSlot(s, after);
                        continue;
                    }
                    if (n > 0) s.pending.erase(0, static_cast<std::size_t>(n));
                }
                if (fds[k].revents & POLLIN) {
                    const ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
                    // An idle slot reads its one answer and sends nothing more.
                    if (n == 0 || (n < 0 && errno != EAGAIN)) closeSlot(s, after);
                }
            }
        }
    }

    const Options& o_;
    sockaddr_in from_;
    sockaddr_in to_;
    std::vector<Slot> slots_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> open_{0};
    std::atomic<long> opened_{0};
};

// One player's request on a fresh connection: the milliseconds until the
// whole answer was in, or a negative number when none came in time.
double playerRequest(const Options& o, const sockaddr_in& from, const sockaddr_in& to) {
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.timeout));
    const int fd = startConnect(from, to);
    if (fd < 0) return -1;
    std::string out = "GET " + o.path + " HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n";
    std::string in;
    char buf[16384];
    bool ok = false;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        if (p.revents & POLLOUT) {
            const ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN) break;
            if (n > 0) out.erase(0, static_cast<std::size_t>(n));
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n < 0 && errno == EAGAIN) continue;
            if (n <= 0) {
                // The answer ends with the connection (Connection: close).
                ok = n == 0 && in.rfind("HTTP/1.1 200", 0) == 0;
                break;
            }
            in.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (!ok) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::cerr << "usage: bench_slow_clients --port N [--host ADDR] [--attacker ADDR] [--player ADDR]\n"
                     "         [--slowloris N] [--idle N] [--players N] [--seconds S] [--trickle-ms MS]\n"
                     "         [--timeout S] [--path PATH]\n";
        return 2;
    }
    // Two thousand connections and more need more descriptors than the usual soft limit.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    Attack attack(o);
    attack.start();
    // Let the attacker open its connections before players come.
    const auto rampEnd = Clock::now() + std::chrono::seconds(5);
    while (attack.openNow() < o.slowloris + o.idle && Clock::now() < rampEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int openAtStart = attack.openNow();

    const sockaddr_in from = addressOf(o.player, 0);
    const sockaddr_in to = addressOf(o.host, o.port);
    std::mutex mutex;
    std::vector<double> latencies;
    int failed = 0;
    const auto end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
    std::vector<std::thread> players;
    for (int i = 0; i < o.players; ++i) {
        players.emplace_back([&] {
            while (Clock::now() < end) {
                const double ms = playerRequest(o, from, to);
                std::lock_guard lock(mutex);
                // A request that failed counts at the timeout: the player waited that long.
                if (ms < 0) {
                    ++failed;
                    latencies.push_back(o.timeout * 1000);
                } else {
                    latencies.push_back(ms);
                }
            }
        });
    }
    for (std::thread& t : players) t.join();
    const int openAtEnd = attack.openNow();
    attack.stop();

    std::printf(
        "players %d: requests=%zu failed=%d p50=%.1fms p99=%.1fms max=%.1fms | attack from %s: slowloris=%d idle=%d "
        "open at start=%d at end=%d opened in all=%ld\n",
        o.players, latencies.size(), failed, percentile(latencies, 0.5), percentile(latencies, 0.99),
        latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()), o.attacker.c_str(),
        o.slowloris, o.idle, openAtStart, openAtEnd, attack.opened());
    return 0;
}
