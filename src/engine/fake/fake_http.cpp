/*
 * Simulates HTTP by logging requests and posting answers to the engine. In send(), a refused
 * address fails, autoAnswer may supply an answer, and otherwise the request joins waiting_ until
 * respond() matches it by URL part. Each way ends in deliver(), which applies the size limit and
 * posts the callback.
 */
#include "engine/fake/fake_http.hpp"

namespace eng {

HttpResponse FakeHttpClient::answer(long status, std::string body) {
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

HttpResponse FakeHttpClient::failure(std::string error) {
    HttpResponse r;
    r.transportFailed = true;
    r.error = std::move(error);
    return r;
}

HttpRequestHandle FakeHttpClient::send(HttpRequest request, HttpCallback onAnswer) {
    auto p = std::make_shared<detail::HttpPending>();
    p->callback = std::move(onAnswer);
    // Read here because request is moved into requests_ below.
    const std::size_t maxBytes = request.maxAnswerBytes;
    const std::string refusal = httpUrlRefusal(request.url);
    requests_.push_back(std::move(request));
    if (!refusal.empty()) {
        deliver(p, failure("refused: " + refusal), maxBytes);
    } else if (auto a = autoAnswer ? autoAnswer(requests_.back()) : std::nullopt) {
        deliver(p, std::move(*a), maxBytes);
    } else {
        // An index stays right when requests_ grows and reallocates, where a pointer would not.
        waiting_.push_back({requests_.size() - 1, p});
    }
    return HttpRequestHandle(p);
}

std::size_t FakeHttpClient::pendingCount() const {
    std::size_t n = 0;
    for (const auto& w : waiting_)
        if (!w.pending->cancelled) ++n;
    return n;
}

std::optional<std::string> FakeHttpClient::pendingUrl(std::string_view urlPart) const {
    for (const auto& w : waiting_)
        if (!w.pending->cancelled && requests_[w.request].url.find(urlPart) != std::string::npos)
            return requests_[w.request].url;
    return std::nullopt;
}

bool FakeHttpClient::respond(std::string_view urlPart, HttpResponse response) {
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (it->pending->cancelled || requests_[it->request].url.find(urlPart) == std::string::npos) continue;
        // Copied out first, since erase() destroys the entry.
        auto p = it->pending;
        const std::size_t maxBytes = requests_[it->request].maxAnswerBytes;
        waiting_.erase(it);
        deliver(p, std::move(response), maxBytes);
        return true;
    }
    return false;
}

void FakeHttpClient::deliver(const std::shared_ptr<detail::HttpPending>& p, HttpResponse r, std::size_t maxBytes) {
    // A body of exactly maxBytes passes; one byte more turns the answer into a transport failure
    // without its status.
    if (!r.transportFailed && r.body.size() > maxBytes) r = failure("answer larger than the limit");
    engine_.post([p, r = std::move(r)] {
        // Checked when the event runs, so a cancel made after the answer was posted still silences
        // the callback.
        if (p->cancelled || !p->callback) return;
        auto cb = std::move(p->callback);
        p->callback = nullptr;
        cb(r);
    });
}

}  // namespace eng
