/*
 * Runs a throwaway PostgreSQL server for tests, driving scripts/pg_temp.sh as a child process on a
 * temporary folder and a free loopback port. The constructor makes the folder, marks it with this
 * program's process id, clears away servers left by dead programs and starts its own; the
 * destructor stops the server and deletes the folder. shared() keeps one server for the whole
 * program, and the database functions connect to it with libpq and hand back a URL for each new
 * database. The owner file links separate runs: it tells a later one whether a folder is still in
 * use.
 */
#include "pg_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

#ifndef PLUMORA_SOURCE_DIR
#error "PLUMORA_SOURCE_DIR must name the source tree (for scripts/pg_temp.sh)"
#endif

// POSIX leaves it to the program to declare this. It is passed on so that the script runs with the
// same environment, PATH included.
extern char** environ;

namespace svc_test {
namespace {

// Binding to port 0 makes the system choose a free port, which getsockname then reads back. The
// socket is closed before returning, so the port is only likely to be free, and the constructor
// tries again if it is lost.
int freeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("PostgreSQL test server: no socket for a free port");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    if (port == 0) throw std::runtime_error("PostgreSQL test server: cannot find a free loopback port");
    return port;
}

// Returns an empty string if the file can't be opened, so a missing error file only leaves the
// message shorter.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void runPgTemp(const std::string& command, const std::string& dir, const std::string& extra);
void sweepOrphans(const std::filesystem::path& tmp);

// The name goes unquoted into CREATE DATABASE, where PostgreSQL folds capitals to lower case,
// while the URL would keep them. It also cuts names after 63 bytes, so 60 stays below that.
bool validName(const std::string& name) {
    if (name.empty() || name.size() > 60) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

}  // namespace

PgServer::PgServer() {
    std::string pattern = (std::filesystem::temp_directory_path() / "plumora-pg-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs a buffer it may change, closed with
    // a NUL.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("PostgreSQL test server: cannot make a temporary folder");
    dir_ = buf.data();
    // Written before the sweep and the start, so that other programs sweeping at the same time
    // find a living owner and leave this folder alone.
    std::ofstream(dir_ + "/owner") << ::getpid() << "\n";
    sweepOrphans(std::filesystem::temp_directory_path());
    // A port found free can be taken by someone else before the server binds it.
    std::string lastError;
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = freeLoopbackPort();
        try {
            start();
            return;
        } catch (const std::exception& e) {
            lastError = e.what();
        }
    }
    // A constructor that throws gets no destructor call, so the folder has to be removed here.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    throw std::runtime_error("PostgreSQL test server could not start: " + lastError);
}

PgServer::~PgServer() {
    try {
        if (running_) stop(StopMode::Fast);
    } catch (...) {
        // The folder goes anyway; a server left running holds only that folder.
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

PgServer& PgServer::shared() {
    static std::once_flag once;
    static std::unique_ptr<PgServer> server;
    static std::string failure;
    // The exception is caught inside because call_once would otherwise count as not done and the
    // next caller would try the slow start again. As it is, later callers get the stored message
    // at once.
    std::call_once(once, [] {
        try {
            server = std::make_unique<PgServer>();
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    if (!server) throw std::runtime_error(failure);
    return *server;
}

void PgServer::runScript(const std::string& command, const std::string& extra) { runPgTemp(command, dir_, extra); }

namespace {

void runPgTemp(const std::string& command, const std::string& dir, const std::string& extra) {
    std::string script = std::string(PLUMORA_SOURCE_DIR) + "/scripts/pg_temp.sh";
    // Lies beside the folder, not in it, so the script's messages stay apart from the server's
    // files.
    std::string errPath = dir + ".err";
    std::vector<std::string> args{"bash", script, command, dir};
    if (!extra.empty()) args.push_back(extra);
    if (command == "start") {
        // Tests need no durability; the server should not wait on the disk.
        args.insert(args.end(), {"-c", "fsync=off", "-c", "synchronous_commit=off", "-c", "full_page_writes=off"});
    }
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so nothing may be added to args from here on.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Errors go to a file, which can be read as soon as the script ends. A pipe would stay open
    // for as long as a detached server held its other end.
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, "bash", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot run " + script);
    int status = 0;
    // A signal can interrupt the wait, which is then simply repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::string err = readFile(errPath);
    std::error_code ec;
    std::filesystem::remove(errPath, ec);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("pg_temp.sh " + command + " failed: " + err);
}

// A killed program may linger as a zombie until its parent reaps it.
bool alive(pid_t pid) {
    // Signal 0 sends nothing and only tests whether the process exists. An error other than ESRCH,
    // such as EPERM, means that it exists but belongs to someone else.
    if (::kill(pid, 0) != 0) return errno != ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The line reads like "123 (name) Z 1", and the name may itself contain brackets, so the last
    // ")" is the one to look for. The state letter stands two places after it. Without /proc the
    // line is empty and the process counts as alive.
    const auto close = line.rfind(')');
    return close == std::string::npos || line.size() < close + 3 || line[close + 2] != 'Z';
}

// A test program that crashed left its server running (pg_ctl detaches it):
// stop the servers whose program is gone before starting another.
void sweepOrphans(const std::filesystem::path& tmp) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(tmp, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("plumora-pg-", 0) != 0 || !entry.is_directory()) continue;
        std::ifstream in(entry.path() / "owner");
        long pid = 0;
        // A folder without a readable owner may belong to a program that has only just made it, so
        // it is left alone.
        if (!(in >> pid) || pid <= 0) continue;
        if (alive(static_cast<pid_t>(pid))) continue;
        try {
            runPgTemp("stop", entry.path().string(), "immediate");
        } catch (const std::exception&) {
            continue;  // not ours to remove after all
        }
        std::filesystem::remove_all(entry.path(), ec);
        std::filesystem::remove(entry.path().string() + ".err", ec);
    }
}

}  // namespace

void PgServer::start() {
    runScript("start", std::to_string(port_));
    // Set only once the script has succeeded, as runScript throws on failure, so the destructor
    // doesn't try to stop a server that never started.
    running_ = true;
}

void PgServer::stop(StopMode mode) {
    runScript("stop", mode == StopMode::Immediate ? "immediate" : "fast");
    running_ = false;
}

std::string PgServer::url(const std::string& database) const {
    return "postgresql://plumora@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

std::string PgServer::createDatabase(const std::string& name) {
    if (!validName(name)) throw std::invalid_argument("bad test database name: " + name);
    // A new database can only be made over a connection to an existing one, here "postgres". The
    // pointers free the connection and the result on every way out, the throws included.
    std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(url("postgres").c_str()), &PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("PostgreSQL test server: ") + PQerrorMessage(conn.get()));
    // The name was checked above: letters, digits and "_" only.
    std::unique_ptr<PGresult, decltype(&PQclear)> res(PQexec(conn.get(), ("CREATE DATABASE " + name).c_str()),
                                                      &PQclear);
    if (PQresultStatus(res.get()) != PGRES_COMMAND_OK)
        throw std::runtime_error(std::string("PostgreSQL test server: ") + PQerrorMessage(conn.get()));
    return url(name);
}

std::string PgServer::freshDatabase(const std::string& prefix) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    // The counter makes names unique within this server, such as "store_1" and then "store_2" for
    // the prefix "store". The prefix must itself pass validName.
    return createDatabase(prefix + "_" + std::to_string(++databases_));
}

}  // namespace svc_test
