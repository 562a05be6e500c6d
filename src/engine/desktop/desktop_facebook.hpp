#pragma once
#include "engine/platform/facebook.hpp"

namespace eng {

class Engine;

// A computer has no Facebook client: initialisation ends at once, nobody is
// ever logged in, and every login or dialog is logged and answered, on the
// next frame, as an error saying the client is not available.
class DesktopFacebook final : public FacebookClient {
public:
    explicit DesktopFacebook(Engine& engine) : engine_(engine) {}
    void initialise(FacebookListener listener) override;
    bool isReady() const override { return ready_; }
    std::optional<std::string> accessToken() const override { return std::nullopt; }
    void login() override;
    void showDialog(const std::string& type, const FacebookDialog& dialog) override;

    static constexpr const char* notAvailable = "Facebook is not available on this computer";

private:
    void deliver(FacebookEvent e);

    Engine& engine_;
    FacebookListener listener_;
    bool ready_ = false;
};

}  // namespace eng
