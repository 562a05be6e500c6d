#pragma once
#include <any>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/core/timers.hpp"
#include "engine/display/display_object.hpp"
#include "engine/display/text_estimate.hpp"
#include "engine/facade/frame_loader.hpp"
#include "engine/scene/scene.hpp"
#include "engine/widget/table_view.hpp"
#include "game/core/rules/database.hpp"
#include "game/core/rules/image_fit.hpp"
#include "game/core/rules/mission_store.hpp"
#include "game/missions/rules/mission_list.hpp"

namespace eng {
class FileSystem;
class Button;
class Switch;
}  // namespace eng

namespace game {

class Platform;
class Session;
class Progress;
class Navigation;
class ScreenKit;
class Advertising;
struct SceneContext;

// One row of the list: the mission as read when the list was built, with
// what was measured for its height once the row first came into view. Its
// texts are kept by the list, a block a read, and live as long as it does:
// a hundred thousand rows' texts are let go in a few hundred blocks, not
// two hundred thousand.
struct MissionListRow {
    std::int64_t id = 0;
    std::int64_t level = 0;
    MissionStatus status = MissionStatus::Locked;  // after the expiry check of the build
    std::optional<std::int64_t> date_assigned;
    std::string_view text;
    std::string_view report_text;
    bool photoListed = false;  // "mimage_<id>.jpg" was among the documents when the list was built
    // Measured with the row:
    double textHeight = 0;   // the mission text as drawn
    bool hasPhoto = false;   // the photo could be read
    double photoHeight = 0;  // fitted to the thumbnail bound
};

// scene_list: every mission the player has taken on, newest first, with the
// time left, the check mark of the accomplished ones and, in the expanded
// view, their reports. Built from the database each time it is created;
// every caller discards it first.
class SceneList final : public eng::Scene {
public:
    explicit SceneList(SceneContext& c);
    ~SceneList() override;

    void create() override;
    void willShow() override;
    void didShow() override;
    void willHide() override;
    bool hasResume() const override { return true; }
    void resume() override;

    // For tests and the automation driver.
    eng::TableView* table() const { return table_.get(); }
    bool closeToExpiryFlag() const { return closeToExpiry_; }
    bool tickRunning() const { return tick_.active(); }
    // Rows and photos still to come on the next frames.
    bool loading() const { return loader_.active(); }
    ListView listView() const { return listView_; }
    eng::DisplayObject* title() const { return title_.get(); }
    eng::DisplayObject* heading() const { return heading_.get(); }
    // The record behind row `row` of the table.
    const MissionListRow* record(std::size_t row) const;

private:
    void createTable();
    void createButtons();
    void loadRows();
    // Reads `limit` of the taken missions after `after` (from the first
    // without), and moves `after` to the last one read; those that ran out
    // are returned as Expired and kept to be written so.
    std::vector<MissionListRow> readRows(Database& db, std::int64_t limit, std::optional<TakenKey>& after);
    // What a table row carries: where its record is.
    struct RowRef {
        std::size_t index;
    };
    MissionListRow* recordOf(const std::any& params);
    const MissionListRow* recordOf(const std::any& params) const;
    void writeExpired();
    void insertRows(std::vector<MissionListRow> rows);
    void readMore();
    // The work left after the opening, in its order, on the later frames.
    void declareLoader();
    void createTexts(bool empty);
    void renderRow(const eng::RowRenderEvent& e);
    void drawPhoto(eng::Group& row, const MissionListRow& r, double rowWidth, double rowHeight);
    void addPhoto(eng::Group& row, std::int64_t id, const eng::LoadedImage& image, double rowWidth, double rowHeight);
    void loadNextPhoto();
    void photoDecoded(std::int64_t id, std::optional<eng::LoadedImage> image);
    void dropUnwantedDecodes();
    bool photoOnDisk(const MissionListRow& r) const;
    void rowTouched(const eng::RowTouchEvent& e);
    void offerReactivation(const MissionListRow& r);
    void switchView(const eng::DisplayObject& pressed);
    void onTick();
    double estimatedRowHeight(const MissionListRow& r) const;
    double measureRow(MissionListRow& r) const;
    double missionTextHeight(std::string_view text) const;
    double measuredHeight(std::string_view text, double size, double width) const;
    std::optional<Size> photoPixelSize(std::int64_t id) const;

    Platform& platform_;
    eng::FileSystem& files_;
    Session& session_;
    Progress& progress_;
    Navigation& nav_;
    ScreenKit& kit_;
    Advertising& advertising_;
    ListView listView_;
    double fontSize_;                   // the missions' texts
    double reportSize_ = listTextSize;  // the reports' texts and the time left
    eng::Handle<eng::TableView> table_;
    // Rows away from the window get these heights until they are measured.
    std::optional<eng::TextHeightEstimate> missionEstimate_, reportEstimate_;
    // The first screen of rows is read when the list is built, the rest a
    // few hundred a frame, so that no frame takes long.
    std::optional<TakenKey> restAfter_;  // where the next read starts, while rows are left
    bool rowsLeft_ = false;
    bool reservedRest_ = false;                                 // room was made for all the rows
    std::vector<MissionListRow> records_;                       // by the index the table's rows carry
    std::deque<std::string> texts_;                             // the records' texts, a block a read
    std::unordered_set<std::int64_t> listed_;                   // in the table, in case a read overlaps the last
    std::vector<std::int64_t> runOut_;                          // found run out, to be written as Expired
    bool writing_ = false;                                      // the run-out ones are being written
    std::optional<std::unordered_set<std::int64_t>> photoIds_;  // whose photos are there, while the rest is inserted
    eng::Handle<eng::Button> viewButton_;
    eng::Handle<eng::DisplayObject> title_, heading_, emptyText_;
    eng::Timer tick_;
    bool closeToExpiry_ = false;
    bool leaving_ = false;  // a view switch or a row tap is taking us away

    // Photos of the rows on screen, so the once-a-second redraw of the last
    // hour does not decode them again. A handful is all a screen shows.
    struct CachedPhoto {
        eng::LoadedImage image;
    };
    std::map<std::int64_t, CachedPhoto> photos_;
    std::deque<std::int64_t> photoOrder_;
    // Photos not decoded yet are decoded one a frame, each added to its row
    // if the row is still there.
    struct PendingPhoto {
        std::int64_t id;
        eng::Handle<eng::Group> row;
        double rowWidth, rowHeight;
    };
    std::deque<PendingPhoto> pendingPhotos_;
    // Photos being decoded beside the game, with the rows waiting for each;
    // one whose rows have all gone is dropped.
    struct Decoding {
        std::unique_ptr<eng::Graphics::PhotoTicket> ticket;
        std::vector<PendingPhoto> rows;
    };
    std::map<std::int64_t, Decoding> decoding_;
    // Last, so that it goes first: no stage outlives what it works on.
    eng::FrameLoader loader_;
};

}  // namespace game
