#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/display/display_object.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/scene_timers.hpp"
#include "game/report/rules/report_rules.hpp"

namespace eng {
class Button;
class Emitter;
class ProgressRing;
class Scene;
class Spinner;
}  // namespace eng

namespace game {

class Platform;
class Progress;
class ScreenKit;

// The result of a sent report on the report screen: "GOOD WORK", the bonus
// lines, the XP line, the capsule flying into the rings, the level line,
// the wait for the network and the final button, each fading in on its
// beat. Its tweens are the screen's (they die with it).
class ReportResult {
public:
    struct Sent {
        std::int64_t xp = 0;
        ShareBoxes boxes;
        HasPhoto photo = HasPhoto::No;
        double capsuleX = 0, capsuleY = 0;  // where the capsule starts (the main button)
    };
    enum class ShareLine { Twitter, Facebook };

    ReportResult(Platform& platform, Progress& progress, ScreenKit& kit, const eng::Scene& owner,
                 std::function<void()> onFinal);

    // The group the result is drawn in, above the form.
    void attach(eng::Group& parent);
    void build(const Sent& sent);
    // The beat after the last line: when the wait or the final button comes.
    std::int64_t settleDelay() const;
    // Nothing awaited: the final button. Otherwise the wait for the network.
    void showFinal(std::int64_t delay);
    void showWaiting(std::int64_t delay);
    void showShareResult(ShareLine line, const std::string& text, const ColorSpec& color);
    // Leaving the screen: the title, the rings, their stars and the wait go.
    void cleanup();
    // A new showing: nothing of the last result stays.
    void clear();
    void resume(const std::function<void(eng::Handle<eng::DisplayObject>&)>& rebuild);
    eng::Button* finalButton() const;

private:
    eng::DisplayObject& resultText(const std::string& text, double y, const ColorSpec& color, double alpha = 0);
    void fadeIn(eng::DisplayObject& o, std::int64_t delay, double to = 1.0, std::function<void()> done = {});
    void buildRings(const LevelOutcome& lo, double ringY, double radius, std::int64_t T);

    Platform& platform_;
    Progress& progress_;
    ScreenKit& kit_;
    const eng::Scene& owner_;
    std::function<void()> onFinal_;
    ResultTimes times_;
    eng::Handle<eng::Group> group_;
    eng::Handle<eng::DisplayObject> goodWork_, waitingLine_, fbLine_, twLine_, levelLine_;
    std::vector<eng::Handle<eng::DisplayObject>> lines_;
    eng::Handle<eng::ProgressRing> lowerRing_, upperRing_;
    eng::Handle<eng::Emitter> emitter_;
    eng::Handle<eng::Image> capsule_;
    eng::Handle<eng::Spinner> spinner_;
    eng::Handle<eng::Button> finalButton_;
    double fbLineY_ = 0, twLineY_ = 0, finalButtonY_ = 0;
    SceneTimers timers_;
};

}  // namespace game
