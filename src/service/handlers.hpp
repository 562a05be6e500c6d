#pragma once
// The service's requests, each a plain function from a request to an answer.
// route() picks one by path and method; the server only carries bytes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "durable/atomic_file.hpp"
#include "service/http_types.hpp"
#include "service/store.hpp"

namespace svc {

struct Limits {
    std::size_t maxUploadBytes = 10 * 1024 * 1024;
    std::size_t maxSuggestionBytes = 2000;
    std::size_t maxExtraBytes = 300;
    std::size_t maxReportTextBytes = 4000;
    std::size_t maxLoginValueBytes = 512;
    // Rows on the best reports page.
    int featuredOnPage = 60;
};

struct Context {
    Store& store;
    std::filesystem::path uploadDir;  // must exist
    std::function<std::int64_t()> now;
    Limits limits;
    // Where failures of the store are told; may be empty.
    std::function<void(const std::string&)> log;
    // The calls that write uploaded photos; tests model a power cut with them.
    durable::FileCalls& files = durable::systemFileCalls();
};

// The upload folder inside a data directory.
std::filesystem::path uploadDirIn(const std::filesystem::path& dataDir);

// Removes what uploads cut off by a crash left behind: partial files
// ("<photo>.tmp-<hex>", and "<photo>.part-<n>" of older versions) last
// written more than `age` ago (an upload in flight writes its file within
// seconds, so instances sharing the folder never lose one). Returns how many.
std::size_t sweepPartialUploads(const std::filesystem::path& uploadDir, std::filesystem::file_time_type::duration age);

Answer newMissions(Context& ctx, const Request& req);  // GET /api/export.php
// The three requests that read or change one player's own things check the
// game's secret (header X-Device-Secret): the first one seen for a device id
// is bound to it, and from then on a request for that id without it, or with
// another one, is refused with 403. Ids nobody bound work without one.
Answer suggestionResults(Context& ctx, const Request& req);  // GET /api/suggest_xpcheck.php
Answer submitSuggestion(Context& ctx, const Request& req);   // GET /api/suggest.php
Answer uploadReportImage(Context& ctx, const Request& req);  // PUT /api/send_report_image.php
Answer sharedPhoto(Context& ctx, const Request& req);        // GET /api/upload_drop/<filename>
Answer loginCallback(Context& ctx, const Request& req);      // GET /api/tweetcallback.php
Answer bestReports(Context& ctx, const Request& req);        // GET /social.php
Answer home(Context& ctx, const Request& req);               // GET /

// Whether answering may wait for a flush to the disk or for the database
// server: a submit and an upload always do, every request on a remote store
// does. Such requests are answered beside the threads that carry the
// connections, so they never hold up the reads of others.
bool mayWait(const Context& ctx, const Request& req);

// 404 for an unknown path, 405 (with Allow) for a known path and another
// method, "ERROR" with 500 when the store fails. HEAD is answered as GET.
Answer route(Context& ctx, const Request& req);

}  // namespace svc
