// Load on a running plumora-service: many clients at once, each sending the
// game's requests back to back on a kept-alive connection, for a while.
// Prints requests per second, latency percentiles, and checks that every
// confirmed suggestion and every finished upload is really kept.
//
//   bench_service_load --port 8080 --data-dir DIR --scenario submit --clients 10 --seconds 5
//   bench_service_load --port 8080 --db postgresql://... --upload-dir DIR --scenario upload --clients 10
//
// Scenarios: new-missions, results, submit, upload (--upload-bytes, 1 MB by default).

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/handlers.hpp"
#include "service/store_choice.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Options come in from the command line, and main opens the service's own storage directly, next
// to the HTTP traffic. Through that store it seeds the data the read scenarios need, then starts
// one thread for each client, all with the same deadline. A client writes only to its own
// ClientResult, so nothing is locked while requests run. Once the threads are joined, the results
// are merged and the confirmed ids and files are looked up in storage, not asked for over HTTP.
// The store and upload directory must therefore be the ones the running service uses.
struct Options {
    std::string host = "127.0.0.1";
    int port = 8080;
    fs::path dataDir;
    std::string db;      // the service's --db, when it runs on PostgreSQL
    fs::path uploadDir;  // the service's --upload-dir, when given one
    std::string scenario = "submit";
    int clients = 1;
    double seconds = 5;
    std::size_t uploadBytes = 1 << 20;
};

// A real JPEG padded to `bytes` with trailing zeros, as a big phone photo is.
std::string jpegOf(std::size_t bytes) {
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it. The standard handler ends the process on a fatal error, so no failure comes back
    // to the caller.
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 the library allocates the output itself and grows it as
    // needed. The caller owns that memory, hence the free after the copy into the string.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = 640;
    info.image_height = 480;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(640 * 3);
    while (info.next_scanline < info.image_height) {
        // The cast wraps at 256, so the samples vary along and between rows: x = 40 on scanline 10
        // gives 290, stored as 34.
        for (std::size_t x = 0; x < row.size(); ++x) row[x] = static_cast<unsigned char>(x * 7 + info.next_scanline);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // The pointer and size given to jpeg_mem_dest are final only after this call, so the copy must
    // come later.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string jpeg(reinterpret_cast<const char*>(out), size);
    std::free(out);
    // Padding only ever lengthens: a target below the encoded size leaves the JPEG whole, and the
    // result is then larger than asked for. Callers should use the string's size, not the
    // requested one.
    if (jpeg.size() < bytes) jpeg.resize(bytes, '\0');
    return jpeg;
}

// What one client saw. msids and uploads hold only what the service confirmed, as they are the
// claims main checks against storage.
struct ClientResult {
    std::vector<double> latenciesMs;
    std::vector<std::pair<std::string, std::int64_t>> msids;   // uid, id
    std::vector<std::pair<std::string, std::size_t>> uploads;  // filename, bytes
    int failed = 0;
};

// Sends one request at a time and waits for its answer, so the load is set by the number of
// clients. The deadline is looked at only between requests; one begun just before it still runs to
// its end or timeout.
void runClient(const Options& o, int index, Clock::time_point end, const std::string& photo, ClientResult& r) {
    httplib::Client c(o.host, o.port);
    c.set_keep_alive(true);
    // Without this, small requests could be held back to be merged, and that wait would show up as
    // service latency.
    c.set_tcp_nodelay(true);
    // The query strings below are already escaped (%2F, +), so the client must send them as they
    // are.
    c.set_url_encode(false);
    c.set_connection_timeout(10, 0);
    c.set_read_timeout(60, 0);
    c.set_write_timeout(60, 0);
    // Client 3 of process 4120 becomes load3x4120. The x keeps the two numbers apart, and the
    // process id keeps runs from sharing ids.
    const std::string uid = "load" + std::to_string(index) + "x" + std::to_string(::getpid());
    for (int i = 0; Clock::now() < end; ++i) {
        const auto start = Clock::now();
        std::string filename;
        const auto send = [&]() -> httplib::Result {
            if (o.scenario == "new-missions") return c.Get("/api/export.php?sincedate=0&uid=" + uid);
            if (o.scenario == "results") return c.Get("/api/suggest_xpcheck.php?uid=loadresults");
            if (o.scenario == "submit")
                return c.Get("/api/suggest.php?text=Load+test+idea+" + std::to_string(i) + "+from+" + uid +
                             "&uid=" + uid + "&extra=Linux%2FBench%2FLoad%2F320%2F480");
            // Names repeat after 20 uploads: request 23 reuses the name of request 3. The size
            // check still holds, since every upload of a run sends the same photo.
            filename = uid + "_mimage_" + std::to_string(i % 20) + ".jpg";
            httplib::Headers headers = {{"filename", filename},
                                        {"mission_id", std::to_string(i % 20)},
                                        {"user_id", uid},
                                        {"report_text", "load%20test"}};
            return c.Put("/api/send_report_image.php", headers, photo, "image/jpeg");
        };
        const httplib::Result res = send();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // An empty result means no response arrived, so it is tested before the status is read.
        // These requests leave no latency behind.
        if (!res || res->status != 200) {
            ++r.failed;
            continue;
        }
        r.latenciesMs.push_back(ms);
        if (o.scenario == "submit") {
            if (res->body.rfind("MSID:", 0) != 0) {
                ++r.failed;
                continue;
            }
            // Skips the five characters of the prefix: MSID:42 gives 42.
            r.msids.emplace_back(uid, std::stoll(res->body.substr(5)));
        } else if (o.scenario == "upload") {
            r.uploads.emplace_back(filename, photo.size());
        }
    }
}

double percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    const std::size_t k = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

// Runs before the clients start, so its writes are not timed. The counts are checked first so that
// repeated runs against the same storage do not keep adding rows.
void seed(const Options& o, svc::Store& store) {
    if (o.scenario == "new-missions" && store.missionsSince(-1).size() < 50) {
        std::vector<std::string> texts;
        for (int i = 0; i < 50; ++i) texts.push_back("Shared mission number " + std::to_string(i) + " for everyone");
        store.addMissions(5, texts, 1000);
    }
    if (o.scenario == "results" && store.resultsFor("loadresults").size() < 20) {
        for (int i = 0; i < 20; ++i) {
            const std::int64_t id = store.addSuggestion({"loadresults", "A suggestion to decide", "x", 1});
            // Of the 20 suggestions, the 7 with i divisible by 3 get 0 and the other 13 get 10, so
            // the results are mixed.
            store.decideSuggestion(id, i % 3 == 0 ? 0 : 10, 2);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--host")
            o.host = v;
        else if (k == "--port")
            o.port = std::stoi(v);
        else if (k == "--data-dir")
            o.dataDir = v;
        else if (k == "--db")
            o.db = v;
        else if (k == "--upload-dir")
            o.uploadDir = v;
        else if (k == "--scenario")
            o.scenario = v;
        else if (k == "--clients")
            o.clients = std::stoi(v);
        else if (k == "--seconds")
            o.seconds = std::stod(v);
        else if (k == "--upload-bytes")
            o.uploadBytes = static_cast<std::size_t>(std::stoll(v));
        else {
            std::cerr << "unknown option " << k << "\n";
            return 2;
        }
    }
    if (o.dataDir.empty() && (o.db.empty() || o.uploadDir.empty())) {
        std::cerr << "--data-dir (or --db and --upload-dir: the service's) is needed to seed and to check what was "
                     "kept\n";
        return 2;
    }
    if (o.uploadDir.empty()) o.uploadDir = svc::uploadDirIn(o.dataDir);
    auto store = svc::openStore(o.db, o.dataDir);
    seed(o, *store);
    const std::string photo = o.scenario == "upload" ? jpegOf(o.uploadBytes) : std::string();

    // Sized in full before any thread starts: the threads hold references to their elements, which
    // a later resize could move.
    std::vector<ClientResult> results(static_cast<std::size_t>(o.clients));
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
    for (int i = 0; i < o.clients; ++i)
        threads.emplace_back([&, i] { runClient(o, i, end, photo, results[static_cast<std::size_t>(i)]); });
    for (auto& t : threads) t.join();
    // Measured after the joins, so requests that ran past the deadline count in the time as they
    // do in the total.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

    std::vector<double> all;
    int failed = 0;
    for (const auto& r : results) {
        all.insert(all.end(), r.latenciesMs.begin(), r.latenciesMs.end());
        failed += r.failed;
    }
    const std::size_t done = all.size();

    // Everything the service confirmed must be there afterwards.
    std::size_t lost = 0;
    for (const auto& r : results) {
        for (const auto& [uid, id] : r.msids) {
            const auto s = store->suggestion(id);
            // The owner is compared too: an id that exists but belongs to another uid counts as
            // lost.
            if (!s || s->uid != uid) ++lost;
        }
        for (const auto& [name, bytes] : r.uploads) {
            std::error_code ec;
            // The error_code form reports a missing file through ec instead of throwing, so one
            // loss does not stop the check.
            const auto size = fs::file_size(o.uploadDir / name, ec);
            if (ec || size != bytes || !store->reportByFilename(name)) ++lost;
        }
    }
    const double p50 = percentile(all, 0.50);
    const double p99 = percentile(all, 0.99);
    std::printf("%-13s clients=%-4d requests=%-7zu req/s=%-8.0f p50=%.2fms p99=%.2fms failed=%d lost=%zu\n",
                o.scenario.c_str(), o.clients, done, static_cast<double>(done) / elapsed, p50, p99, failed, lost);
    // Exit code 1 means failed or lost requests; 2 is kept for bad options.
    return failed == 0 && lost == 0 ? 0 : 1;
}
