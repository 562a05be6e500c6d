#pragma once
#include <cstddef>
#include <memory>
#include <vector>

#include "engine/desktop/host_services.hpp"
#include "engine/facade/engine.hpp"
#include "engine/platform/logger.hpp"

struct emscripten_fetch_t;

namespace eng {

struct FetchTransfer;

// HTTP through the browser's own transport. The browser answers between
// frames; the answer is posted to the engine and handled in the next frame,
// as the desktop's answers are. The same rules hold as on the desktop: only
// https, or http to this machine; the answer's size is capped; a request
// whose Request is gone is aborted at the next poll.
class FetchHttpClient final : public PolledHttpClient {
public:
    FetchHttpClient(Engine& engine, Logger& log);
    ~FetchHttpClient() override;
    FetchHttpClient(const FetchHttpClient&) = delete;
    FetchHttpClient& operator=(const FetchHttpClient&) = delete;

    HttpRequestHandle send(HttpRequest request, HttpCallback onAnswer) override;
    void poll() override;
    std::size_t inFlight() const override { return transfers_.size(); }

    // The browser's callback (a finished, failed or timed-out fetch).
    void finished(emscripten_fetch_t* fetch);

private:
    Logger& log_;
    std::vector<std::unique_ptr<FetchTransfer>> transfers_;
};

}  // namespace eng
