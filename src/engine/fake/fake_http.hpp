#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/facade/engine.hpp"
#include "engine/platform/http_client.hpp"

namespace eng {

// HTTP for tests: records every request and lets the test decide each
// answer. Answers arrive the way the desktop client delivers them, as a loop
// event at the next frame; it refuses the same addresses and cuts off
// answers over the request's size limit the same way.
class FakeHttpClient final : public HttpClient {
public:
    explicit FakeHttpClient(Engine& engine) : engine_(engine) {}

    HttpRequestHandle send(HttpRequest request, HttpCallback onAnswer) override;

    // Every request ever sent (refused ones included), oldest first.
    const std::vector<HttpRequest>& requests() const { return requests_; }
    // Requests still waiting for an answer (cancelled ones are not counted).
    std::size_t pendingCount() const;
    // The URL of the oldest waiting request containing `urlPart`, if any.
    std::optional<std::string> pendingUrl(std::string_view urlPart = {}) const;

    // Answers the oldest waiting request whose URL contains `urlPart`
    // (empty: any). False when none waits.
    bool respond(std::string_view urlPart, HttpResponse response);
    bool respond(HttpResponse response) { return respond({}, std::move(response)); }
    // When set, answers every new request at once (nullopt: let it wait).
    std::function<std::optional<HttpResponse>(const HttpRequest&)> autoAnswer;

    static HttpResponse answer(long status, std::string body);
    static HttpResponse failure(std::string error);

private:
    struct Waiting {
        std::size_t request;  // index in requests_
        std::shared_ptr<detail::HttpPending> pending;
    };
    void deliver(const std::shared_ptr<detail::HttpPending>& p, HttpResponse r, std::size_t maxBytes);

    Engine& engine_;
    std::vector<HttpRequest> requests_;
    std::vector<Waiting> waiting_;
};

}  // namespace eng
