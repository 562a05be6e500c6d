/*
 * Runs HTTP requests as libcurl easy handles on one multi handle. send() checks the address, sets
 * up a CurlTransfer, adds it to the multi handle and starts a timer that calls poll() while
 * transfers remain. poll() lets curl work, then passes each completed transfer to finish(), which
 * posts the answer, and to drop(), which takes it off the multi handle and frees it. transfers_
 * owns what is in flight.
 */
#include "engine/desktop/curl_http_client.hpp"

#include <curl/curl.h>

#include <fmt/format.h>
#include <cstdio>

namespace eng {

// Owns what one request needs until curl is done with it. The easy handle points at the header
// list, the upload file and this object, so it is cleaned up before the others are released.
struct CurlTransfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::FILE* upload = nullptr;
    std::shared_ptr<detail::HttpPending> pending;
    std::string body;
    std::size_t maxBytes = httpDefaultMaxAnswerBytes;
    bool tooLarge = false;

    ~CurlTransfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
        if (upload) std::fclose(upload);
    }
};

namespace {

CURLM* asMulti(void* m) { return static_cast<CURLM*>(m); }

// Returning fewer bytes than were offered makes curl abort with a write error, and tooLarge lets
// finish() tell this from other failures. With a limit of 10, a body of 8 takes 2 more bytes but
// not 3.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<CurlTransfer*>(user);
    const std::size_t n = size * count;
    if (t.body.size() + n > t.maxBytes) {
        t.tooLarge = true;
        return 0;  // ends the transfer
    }
    t.body.append(data, n);
    return n;
}

// The scheme and host as curl itself reads the URL, so the check and the
// transfer can never disagree about where a request goes.
std::string refusalFor(const std::string& url) {
    CURLU* u = curl_url();
    if (!u) return "out of memory";
    std::string why;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        why = "not a valid address";
    } else {
        char* scheme = nullptr;
        char* host = nullptr;
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
        curl_url_get(u, CURLUPART_HOST, &host, 0);
        why = httpRefusal(scheme ? scheme : "", host ? host : "");
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(u);
    return why;
}

}  // namespace

CurlHttpClient::CurlHttpClient(Engine& engine, Logger& log, CurlHttpOptions options)
    : PolledHttpClient(engine), log_(log), options_(options) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
}

// The order matters: the timer stops first so it can't call back, then each easy handle leaves the
// multi handle before that is cleaned up. Requests still running are dropped without an answer
// being posted.
CurlHttpClient::~CurlHttpClient() {
    pump_.cancel();
    while (!transfers_.empty()) drop(transfers_.size() - 1);
    if (multi_) curl_multi_cleanup(asMulti(multi_));
    curl_global_cleanup();
}

HttpRequestHandle CurlHttpClient::send(HttpRequest request, HttpCallback onAnswer) {
    auto p = std::make_shared<detail::HttpPending>();
    p->callback = std::move(onAnswer);
    auto fail = [&](std::string why) { return failed(p, std::move(why)); };

    if (const std::string why = refusalFor(request.url); !why.empty()) {
        log_.line("HTTP request refused: " + why);
        return fail("refused: " + why);
    }
    if (!multi_) return fail("no HTTP transport");

    // Until the push into transfers_, each early return destroys t and with it the handle, headers
    // and open file.
    auto t = std::make_unique<CurlTransfer>();
    t->pending = p;
    t->maxBytes = request.maxAnswerBytes;
    t->easy = curl_easy_init();
    if (!t->easy) return fail("no HTTP transport");
    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeoutMs));
    std::int64_t timeout = request.timeoutMs;
    // A cap of 500 turns a time-out of 30000 into 500 and leaves one of 200 alone.
    if (options_.transferTimeoutCapMs > 0) timeout = std::min(timeout, options_.transferTimeoutCapMs);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout));
    // Lets curl give up early when the server announces too large a body; onBody() counts the
    // bytes for answers that announce no size.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxAnswerBytes));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    // Lets poll() get from a finished easy handle back to its transfer. The address stays valid
    // when the unique_ptr moves into transfers_.
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());

    for (const auto& [name, value] : request.headers) {
        // A line break in a header would start another header.
        if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
            return fail("header " + name + " holds a line break");
        t->headers = curl_slist_append(t->headers, (name + ": " + value).c_str());
    }
    if (request.method == HttpMethod::Put) {
        t->upload = std::fopen(request.bodyFile.c_str(), "rb");
        if (!t->upload) return fail("cannot read " + request.bodyFile.filename().string());
        std::fseek(t->upload, 0, SEEK_END);
        const long size = std::ftell(t->upload);
        std::fseek(t->upload, 0, SEEK_SET);
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_READDATA, t->upload);
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size < 0 ? 0 : size));
        if (!request.contentType.empty())
            t->headers = curl_slist_append(t->headers, ("Content-Type: " + request.contentType).c_str());
        // No waiting for a "100 Continue" that a small server never sends.
        t->headers = curl_slist_append(t->headers, "Expect:");
    }
    if (request.method == HttpMethod::Post) {
        // Copied, so the request may go while the transfer runs.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        // The size must be set before this call, which copies that many bytes; without it curl
        // would stop at the first zero byte.
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, request.body.data());
        t->headers = curl_slist_append(t->headers, "Expect:");
    }
    if (t->headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);

    if (curl_multi_add_handle(asMulti(multi_), e) != CURLM_OK) return fail("cannot start the transfer");
    transfers_.push_back(std::move(t));
    // One timer serves all transfers, so a second send() leaves a waiting one alone.
    if (!pump_.active()) keepPolling();
    return HttpRequestHandle(std::move(p));
}

// Each one-shot timer starts its successor after poll(), until no transfer is left. Replacing
// pump_ inside its own callback is possible because TimerService::tick() runs a copy of the
// function.
void CurlHttpClient::keepPolling() {
    // About once a frame; never twice in one (it is due after this one).
    pump_ = engine_.timers().after(16, [this] {
        poll();
        if (!transfers_.empty()) keepPolling();
    });
}

// Later entries move down by one, so callers walk backwards or stop after a drop.
void CurlHttpClient::drop(std::size_t index) {
    auto& t = transfers_[index];
    curl_multi_remove_handle(asMulti(multi_), t->easy);
    transfers_.erase(transfers_.begin() + static_cast<std::ptrdiff_t>(index));
}

// An HTTP error status such as 404 is no transport failure: it arrives with CURLE_OK and keeps its
// body.
void CurlHttpClient::finish(CurlTransfer& t, int code) {
    HttpResponse r;
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    r.status = status;
    // Tested before the general case, since an abort by onBody() would otherwise be reported as a
    // plain write error.
    if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        r.transportFailed = true;
        r.error = fmt::format("answer larger than {} bytes", t.maxBytes);
    } else if (code != CURLE_OK) {
        r.transportFailed = true;
        r.error = curl_easy_strerror(static_cast<CURLcode>(code));
    } else {
        r.body = std::move(t.body);
    }
    post(t.pending, std::move(r));
}

void CurlHttpClient::poll() {
    if (!multi_) return;
    // Cancelled requests are stopped; nobody waits for them.
    for (std::size_t i = transfers_.size(); i-- > 0;)
        if (transfers_[i]->pending->cancelled) drop(i);
    if (transfers_.empty()) return;
    int running = 0;
    curl_multi_perform(asMulti(multi_), &running);
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(asMulti(multi_), &left)) {
        if (m->msg != CURLMSG_DONE) continue;
        CurlTransfer* done = nullptr;
        curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &done);
        // Copied out now, because removing the easy handle in drop() invalidates the message m
        // points to.
        const int code = m->data.result;
        for (std::size_t i = 0; i < transfers_.size(); ++i) {
            if (transfers_[i].get() != done) continue;
            finish(*done, code);
            drop(i);
            break;
        }
    }
}

}  // namespace eng
