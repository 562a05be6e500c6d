/*
 * Serves the OAuth 1.0a sign-in, media upload and status update over HTTP on a loopback port, from
 * a thread of its own. A request token is exchanged for an access token, and the two posting
 * routes accept only requests signed with the secret of such an access token. The handlers and the
 * accessors that tests call share the tokens and the record of posts under one mutex, while the
 * mode, the refusal count and the stop flag are atomics used without it. The constructor registers
 * the handlers before it binds and starts the thread, and the destructor stops and joins it.
 */
#include "fake_twitter_server.hpp"

#include <chrono>

#include <httplib.h>

#include "engine/desktop/oauth1.hpp"

namespace testsupport {

namespace {

using eng::oauth1::Params;

// Gives the first value under `key`. A missing parameter and an empty one look alike, and callers
// refuse both.
std::string param(const Params& p, const std::string& key) {
    for (const auto& [k, v] : p)
        if (k == key) return v;
    return {};
}

}  // namespace

FakeTwitterServer::FakeTwitterServer(std::string consumerKey, std::string consumerSecret)
    : server_(std::make_unique<httplib::Server>()),
      consumerKey_(std::move(consumerKey)),
      consumerSecret_(std::move(consumerSecret)) {
    auto& s = *server_;
    // The URL the client signed: ours, as the client addressed it.
    auto urlOf = [this](const httplib::Request& req) { return baseUrl() + req.target; };
    // OAuth 1.0a signs body parameters only when the body is form-encoded. A multipart upload
    // therefore adds none, and its signature covers just the URL and the OAuth parameters.
    auto formOf = [](const httplib::Request& req) {
        if (req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded"))
            return eng::oauth1::parseQuery(req.body, eng::oauth1::FormPlus::Space);
        return Params{};
    };
    // Counts each refusal, so an unknown token, a wrong verifier or a missing callback also raises
    // badSignatures().
    auto refuse = [this](httplib::Response& res) {
        ++badSignatures_;
        res.status = 401;
        res.set_content(R"({"errors":[{"code":32,"message":"Could not authenticate you."}]})", "application/json");
    };
    // Answers that do not depend on the request: failures the tests ask for.
    auto misbehave = [this](httplib::Response& res) {
        // Returns true when the answer is already written and the caller must stop. NoId and
        // HugeId fall to the default, because they alter the reply to a status that is really
        // recorded.
        switch (mode_.load()) {
            case Mode::ServerError:
                res.status = 500;
                res.set_content(R"({"errors":[{"code":131,"message":"Internal error"}]})", "application/json");
                return true;
            case Mode::Garbage:
                res.status = 200;
                res.set_content("<html>proxy says hi", "text/html");
                return true;
            case Mode::Stall:
                // Waits at most 400 * 25 ms, or 10 seconds, and looks at the stop flag on each
                // round so that shutdown need not sit through it.
                for (int i = 0; i < 400 && !stopping_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
                res.status = 504;
                return true;
            default:
                return false;
        }
    };

    // The helper lambdas are locals of the constructor, while the handlers live as long as the
    // server, so they are captured by copy.
    s.Post("/oauth/request_token", [=, this](const httplib::Request& req, httplib::Response& res) {
        auto auth = req.get_header_value("Authorization");
        // There is no token yet at this step, so the token secret in the signing key is empty.
        if (!eng::oauth1::verifySignature("POST", urlOf(req), formOf(req), auth, consumerSecret_, ""))
            return refuse(res);
        auto oauth = eng::oauth1::parseAuthorizationHeader(auth);
        if (param(oauth, "oauth_consumer_key") != consumerKey_ || param(oauth, "oauth_callback").empty())
            return refuse(res);
        std::lock_guard lock(m_);
        int n = nextId_++;
        std::string token = "rt" + std::to_string(n);
        // The numbers come from a counter shared with access tokens and statuses: the first
        // request on a new server gets rt1, rs1 and vf1.
        requestTokens_[token] = Token{"rs" + std::to_string(n), "vf" + std::to_string(n)};
        res.set_content(
            "oauth_token=" + token + "&oauth_token_secret=rs" + std::to_string(n) + "&oauth_callback_confirmed=true",
            "application/x-www-form-urlencoded");
    });
    s.Get("/oauth/authorize", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body>Authorize the app?</body></html>", "text/html");
    });
    s.Post("/oauth/access_token", [=, this](const httplib::Request& req, httplib::Response& res) {
        auto auth = req.get_header_value("Authorization");
        auto oauth = eng::oauth1::parseAuthorizationHeader(auth);
        // Held from the lookup to the erase, so two exchanges of one token cannot both succeed.
        // urlOf and formOf take no lock and may be called meanwhile.
        std::lock_guard lock(m_);
        auto it = requestTokens_.find(param(oauth, "oauth_token"));
        // The end() test must come first, since the other two conditions read through `it`.
        if (it == requestTokens_.end() ||
            !eng::oauth1::verifySignature("POST", urlOf(req), formOf(req), auth, consumerSecret_, it->second.secret) ||
            param(oauth, "oauth_verifier") != it->second.verifier)
            return refuse(res);
        // A request token works once; verifierFor() gives an empty string for it from here on.
        requestTokens_.erase(it);
        int n = nextId_++;
        std::string token = "at" + std::to_string(n), secret = "as" + std::to_string(n);
        accessTokens_[token] = secret;
        res.set_content("oauth_token=" + token + "&oauth_token_secret=" + secret + "&user_id=" + std::to_string(n) +
                            "&screen_name=plumora_player",
                        "application/x-www-form-urlencoded");
    });
    // Signed with a user's access token, or refused.
    auto userSigned = [=, this](const httplib::Request& req) {
        auto auth = req.get_header_value("Authorization");
        auto oauth = eng::oauth1::parseAuthorizationHeader(auth);
        std::lock_guard lock(m_);
        auto it = accessTokens_.find(param(oauth, "oauth_token"));
        return it != accessTokens_.end() &&
               eng::oauth1::verifySignature("POST", urlOf(req), formOf(req), auth, consumerSecret_, it->second);
    };
    s.Post("/1.1/media/upload.json", [=, this](const httplib::Request& req, httplib::Response& res) {
        if (!userSigned(req)) return refuse(res);
        // Stall is the only failure acted on here. In the other modes the upload succeeds, and the
        // trouble starts with the status update.
        if (mode_ == Mode::Stall) {
            misbehave(res);
            return;
        }
        if (!req.has_file("media")) {
            res.status = 400;
            res.set_content(R"({"errors":[{"code":38,"message":"media parameter is missing."}]})", "application/json");
            return;
        }
        std::lock_guard lock(m_);
        ++mediaUploads_;
        lastMediaBytes_ = req.get_file_value("media").content;
        res.set_content(R"({"media_id":710511363345354753,"media_id_string":"710511363345354753"})",
                        "application/json");
    });
    s.Post("/1.1/statuses/update.json", [=, this](const httplib::Request& req, httplib::Response& res) {
        if (!userSigned(req)) return refuse(res);
        // Comes before the status is recorded, so a text that met a server error can be sent again
        // without counting as a duplicate. The mutex is not held yet either, so a stall does not
        // block the accessors.
        if (misbehave(res)) return;
        auto form = formOf(req);
        std::string status = param(form, "status");
        std::lock_guard lock(m_);
        // insert() reports false for a text already in the set. The duplicate leaves the count and
        // the last status untouched.
        if (!statuses_.insert(status).second) {
            res.status = 403;
            res.set_content(R"({"errors":[{"code":187,"message":"Status is a duplicate."}]})", "application/json");
            return;
        }
        ++statusCount_;
        lastStatus_ = status;
        lastMediaIds_ = param(form, "media_ids");
        int id = nextId_++;
        // In NoId and HugeId mode the post has already been counted; only the id in the answer is
        // unusable, being absent or 200,000 digits long.
        if (mode_ == Mode::NoId) {
            res.set_content(R"({"created_at":"now"})", "application/json");
        } else if (mode_ == Mode::HugeId) {
            res.set_content(R"({"id_str":")" + std::string(200000, '9') + "\"}", "application/json");
        } else {
            // After a single sign-in used 1 and 2, the first status gets 3 and its id ends in 703.
            res.set_content(R"({"id_str":")" + std::to_string(1050118621198921700 + id) + R"(","text":"ok"})",
                            "application/json");
        }
    });

    // The system picks a free port. It is stored before the thread starts, because the handlers
    // read it through baseUrl().
    port_ = s.bind_to_any_port("127.0.0.1");
    // The constructor returns only once the server runs, so a test can connect straight away.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeTwitterServer::~FakeTwitterServer() {
    // Set before stop(), so that a stalled handler leaves its loop at the next check and does not
    // hold up the join.
    stopping_ = true;
    server_->stop();
    // The handlers use the mutex, the maps and the strings of this object, so the thread must end
    // before those are destroyed.
    if (thread_.joinable()) thread_.join();
}

std::string FakeTwitterServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string FakeTwitterServer::verifierFor(const std::string& requestToken) const {
    std::lock_guard lock(m_);
    auto it = requestTokens_.find(requestToken);
    return it == requestTokens_.end() ? std::string{} : it->second.verifier;
}
int FakeTwitterServer::statusCount() const {
    std::lock_guard lock(m_);
    return statusCount_;
}
std::string FakeTwitterServer::lastStatus() const {
    std::lock_guard lock(m_);
    return lastStatus_;
}
std::string FakeTwitterServer::lastMediaIds() const {
    std::lock_guard lock(m_);
    return lastMediaIds_;
}
std::string FakeTwitterServer::lastMediaBytes() const {
    std::lock_guard lock(m_);
    return lastMediaBytes_;
}
int FakeTwitterServer::mediaUploads() const {
    std::lock_guard lock(m_);
    return mediaUploads_;
}

}  // namespace testsupport
