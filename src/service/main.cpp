// plumora-service: the game's web service and its operator's commands.

#include <pthread.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "service/admin.hpp"
#include "service/handlers.hpp"
#include "service/server.hpp"
#include "service/sqlite_store.hpp"
#include "service/store_choice.hpp"
#include "service/text.hpp"

namespace fs = std::filesystem;

namespace {

// Help goes to stdout followed by svc::adminUsage(), while a bad command line gets this text alone
// on stderr. The defaults quoted here are plain words, not read from ServerOptions, so a changed
// default has to be changed here too.
constexpr const char* usage =
    "usage:\n"
    "  plumora-service serve --data-dir DIR [--db URL] [--upload-dir DIR] [--host ADDR] [--port N]\n"
    "                        [--threads N] [--wait-threads N] [--max-upload-bytes N]\n"
    "                        [--tls-cert PEM --tls-key PEM] [--play-dir DIR]\n"
    "                        [--max-connections N] [--max-connections-per-peer N]\n"
    "                        [--head-timeout S] [--body-timeout S] [--idle-timeout S]\n"
    "  plumora-service admin --data-dir DIR [--db URL] COMMAND ...\n"
    "\n"
    "serve listens on 127.0.0.1:8080 unless told otherwise (--port 0 picks a free port);\n"
    "--host 0.0.0.0 opens it to other machines. DIR is created when missing and holds the\n"
    "database and the upload folder.\n"
    "--db postgresql://USER@HOST:PORT/DBNAME keeps the data in that PostgreSQL database instead,\n"
    "which several instances may share; give them all one --upload-dir (a shared folder) too.\n"
    "A request's head must be in within --head-timeout seconds (10) of its connection opening or\n"
    "of the previous answer, its body within --body-timeout (120) of its head; a connection on\n"
    "which nothing moves for --idle-timeout (30) is closed. At most --max-connections (10000)\n"
    "are open, --max-connections-per-peer (128; 0: no cap, behind a proxy) from one address.\n"
    "--threads (one per core) carry the connections and answer reads; --wait-threads (64)\n"
    "answer what waits for the disk or the database server (submits, uploads; every request\n"
    "on PostgreSQL).\n"
    "--play-dir DIR serves the game's browser build in DIR at /play/ (without it /play/ is 404).\n\n";

// Seconds since the epoch. serve hands the function itself to the Context as its clock, while
// admin calls it once and passes the value.
std::int64_t unixNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

struct Options {
    fs::path dataDir;
    std::string db;      // empty: the SQLite file in dataDir
    fs::path uploadDir;  // empty: the upload folder in dataDir
    svc::ServerOptions server;
    // Taken from a default Limits, so when the option is absent serve copies the same default
    // back.
    std::size_t maxUploadBytes = svc::Limits{}.maxUploadBytes;
    // Stays empty for serve, and for admin when no command word follows the options.
    std::vector<std::string> rest;  // the admin command
};

// Reads the options of `args` up to the first word that is not one.
bool parse(const std::vector<std::string>& args, bool admin, Options& o) {
    // A branch that consumes a value moves i past it, so the value is not read as an option on the
    // next turn. A repeated option overwrites the earlier one.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Every option tests this, so a trailing "--port" matches no branch and ends in the final
        // else. The value itself is not inspected: "--db --port" takes "--port" as the database.
        const bool hasValue = i + 1 < args.size();
        // Reads args[i + 1] unchecked, so it may be called only once hasValue has held. Both
        // bounds are inclusive, and i stays put: the caller advances it after a success.
        const auto number = [&](long long lo, long long hi) -> std::optional<long long> {
            const auto v = svc::parseInteger(args[i + 1]);
            if (!v || *v < lo || *v > hi) return std::nullopt;
            return *v;
        };
        if (a == "--data-dir" && hasValue) {
            o.dataDir = args[++i];
        } else if (a == "--db" && hasValue) {
            o.db = args[++i];
        } else if (admin) {
            // This branch must stay below --data-dir and --db and above the options only serve
            // knows. With "--data-dir d x --port 5" it is reached at i = 2 and rest becomes x,
            // --port, 5, so a command's own arguments are never parsed here.
            o.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            return true;
        } else if (a == "--upload-dir" && hasValue) {
            o.uploadDir = args[++i];
        } else if (a == "--host" && hasValue) {
            o.server.host = args[++i];
        } else if (a == "--port" && hasValue) {
            const auto v = number(0, 65535);
            if (!v) return false;
            o.server.port = static_cast<int>(*v);
            ++i;
        } else if (a == "--threads" && hasValue) {
            const auto v = number(1, 1024);
            if (!v) return false;
            o.server.threads = static_cast<int>(*v);
            ++i;
        } else if (a == "--wait-threads" && hasValue) {
            const auto v = number(1, 4096);
            if (!v) return false;
            o.server.waitThreads = static_cast<int>(*v);
            ++i;
        } else if (a == "--max-upload-bytes" && hasValue) {
            const auto v = number(1024, 1LL << 30);
            if (!v) return false;
            o.maxUploadBytes = static_cast<std::size_t>(*v);
            ++i;
        } else if (a == "--max-connections" && hasValue) {
            const auto v = number(1, 1'000'000);
            if (!v) return false;
            o.server.maxConnections = static_cast<int>(*v);
            ++i;
        } else if (a == "--max-connections-per-peer" && hasValue) {
            const auto v = number(0, 1'000'000);
            if (!v) return false;
            o.server.maxConnectionsPerPeer = static_cast<int>(*v);
            ++i;
        } else if ((a == "--head-timeout" || a == "--body-timeout" || a == "--idle-timeout") && hasValue) {
            // From one second to one day (86400). The three timeouts share this check, and the
            // name is compared again below to choose the field.
            const auto v = number(1, 24 * 3600);
            if (!v) return false;
            const std::chrono::seconds s(*v);
            if (a == "--head-timeout")
                o.server.headTimeout = s;
            else if (a == "--body-timeout")
                o.server.bodyTimeout = s;
            else
                o.server.idleTimeout = s;
            ++i;
        } else if (a == "--play-dir" && hasValue) {
            o.server.playDir = args[++i];
        } else if (a == "--tls-cert" && hasValue) {
            o.server.tlsCert = args[++i];
        } else if (a == "--tls-key" && hasValue) {
            o.server.tlsKey = args[++i];
        } else {
            std::cerr << "unknown or incomplete option: " << svc::forLog(a) << "\n";
            return false;
        }
    }
    return true;
}

// The one place that applies the fallback, so the folder created, the one served from and the one
// logged agree.
fs::path uploadDirOf(const Options& o) { return o.uploadDir.empty() ? svc::uploadDirIn(o.dataDir) : o.uploadDir; }

bool prepareDataDir(const Options& o) {
    for (const fs::path& dir : {o.dataDir, uploadDirOf(o)}) {
        std::error_code ec;
        // The return value is no test of success, being false for a folder that already exists.
        // Only ec tells a failure.
        fs::create_directories(dir, ec);
        if (ec) {
            std::cerr << "cannot create " << dir.string() << ": " << ec.message() << "\n";
            return false;
        }
    }
    return true;
}

int serve(const Options& o) {
    // True when exactly one of the two is set. With neither the service speaks plain HTTP, with
    // both HTTPS.
    if (o.server.tlsCert.empty() != o.server.tlsKey.empty()) {
        std::cerr << "--tls-cert and --tls-key go together\n";
        return 2;
    }
    if (!prepareDataDir(o)) return 1;

    // Signals are taken by one thread that stops the server; every other
    // thread (the server's pool included) inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Must come before any thread is started, and sigwait below needs these signals blocked. One
    // that arrives during start-up, say while the database opens, stays pending until the waiter
    // takes it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the peer has closed would otherwise end the whole process; ignored,
    // the write fails with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // Each open connection is a descriptor: thousands of them (slow or idle
    // clients among them) need more than the usual soft limit of 1024.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        // A process may raise its soft limit up to the hard one without privileges. If the call
        // fails, the service carries on with the old limit.
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    // Declared before log, ctx and server, so it is destroyed after all of them.
    std::unique_ptr<svc::Store> store;
    try {
        store = svc::openStore(o.db, o.dataDir);
    } catch (const svc::StoreError& e) {
        std::cerr << "cannot open the database: " << e.what() << "\n";
        return 1;
    }
    svc::LineLog log(std::cout);
    svc::Limits limits;
    limits.maxUploadBytes = o.maxUploadBytes;
    svc::Context ctx{*store, uploadDirOf(o), unixNow, limits, [&log](const std::string& s) { log.line(s); }};
    // Runs before bind, when this instance cannot yet have an upload of its own under way.
    if (const std::size_t swept = svc::sweepPartialUploads(ctx.uploadDir, std::chrono::hours(1)); swept > 0)
        log.line("removed " + std::to_string(swept) + " partial uploads left by an earlier stop");
    svc::Server server(ctx, log, o.server);
    // Has to precede the log line, since with --port 0 the real port is known only from
    // server.port() afterwards. Returning here is also simple because the waiter, which must be
    // joined, does not exist yet.
    if (!server.bind()) return 1;
    log.line(std::string("plumora-service listening on ") + (o.server.tlsCert.empty() ? "http://" : "https://") +
             o.server.host + ":" + std::to_string(server.port()) + " (data in " + svc::describeStore(o.db, o.dataDir) +
             ", uploads in " + uploadDirOf(o).string() + ")");
    if (!o.server.playDir.empty())
        log.line("the game's web build (" + o.server.playDir + ") at " +
                 (o.server.tlsCert.empty() ? "http://" : "https://") + o.server.host + ":" +
                 std::to_string(server.port()) + "/play/");

    // Which signal came does not matter. When run() ends by itself, the SIGTERM sent below
    // releases sigwait, so stop() is then called on a server whose run() has already returned.
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        server.stop();
    });
    const bool ok = server.run();
    // Wakes the waiter when the server ended on its own.
    pthread_kill(waiter.native_handle(), SIGTERM);
    // The join comes after the kill because the thread's handle is valid only until it is joined.
    // The signal is not lost if the waiter has yet to reach sigwait: being blocked, it stays
    // pending for that thread.
    waiter.join();
    log.line("plumora-service stopped");
    return ok ? 0 : 1;
}

int admin(const Options& o) {
    // --upload-dir is not parsed in admin mode, so the upload folder made here is the one inside
    // the data folder.
    if (!prepareDataDir(o)) return 1;
    std::unique_ptr<svc::Store> store;
    try {
        store = svc::openStore(o.db, o.dataDir);
    } catch (const svc::StoreError& e) {
        std::cerr << "cannot open the database: " << e.what() << "\n";
        return 1;
    }
    // The command's result becomes the exit status.
    return svc::runAdmin(*store, o.rest, svc::AdminIo{std::cin, std::cout, std::cerr}, unixNow());
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before any store is opened or thread started, whichever mode follows.
    svc::configureSqliteForServing();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << usage << svc::adminUsage();
        // Asking for help succeeds; giving no arguments prints the same text but counts as a usage
        // error.
        return args.empty() ? 2 : 0;
    }
    const std::string mode = args[0];
    if (mode != "serve" && mode != "admin") {
        std::cerr << "unknown command: " << svc::forLog(mode) << "\n\n" << usage;
        return 2;
    }
    Options o;
    if (!parse({args.begin() + 1, args.end()}, mode == "admin", o)) {
        std::cerr << usage;
        return 2;
    }
    // In admin mode the option must stand before the command: "admin x --data-dir d" puts it into
    // rest, leaves dataDir empty and ends here.
    if (o.dataDir.empty()) {
        std::cerr << "--data-dir DIR is needed\n\n" << usage;
        return 2;
    }
    // Here and in both modes, 2 reports a bad command line and 1 a failure to start or run.
    return mode == "admin" ? admin(o) : serve(o);
}
