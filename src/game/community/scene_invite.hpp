#pragma once
#include <functional>
#include <string>

#include "engine/display/display_object.hpp"
#include "engine/platform/facebook.hpp"
#include "engine/scene/scene.hpp"
#include "game/core/scene_context.hpp"

namespace eng {
class FacebookClient;
class ComposeService;
}  // namespace eng

namespace game {

class Platform;
class Session;
class Progress;
class Navigation;
class ScreenKit;

// scene_invite: invites friends through a Facebook share, a text message or
// an e-mail. Reached from the level description after a new level
// (inviteLevelup true: the Facebook share names the level) and from the
// Options screen (false: the general invitation). Built once and kept.
class SceneInvite final : public eng::Scene {
public:
    explicit SceneInvite(SceneContext& c);

    void create() override;
    void didShow() override;
    bool hasResume() const override { return true; }
    void resume() override;

    eng::DisplayObject* title() const { return title_.get(); }

    static constexpr const char* titleText = "Have more Fun when your Friends play too";

private:
    void shareOnFacebook();
    void textFriends();
    void emailFriends();
    void onFacebookEvent(const eng::FacebookEvent& e);
    // Runs `then` at once, or after telling the player that this copy of
    // the game has no address to invite to.
    void whenAddressTold(std::function<void()> then);

    Platform& platform_;
    eng::FacebookClient& facebook_;
    eng::ComposeService& compose_;
    Session& session_;
    Progress& progress_;
    Navigation& nav_;
    ScreenKit& kit_;
    eng::Handle<eng::DisplayObject> title_;
    // The client is the platform's and may answer after this screen is gone.
    eng::Request facebookEvents_;
    eng::Request overlayAsk_;
};

}  // namespace game
