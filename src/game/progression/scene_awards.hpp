#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/display/display_object.hpp"
#include "engine/scene/scene.hpp"
#include "game/progression/progression_kit.hpp"
#include "game/progression/rules/records.hpp"
#include "game/progression/rules/streak_shield.hpp"

namespace eng {
class Button;
}

namespace game {

class Platform;
class Session;
class Progress;
class Navigation;
class ScreenKit;
class Advertising;
struct SceneContext;

// scene_awards: the records and streaks, recomputed from the database and
// stored on every visit, each number drawn as a row of ribbons.
class SceneAwards final : public eng::Scene {
public:
    explicit SceneAwards(SceneContext& c);
    ~SceneAwards() override;

    void create() override;
    void willShow() override;
    void didShow() override;
    void willHide() override;
    bool hasResume() const override { return true; }
    void resume() override;

    const RecordsResult& records() const { return records_; }
    // With streak shields on: how the last visit left them.
    const std::optional<ShieldOutcome>& shields() const { return shields_; }

private:
    struct Line {
        eng::Handle<eng::DisplayObject> text;
        eng::Handle<eng::DisplayObject> sub;
        // The ribbons made so far, of `ribbonCount`, in a row from `rowY`,
        // in a group of their own where the line's ribbons stand among the
        // screen's objects (ribbons made later still lie under what follows).
        eng::Handle<eng::Group> ribbonGroup;
        std::vector<eng::Handle<eng::DisplayObject>> ribbons;
        std::int64_t ribbonCount = 0;
        double rowY = 0;
        // When the line's presentation began (ms since launch).
        std::optional<std::int64_t> presentedAt;
        bool fadeBegun = false;
    };

    void computeAndStore();
    // Streak shields (the player's option): the day streak they keep, the
    // line that tells them, and the week's video offer.
    void applyStreakShields(Database* db);
    void addShieldLine();
    void addShieldVideoButton();
    void build();
    // Makes up to `most` more ribbons, those that fade in soonest first,
    // and goes on in the next frame while some are left.
    void makeRibbons(std::size_t most);
    void makeRibbon(std::size_t i);
    void fadeInRibbon(std::size_t i, std::size_t k);
    void presentLine(std::size_t i);
    void congrats();

    Platform& platform_;
    Progress& progress_;
    Navigation& nav_;
    ScreenKit& kit_;
    Advertising& advertising_;
    SceneTimers timers_;
    RecordsTimes times_;
    RecordsResult records_;
    std::optional<ShieldOutcome> shields_;
    eng::Handle<eng::DisplayObject> shieldLine_;
    eng::Handle<eng::Button> videoButton_;
    bool presented_ = false;
    bool prepared_ = false;
    bool left_ = false;
    bool starsBehind_ = false;
    bool ready_ = false;  // the button has begun to show
    eng::Handle<eng::DisplayObject> title_;
    std::vector<Line> lines_;
    eng::Handle<eng::Button> button_;
};

}  // namespace game
