#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace testsupport {

// A Twitter API of our own on a loopback port: it checks every request's
// OAuth 1.0a signature as the real one does, answers in its forms
// (`id_str`, `errors[0].code` 187 for a duplicate status) and can be told
// to fail, stall or talk nonsense.
class FakeTwitterServer {
public:
    enum class Mode { Normal, ServerError, Garbage, NoId, Stall, HugeId };

    FakeTwitterServer(std::string consumerKey, std::string consumerSecret);
    ~FakeTwitterServer();

    std::string baseUrl() const;
    void setMode(Mode m) { mode_ = m; }

    // The code Twitter would show the player after they allowed the app, for
    // a request token it handed out (empty if it never did).
    std::string verifierFor(const std::string& requestToken) const;

    // What was posted, for the tests.
    int statusCount() const;
    std::string lastStatus() const;
    std::string lastMediaIds() const;
    std::string lastMediaBytes() const;
    int badSignatures() const { return badSignatures_; }
    int mediaUploads() const;

private:
    struct Token {
        std::string secret;
        std::string verifier;
    };
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::string consumerKey_, consumerSecret_;
    std::atomic<Mode> mode_{Mode::Normal};
    std::atomic<int> badSignatures_{0};
    std::atomic<bool> stopping_{false};
    mutable std::mutex m_;
    std::map<std::string, Token> requestTokens_;
    std::map<std::string, std::string> accessTokens_;  // token -> secret
    std::set<std::string> statuses_;
    int statusCount_ = 0, mediaUploads_ = 0, nextId_ = 1;
    std::string lastStatus_, lastMediaIds_, lastMediaBytes_;
};

}  // namespace testsupport
