/*
 * Runs the Options screen on top of a list of row descriptions, rows_, which the table refers to
 * by index. Creation builds rows_ first and then the table; renderRow turns a description into a
 * label with its slider or check box, and a released tap goes through rowTouched to onRow, which
 * picks the action by the row's id. Changes are written to the player's progress and saved at
 * once. Comfort settings redraw the list in place, while features and the invitation leave the
 * screen. leaving_ is shared by these paths, so that once a departure has begun further taps are
 * ignored until the next willShow.
 */
#include "game/options/scene_store.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engine/platform/ads.hpp"
#include "engine/platform/file_system.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/slider.hpp"
#include "engine/widget/switch.hpp"
#include "game/core/navigation.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/rules/mission_store.hpp"
#include "game/core/screen_kit.hpp"
#include "game/core/session.hpp"
#include "game/core/sound.hpp"
#include "game/core/styled_text.hpp"
#include "game/services/mission_notifications.hpp"

namespace game {

namespace {

constexpr double labelLeft = 10;
constexpr double labelSize = 14;
// The floor for shrinking a label that is too wide; renderRow stops there even if the text still
// does not fit.
constexpr double minLabelSize = 10;
constexpr double checkboxX = 27;
constexpr float greyLevel = 0.3f;

eng::Color labelColor(StoreLabelColor c) {
    if (c == StoreLabelColor::Title) return drawColor(colorTitle);
    return eng::Color{greyLevel, greyLevel, greyLevel, 1};
}

}  // namespace

// journal_ is the last member declared, so it is built after the references and handles above it
// and destroyed before them.
SceneStore::SceneStore(SceneContext& c)
    : platform_(c.platform),
      session_(c.session),
      progress_(c.progress),
      nav_(c.nav),
      kit_(c.kit),
      notifications_(c.notifications),
      journal_(c.platform, c.progress, c.kit) {}

SceneStore::~SceneStore() {
    // The table may outlive this scene until its deferred removal.
    if (eng::TableView* t = table_.get()) {
        // Both callbacks capture this scene, so a table that draws or is touched after the scene
        // has gone would call into freed memory. The handle gives null when there is no table left
        // to detach.
        t->onRowRender = nullptr;
        t->onRowTouch = nullptr;
    }
}

void SceneStore::create() {
    auto& g = view();
    const double safeTop = platform_.safeScreenOriginY();

    auto& title = addStyledText(g, platform_.engine(), titleStyle("Options", 48, platform_.centerX(), safeTop + 50),
                                platform_.device().platform);
    title.name = "title";
    title_ = title.handle();

    // Must come before the table is filled: the loop below takes the number of rows from rows_,
    // and renderRow looks each one up there.
    buildRows();

    eng::TableViewOptions o;
    o.id = "optionsList";
    o.name = "options list";
    o.left = platform_.screenOriginX();
    o.top = safeTop + 80;
    o.width = platform_.actualContentWidth();
    // It ends above the version and MENU, which stand over it: with the rows
    // added after the design's, the last ones are scrolled to, not hidden
    // under the button (where a drag to scroll would press MENU instead).
    const double versionY = platform_.layout.lastButtonY - 30;
    const double versionTop = versionY - 10;
    // The list ends at the content's bottom edge or at the version's top, whichever is higher up.
    // With a content height of 480, no tablet offset, lastButtonY 440 and safeTop 0, the version
    // stands at 410, its top at 400, and the list from 80 gets 320. The outer max keeps the height
    // from going negative on a very short screen.
    o.height =
        std::max(0.0, std::min(platform_.contentHeight() - 2 * platform_.profile.tabletOffset, versionTop) - o.top);
    o.backgroundColor = std::nullopt;
    o.rowColor = eng::Color{1, 1, 1, 0.85f};
    o.rowOverColor = eng::Color{0.118f, 0.565f, 1, 1};
    o.lineColor = eng::Color{0.863f, 0.863f, 0.863f, 1};
    o.onRowRender = [this](const eng::RowRenderEvent& e) { renderRow(e); };
    o.onRowTouch = [this](const eng::RowTouchEvent& e) { rowTouched(e); };
    auto& table = g.add<eng::TableView>(platform_.engine(), std::move(o));
    table_ = table.handle<eng::TableView>();
    // Each table row carries only its index into rows_, not a copy of the description. That lets
    // changeComfort replace rows_ and reload the table, as long as the new list has the same rows
    // in the same order.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        eng::TableRowOptions r;
        r.height = storeRowHeight;
        r.params = i;
        table.insertRow(std::move(r));
    }

    auto& version = g.add<eng::Text>(platform_.graphics(), eng::TextSpec{platform_.versionLabel(), fontSystem, 16,
                                                                         std::nullopt, eng::TextAlign::Center});
    version.color = drawColor(colorGlow);
    version.x = platform_.centerX();
    version.y = versionY;
    version.name = "version";
    version_ = version.handle<eng::Text>();
    // The pale label over the light horizon cannot be read: it sits on a
    // panel of the title blue.
    {
        // The panel is sized from the finished label, 7 wider on either side and 2 higher above
        // and below, so it has to be made after the text. Inserting it at the label's own index
        // places it behind the label; if the label is not found in the group, the panel is simply
        // dropped.
        auto panel = std::make_unique<eng::Rect>(version.width() + 14, version.height() + 4);
        panel->fill = drawColor(ColorSpec{41, 75, 160, 240});
        panel->x = version.x;
        panel->y = version.y;
        panel->name = "version panel";
        if (auto at = g.indexOf(version)) g.insertAt(*at, std::move(panel));
    }

    auto& menu = kit_.standardButton(g, "MENU", platform_.centerX(), platform_.layout.lastButtonY,
                                     [this](const eng::ButtonEvent& e) {
                                         // A second tap during the transition would otherwise play
                                         // the sound and start the transition again.
                                         if (leaving_) return;
                                         leaving_ = true;
                                         kit_.sound().playSFX(kit_.sound().buttonSound);
                                         kit_.effectsOn(e.target, kit_.fxTime);
                                         nav_.sfTrans(scenes::scene_menu);
                                     });
    menu.name = "MENU";
}

// Replaces the whole vector, so references to earlier rows are invalid afterwards. A preference
// that was never stored counts as off.
void SceneStore::buildRows() {
    rows_ = storeRows({progress_.prefs.qv_unlocked.value_or(false), progress_.prefs.qv_doubletime.value_or(false),
                       progress_.prefs.qv_doublexp.value_or(false), platform_.qv_devmode});
    addComfortRows();
}

// The values are passed by position and must follow the field order of ComfortRowState; swapping
// two of the same type would compile and show the wrong setting.
void SceneStore::addComfortRows() {
    const ComfortPrefs& c = progress_.comfort;
    const auto more =
        comfortRows({c.quietHours(), c.quietStart(), c.quietEnd(), c.reduceMotion(), c.largerText(), c.streakShield()});
    rows_.insert(rows_.end(), more.begin(), more.end());
}

// Taps count again from here on, since whatever took the player away last time left leaving_ set.
void SceneStore::willShow() {
    leaving_ = false;
    kit_.sound().playSFX(kit_.sound().sceneSound);
}

// The returned handle replaces the old one, so that title_ keeps pointing at the title now on
// screen.
void SceneStore::resume() { title_ = recreateStyledText(platform_.engine(), title_, platform_.device().platform); }

// ---- Rows ------------------------------------------------------------------

void SceneStore::renderRow(const eng::RowRenderEvent& e) {
    // A row without an index, or with one past the end of rows_, stays empty instead of reading
    // outside the vector.
    const std::size_t* index = e.paramsAs<std::size_t>();
    if (!index || *index >= rows_.size()) return;
    const StoreRow& row = rows_[*index];
    eng::Group& g = e.row;

    // A system face wider than the phone's would push the longest label
    // past the screen's edge: such a label gets a smaller size.
    eng::TextSpec textSpec{row.label, row.bold ? kSystemBoldFont : fontSystem, bodyTextSize(platform_, labelSize),
                           std::nullopt, eng::TextAlign::Left};
    // A slider starts where its label may end.
    const double sliderLeft = 0.7 * platform_.contentWidth() - 0.65 * platform_.contentWidth() / 2;
    // With a content and row width of 320, sliderLeft is 224 - 104 = 120, which leaves a slider's
    // label 120 - 10 - 2 = 108; any other label may use 320 - 10 - 4 = 306.
    const double room = row.kind == StoreRowKind::Slider ? sliderLeft - labelLeft - 2 : e.width - labelLeft - 4;
    // Measures again after each step down, because the width of a text does not follow exactly
    // from its size.
    while (textSpec.size > minLabelSize && platform_.graphics().measureText(textSpec).contentWidth > room)
        textSpec.size -= 1;
    auto& label = g.add<eng::Text>(platform_.graphics(), textSpec);
    // Anchored at its left edge, so labels of different lengths line up at labelLeft.
    label.anchorX = 0;
    label.x = labelLeft;
    label.y = e.height / 2;
    label.color = labelColor(row.color);
    label.name = "row label";
    // Scripts tap a row by its words, without the leading blanks.
    label.automationLabel = row.label.substr(row.label.find_first_not_of(' '));

    if (row.kind == StoreRowKind::Slider) {
        const bool music = row.id == StoreRowId::MusicVolume;
        // A volume the player has never set starts in the middle of the slider.
        const double volume =
            music ? progress_.prefs.qv_musicVolume.value_or(0.5) : progress_.prefs.qv_soundVolume.value_or(0.5);
        eng::SliderOptions so;
        so.id = music ? "musicSlider" : "soundSlider";
        so.name = so.id;
        // Its left end where the label ends; on a screen no wider than the
        // content it is cut short so that its right end stays on the screen.
        const double left = sliderLeft;
        // On the 320 wide example the full width would be 208, but 320 - 6 - 120 leaves only 194.
        // The centre then lies at 120 + 97 = 217 and the right end at 314, still 6 short of the
        // edge.
        so.width = std::min(0.65 * platform_.contentWidth(), e.width - 6 - left);
        // The slider counts in whole percent. Rounding matters because 0.29 * 100 comes out just
        // below 29 in floating point and a bare cast would give 28; the clamp keeps a stored value
        // outside 0 to 1 on the slider.
        so.value = static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * 100));
        so.layout = eng::SliderSheetLayout::load(platform_.files());
        // music is captured by value because it is a local of this call, while the slider reports
        // changes long after renderRow has returned.
        so.onChange = [this, music](const eng::SliderEvent& ev) {
            if (music)
                musicSliderChanged(ev.value);
            else
                soundSliderChanged(ev.value);
        };
        auto& slider = g.add<eng::Slider>(platform_.engine(), std::move(so));
        slider.x = left + slider.width() / 2;
        slider.y = e.height / 2;
    } else if (row.kind == StoreRowKind::FeatureSwitch || row.kind == StoreRowKind::Toggle) {
        eng::SwitchOptions so;
        // The row's index keeps the ids of the check boxes apart within the list.
        so.id = fmt::format("feature{}", *index);
        so.name = row.ticked.value_or(false) ? "ticked" : "unticked";
        so.style = eng::SwitchStyle::Checkbox;
        so.initialState = row.ticked.value_or(false) ? eng::SwitchState::On : eng::SwitchState::Off;
        so.width = so.height = 26;
        // It only shows the state; the row acts.
        so.touchable = false;
        auto& box = g.add<eng::Switch>(platform_.engine(), std::move(so));
        box.x = checkboxX;
        box.y = e.height / 2;
    }
}

// Acts only on the release, so a press that has not ended does nothing. Taps are also dropped
// while the journal is busy, which keeps a reset or a second import from starting in the middle of
// a transfer.
void SceneStore::rowTouched(const eng::RowTouchEvent& e) {
    if (e.phase != eng::RowTouchPhase::Release || leaving_ || journal_.busy()) return;
    const std::size_t* index = e.paramsAs<std::size_t>();
    if (!index || *index >= rows_.size()) return;
    kit_.sound().playSFX(kit_.sound().buttonSound);
    onRow(rows_[*index]);
}

void SceneStore::onRow(const StoreRow& row) {
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a row id is added.
    switch (row.id) {
        case StoreRowId::Invite:
            leaving_ = true;
            // The ordinary invitation, even right after a level-up.
            session_.setInviteLevelup(false);
            nav_.sfTrans(scenes::scene_invite);
            break;
        case StoreRowId::MusicVolume:
        // The slider inside the row does the work through its own onChange; a tap on the row
        // itself changes nothing.
        case StoreRowId::SoundVolume:
            break;
        case StoreRowId::RemoveAds:
        case StoreRowId::DoubleTime:
        case StoreRowId::DoubleXp:
            // One way only: a feature that is on stays on.
            if (!row.ticked.value_or(false)) turnFeatureOn(row.id);
            break;
        case StoreRowId::ReactivateAll:
            reactivateAllExpired();
            break;
        case StoreRowId::DevLevelUp:
            nav_.advanceLevel();
            progress_.savePrefs();
            break;
        case StoreRowId::DevAwardXp:
            progress_.awardXP(platform_.engine().randomness().stream("award xp").integer(8, 19));
            progress_.savePrefs();
            break;
        case StoreRowId::FullReset:
            askFullReset();
            break;
        case StoreRowId::QuietHours:
        case StoreRowId::QuietStart:
        case StoreRowId::QuietEnd:
        case StoreRowId::ReduceMotion:
        case StoreRowId::LargerText:
        case StoreRowId::StreakShield:
            // The id is passed by value on purpose: changeComfort rebuilds rows_, which destroys
            // the element row refers to, so row must not be used after this call.
            changeComfort(row.id);
            break;
        case StoreRowId::ExportJournal:
            journal_.exportJournal();
            break;
        case StoreRowId::ImportJournal:
            journal_.importJournal();
            break;
    }
}

// ---- Quiet hours, comfort, shields ---------------------------------------------

void SceneStore::changeComfort(StoreRowId id) {
    ComfortPrefs& c = progress_.comfort;
    // Only these three settings affect when notices may appear, so only they cause the
    // notifications to be redone below.
    const bool notices = id == StoreRowId::QuietHours || id == StoreRowId::QuietStart || id == StoreRowId::QuietEnd;
    switch (id) {
        case StoreRowId::QuietHours:
            // The hours in force are written back together with the switch, so that saving stores
            // them as explicit values even if the player never stepped them.
            c.qv_quietHours = !c.quietHours();
            c.qv_quietStart = c.quietStart();
            c.qv_quietEnd = c.quietEnd();
            break;
        case StoreRowId::QuietStart:
            // While quiet hours are off the grey hour rows do nothing: returning here skips the
            // save, the log line and the redraw. The same holds for the end hour below.
            if (!c.quietHours()) return;
            c.qv_quietStart = nextHour(c.quietStart());
            break;
        case StoreRowId::QuietEnd:
            if (!c.quietHours()) return;
            c.qv_quietEnd = nextHour(c.quietEnd());
            break;
        case StoreRowId::ReduceMotion:
            c.qv_reduceMotion = !c.reduceMotion();
            break;
        case StoreRowId::LargerText:
            c.qv_largerText = !c.largerText();
            break;
        case StoreRowId::StreakShield:
            // Flipped before the test below, which therefore sees the new state and resets the
            // checked day only when shields are being turned on.
            c.qv_streakShield = !c.streakShield();
            // Days played while they were off were never looked at: the run
            // starts afresh from the records' streak. Shields held stay.
            if (c.streakShield()) c.qv_shieldCheckedDay = -1;
            break;
        default:
            return;
    }
    progress_.saveComfort();
    platform_.log().line(fmt::format("Comfort: quiet hours {} {}-{}, reduce motion {}, larger text {}, shields {}",
                                     c.quietHours(), c.quietStart(), c.quietEnd(), c.reduceMotion(), c.largerText(),
                                     c.streakShield()));
    if (notices) notifications_.redoNotifications();
    // The rows must be rebuilt before the reload, as the table draws from rows_ and would
    // otherwise show the old ticks, hours and colours.
    buildRows();
    if (eng::TableView* t = table_.get()) t->reloadData();
}

// ---- Volumes ---------------------------------------------------------------

void SceneStore::musicSliderChanged(int value) {
    // Dividing by 100.0 and not 100 keeps the fraction: 35 becomes 0.35, where whole-number
    // division would give 0 for everything below 100.
    const double v = value / 100.0;
    progress_.prefs.qv_musicVolume = v;
    platform_.log().line(fmt::format("Music Slider at {} / 1", v));
    kit_.sound().fadeMusicTo(v, Sound::kMusicFadeMs);
    progress_.savePrefs();
}

void SceneStore::soundSliderChanged(int value) {
    const double v = value / 100.0;
    progress_.prefs.qv_soundVolume = v;
    platform_.log().line(fmt::format("SFX Slider at {}%", value));
    // The volume is set channel by channel, the last one included, and leaves channels outside
    // this range as they are.
    for (int ch = Sound::kFirstEffectChannel; ch <= Sound::kLastEffectChannel; ++ch) platform_.audio().setVolume(ch, v);
    progress_.savePrefs();
}

// ---- Features ----------------------------------------------------------------

void SceneStore::turnFeatureOn(StoreRowId id) {
    // Set first, so that no other row can be tapped while the feature is applied and the menu
    // comes up. onRow calls this only with the three feature ids, and only when the feature is
    // still off.
    leaving_ = true;
    switch (id) {
        case StoreRowId::RemoveAds:
            // The preference is set before savePrefs, so the unlock is part of what is saved, and
            // before updateHUD, which redraws the status bar for the new state.
            progress_.prefs.qv_unlocked = true;
            platform_.unlockApp();
            progress_.savePrefs();
            platform_.ads().hideBanner();
            // The status bar leaves out the banner's placeholder from now on.
            progress_.updateHUD();
            break;
        case StoreRowId::DoubleTime:
            // missionTimeRemaining reads it: running missions get it too.
            progress_.prefs.qv_doubletime = true;
            progress_.savePrefs();
            break;
        case StoreRowId::DoubleXp:
            progress_.prefs.qv_doublexp = true;
            progress_.savePrefs();
            break;
        default:
            return;
    }
    nav_.sfTrans(scenes::scene_menu);
}

// ---- Re-activation and reset ---------------------------------------------------

void SceneStore::reactivateAllExpired() {
    // The player is told the missions are back only when they are.
    bool done = false;
    // The database handle lives only inside this if, so it is released before any alert is shown.
    if (auto db = progress_.openDatabase()) {
        const WriteOutcome r = MissionStore(*db).reactivateExpired();
        done = r.ok();
        if (!done) platform_.log().line("Re-activate all expired missions: update failed: " + r.error);
    } else {
        platform_.log().line("Re-activate all expired missions: the database could not be opened");
    }
    // A database that did not open and an update that failed both end here; the player sees the
    // same message, and the log tells the two apart.
    if (!done) {
        kit_.showCouldNotSave();
        return;
    }
    overlayAsk_ = kit_.showAlert(
        "Another Chance", "All your expired missions have been re-activated. They are ready for you to complete now...",
        {"YAY"}, [this](const eng::ButtonEvent&) {
            // The alert can still be tapped while the transition runs; only the first tap counts.
            if (leaving_) return;
            leaving_ = true;
            kit_.sound().playSFX(kit_.sound().buttonSound);
            // Any mission list built earlier is removed before the transition, so that the player
            // does not return to one that still shows the missions as expired.
            nav_.removeScene(scenes::scene_list);
            nav_.sfTrans(scenes::scene_list);
        });
}

void SceneStore::askFullReset() {
    overlayAsk_ =
        kit_.showAlert("Full Reset?",
                       "A full reset will erase all your progress, all your missions, all your levels, and all "
                       "your XP! \n\nIt cannot be undone! \nAre you sure?",
                       {"Cancel", "FULL RESET"}, [this](const eng::ButtonEvent& e) {
                           // The id is copied before the overlay is hidden, so that the log line
                           // and the test below do not depend on the button still existing.
                           const std::string button = e.target.id();
                           kit_.hideOverlay();
                           platform_.log().line("onResetAskComplete, " + button);
                           // Buttons are told apart by their place in the list above: "1" is
                           // Cancel and "2" is FULL RESET. Every other id counts as a refusal, so
                           // a change in the order of the labels must be matched here.
                           if (button != "2") return;
                           // resetProgress runs only after fullReset has reported success; a
                           // failure shows the could-not-save message and never the one for a
                           // finished reset.
                           if (!progress_.fullReset())
                               kit_.showCouldNotSave();
                           else if (progress_.resetProgress())
                               kit_.showResetProgress();
                       });
}

}  // namespace game
