// Whole services on one PostgreSQL database, over real HTTP on loopback: two
// instances taking interleaved requests, and one whose database goes away in
// the middle of a request.

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
// clang-format on

#include <gtest/gtest.h>
#include <httplib.h>
#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pg_server.hpp"
#include "service/pg_store.hpp"
#include "service/server.hpp"

namespace {

namespace fs = std::filesystem;
using svc_test::PgServer;

std::string queryEncode(const std::string& s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string smallJpeg() {
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = 8;
    info.image_height = 8;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    unsigned char row[8 * 3];
    for (int i = 0; i < 24; ++i) row[i] = static_cast<unsigned char>(i * 10);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::string bytes(reinterpret_cast<char*>(out), size);
    jpeg_destroy_compress(&info);
    free(out);
    return bytes;
}

// One service instance: its own store object and HTTP server, as a separate
// process would have; only the database and the upload folder are shared.
class Instance {
public:
    Instance(const std::string& url, const fs::path& uploads)
        : store_(svc::openPostgresStore(url)),
          log_(logText_),
          ctx_{*store_, uploads, [] { return std::int64_t{1'800'000'000}; }, svc::Limits{},
               [this](const std::string& s) {
                   std::lock_guard lock(mutex_);
                   failures_.push_back(s);
               }},
          server_(ctx_, log_, serverOptions()) {
        if (!server_.bind()) throw std::runtime_error("cannot bind a loopback port");
        thread_ = std::thread([this] { server_.run(); });
    }
    ~Instance() {
        server_.stop();
        thread_.join();
    }
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", server_.port());
        c.set_read_timeout(60, 0);
        return c;
    }
    std::vector<std::string> failures() {
        std::lock_guard lock(mutex_);
        return failures_;
    }

private:
    static svc::ServerOptions serverOptions() {
        svc::ServerOptions o;
        o.port = 0;
        o.threads = 16;
        return o;
    }
    std::unique_ptr<svc::Store> store_;
    std::ostringstream logText_;
    svc::LineLog log_;
    std::mutex mutex_;
    std::vector<std::string> failures_;
    svc::Context ctx_;
    svc::Server server_;
    std::thread thread_;
};

std::string sqlValue(const std::string& url, const std::string& sql) {
    std::unique_ptr<PGconn, decltype(&PQfinish)> c(PQconnectdb(url.c_str()), &PQfinish);
    std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(c.get(), sql.c_str()), &PQclear);
    const auto st = PQresultStatus(r.get());
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) throw std::runtime_error(PQerrorMessage(c.get()));
    return PQntuples(r.get()) > 0 ? PQgetvalue(r.get(), 0, 0) : "";
}

class PgServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_THROW(server_ = &PgServer::shared());
        url_ = server_->freshDatabase("service");
        uploads_ = fs::temp_directory_path() / ("plumora-uploads-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(uploads_);
    }
    void TearDown() override {
        if (server_ && !server_->running()) server_->start();
        std::error_code ec;
        fs::remove_all(uploads_, ec);
    }
    PgServer* server_ = nullptr;
    std::string url_;
    fs::path uploads_;
};

TEST_F(PgServiceTest, TwoInstancesShareOneDatabaseWithoutLosingOrRepeatingAnything) {
    Instance a(url_, uploads_);
    Instance b(url_, uploads_);
    constexpr int players = 12;
    constexpr int perPlayer = 10;

    // Each player sends alternately to both instances and asks for results in
    // between, as a load balancer without affinity would route them.
    std::mutex mutex;
    std::map<long long, std::string> textById;
    std::atomic<int> errors{0};
    std::vector<std::thread> clients;
    for (int p = 0; p < players; ++p)
        clients.emplace_back([&, p] {
            const std::string uid = "player-" + std::to_string(p);
            for (int i = 0; i < perPlayer; ++i) {
                auto c = ((p + i) % 2 == 0 ? a : b).client();
                const std::string text = "Idea " + std::to_string(p) + "/" + std::to_string(i) + " it's \"good\"";
                auto res = c.Get("/api/suggest.php?text=" + queryEncode(text) + "&uid=" + uid + "&extra=x/y");
                if (!res || res->status != 200 || res->body.rfind("MSID:", 0) != 0) {
                    ++errors;
                    continue;
                }
                auto other = ((p + i) % 2 == 0 ? b : a).client();
                auto results = other.Get("/api/suggest_xpcheck.php?uid=" + uid);
                if (!results || results->status != 200) ++errors;
                std::lock_guard lock(mutex);
                const long long id = std::stoll(res->body.substr(5));
                if (!textById.emplace(id, text).second) ++errors;  // an id handed out twice
            }
        });
    for (auto& t : clients) t.join();
    EXPECT_EQ(errors, 0);
    ASSERT_EQ(textById.size(), static_cast<std::size_t>(players * perPlayer));
    EXPECT_EQ(sqlValue(url_, "SELECT count(*) FROM suggestions"), std::to_string(players * perPlayer));
    EXPECT_EQ(sqlValue(url_, "SELECT count(DISTINCT text) FROM suggestions"), std::to_string(players * perPlayer));

    // The operator decides through a third connection (the admin command);
    // both instances answer with the decision at once, nothing cached.
    auto admin = svc::openPostgresStore(url_);
    for (const auto& [id, text] : textById) {
        const auto s = admin->suggestion(id);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->text, text);
        ASSERT_TRUE(admin->decideSuggestion(id, static_cast<int>(id % 3) * 5, 1'800'000'100));
    }
    for (int p = 0; p < players; ++p) {
        const std::string path = "/api/suggest_xpcheck.php?uid=player-" + std::to_string(p);
        auto fromA = a.client().Get(path);
        auto fromB = b.client().Get(path);
        ASSERT_TRUE(fromA && fromB);
        EXPECT_EQ(fromA->body, fromB->body);
        EXPECT_EQ(std::count(fromA->body.begin(), fromA->body.end(), '{'), perPlayer) << fromA->body;
    }

    // A photo uploaded through one instance is served by the other.
    const std::string photo = smallJpeg();
    httplib::Headers headers{{"filename", "player-1_mimage_7.jpg"},
                             {"mission_id", "7"},
                             {"user_id", "player-1"},
                             {"report_text", "a%20walk"}};
    auto put = a.client().Put("/api/send_report_image.php", headers, photo, "image/jpeg");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->status, 200) << put->body;
    auto got = b.client().Get("/api/upload_drop/player-1_mimage_7.jpg");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, photo);
    EXPECT_TRUE(a.failures().empty());
    EXPECT_TRUE(b.failures().empty());
}

TEST_F(PgServiceTest, DatabaseStoppedDuringARequestAnswersErrorLogsItAndRecovers) {
    Instance service(url_, uploads_);
    sqlValue(url_, R"sql(
CREATE FUNCTION hold_slow() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF NEW.text = 'slow' THEN PERFORM pg_sleep(60); END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER hold_slow BEFORE INSERT ON suggestions FOR EACH ROW EXECUTE FUNCTION hold_slow();
)sql");
    ASSERT_EQ(service.client().Get("/api/suggest.php?text=before&uid=dev-1&extra=")->body.rfind("MSID:", 0), 0u);

    int slowStatus = 0;
    std::string slowBody;
    std::thread request([&] {
        if (auto res = service.client().Get("/api/suggest.php?text=slow&uid=dev-1&extra=")) {
            slowStatus = res->status;
            slowBody = res->body;
        }
    });
    bool sleeping = false;
    for (int i = 0; i < 400 && !sleeping; ++i) {
        sleeping = sqlValue(server_->url(),
                            "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'plumora-service' "
                            "AND wait_event = 'PgSleep'") != "0";
        if (!sleeping) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(sleeping);
    server_->stop(PgServer::StopMode::Fast);
    request.join();
    EXPECT_EQ(slowStatus, 500);
    EXPECT_EQ(slowBody, "ERROR");
    ASSERT_EQ(service.failures().size(), 1u);
    EXPECT_NE(service.failures()[0].find("store failed"), std::string::npos) << service.failures()[0];

    // While the database is away: the same answer, quickly, every time.
    auto down = service.client().Get("/api/suggest_xpcheck.php?uid=dev-1");
    ASSERT_TRUE(down);
    EXPECT_EQ(down->body, "ERROR");

    server_->start();
    auto after = service.client().Get("/api/suggest.php?text=after&uid=dev-1&extra=");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body.rfind("MSID:", 0), 0u) << after->body;
    EXPECT_EQ(sqlValue(url_, "SELECT string_agg(text, ',' ORDER BY id) FROM suggestions"), "before,after");
}

}  // namespace
