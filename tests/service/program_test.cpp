// The program as an operator starts it: serve on a free port, answer, stop
// cleanly on SIGTERM; admin commands on the same data directory.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "service/sqlite_store.hpp"
#include "service_fixture.hpp"

namespace svctest {
namespace {

struct Child {
    pid_t pid = -1;
    FILE* out = nullptr;
};

// Starts the program with `args`, its standard output on a pipe.
Child start(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        std::vector<char*> argv;
        std::string bin = PLUMORA_SERVICE_BIN;
        argv.push_back(bin.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(bin.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    return {pid, ::fdopen(fds[0], "r")};
}

std::string readLine(FILE* f) {
    char buf[512];
    return std::fgets(buf, sizeof buf, f) != nullptr ? std::string(buf) : std::string();
}

int run(const std::vector<std::string>& args, std::string* output = nullptr) {
    Child c = start(args);
    std::string all;
    char buf[512];
    while (std::fgets(buf, sizeof buf, c.out) != nullptr) all += buf;
    std::fclose(c.out);
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    if (output) *output = all;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ServiceProgram, ServesOnAFreePortAndStopsOnSigterm) {
    TempDir dir;
    const std::string data = (dir.path() / "data").string();
    std::string out;
    ASSERT_EQ(run({"admin", "--data-dir", data, "add-mission", "2", "Call your grandmother"}, &out), 0) << out;
    // Missions are handed out from the second after they were added.
    const std::time_t added = std::time(nullptr);
    Child c = start({"serve", "--data-dir", data, "--port", "0"});
    ASSERT_GT(c.pid, 0);
    const std::string first = readLine(c.out);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(first, m, std::regex("listening on http://127\\.0\\.0\\.1:([0-9]+)"))) << first;
    while (std::time(nullptr) <= added) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    httplib::Client client("127.0.0.1", std::stoi(m[1]));
    auto r = client.Get("/api/export.php?sincedate=0&uid=abc");
    ASSERT_TRUE(r);
    EXPECT_NE(r->body.find("Call your grandmother"), std::string::npos);
    EXPECT_NE(readLine(c.out).find("GET /api/export.php 200"), std::string::npos);

    ::kill(c.pid, SIGTERM);
    std::string rest;
    for (std::string line; !(line = readLine(c.out)).empty();) rest += line;
    std::fclose(c.out);
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(rest.find("plumora-service stopped"), std::string::npos);
}

TEST(ServiceProgram, UsageMistakesExitWithTwo) {
    TempDir dir;
    const std::string data = dir.path().string();
    EXPECT_EQ(run({"serve"}), 2);
    EXPECT_EQ(run({"serve", "--data-dir", data, "--port", "70000"}), 2);
    EXPECT_EQ(run({"serve", "--data-dir", data, "--tls-cert", "a.pem"}), 2);
    EXPECT_EQ(run({"launch"}), 2);
    EXPECT_EQ(run({"admin", "--data-dir", data, "accept", "1"}), 2);
    EXPECT_EQ(run({"--help"}), 0);
}

}  // namespace
}  // namespace svctest

namespace svctest {
namespace {

TEST(ServiceTls, ServesHttpsWithTheGivenCertificate) {
    TempDir dir;
    const fs::path cert = dir.path() / "cert.pem";
    const fs::path key = dir.path() / "key.pem";
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" +
                             key.string() + "' -out '" + cert.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << "openssl could not make a certificate";
    auto store = svc::openSqliteStore(dir.path());
    fs::create_directories(svc::uploadDirIn(dir.path()));
    std::ostringstream out;
    svc::LineLog log(out);
    svc::Context ctx{*store, svc::uploadDirIn(dir.path()), [] { return std::int64_t{100}; }, {}, {}};
    svc::ServerOptions options;
    options.port = 0;
    options.tlsCert = cert.string();
    options.tlsKey = key.string();
    // The game's build over HTTPS too (a phone on the same network opens it
    // there): a file larger than the library's buffers arrives whole.
    const fs::path play = dir.path() / "play";
    fs::create_directories(play);
    std::string game(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < game.size(); ++i) game[i] = static_cast<char>(i * 131 % 251);
    std::ofstream(play / "plumora.3f9a1c2b.wasm", std::ios::binary) << game;
    options.playDir = play.string();
    svc::Server server(ctx, log, options);
    ASSERT_TRUE(server.bind());
    std::thread t([&] { server.run(); });

    httplib::SSLClient client("127.0.0.1", server.port());
    client.set_ca_cert_path(cert.string());
    client.enable_server_certificate_verification(true);
    auto r = client.Get("/api/suggest.php?text=Over+TLS+please&uid=abc");
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->body.rfind("MSID:", 0), 0u);
    auto wasm = client.Get("/play/plumora.3f9a1c2b.wasm");
    ASSERT_TRUE(wasm) << httplib::to_string(wasm.error());
    EXPECT_EQ(wasm->get_header_value("Content-Type"), "application/wasm");
    EXPECT_TRUE(wasm->body == game) << "the file arrived changed: " << wasm->body.size() << " bytes";
    // Plain HTTP on the TLS port gets nowhere.
    httplib::Client plain("127.0.0.1", server.port());
    plain.set_read_timeout(2, 0);
    auto p = plain.Get("/");
    EXPECT_TRUE(!p || p->status != 200);
    server.stop();
    t.join();

    options.tlsKey = (dir.path() / "missing.pem").string();
    svc::Server broken(ctx, log, options);
    EXPECT_FALSE(broken.bind());
}

}  // namespace
}  // namespace svctest
