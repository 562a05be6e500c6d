#pragma once
#include <vector>

#include "engine/display/display_object.hpp"
#include "engine/scene/scene.hpp"
#include "engine/widget/table_view.hpp"
#include "game/core/scene_context.hpp"
#include "game/options/options_journal.hpp"
#include "game/options/rules/store_rows.hpp"

namespace eng {
class Slider;
}

namespace game {

class Platform;
class Session;
class Progress;
class Navigation;
class ScreenKit;
class MissionNotifications;

// scene_store, the Options screen: a list of rows under the title
// "Options" (the invitation, the two volumes, the three one-way features,
// re-activating every expired mission, the developer rows and the full
// reset, then the journal's export and import), then the version and MENU. The menu discards it before each visit,
// so the rows show the switches as they are now.
class SceneStore final : public eng::Scene {
public:
    explicit SceneStore(SceneContext& c);
    ~SceneStore() override;

    void create() override;
    void willShow() override;
    bool hasResume() const override { return true; }
    void resume() override;

    // For tests.
    eng::TableView* table() const { return table_.get(); }
    const std::vector<StoreRow>& rows() const { return rows_; }
    eng::DisplayObject* title() const { return title_.get(); }
    eng::Text* versionText() const { return version_.get(); }

private:
    void renderRow(const eng::RowRenderEvent& e);
    void rowTouched(const eng::RowTouchEvent& e);
    void onRow(const StoreRow& row);
    void musicSliderChanged(int value);
    void soundSliderChanged(int value);
    void turnFeatureOn(StoreRowId id);
    void reactivateAllExpired();
    void askFullReset();
    void buildRows();
    // The rows after the design's: quiet hours, comfort, streak shields.
    void addComfortRows();
    void changeComfort(StoreRowId id);

    Platform& platform_;
    Session& session_;
    Progress& progress_;
    Navigation& nav_;
    ScreenKit& kit_;
    MissionNotifications& notifications_;
    std::vector<StoreRow> rows_;
    eng::Handle<eng::TableView> table_;
    eng::Handle<eng::DisplayObject> title_;
    eng::Handle<eng::Text> version_;
    bool leaving_ = false;     // a row or MENU is taking the player elsewhere
    eng::Request overlayAsk_;  // the overlay's buttons reach this screen while it lives
    OptionsJournal journal_;
};

}  // namespace game
