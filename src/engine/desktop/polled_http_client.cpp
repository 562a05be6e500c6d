/*
 * Delivers HTTP responses, refused requests included, through work posted to the engine, which
 * checks for cancellation when it runs.
 */
#include "engine/desktop/host_services.hpp"

namespace eng {

void PolledHttpClient::post(const std::shared_ptr<detail::HttpPending>& p, HttpResponse r) {
    engine_.post([p, r = std::move(r)] {
        if (p->cancelled || !p->callback) return;
        // Taken out before the call, so a second response for this request finds no callback.
        auto cb = std::move(p->callback);
        p->callback = nullptr;
        cb(r);
    });
}

HttpRequestHandle PolledHttpClient::failed(std::shared_ptr<detail::HttpPending> p, std::string why) {
    HttpResponse r;
    r.transportFailed = true;
    r.error = std::move(why);
    post(p, std::move(r));
    return HttpRequestHandle(std::move(p));
}

}  // namespace eng
