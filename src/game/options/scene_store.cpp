#include "game/options/scene_store.hpp"

#include <algorithm>
#include <random>

#include <fmt/format.h>

#include "engine/platform/ads.hpp"
#include "engine/platform/file_system.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/slider.hpp"
#include "engine/widget/switch.hpp"
#include "game/core/app.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/rules/database.hpp"
#include "game/core/screen_helpers.hpp"
#include "game/core/sound.hpp"
#include "game/styledtext/lib_styled_text.hpp"

namespace game {

namespace {

constexpr const char* reactivateAllSql =
    "UPDATE missions SET status=?, date_assigned=strftime('%s','now') WHERE status=?";
constexpr double labelLeft = 10;
constexpr double labelSize = 14;
constexpr double minLabelSize = 10;
constexpr double checkboxX = 27;
constexpr float greyLevel = 0.3f;

eng::Color labelColor(StoreLabelColor c) {
    if (c == StoreLabelColor::Title) return drawColor(colorTitle);
    return eng::Color{greyLevel, greyLevel, greyLevel, 1};
}

}  // namespace

SceneStore::SceneStore(App& app) : app_(app) {}

SceneStore::~SceneStore() {
    // The table may outlive this scene until its deferred removal.
    if (eng::TableView* t = table_.get()) {
        t->onRowRender = nullptr;
        t->onRowTouch = nullptr;
    }
}

void SceneStore::create() {
    auto& g = view();
    const double safeTop = app_.safeScreenOriginY();

    auto& title =
        newText(app_.engine(), titleStyle("Options", 48, app_.centerX(), safeTop + 50), app_.device().platform);
    g.adopt(title);
    title.name = "title";
    title_ = title.handle();

    rows_ = storeRows({app_.prefs.qv_unlocked.value_or(false), app_.prefs.qv_doubletime.value_or(false),
                       app_.prefs.qv_doublexp.value_or(false), app_.qv_devmode});

    eng::TableViewOptions o;
    o.id = "optionsList";
    o.name = "options list";
    o.left = app_.screenOriginX();
    o.top = safeTop + 80;
    o.width = app_.actualContentWidth();
    o.height = std::max(0.0, app_.contentHeight() - 2 * app_.profile.tabletOffset - o.top);
    o.backgroundColor = std::nullopt;
    o.rowColor = eng::Color{1, 1, 1, 0.85f};
    o.rowOverColor = eng::Color{0.118f, 0.565f, 1, 1};
    o.lineColor = eng::Color{0.863f, 0.863f, 0.863f, 1};
    o.onRowRender = [this](const eng::RowRenderEvent& e) { renderRow(e); };
    o.onRowTouch = [this](const eng::RowTouchEvent& e) { rowTouched(e); };
    auto& table = g.add<eng::TableView>(app_.engine(), std::move(o));
    table_ = table.handle<eng::TableView>();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        eng::TableRowOptions r;
        r.height = storeRowHeight;
        r.params = i;
        table.insertRow(std::move(r));
    }

    auto& version = g.add<eng::Text>(
        app_.graphics(), eng::TextSpec{app_.versionLabel(), fontSystem, 16, std::nullopt, eng::TextAlign::Center});
    version.color = drawColor(colorGlow);
    version.x = app_.centerX();
    version.y = app_.layout.lastButtonY - 30;
    version.name = "version";
    version_ = version.handle<eng::Text>();

    auto& menu = app_.helpers().standardButton(g, "MENU", app_.centerX(), app_.layout.lastButtonY,
                                               [this](const eng::ButtonEvent& e) {
                                                   if (leaving_) return;
                                                   leaving_ = true;
                                                   app_.sound().playSFX(app_.sound().buttonSound);
                                                   app_.helpers().effectsOn(e.target, app_.helpers().fxTime);
                                                   app_.sfTrans("scene_menu");
                                               });
    menu.name = "MENU";
}

void SceneStore::willShow() {
    leaving_ = false;
    app_.sound().playSFX(app_.sound().sceneSound);
}

void SceneStore::resume() { title_ = recreateStyledText(app_.engine(), title_, app_.device().platform); }

// ---- Rows ------------------------------------------------------------------

void SceneStore::renderRow(const eng::RowRenderEvent& e) {
    const std::size_t* index = e.paramsAs<std::size_t>();
    if (!index || *index >= rows_.size()) return;
    const StoreRow& row = rows_[*index];
    eng::Group& g = e.row;

    // A system face wider than the phone's would push the longest label
    // past the screen's edge: such a label gets a smaller size.
    eng::TextSpec spec{row.label, row.bold ? kSystemBoldFont : fontSystem, labelSize, std::nullopt,
                       eng::TextAlign::Left};
    while (spec.size > minLabelSize && app_.graphics().measureText(spec).contentWidth > e.width - labelLeft - 4)
        spec.size -= 1;
    auto& label = g.add<eng::Text>(app_.graphics(), spec);
    label.anchorX = 0;
    label.x = labelLeft;
    label.y = e.height / 2;
    label.color = labelColor(row.color);
    label.name = "row label";
    // Scripts tap a row by its words, without the leading blanks.
    label.automationLabel = row.label.substr(row.label.find_first_not_of(' '));

    if (row.kind == StoreRowKind::Slider) {
        const bool music = row.id == StoreRowId::MusicVolume;
        const double volume = music ? app_.prefs.qv_musicVolume.value_or(0.5) : app_.prefs.qv_soundVolume.value_or(0.5);
        eng::SliderOptions so;
        so.id = music ? "musicSlider" : "soundSlider";
        so.name = so.id;
        so.width = 0.65 * app_.contentWidth();
        so.value = static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * 100));
        so.layout = eng::SliderSheetLayout::load(app_.files());
        so.onChange = [this, music](const eng::SliderEvent& ev) {
            if (music)
                musicSliderChanged(ev.value);
            else
                soundSliderChanged(ev.value);
        };
        auto& slider = g.add<eng::Slider>(app_.engine(), std::move(so));
        // Its right end may not leave the screen.
        slider.x = std::min(0.7 * app_.contentWidth(), e.width - slider.width() / 2 - 6);
        slider.y = e.height / 2;
    } else if (row.kind == StoreRowKind::FeatureSwitch) {
        eng::SwitchOptions so;
        so.id = fmt::format("feature{}", *index);
        so.name = row.ticked.value_or(false) ? "ticked" : "unticked";
        so.style = eng::SwitchStyle::Checkbox;
        so.initialState = row.ticked.value_or(false) ? eng::SwitchState::On : eng::SwitchState::Off;
        so.width = so.height = 26;
        // It only shows the state; the row acts.
        so.touchable = false;
        auto& box = g.add<eng::Switch>(app_.engine(), std::move(so));
        box.x = checkboxX;
        box.y = e.height / 2;
    }
}

void SceneStore::rowTouched(const eng::RowTouchEvent& e) {
    if (e.phase != eng::RowTouchPhase::Release || leaving_) return;
    const std::size_t* index = e.paramsAs<std::size_t>();
    if (!index || *index >= rows_.size()) return;
    app_.sound().playSFX(app_.sound().buttonSound);
    onRow(rows_[*index]);
}

void SceneStore::onRow(const StoreRow& row) {
    switch (row.id) {
        case StoreRowId::Invite:
            leaving_ = true;
            // The ordinary invitation, even right after a level-up.
            app_.inviteLevelup = false;
            app_.sfTrans("scene_invite");
            break;
        case StoreRowId::MusicVolume:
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
            app_.advanceLevel();
            app_.savePrefs();
            break;
        case StoreRowId::DevAwardXp: {
            std::random_device rd;
            std::uniform_int_distribution<int> xp(8, 19);
            app_.awardXP(xp(rd));
            app_.savePrefs();
            break;
        }
        case StoreRowId::FullReset:
            askFullReset();
            break;
    }
}

// ---- Volumes ---------------------------------------------------------------

void SceneStore::musicSliderChanged(int value) {
    const double v = value / 100.0;
    app_.prefs.qv_musicVolume = v;
    app_.log().line(fmt::format("Music Slider at {} / 1", v));
    app_.sound().fadeMusicTo(v, Sound::kMusicFadeMs);
    app_.savePrefs();
}

void SceneStore::soundSliderChanged(int value) {
    const double v = value / 100.0;
    app_.prefs.qv_soundVolume = v;
    app_.log().line(fmt::format("SFX Slider at {}%", value));
    for (int ch = Sound::kFirstEffectChannel; ch <= Sound::kLastEffectChannel; ++ch) app_.audio().setVolume(ch, v);
    app_.savePrefs();
}

// ---- Features ----------------------------------------------------------------

void SceneStore::turnFeatureOn(StoreRowId id) {
    leaving_ = true;
    switch (id) {
        case StoreRowId::RemoveAds:
            app_.prefs.qv_unlocked = true;
            app_.unlockApp();
            app_.savePrefs();
            app_.ads().hideBanner();
            // The status bar leaves out the banner's placeholder from now on.
            app_.updateHUD();
            break;
        case StoreRowId::DoubleTime:
            // missionTimeRemaining reads it: running missions get it too.
            app_.prefs.qv_doubletime = true;
            app_.savePrefs();
            break;
        case StoreRowId::DoubleXp:
            app_.prefs.qv_doublexp = true;
            app_.savePrefs();
            break;
        default:
            return;
    }
    app_.sfTrans("scene_menu");
}

// ---- Re-activation and reset ---------------------------------------------------

void SceneStore::reactivateAllExpired() {
    if (auto db = app_.openDatabase()) {
        auto st = db->prepare(reactivateAllSql);
        st.bind(1, static_cast<int>(MissionStatus::Active));
        st.bind(2, static_cast<int>(MissionStatus::Expired));
        if (st.step() == StepResult::Error)
            app_.log().line("Re-activate all expired missions: update failed: " + st.errorMessage());
    }
    app_.helpers().showAlert(
        "Another Chance", "All your expired missions have been re-activated. They are ready for you to complete now...",
        {"YAY"}, [this](const eng::ButtonEvent&) {
            if (leaving_) return;
            leaving_ = true;
            app_.sound().playSFX(app_.sound().buttonSound);
            app_.removeScene("scene_list");
            app_.sfTrans("scene_list");
        });
}

void SceneStore::askFullReset() {
    app_.helpers().showAlert("Full Reset?",
                             "A full reset will erase all your progress, all your missions, all your levels, and all "
                             "your XP! \n\nIt cannot be undone! \nAre you sure?",
                             {"Cancel", "FULL RESET"}, [this](const eng::ButtonEvent& e) {
                                 const std::string button = e.target.id();
                                 app_.helpers().hideOverlay();
                                 app_.log().line("onResetAskComplete, " + button);
                                 if (button == "2") app_.fullReset();
                             });
}

}  // namespace game
