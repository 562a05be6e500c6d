#include "game/missions/scene_list.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "engine/platform/ads.hpp"
#include "engine/platform/alerts.hpp"
#include "engine/platform/file_system.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/switch.hpp"
#include "game/core/navigation.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/rules/database.hpp"
#include "game/core/rules/mission_store.hpp"
#include "game/core/rules/progress.hpp"
#include "game/core/rules/text_rules.hpp"
#include "game/core/scene_context.hpp"
#include "game/core/screen_kit.hpp"
#include "game/core/session.hpp"
#include "game/core/sound.hpp"
#include "game/core/styled_text.hpp"
#include "game/services/advertising.hpp"

namespace game {

namespace {

constexpr const char* missionAcceptedSoundFile = "SFX/Report Screen SFX_8_7.mp3";
constexpr const char* emptyListText =
    "Accept a new mission from the main menu to start building your mission list here...";
constexpr std::int64_t tickMs = 1000;
constexpr double timeBoxWidth = 60;
constexpr double timeRightMargin = 10;
// A camera's header segments come first and are at most 64 KB each; the
// frame header that gives the size follows them.
constexpr std::size_t photoHeaderBytes = 256 * 1024;
constexpr std::size_t photoCacheSize = 12;
constexpr const char* photoName = "report photo";

bool findPhotoIn(const eng::Group& row) {
    return std::any_of(row.children().begin(), row.children().end(),
                       [](const auto& c) { return c && c->name == photoName; });
}

eng::Color toColor(const Rgba& c) {
    return {static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), static_cast<float>(c.a)};
}

}  // namespace

SceneList::SceneList(SceneContext& c)
    : platform_(c.platform),
      files_(c.files),
      session_(c.session),
      progress_(c.progress),
      nav_(c.nav),
      kit_(c.kit),
      advertising_(c.advertising),
      listView_(progress_.prefs.qv_expandedList.value_or(true) ? ListView::Expanded : ListView::Compact),
      fontSize_(missionRowFontSize(platform_.profile.tabletOffset)),
      loader_(platform_.engine()) {
    declareLoader();
}

SceneList::~SceneList() {
    tick_.cancel();
    // Left before its later frames: what was found run out is written all
    // the same (the stages marked so), the rest is dropped.
    loader_.stop();
    // The table may still be waiting for its deferred removal; it must not
    // call back into this scene from there.
    if (eng::TableView* t = table_.get()) {
        t->onRowRender = nullptr;
        t->onRowTouch = nullptr;
    }
}

// ---- Building --------------------------------------------------------------

void SceneList::create() {
    createTable();
    createButtons();
    loadRows();
    eng::TableView* t = table_.get();
    createTexts(!t || t->rowCount() == 0);
}

void SceneList::createTable() {
    eng::TableViewOptions o;
    o.id = "missionList";
    o.name = "mission list";
    // Over the letterbox margins on both sides, between the title and the
    // button row; the room of the ad banner is used once ads are removed.
    o.left = platform_.screenOriginX();
    o.top = platform_.safeScreenOriginY() + 80;
    o.width = platform_.actualContentWidth();
    // The list ends above the button row, so its last row can be scrolled
    // clear of the buttons (the row sits higher on a short screen).
    const double bottom =
        std::min(platform_.screenOriginY() + platform_.actualContentHeight() - 88 + platform_.layout.unlockHeight,
                 platform_.layout.lastButtonY - 24);
    o.height = std::max(0.0, bottom - o.top);
    o.backgroundColor = std::nullopt;
    o.rowColor = eng::Color{1, 1, 1, 1};
    o.rowOverColor = eng::Color{0.118f, 0.565f, 1, 1};
    o.lineColor = eng::Color{0.863f, 0.863f, 0.863f, 1};
    o.touchDelayMs = 30;
    o.onRowRender = [this](const eng::RowRenderEvent& e) { renderRow(e); };
    o.onRowTouch = [this](const eng::RowTouchEvent& e) { rowTouched(e); };
    o.onRowMeasure = [this](const eng::RowMeasureEvent& e) {
        auto* r = recordOf(e.params);
        return r ? measureRow(*r) : 0.0;
    };
    auto& table = view().add<eng::TableView>(platform_.engine(), std::move(o));
    table_ = table.handle<eng::TableView>();
}

void SceneList::createButtons() {
    auto& g = view();
    const double y = platform_.layout.lastButtonY;
    auto& menu = kit_.standardButton(g, "MENU", platform_.contentWidth() * 0.75, y, [this](const eng::ButtonEvent&) {
        if (leaving_) return;
        leaving_ = true;
        kit_.sound().playSFX(kit_.sound().buttonSound);
        nav_.sfTrans(scenes::scene_menu);
    });
    menu.name = "MENU";

    // The view switch: a label-less button carrying the two view icons and
    // a radio switch for each view. Any press on it switches the view, even
    // one on the radio that is already on.
    const double cx = platform_.contentWidth() * 0.25;
    eng::ButtonOptions bo;
    bo.id = "viewSwitch";
    bo.name = "viewSwitch";
    bo.defaultFile = "Button.png";
    bo.overFile = "Button_down.png";
    bo.width = 154;
    bo.height = 40;
    bo.onRelease = [this](const eng::ButtonEvent& e) { switchView(e.target); };
    auto& button = g.add<eng::Button>(platform_.engine(), std::move(bo));
    button.x = cx;
    button.y = y;
    viewButton_ = button.handle<eng::Button>();

    auto& compactIcon = kit_.newImageRect(g, "view_compact.png", 20, 20);
    compactIcon.x = cx - 45;
    compactIcon.y = y;
    auto& expandedIcon = kit_.newImageRect(g, "view_expanded.png", 20, 20);
    expandedIcon.x = cx + 45;
    expandedIcon.y = y;

    for (const ListView v : {ListView::Compact, ListView::Expanded}) {
        eng::SwitchOptions so;
        so.id = v == ListView::Compact ? "compactRadio" : "expandedRadio";
        so.name = v == ListView::Compact ? "compactView" : "expandedView";
        so.style = eng::SwitchStyle::Radio;
        so.radioGroup = "listView";
        so.initialState = v == listView_ ? eng::SwitchState::On : eng::SwitchState::Off;
        so.onPress = [this](const eng::SwitchEvent&) {
            if (eng::Button* b = viewButton_.get()) switchView(*b);
        };
        auto& radio = g.add<eng::Switch>(platform_.engine(), std::move(so));
        radio.x = cx + (v == ListView::Compact ? -18 : 18);
        radio.y = y;
    }
}

double SceneList::measuredHeight(std::string_view text, double size, double width) const {
    // The same layout as the row draws, so the row fits its text exactly.
    return platform_.graphics()
        .measureText(eng::TextSpec{std::string(text), fontSystem, size, width, eng::TextAlign::Left})
        .contentHeight;
}

double SceneList::missionTextHeight(std::string_view text) const {
    return measuredHeight(text, fontSize_, missionTextWidth(platform_.contentWidth()));
}

std::optional<Size> SceneList::photoPixelSize(std::int64_t id) const {
    const auto path = files_.document(missionPhotoName(id));
    if (!files_.exists(path)) return std::nullopt;
    // The headers are enough for the row's height; the photo itself is
    // decoded only when its row is drawn. Upright, as the photo is drawn
    // (its EXIF orientation applied).
    if (auto size = platform_.graphics().photoSize(path.string())) return Size{size->first, size->second};
    std::error_code ec;
    const auto fileSize = std::filesystem::file_size(path, ec);
    std::string head(ec ? photoHeaderBytes : std::min<std::size_t>(fileSize, photoHeaderBytes), '\0');
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<std::size_t>(in.gcount()));
    }
    if (auto size = jpegPixelSize(head)) return size;
    platform_.log().line(fmt::format("scene_list: photo {} cannot be read", missionPhotoName(id)));
    return std::nullopt;
}

double SceneList::estimatedRowHeight(const MissionListRow& r) const {
    const double base = missionBaseHeight(missionEstimate_->height(r.text, missionTextWidth(platform_.contentWidth())));
    if (!showsReport(listView_, r.status)) return missionRowHeight(listView_, r.status, base, 0, 0);
    const double report = r.report_text.empty()
                              ? 0
                              : reportEstimate_->height(r.report_text, reportTextWidth(platform_.actualContentWidth()));
    double share = 0;
    if (r.photoListed) {
        // Most photos are a camera's 4:3 landscape.
        const Size bound = thumbnailBound(platform_.contentWidth(), platform_.profile.tabletOffset);
        share = photoShare(std::min(bound.height, bound.width * 3 / 4));
    }
    return missionRowHeight(listView_, r.status, base, report, share);
}

double SceneList::measureRow(MissionListRow& r) const {
    r.textHeight = missionTextHeight(r.text);
    const double base = missionBaseHeight(r.textHeight);
    double reportHeight = 0, share = 0;
    // Rows that show no report never use these.
    if (showsReport(listView_, r.status)) {
        if (!r.report_text.empty())
            reportHeight = measuredHeight(r.report_text, reportSize_, reportTextWidth(platform_.actualContentWidth()));
        if (auto px = r.photoListed ? photoPixelSize(r.id) : std::nullopt) {
            const Size bound = thumbnailBound(platform_.contentWidth(), platform_.profile.tabletOffset);
            if (auto fit = fitSize(*px, bound.width, bound.height, Upscale::On)) {
                r.hasPhoto = true;
                r.photoHeight = fit->size.height;
                share = photoShare(r.photoHeight);
            }
        }
    }
    return missionRowHeight(listView_, r.status, base, reportHeight, share);
}

std::vector<MissionListRow> SceneList::readRows(Database& db, std::int64_t limit, std::optional<TakenKey>& after) {
    std::vector<MissionListRow> rows;
    MissionStore store(db);
    auto page = store.takenAfter(after, limit).value_or(TakenPage{});
    if (page.last) after = std::move(page.last);
    if (page.rows.empty()) return rows;
    // The read's texts in one block, made whole before any view of it.
    std::size_t bytes = 0;
    for (const MissionRow& m : page.rows) bytes += m.text.size() + m.report_text.size();
    std::string& block = texts_.emplace_back();
    block.reserve(bytes);
    for (const MissionRow& m : page.rows) block.append(m.text).append(m.report_text);
    const std::string_view all = block;
    std::size_t at = 0;
    rows.reserve(page.rows.size());
    for (const MissionRow& m : page.rows) {
        MissionListRow r;
        r.id = m.id;
        r.level = m.level;
        r.status = m.status;
        r.date_assigned = m.date_assigned;
        r.text = all.substr(at, m.text.size());
        at += m.text.size();
        r.report_text = all.substr(at, m.report_text.size());
        at += m.report_text.size();
        rows.push_back(r);
    }
    for (auto& r : rows) {
        if (!expiresOnBuild(r.status, progress_.missionSecondsRemaining(r.date_assigned, r.level))) continue;
        if (std::find(runOut_.begin(), runOut_.end(), r.id) == runOut_.end()) runOut_.push_back(r.id);
        r.status = MissionStatus::Expired;
    }
    if (!runOut_.empty()) loader_.wake();
    return rows;
}

void SceneList::writeExpired() {
    // A write waits for the disk: in a window it goes beside the game,
    // after the rows.
    progress_.writeBeside([ids = std::move(runOut_)](Database& db, eng::Logger& log) {
        for (const auto& f : MissionStore(db).markExpired(ids))
            log.line(fmt::format("scene_list: marking mission {} expired failed: {}", f.id, f.message));
    });
    runOut_.clear();
    writing_ = true;
}

void SceneList::insertRows(std::vector<MissionListRow> rows) {
    eng::TableView* table = table_.get();
    if (!table) return;
    for (auto& r : rows) {
        if (!listed_.insert(r.id).second) continue;
        r.photoListed = photoOnDisk(r);
        eng::TableRowOptions ro;
        ro.height = estimatedRowHeight(r);
        ro.estimatedHeight = true;
        // Before the row: inserting it may measure and draw it at once.
        records_.push_back(r);
        ro.params = RowRef{records_.size() - 1};
        table->insertRow(std::move(ro));
    }
}

MissionListRow* SceneList::recordOf(const std::any& params) {
    const auto* ref = std::any_cast<RowRef>(&params);
    return ref && ref->index < records_.size() ? &records_[ref->index] : nullptr;
}

const MissionListRow* SceneList::recordOf(const std::any& params) const {
    const auto* ref = std::any_cast<RowRef>(&params);
    return ref && ref->index < records_.size() ? &records_[ref->index] : nullptr;
}

const MissionListRow* SceneList::record(std::size_t row) const {
    const eng::TableView* t = table_.get();
    const std::any* params = t ? t->rowParams(row) : nullptr;
    return params ? recordOf(*params) : nullptr;
}

bool SceneList::photoOnDisk(const MissionListRow& r) const {
    if (!showsReport(listView_, r.status)) return false;
    if (photoIds_) return photoIds_->contains(r.id);
    return files_.exists(files_.document(missionPhotoName(r.id)));
}

void SceneList::loadRows() {
    // Only the rows that come into view are measured (their texts laid out,
    // their photos' headers read); the others start from an estimate.
    // The player's text size as it is now (larger text may have changed).
    fontSize_ = bodyTextSize(platform_, missionRowFontSize(platform_.profile.tabletOffset));
    reportSize_ = bodyTextSize(platform_, listTextSize);
    missionEstimate_.emplace(platform_.graphics(), fontSystem, fontSize_);
    reportEstimate_.emplace(platform_.graphics(), fontSystem, reportSize_);

    // Reading every mission of a long history takes a frame of its own: the
    // list opens with the rows that can fill the window and the margin the
    // table builds beyond it, and the rest follow on a later frame.
    const eng::TableView* table = table_.get();
    const double height = table ? table->height() : 0;
    const auto firstScreen = static_cast<std::int64_t>(std::ceil(2 * height / missionBaseHeight(0))) + 1;
    restAfter_.reset();
    auto db = progress_.openDatabase();
    if (!db) return;
    auto rows = readRows(*db, firstScreen, restAfter_);
    if (static_cast<std::int64_t>(rows.size()) >= firstScreen) {
        rowsLeft_ = true;
        loader_.wake();
    }
    insertRows(std::move(rows));
}

void SceneList::readMore() {
    // One reading of the documents directory for all the rest, instead of
    // a look-up per row.
    if (listView_ == ListView::Expanded && !photoIds_) {
        photoIds_.emplace();
        for (const auto& name : files_.list(files_.documentsDir()))
            if (auto id = missionOfPhotoName(name)) photoIds_->insert(*id);
    }
    // In a window, as many reads as the frame has time for, on one
    // connection (opening one reads the schema again); each stops short
    // of the deadline by as long as the last one took.
    auto db = progress_.openDatabase();
    if (db && !reservedRest_) {
        // Room for every row at once, not grown again and again on the way.
        reservedRest_ = true;
        if (auto taken = MissionStore(*db).countTaken()) {
            listed_.reserve(static_cast<std::size_t>(*taken));
            records_.reserve(static_cast<std::size_t>(*taken));
        }
    }
    const auto deadline = platform_.engine().frameDeadline();
    while (db) {
        const auto began = platform_.engine().frameClockNow();
        auto rows = readRows(*db, listReadRows, restAfter_);
        // Short of a full read, there is no more.
        if (static_cast<std::int64_t>(rows.size()) < listReadRows) rowsLeft_ = false;
        insertRows(std::move(rows));
        if (!rowsLeft_ || !deadline) break;
        const auto now = platform_.engine().frameClockNow();
        if (now + (now - began) >= *deadline) break;
    }
    if (!db) rowsLeft_ = false;
    if (!rowsLeft_) photoIds_.reset();
}

void SceneList::declareLoader() {
    // The rest of the rows, a read a frame.
    loader_.add({.name = "rows", .pending = [this] { return rowsLeft_; }, .slice = [this] { readMore(); }});
    // Then what was found run out is written, beside the game; a list left
    // before then writes it all the same.
    loader_.add({.name = "expired",
                 .pending = [this] { return !runOut_.empty(); },
                 .slice = [this] { writeExpired(); },
                 .finishOnStop = true});
    // The badge follows the write once it is done. Photos need no database:
    // they come in while the write goes on.
    loader_.add({.name = "badge",
                 .pending = [this] { return writing_; },
                 .slice =
                     [this] {
                         if (progress_.writingBeside()) return;
                         writing_ = false;
                         progress_.updateBadge();
                     },
                 .watches = true,
                 .finishOnStop = true,
                 // At once: a badge that counts opens the database, which
                 // waits for the write first.
                 .finish =
                     [this] {
                         writing_ = false;
                         progress_.updateBadge();
                     }});
    loader_.add({.name = "photos",
                 .pending = [this] { return !pendingPhotos_.empty(); },
                 .slice = [this] { loadNextPhoto(); }});
    // The photos decoded beside the game come in at a frame's pump; those
    // whose rows were scrolled away before their turn are never decoded.
    loader_.add({.name = "decoding photos",
                 .pending = [this] { return !decoding_.empty(); },
                 .slice = [this] { dropUnwantedDecodes(); },
                 .watches = true});
}

void SceneList::createTexts(bool empty) {
    auto& g = view();
    const auto platform = platform_.device().platform;
    if (empty) {
        StyledOptions o;
        o.text = emptyListText;
        o.size = 24;
        o.textColor = colorTitle;
        o.width = platform_.actualContentWidth() - 50;
        o.align = eng::TextAlign::Center;
        o.x = platform_.centerX();
        o.y = platform_.centerY();
        auto& t = addStyledText(g, platform_.engine(), o, platform);
        t.name = "empty list";
        emptyText_ = t.handle();
    }
    const double safeTop = platform_.safeScreenOriginY();
    // Centred over the time column at the right edge of the rows.
    StyledOptions h = titleStyle(
        "time\nleft", 14,
        platform_.screenOriginX() + platform_.actualContentWidth() - timeRightMargin - timeBoxWidth / 2, safeTop + 62);
    // The title is centred, unless its last letter would run into the
    // heading: then it stops just short of it.
    StyledOptions t = titleStyle("Mission List", 48, platform_.centerX(), safeTop + 50);
    auto widthOf = [&](const std::string& text, double size) {
        return platform_.graphics()
            .measureText(eng::TextSpec{text, fontTitle, size, std::nullopt, eng::TextAlign::Center})
            .contentWidth;
    };
    // The heading's box as wide as its words, so the title may come near.
    const double headingWidth = std::min(timeBoxWidth, std::max(widthOf("time", 14), widthOf("left", 14)) + 2);
    const double headingLeft = h.x.value_or(0) - headingWidth / 2;
    t.x = std::min(platform_.centerX(), headingLeft - 4 - widthOf("Mission List", 48) / 2);
    auto& title = addStyledText(g, platform_.engine(), t, platform);
    title.name = "title";
    title_ = title.handle();

    h.width = headingWidth;
    h.align = eng::TextAlign::Center;
    h.shadowOffset = 1;
    auto& heading = addStyledText(g, platform_.engine(), h, platform);
    heading.name = "time left heading";
    heading_ = heading.handle();
}

// ---- Drawing a row ----------------------------------------------------------------

void SceneList::renderRow(const eng::RowRenderEvent& e) {
    const MissionListRow* r = recordOf(e.params);
    if (!r) return;
    auto& g = e.row;
    // One reading of the clock for the text, its colour and the redraw decision.
    const std::int64_t secondsLeft = progress_.missionSecondsRemaining(r->date_assigned, r->level);
    const std::string timeText = remainingTimeText(secondsLeft, TimeTextForm::Short);
    const eng::Color color = toColor(rowColor(r->status, secondsLeft));

    auto& mission = g.add<eng::Text>(platform_.graphics(),
                                     eng::TextSpec{std::string(r->text), fontSystem, fontSize_,
                                                   missionTextWidth(platform_.contentWidth()), eng::TextAlign::Left});
    mission.anchorX = 0;
    mission.anchorY = 0;
    mission.x = 10;
    mission.y = missionTextTop(fontSize_, mission.height());
    mission.color = color;
    mission.name = "mission text";

    if (closeToExpiry(r->status, secondsLeft)) closeToExpiry_ = true;

    const bool timed = showsTimeLeft(r->status);
    const bool accomplished = r->status == MissionStatus::Accomplished;
    if (timed || accomplished) {
        eng::TextSpec textSpec{timed ? timeText : platform_.checkmark, timed ? fontSystem : fontRegular, reportSize_,
                               timeBoxWidth, eng::TextAlign::Right};
        auto& mark = g.add<eng::Text>(platform_.graphics(), std::move(textSpec));
        mark.anchorX = 1;
        mark.anchorY = 0;
        mark.x = e.width - timeRightMargin;
        mark.y = 4;
        mark.color = color;
        mark.name = timed ? "time left" : "checkmark";
    }

    if (!showsReport(listView_, r->status)) return;
    if (!r->report_text.empty()) {
        auto& report = g.add<eng::Text>(
            platform_.graphics(), eng::TextSpec{std::string(r->report_text), fontSystem, reportSize_,
                                                reportTextWidth(platform_.actualContentWidth()), eng::TextAlign::Left});
        report.anchorX = 0;
        report.anchorY = 0;
        report.x = 10;
        report.y = reportTextTop(mission.height());
        report.color = eng::Color{0, 0, 0, 1};
        report.name = "report text";
    }
    if (r->hasPhoto) drawPhoto(g, *r, e.width, e.height);
}

void SceneList::drawPhoto(eng::Group& row, const MissionListRow& r, double rowWidth, double rowHeight) {
    if (auto it = photos_.find(r.id); it != photos_.end()) {
        addPhoto(row, r.id, it->second.image, rowWidth, rowHeight);
        return;
    }
    // Decoding is the dearest part of a row: each photo waits for a frame
    // of its own, so opening or scrolling the list never stalls on several.
    pendingPhotos_.push_back(PendingPhoto{r.id, row.handle<eng::Group>(), rowWidth, rowHeight});
    loader_.wake();
}

void SceneList::loadNextPhoto() {
    while (!pendingPhotos_.empty()) {
        const PendingPhoto p = pendingPhotos_.front();
        pendingPhotos_.pop_front();
        eng::Group* row = p.row.get();
        // Scrolled away since, or drawn again with the photo.
        if (!row || findPhotoIn(*row)) continue;
        if (auto it = photos_.find(p.id); it != photos_.end()) {
            addPhoto(*row, p.id, it->second.image, p.rowWidth, p.rowHeight);
            continue;
        }
        auto [waiting, fresh] = decoding_.try_emplace(p.id);
        waiting->second.rows.push_back(p);
        if (!fresh) continue;
        const auto path = files_.document(missionPhotoName(p.id));
        // Decoded no larger than the row shows it, so a 12-megapixel photo
        // costs a scaled-down decode, not a full one; in a window beside the
        // game, the row laid out already at the photo's size.
        const Size box = thumbnailBound(platform_.contentWidth(), platform_.profile.tabletOffset);
        const double ppu = platform_.graphics().pixelsPerUnit();
        auto ticket = platform_.engine().loadPhoto(
            path.string(), static_cast<int>(box.width * ppu), static_cast<int>(box.height * ppu),
            files_.temporaryDir().string(),
            [this, id = p.id](std::optional<eng::LoadedImage> image) { photoDecoded(id, std::move(image)); });
        // Without a deadline the photo came at once and its entry is gone.
        if (auto it = decoding_.find(p.id); it != decoding_.end()) it->second.ticket = std::move(ticket);
        break;  // one photo asked for a slice
    }
}

void SceneList::photoDecoded(std::int64_t id, std::optional<eng::LoadedImage> image) {
    auto node = decoding_.extract(id);
    if (node.empty()) return;
    if (!image) {
        platform_.log().line(fmt::format("scene_list: photo {} cannot be loaded", missionPhotoName(id)));
        return;
    }
    if (photos_.size() >= photoCacheSize) {
        photos_.erase(photoOrder_.front());
        photoOrder_.pop_front();
    }
    const eng::LoadedImage& kept = photos_.emplace(id, CachedPhoto{std::move(*image)}).first->second.image;
    photoOrder_.push_back(id);
    for (const PendingPhoto& p : node.mapped().rows)
        if (eng::Group* row = p.row.get(); row && !findPhotoIn(*row)) addPhoto(*row, id, kept, p.rowWidth, p.rowHeight);
}

void SceneList::dropUnwantedDecodes() {
    std::erase_if(decoding_, [](const auto& d) {
        return std::none_of(d.second.rows.begin(), d.second.rows.end(),
                            [](const PendingPhoto& p) { return p.row.get() != nullptr; });
    });
}

void SceneList::addPhoto(eng::Group& row, std::int64_t id, const eng::LoadedImage& image, double rowWidth,
                         double rowHeight) {
    auto& img = row.add<eng::Image>(image);
    img.widthOriginal = image.contentWidth;
    img.heightOriginal = image.contentHeight;
    img.fileName = missionPhotoName(id);
    img.name = photoName;
    const Size bound = thumbnailBound(platform_.contentWidth(), platform_.profile.tabletOffset);
    kit_.fitImage(img, bound.width, bound.height, Upscale::On);
    img.x = rowWidth / 2;
    img.y = photoCentreY(rowHeight, img.height());
}

// ---- Touches -------------------------------------------------------------------

void SceneList::rowTouched(const eng::RowTouchEvent& e) {
    if (e.phase != eng::RowTouchPhase::Release || leaving_) return;
    const MissionListRow* found = e.params ? recordOf(*e.params) : nullptr;
    if (!found) return;
    const MissionListRow r = *found;
    if (offersReactivation(r.status, progress_.missionSecondsRemaining(r.date_assigned, r.level))) {
        offerReactivation(r);
        return;
    }
    leaving_ = true;
    auto& sound = kit_.sound();
    sound.playSFX(sound.loadEffect(missionAcceptedSoundFile));
    session_.chooseCurrentMission(r.id, std::string(r.text));
    if (eng::Group* content = e.row.get()) {
        // The whole row, not just what was drawn in it.
        const eng::DisplayObject& whole = content->parent() ? *content->parent() : *content;
        kit_.effectsOn(whole, 0.5);
    }
    nav_.sfTrans(scenes::scene_report);
}

void SceneList::offerReactivation(const MissionListRow& r) {
    kit_.sound().playSFX(kit_.sound().nopeSound);
    advertising_.offerReactivation(r.id, std::string(r.text));
}

void SceneList::switchView(const eng::DisplayObject& pressed) {
    if (leaving_) return;
    leaving_ = true;
    kit_.sound().playSFX(kit_.sound().buttonSound);
    kit_.effectsOn(pressed, 0.5);
    progress_.prefs.qv_expandedList = listView_ != ListView::Expanded;
    tick_.cancel();
    nav_.freshSfTrans(scenes::scene_list);
}

// ---- Lifecycle -----------------------------------------------------------------

void SceneList::willShow() {
    leaving_ = false;
    kit_.sound().playSFX(kit_.sound().sceneSound);
}

void SceneList::didShow() {
    // The rows' time-left texts, redrawn from the time now.
    tick_ = platform_.engine().timers().everyRedraw(tickMs, [this] { onTick(); });
}

void SceneList::willHide() { tick_.cancel(); }

void SceneList::onTick() {
    eng::TableView* t = table_.get();
    if (!t || t->rowCount() == 0 || !closeToExpiry_) return;
    t->reloadData();
}

void SceneList::resume() {
    const auto platform = platform_.device().platform;
    title_ = recreateStyledText(platform_.engine(), title_, platform);
    heading_ = recreateStyledText(platform_.engine(), heading_, platform);
}

}  // namespace game
