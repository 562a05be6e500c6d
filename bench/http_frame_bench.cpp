// The game's frame (curl poll + loop + drawing of the menu) with and without
// a long transfer in flight: a local service trickles an answer for 30 s.
// The figures to read: max_frame_ms and frames_over_16ms beside the idle run,
// and max_poll_ms, the longest time one frame spent in the HTTP client.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "../tests/scenes/app_fixture.hpp"
#include "engine/desktop/curl_http_client.hpp"
#include "game/core/navigation.hpp"
#include "game/core/rules/db_setup.hpp"
#include "game/hub/rules/server_sync.hpp"

using namespace testing_support;

namespace {

constexpr auto transferTime = std::chrono::seconds(30);

class TrickleServer {
public:
    TrickleServer() {
        server_.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
            const auto end = std::chrono::steady_clock::now() + transferTime;
            res.set_chunked_content_provider("text/plain", [end](size_t, httplib::DataSink& sink) {
                if (std::chrono::steady_clock::now() >= end) {
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                const std::string chunk(1024, 'x');
                return sink.write(chunk.data(), chunk.size());
            });
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~TrickleServer() {
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/trickle"; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

void BM_MenuFrame(benchmark::State& state) {
    const bool transfer = state.range(0) != 0;
    AppHarness h;
    h.start();
    h.app().nav().sfTrans(game::scenes::scene_menu);
    h.advance(2000);
    eng::ConsoleLogger log(false, false);
    eng::CurlHttpClient client(h.engine(), log);
    std::unique_ptr<TrickleServer> server;
    eng::HttpRequestHandle request;
    bool answered = false;
    if (transfer) {
        server = std::make_unique<TrickleServer>();
        eng::HttpRequest r;
        r.url = server->url();
        r.timeoutMs = 60000;
        request = client.send(std::move(r), [&](const eng::HttpResponse&) { answered = true; });
        // Into the body before measuring.
        for (int i = 0; i < 30; ++i) {
            client.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    double maxMs = 0, maxPollMs = 0, pollMsTotal = 0;
    std::int64_t over = 0, frames = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        client.poll();
        const double pollMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        maxPollMs = std::max(maxPollMs, pollMs);
        pollMsTotal += pollMs;
        ++frames;
        h.clock().advance(16);
        h.engine().frame();
        h.engine().render();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        maxMs = std::max(maxMs, ms);
        if (ms > 1000.0 / 60) ++over;
    }
    if (transfer && (answered || client.inFlight() != 1)) state.SkipWithError("the transfer ended while measuring");
    state.counters["max_frame_ms"] = maxMs;
    state.counters["frames_over_16ms"] = static_cast<double>(over);
    // The network's own share of a frame: the time spent in the client.
    state.counters["max_poll_ms"] = maxPollMs;
    state.counters["mean_poll_us"] = frames ? 1000 * pollMsTotal / static_cast<double>(frames) : 0;
}
BENCHMARK(BM_MenuFrame)->Arg(0)->Arg(1)->MinTime(10)->Unit(benchmark::kMillisecond);

// The biggest new-missions answer the game lets through (just under its
// 1 MB limit, about 20,000 members): decoded, capped at 1000 missions and
// stored in one transaction, all on the event thread in one go.
class BenchSync final : public game::SyncContext {
public:
    explicit BenchSync(fs::path file) : file_(std::move(file)) {}
    eng::Logger& log() override { return log_; }
    std::unique_ptr<game::Database> openDatabase() override { return game::Database::open(file_, clock_, log_); }
    void markNewMissionsChecked() override {}
    std::optional<std::int64_t> newMissionsHighestId() override { return std::nullopt; }
    void setNewMissionsHighestId(std::int64_t) override {}

private:
    fs::path file_;
    eng::FakeClock clock_{1767225600};
    eng::ConsoleLogger log_{false, false};
};

void BM_HugeNewMissionsAnswer(benchmark::State& state) {
    const auto dir = freshTempDir();
    BenchSync sync(dir / "QV_data.db");
    {
        auto db = sync.openDatabase();
        game::Prefs prefs;
        eng::FakeClock clock(1767225600);
        game::setupDatabase(*db, prefs, dir / "none.txt", clock, sync.log());
    }
    std::string body = "[";
    while (body.size() < game::maxSyncAnswerBytes - 64)
        body += R"({"level":3,"text":"Ask a stranger for a book tip"},)";
    body.back() = ']';
    std::size_t inserted = 0;
    for (auto _ : state) inserted = game::handleNewMissionsAnswer({false, body}, sync).inserted;
    state.counters["body_bytes"] = static_cast<double>(body.size());
    state.counters["inserted"] = static_cast<double>(inserted);
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_HugeNewMissionsAnswer)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
