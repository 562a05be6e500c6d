#pragma once
#include <cstdint>
#include <vector>

#include "engine/scene/scene.hpp"

namespace eng {
class Button;
class Emitter;
}  // namespace eng

namespace game {

class Platform;
class Session;
class Progress;
class Navigation;
class ScreenKit;
class ServerChecks;
struct SceneContext;

// The XP award screen: each suggestion the service just accepted fades in on
// its own line and adds its XP as it completes; then LEVEL UP ! (when the
// awards reach the next level) or PLUMORA ! leads on.
class SceneSuggestXp final : public eng::Scene {
public:
    explicit SceneSuggestXp(SceneContext& c);
    ~SceneSuggestXp() override;

    void create() override;
    void didShow() override;
    void willHide() override;
    bool hasResume() const override { return true; }
    void resume() override;

private:
    void award(std::size_t index);
    void awardAll();
    void onButton();

    Platform& platform_;
    Session& session_;
    Progress& progress_;
    Navigation& nav_;
    ScreenKit& kit_;
    bool started_ = false;
    bool leaving_ = false;
    // The session's set of awards these lines show.
    std::uint64_t awardsSerial_ = 0;
    std::size_t lineCount_ = 0;
    eng::Handle<eng::Button> button_;
    eng::Handle<eng::Emitter> buttonStars_, topStars_;
    eng::Handle<eng::DisplayObject> awardHeading_, acceptedHeading_;
    std::vector<eng::Handle<eng::DisplayObject>> lineTexts_;
};

}  // namespace game
