/*
 * Sends HTTP requests through Emscripten's Fetch API and turns each outcome into an HttpResponse.
 * send() checks the request, copies its headers and body into a FetchTransfer and keeps that
 * record in transfers_ while the fetch runs. Success and error both come through onFetchEnd to
 * finished(), which finds the record by its fetch pointer, posts the answer and drops the record.
 * poll() drops the records of cancelled requests; destroying a record closes the fetch it still
 * holds.
 */
#include "engine/web/fetch_http_client.hpp"

#include <emscripten/fetch.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace eng {

// Owns the memory that one running fetch points into. It is held by unique_ptr, so its address
// stays the same when transfers_ grows or shrinks; userData relies on that.
struct FetchTransfer {
    FetchHttpClient* client = nullptr;
    // Null until emscripten_fetch has returned, and again once finished() has closed it.
    emscripten_fetch_t* fetch = nullptr;
    std::shared_ptr<detail::HttpPending> pending;
    std::size_t maxBytes = httpDefaultMaxAnswerBytes;
    // Kept until the browser has taken them.
    std::vector<std::string> headerText;
    std::vector<const char*> headers;
    std::string body;

    ~FetchTransfer() {
        // Closing a fetch still under way aborts it: no callback comes after.
        if (fetch) emscripten_fetch_close(fetch);
    }
};

namespace {

void onFetchEnd(emscripten_fetch_t* f) {
    auto* t = static_cast<FetchTransfer*>(f->userData);
    t->client->finished(f);
}

const char* methodName(HttpMethod m) {
    switch (m) {
        case HttpMethod::Put:
            return "PUT";
        case HttpMethod::Post:
            return "POST";
        case HttpMethod::Get:
            break;
    }
    return "GET";
}

}  // namespace

FetchHttpClient::FetchHttpClient(Engine& engine, Logger& log) : PolledHttpClient(engine), log_(log) {}

FetchHttpClient::~FetchHttpClient() { transfers_.clear(); }

HttpRequestHandle FetchHttpClient::send(HttpRequest request, HttpCallback onAnswer) {
    auto p = std::make_shared<detail::HttpPending>();
    p->callback = std::move(onAnswer);
    auto fail = [&](std::string why) { return failed(p, std::move(why)); };
    // An empty string means the address may be used.
    if (const std::string why = httpUrlRefusal(request.url); !why.empty()) {
        log_.line("HTTP request refused: " + why);
        return fail("refused: " + why);
    }

    auto t = std::make_unique<FetchTransfer>();
    t->client = this;
    t->pending = p;
    t->maxBytes = request.maxAnswerBytes;
    auto addHeader = [&](const std::string& name, const std::string& value) {
        t->headerText.push_back(name);
        t->headerText.push_back(value);
    };
    for (const auto& [name, value] : request.headers) {
        // A line break would split the header in two, and a colon would end the name early: the
        // name "A:B" would read as header A. A colon in the value does no harm and passes.
        if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
            return fail("header " + name + " holds a line break");
        addHeader(name, value);
    }
    if (request.method == HttpMethod::Put) {
        // The whole file is read into memory before the fetch starts, so later changes to it do
        // not reach the request.
        std::ifstream in(request.bodyFile, std::ios::binary);
        if (!in) return fail("cannot read " + request.bodyFile.filename().string());
        t->body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!request.contentType.empty()) addHeader("Content-Type", request.contentType);
    } else if (request.method == HttpMethod::Post) {
        t->body = std::move(request.body);
    }
    // The pointers are taken only after the last addHeader(), since a further push_back could move
    // the strings and leave them dangling. Two headers give four pointers, name and value in turn,
    // and the null that ends the list.
    for (const auto& s : t->headerText) t->headers.push_back(s.c_str());
    t->headers.push_back(nullptr);

    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    std::strcpy(attr.requestMethod, methodName(request.method));
    // The answer is gathered whole in f->data, where finished() reads it in one go.
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
    attr.onsuccess = onFetchEnd;
    attr.onerror = onFetchEnd;
    attr.userData = t.get();
    // The browser has no separate connect time-out: the whole request gets
    // the longer of the two, as a slow connect on the desktop would.
    attr.timeoutMSecs = static_cast<unsigned long>(std::max(request.timeoutMs, httpConnectTimeoutMs));
    attr.requestHeaders = t->headers.data();
    if (request.method != HttpMethod::Get) {
        // The fetch is given a pointer, not a copy, so the body must stay unchanged in the record
        // while the request runs.
        attr.requestData = t->body.data();
        attr.requestDataSize = t->body.size();
    }
    // raw still points at the record after the vector has taken ownership and t is empty.
    FetchTransfer* raw = t.get();
    transfers_.push_back(std::move(t));
    raw->fetch = emscripten_fetch(&attr, request.url.c_str());
    if (!raw->fetch) {
        // The record just pushed is the last one. Its fetch is null, so its destructor closes
        // nothing.
        transfers_.pop_back();
        return fail("cannot start the transfer");
    }
    return HttpRequestHandle(std::move(p));
}

void FetchHttpClient::finished(emscripten_fetch_t* f) {
    // A fetch with no record in the list is ignored.
    auto it = std::find_if(transfers_.begin(), transfers_.end(), [f](const auto& t) { return t->fetch == f; });
    if (it == transfers_.end()) return;
    FetchTransfer& t = **it;
    HttpResponse r;
    r.status = f->status;
    // Status 0 means no HTTP answer came at all. A 404 is an answer: it keeps its status and its
    // body is passed on.
    if (f->status == 0) {
        r.transportFailed = true;
        r.error = f->statusText[0] ? f->statusText : "no answer (network error or time-out)";
    } else if (static_cast<std::size_t>(f->numBytes) > t.maxBytes) {
        // With a cap of 1000 bytes, 1000 pass and 1001 end here, with the status kept but no body.
        r.transportFailed = true;
        r.error = fmt::format("answer larger than {} bytes", t.maxBytes);
    } else if (f->data && f->numBytes > 0) {
        // Copied, because the fetch owns this memory and frees it when closed below.
        r.body.assign(f->data, static_cast<std::size_t>(f->numBytes));
    }
    post(t.pending, std::move(r));
    // Inside its own callback the fetch is closed by hand, not aborted.
    emscripten_fetch_close(f);
    // Must come before the erase, or the record's destructor would close the same fetch twice. t
    // refers to nothing once the record is erased.
    t.fetch = nullptr;
    transfers_.erase(it);
}

void FetchHttpClient::poll() {
    // Walks from the back, so an erase shifts only records already looked at: with three records i
    // is 2, 1, 0. Testing before the decrement keeps the unsigned index from being used after
    // wrapping when the list is empty.
    for (std::size_t i = transfers_.size(); i-- > 0;)
        if (transfers_[i]->pending->cancelled) transfers_.erase(transfers_.begin() + static_cast<std::ptrdiff_t>(i));
}

}  // namespace eng
