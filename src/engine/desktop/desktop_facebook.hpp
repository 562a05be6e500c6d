#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/facade/engine.hpp"
#include "engine/platform/facebook.hpp"

namespace eng {

// A computer has no Facebook app to hand a share to, so this stands in for
// one: Facebook-style login and share cards drawn in the window, with Post
// and Cancel and a way to make the post fail, reporting the same events a
// phone's client does (on the next frame, never from inside the call).
// The way to make the post fail is for tests and developers: a player's
// window does not show it.
enum class DeveloperControls { Hidden, Shown };

class DesktopFacebook final : public FacebookClient {
public:
    explicit DesktopFacebook(Engine& engine, DeveloperControls controls = DeveloperControls::Hidden);
    ~DesktopFacebook() override;
    DesktopFacebook(const DesktopFacebook&) = delete;
    DesktopFacebook& operator=(const DesktopFacebook&) = delete;

    bool isReady() const override { return ready_; }
    std::optional<std::string> accessToken() const override { return token_; }
    void login() override;
    void showDialog(const std::string& type, const FacebookDialog& dialog) override;

    // What is up now, and its buttons as a player presses them.
    enum class Card { None, Login, Share };
    Card card() const { return card_; }
    const FacebookDialog& lastDialog() const { return dialog_; }
    const std::string& lastDialogType() const { return dialogType_; }
    void pressContinue();  // login card
    void pressPost();      // share card
    void pressFail();      // share card: the network refuses the post (shown or not)
    void pressCancel();    // either card

protected:
    void startInitialise(FacebookEvents events) override;

private:
    void emit(FacebookEvent e);
    void closeCard();
    Group& openCard(const std::string& name, const std::string& title);

    Engine& engine_;
    DeveloperControls controls_;
    FacebookEvents handler_;
    bool ready_ = false;
    std::optional<std::string> token_;
    Card card_ = Card::None;
    FacebookDialog dialog_;
    std::string dialogType_;
    Handle<Group> view_;
    int posts_ = 0;
    Lifetime life_;
};

}  // namespace eng
