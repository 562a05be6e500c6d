#pragma once
#include <string>
#include <vector>

#include "engine/platform/facebook.hpp"

namespace eng {

// Records every call; a test delivers the events it wants.
class FakeFacebook final : public FacebookClient {
public:
    struct Dialog {
        std::string type;
        FacebookDialog fields;
    };
    bool isReady() const override { return ready; }
    std::optional<std::string> accessToken() const override { return token; }
    void login() override { ++loginCalls; }
    void showDialog(const std::string& type, const FacebookDialog& d) override { dialogs.push_back({type, d}); }

    // The test's side. True when someone still listened.
    bool emit(const FacebookEvent& e) const { return listener.deliver(e); }
    bool ready = true;
    std::optional<std::string> token;
    int initialiseCalls = 0, loginCalls = 0;
    std::vector<Dialog> dialogs;
    FacebookEvents listener;

protected:
    void startInitialise(FacebookEvents events) override {
        ++initialiseCalls;
        listener = std::move(events);
    }
};

}  // namespace eng
