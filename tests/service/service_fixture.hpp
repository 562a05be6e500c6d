#pragma once
// A real service on a loopback port with its own data directory, and the
// helpers the service tests share: a JPEG maker and a raw-socket request.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "service/handlers.hpp"
#include "service/server.hpp"
#include "service/sqlite_store.hpp"

namespace svctest {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The service over a SQLite store in `dataDir`, on a loopback port of its
// own, answering on a thread until it goes; its clock stands still.
class RunningServer {
public:
    RunningServer(const fs::path& dataDir, svc::ServerOptions options, svc::Limits limits = {}) : limits_(limits) {
        fs::create_directories(svc::uploadDirIn(dataDir));
        store_ = svc::openSqliteStore(dataDir);
        ctx_ = std::make_unique<svc::Context>(
            svc::Context{*store_, svc::uploadDirIn(dataDir), [] { return std::int64_t{1'700'000'000}; }, limits_, {}});
        options.port = 0;
        server_ = std::make_unique<svc::Server>(*ctx_, log_, options);
        bound_ = server_->bind();
        if (bound_) thread_ = std::thread([this] { server_->run(); });
    }
    ~RunningServer() {
        server_->stop();
        if (thread_.joinable()) thread_.join();
    }
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;
    bool bound() const { return bound_; }
    int port() const { return server_->port(); }
    svc::Store& store() { return *store_; }

private:
    svc::Limits limits_;
    std::unique_ptr<svc::Store> store_;
    std::ostringstream out_;
    svc::LineLog log_{out_};
    std::unique_ptr<svc::Context> ctx_;
    std::unique_ptr<svc::Server> server_;
    bool bound_ = false;
    std::thread thread_;
};

// A real JPEG of width x height in one colour.
std::string makeJpeg(int width, int height, unsigned char r = 200, unsigned char g = 120, unsigned char b = 40);

// Sends `raw` as it is to the port and returns the status code of the
// answer (0 when there was none).
int rawStatus(int port, const std::string& raw);

// Files in `dir` and below.
std::size_t filesUnder(const fs::path& dir);

// The upload's report_text header as the game encodes it: every byte but a
// letter, digit or "_" as "%" and two lower-case hex digits.
std::string headerEncode(const std::string& s);

// The stores a service runs on. PostgreSQL is a real server of the test
// program's own, started on first use (a test fails when it cannot start).
enum class StoreKind { Sqlite, Postgres };

class ServiceFixture : public ::testing::Test {
protected:
    virtual StoreKind storeKind() const { return StoreKind::Sqlite; }
    void SetUp() override;
    void TearDown() override;

    httplib::Client client() const;
    svc::Store& store() { return *store_; }
    int port() const { return server_->port(); }
    const fs::path& dataDir() const { return dir_->path(); }
    fs::path uploadDir() const { return svc::uploadDirIn(dir_->path()); }
    // The web build the service serves at /play/ (empty to begin with).
    fs::path playDir() const { return dir_->path() / "play"; }
    std::string logText() const {
        std::string text;
        log_->locked([&] { text = logOut_.str(); });
        return text;
    }
    // The log once it holds `lines` lines: a request's line is written after
    // its answer went out, so the client may see the answer first.
    std::string logTextWithLines(std::size_t lines) const;
    // Time the handlers see.
    std::atomic<std::int64_t> now{1'700'000'000};

    // An upload as the game sends it.
    httplib::Result upload(const std::string& filename, const std::string& userId, const std::string& missionId,
                           const std::string& body, const std::string& reportText = "",
                           const std::string& type = "image/jpeg");

    svc::Limits limits;

private:
    std::unique_ptr<TempDir> dir_;
    std::unique_ptr<svc::Store> store_;
    std::ostringstream logOut_;
    std::unique_ptr<svc::LineLog> log_;
    std::unique_ptr<svc::Context> ctx_;
    std::unique_ptr<svc::Server> server_;
    std::thread thread_;
};

// The same tests once on each store: TEST_P on this fixture and
// INSTANTIATE_TEST_SUITE_P(Stores, Name, eachStore, storeName).
class EachStoreFixture : public ServiceFixture, public ::testing::WithParamInterface<StoreKind> {
protected:
    StoreKind storeKind() const override { return GetParam(); }
};

inline const auto eachStore = ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres);
std::string storeName(const ::testing::TestParamInfo<StoreKind>& info);

}  // namespace svctest
