#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/platform/async.hpp"

namespace eng {

enum class HttpMethod { Get, Put, Post };

// The connect time-out of every request and the whole-transfer time-outs the
// game uses: an ordinary request, and a photo upload.
inline constexpr std::int64_t httpConnectTimeoutMs = 10000;
inline constexpr std::int64_t httpTransferTimeoutMs = 30000;
inline constexpr std::int64_t httpUploadTimeoutMs = 60000;
// No answer the game reads is anywhere near this; a bigger one is cut off and
// counts as a failed transfer.
inline constexpr std::size_t httpDefaultMaxAnswerBytes = 2 * 1024 * 1024;

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    // Sent in this order, "name: value".
    std::vector<std::pair<std::string, std::string>> headers;
    // PUT: the file whose bytes are the body, and its content type.
    std::filesystem::path bodyFile;
    // POST: the body itself (its type goes in `headers`).
    std::string body;
    std::string contentType;
    std::int64_t timeoutMs = httpTransferTimeoutMs;
    std::size_t maxAnswerBytes = httpDefaultMaxAnswerBytes;
};

struct HttpResponse {
    // No answer at all: refused address, connection failure, time-out, an
    // answer over the size limit. `error` says why (for the log).
    bool transportFailed = false;
    std::string error;
    long status = 0;  // the HTTP status when an answer came
    std::string body;
    // A 2xx answer that arrived whole.
    bool ok() const { return !transportFailed && status >= 200 && status < 300; }
};

using HttpCallback = std::function<void(const HttpResponse&)>;

namespace detail {
using HttpPending = Pending<void(const HttpResponse&)>;
}  // namespace detail

// A request in flight: the common request handle (engine/platform/async.hpp).
// Destroying it cancels the request, so a handle kept by whoever the
// callback calls into can never call into a dead object.
using HttpRequestHandle = Request;

// Asynchronous HTTP. Nothing blocks: send() returns at once and the answer
// comes later through the callback, on the event thread, as an ordinary loop
// event (never from inside send()).
class HttpClient {
public:
    virtual ~HttpClient() = default;
    [[nodiscard]] virtual HttpRequestHandle send(HttpRequest request, HttpCallback onAnswer) = 0;

    [[nodiscard]] HttpRequestHandle get(std::string url, HttpCallback onAnswer) {
        HttpRequest r;
        r.url = std::move(url);
        return send(std::move(r), std::move(onAnswer));
    }
    // Uploads a file as the body, with extra headers.
    [[nodiscard]] HttpRequestHandle putFile(std::string url, std::filesystem::path file, std::string contentType,
                                            std::vector<std::pair<std::string, std::string>> headers,
                                            HttpCallback onAnswer) {
        HttpRequest r;
        r.method = HttpMethod::Put;
        r.url = std::move(url);
        r.bodyFile = std::move(file);
        r.contentType = std::move(contentType);
        r.headers = std::move(headers);
        r.timeoutMs = httpUploadTimeoutMs;
        return send(std::move(r), std::move(onAnswer));
    }
};

// Where a request may go: https:// to any host, plain http:// only to this
// machine (a local service during development). Returns the reason a request
// is refused, or an empty string when it may be sent.
std::string httpRefusal(std::string_view scheme, std::string_view host);
// The same for a whole URL, split the simple way (the desktop client lets
// its transport split it instead, so both always agree on the host).
std::string httpUrlRefusal(std::string_view url);
bool isLoopbackHost(std::string_view host);

}  // namespace eng
