#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/timers.hpp"
#include "engine/display/display_object.hpp"
#include "engine/scene/scene.hpp"
#include "game/core/scene_timers.hpp"
#include "game/missions/rules/mission_draw.hpp"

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
class MissionNotifications;
struct SceneContext;

// scene_mission: up to three Available missions roll in behind the capsule
// and the player accepts one of them with a tap.
class SceneMission final : public eng::Scene {
public:
    explicit SceneMission(SceneContext& c);
    ~SceneMission() override;
    // The pictures it shows as it is built, got ready by whoever knows it comes next.
    static std::vector<std::string> shows(SceneContext& c);

    void create() override;
    void willShow() override;
    void didShow() override;
    bool hasResume() const override { return true; }
    void resume() override;

    // What the draw offered, slot 1 first (for tests and the automation).
    const MissionDraw& draw() const { return draw_; }

private:
    struct Slot {
        eng::Handle<eng::Button> button;
        eng::Handle<eng::DisplayObject> text;  // only for a filled slot
        double y = 0;                          // where it comes to rest
        // Engine time its slide-in started (a rebuilt text finishes it).
        std::optional<std::int64_t> arrivingSince;
    };

    void buildTitle();
    void buildSlots();
    void placeAtStart(int i, eng::DisplayObject& part) const;
    void makeSlotText(int i);
    void buildEmptyDraw();
    void buildBackButton();

    void presentSlots();
    void presentEmptyDraw();
    void slotsReady();
    void accept(int index);
    // Rebuilds one styled text in place (same depth, position and motion).
    eng::Handle<eng::DisplayObject> rebuild(const eng::Handle<eng::DisplayObject>& old, const Slot* slot);

    // Runs fn `ms` after the scene appeared; the timer dies with the scene.
    double titleY() const;
    double screenLeft() const;
    double screenRight() const;
    double screenBottom() const;

    Platform& platform_;
    Session& session_;
    Progress& progress_;
    Navigation& nav_;
    ScreenKit& kit_;
    MissionNotifications& notifications_;
    FastMode fast_;
    PresentationTimes times_;
    MissionDraw draw_;
    bool built_ = false;
    bool presented_ = false;
    bool ready_ = false;     // slots take taps
    bool accepted_ = false;  // one acceptance per visit

    eng::Handle<eng::Image> levelBackground_;
    eng::Handle<eng::Rect> veil_;
    eng::Handle<eng::DisplayObject> title_;
    eng::Handle<eng::Emitter> titleStars_;
    eng::Handle<eng::Emitter> screenStars_;
    std::array<Slot, missionSlotCount> slots_;
    eng::Handle<eng::Image> capsule_;
    eng::Handle<eng::Button> backButton_;
    eng::Handle<eng::DisplayObject> emptyMessage_;
    eng::Handle<eng::Button> missionListButton_;
    SceneTimers timers_{platform_};
};

}  // namespace game
