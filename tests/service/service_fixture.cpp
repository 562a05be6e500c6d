/*
 * Brings up a whole service for a test and takes it down again: a scratch directory, a store on
 * SQLite or PostgreSQL, a log held in memory, and a server answering on a thread of its own. Tests
 * reach it over loopback, through an HTTP client or as raw bytes on a socket. The server works on
 * the context, the context on the store, and a SQLite store on the directory, so they are built in
 * that order and released in reverse once the thread is joined.
 */
#include "service_fixture.hpp"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <random>
#include <vector>

#include "pg_server.hpp"
#include "service/pg_store.hpp"

namespace svctest {

TempDir::TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("plumora-service-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The overload with an error code keeps a failed removal from throwing out of the destructor,
    // which would end the test program.
    fs::remove_all(path_, ec);
}

std::string makeJpeg(int width, int height, unsigned char r, unsigned char g, unsigned char b) {
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    // libjpeg's standard handler exits the process on a fatal error, so width and height must be
    // at least 1. It is set first because creating the compressor can already report errors.
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Given a null buffer and size 0, libjpeg allocates the output itself; the caller then has to
    // free it.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    while (info.next_scanline < info.image_height) {
        // A gradient so the picture is not all one flat block.
        for (int x = 0; x < width; ++x) {
            // Values wrap at 256: r = 200 at x = 60 gives 260 & 0xff = 4.
            row[static_cast<std::size_t>(x) * 3] = static_cast<unsigned char>((r + x) & 0xff);
            row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<unsigned char>((g + info.next_scanline) & 0xff);
            row[static_cast<std::size_t>(x) * 3 + 2] = b;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Finishing writes the last bytes and sets out and size, so neither is read before this.
    // Destroying the compressor leaves the buffer alone.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return bytes;
}

int rawStatus(int port, const std::string& raw) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return 0;
    }
    std::size_t sent = 0;
    while (sent < raw.size()) {
        const ssize_t n = ::send(fd, raw.data() + sent, raw.size() - sent, MSG_NOSIGNAL);
        // A failed send still goes on to reading, since a server may refuse a request and answer
        // before it has taken all of it.
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    char buf[4096];
    while (answer.find("\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // "HTTP/1.1 404 Not Found"
    if (answer.size() < 12 || answer.compare(0, 5, "HTTP/") != 0) return 0;
    // "HTTP/1.1 " is 9 characters long, so the code starts at offset 9 and needs at least 12
    // characters in all; atoi stops at the space after 404.
    return std::atoi(answer.c_str() + 9);
}

std::size_t filesUnder(const fs::path& dir) {
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) ++n;
    return n;
}

void ServiceFixture::SetUp() {
    dir_ = std::make_unique<TempDir>();
    fs::create_directories(svc::uploadDirIn(dir_->path()));
    if (storeKind() == StoreKind::Postgres) {
        std::string url;
        // A failure here returns from SetUp with no store or server made. GoogleTest skips the
        // test body but still calls TearDown, which therefore checks server_ and the thread.
        ASSERT_NO_THROW(url = svc_test::PgServer::shared().freshDatabase("endpoints"));
        store_ = svc::openPostgresStore(url);
    } else {
        store_ = svc::openSqliteStore(dir_->path());
    }
    log_ = std::make_unique<svc::LineLog>(logOut_);
    ctx_ = std::make_unique<svc::Context>(svc::Context{*store_, svc::uploadDirIn(dir_->path()),
                                                       [this] { return now.load(); }, limits,
                                                       [this](const std::string& s) { log_->line(s); }});
    svc::ServerOptions options;
    options.port = 0;
    options.threads = 64;
    fs::create_directories(playDir());
    options.playDir = playDir().string();
    server_ = std::make_unique<svc::Server>(*ctx_, *log_, options);
    // Binding comes before the thread starts, so a failure ends SetUp here and the port is known
    // by the time a test asks for it.
    ASSERT_TRUE(server_->bind());
    thread_ = std::thread([this] { server_->run(); });
}

void ServiceFixture::TearDown() {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
    ctx_.reset();
    store_.reset();
    dir_.reset();
}

httplib::Client ServiceFixture::client() const {
    httplib::Client c("127.0.0.1", server_->port());
    c.set_connection_timeout(5, 0);
    c.set_read_timeout(20, 0);
    // Paths go out exactly as the game encodes them.
    c.set_url_encode(false);
    return c;
}

httplib::Result ServiceFixture::upload(const std::string& filename, const std::string& userId,
                                       const std::string& missionId, const std::string& body,
                                       const std::string& reportText, const std::string& type) {
    httplib::Headers headers = {
        {"filename", filename}, {"mission_id", missionId}, {"user_id", userId}, {"report_text", reportText}};
    return client().Put("/api/send_report_image.php", headers, body, type.c_str());
}

std::string storeName(const ::testing::TestParamInfo<StoreKind>& info) {
    return info.param == StoreKind::Postgres ? "postgresql" : "sqlite";
}

}  // namespace svctest

namespace svctest {

std::string headerEncode(const std::string& s) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (const char ch : s) {
        // A plain char may be negative, which isalnum does not accept and which would index
        // outside hex. The bytes c3 a9 become %c3%a9.
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '_') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string ServiceFixture::logTextWithLines(std::size_t lines) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string text = logText();
    // Polls for at most 5 seconds and then returns whatever is there, so a missing line fails the
    // test's own check instead of hanging it.
    while (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) < lines &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        text = logText();
    }
    return text;
}

}  // namespace svctest
