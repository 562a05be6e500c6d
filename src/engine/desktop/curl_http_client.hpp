#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/desktop/host_services.hpp"
#include "engine/facade/engine.hpp"
#include "engine/platform/http_client.hpp"
#include "engine/platform/logger.hpp"

namespace eng {

struct CurlTransfer;

struct CurlHttpOptions {
    std::int64_t connectTimeoutMs = httpConnectTimeoutMs;
    // Tests shorten the transfer time-outs; 0 keeps each request's own.
    std::int64_t transferTimeoutCapMs = 0;
};

// HTTP over libcurl's multi interface. Nothing here waits: poll() moves every
// transfer on as far as it can without blocking and posts finished answers to
// the engine, so they arrive as ordinary loop events. While a transfer is in
// flight the client polls itself once per frame on an engine timer (the
// desktop host also polls before each frame, so answers land sooner). Peer and host verification are always on; no
// redirect is followed (a redirect is an answer like any other).
class CurlHttpClient final : public PolledHttpClient {
public:
    CurlHttpClient(Engine& engine, Logger& log, CurlHttpOptions options = {});
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    HttpRequestHandle send(HttpRequest request, HttpCallback onAnswer) override;
    void poll() override;
    std::size_t inFlight() const override { return transfers_.size(); }

private:
    void finish(CurlTransfer& t, int curlCode);
    void drop(std::size_t index);
    void keepPolling();

    Logger& log_;
    CurlHttpOptions options_;
    void* multi_ = nullptr;  // CURLM, kept opaque so no caller sees curl
    std::vector<std::unique_ptr<CurlTransfer>> transfers_;
    Timer pump_;
};

}  // namespace eng
