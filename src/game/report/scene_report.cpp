#include "game/report/scene_report.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engine/display/emitter.hpp"
#include "engine/platform/ads.hpp"
#include "engine/platform/alerts.hpp"
#include "engine/platform/clipboard.hpp"
#include "engine/platform/photo_cache.hpp"
#include "engine/platform/url_opener.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/progress_ring.hpp"
#include "engine/widget/spinner.hpp"
#include "engine/widget/switch.hpp"
#include "engine/widget/text_box.hpp"
#include "game/community/rules/community_texts.hpp"
#include "game/core/navigation.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/rules/service_secret.hpp"
#include "game/core/rules/text_rules.hpp"
#include "game/core/scene_context.hpp"
#include "game/core/screen_kit.hpp"
#include "game/core/session.hpp"
#include "game/core/sound.hpp"
#include "game/hub/mission_notifications.hpp"
#include "game/missions/rules/mission_list.hpp"
#include "game/report/lib_io.hpp"
#include "game/report/report_state.hpp"
#include "game/report/review_prompt.hpp"
#include "game/report/rules/share_rules.hpp"
#include "game/styledtext/lib_styled_text.hpp"

namespace game {

namespace fs = std::filesystem;

namespace {

constexpr const char* placeholderText =
    "^ do this! When completed, report your experience here, with a photo or text...";
constexpr const char* accomplishedSound = "SFX/Accomplished_Mission_SFX_V4_7_11.mp3";
constexpr const char* levelUpSound = "SFX/Acompolished mission_Alt_Levelup_SFX_8_14.mp3";
constexpr const char* instagramTagPage = "https://www.instagram.com/explore/tags/plumora/";
constexpr eng::Color backgroundBlue{0.161f, 0.294f, 0.627f, 0.8f};
constexpr double textBoxY = 152;
constexpr double photoGap = 8;
constexpr double photoButtonSize = 100, photoButtonHeight = 88;
constexpr double labelSize = 18;

// The standard button's look at another size.
eng::Button& sizedButton(eng::Engine& engine, eng::Group& parent, const std::string& label, double w, double x,
                         double y, std::function<void()> onTap, const std::string& id) {
    eng::ButtonOptions o;
    o.id = id;
    o.name = id;
    o.defaultFile = "Button.png";
    o.overFile = "Button_down.png";
    o.width = w;
    o.height = 40;
    o.label = label;
    o.font = fontButtons;
    o.fontSize = 18;
    o.labelColor = {0, 0, 0, 1};
    o.labelOverColor = {1, 1, 1, 0.8f};
    o.onRelease = [onTap = std::move(onTap)](const eng::ButtonEvent&) { onTap(); };
    auto& b = parent.add<eng::Button>(engine, o);
    b.x = x;
    b.y = y;
    return b;
}

void removeHandle(eng::Handle<eng::DisplayObject>& h) {
    if (auto* o = h.get()) o->removeSelf();
    h.reset();
}

}  // namespace

SceneReport::SceneReport(SceneContext& c)
    : platform_(c.platform),
      session_(c.session),
      progress_(c.progress),
      nav_(c.nav),
      kit_(c.kit),
      notifications_(c.notifications),
      reviewPrompt_(c.reviewPrompt),
      reportState_(c.reportState),
      times_(resultTimes(c.platform.qv_fastmode)) {}

SceneReport::~SceneReport() = default;

// Between the status bar (22 high at the safe area's top) and the status line.
double SceneReport::titleY() const { return platform_.safeScreenOriginY() + 26 + titleRoom() / 2; }
double SceneReport::titleRoom() const { return textBoxY - 37 - 22 - (platform_.safeScreenOriginY() + 26); }

// The size of the length ladder, smaller still where a long mission would
// not fit between the status bar and the text box in that many lines.
double SceneReport::titleSizeFor(const std::string& text, double room) const {
    double size = reportTitleSize(text, platform_.profile.smallDevice);
    while (size > 12 && platform_.graphics()
                                .measureText(eng::TextSpec{text, fontTitle, size, platform_.actualContentWidth() - 10,
                                                           eng::TextAlign::Center})
                                .contentHeight > room)
        size -= 1;
    return size;
}

// Rows 0 and 1 are the share rows, row 2 the main button, all counted up
// from the bottom button row so they clear the photo area on every screen.
double SceneReport::shareRowY(int row) const {
    const double mainY = platform_.layout.lastButtonY - 46;
    return row == 2 ? mainY : mainY - 34 - 30.0 * (1 - row);
}

// ---- Built once -------------------------------------------------------------

void SceneReport::create() {
    auto& g = view();
    // Loaded with the screen, so the press plays them without a file read.
    kit_.sound().loadEffect(accomplishedSound);
    kit_.sound().loadEffect(levelUpSound);
    auto& bg = g.add<eng::Rect>(platform_.actualContentWidth(), platform_.actualContentHeight());
    bg.name = "report background";
    bg.fill = backgroundBlue;
    bg.x = platform_.centerX();
    bg.y = platform_.centerY();
    bg.isHitTestable = true;
    bg.onTouch = [this](eng::DisplayObject&, const eng::TouchEvent& e) {
        if (e.phase == eng::TouchPhase::Ended) onBackgroundTouch();
        return true;
    };
    background_ = bg.handle<eng::Rect>();

    form_ = g.add<eng::Group>().handle<eng::Group>();
    form_->name = "form";
    buildForm();
    buildShareRows();
    buildButtons();
    // Above the form: the enlarged view's backdrop, the photo, its buttons,
    // then the result of a sent report.
    buildEnlargedView();
    result_ = g.add<eng::Group>().handle<eng::Group>();
    result_->name = "result";

    auto stars = kit_.newEmitter("part_air_stars.json");
    stars->name = "title stars";
    stars->x = platform_.centerX();
    stars->y = titleY();
    stars->definition().maxParticles = 20;
    stars->definition().duration = 0.5;
    stars->definition().positionVarianceX = 150;
    stars->definition().positionVarianceY = 30;
    auto& e = static_cast<eng::Emitter&>(g.insert(std::move(stars)));
    e.start();

    registerFacebookListener();
    nav_.removeScene("scene_menu");
}

// Events go to the listener registered last; the invite screen registers
// its own, so the report registers again before each share it starts.
void SceneReport::registerFacebookListener() {
    std::weak_ptr<void> life = lifetime();
    platform_.facebook().initialise([this, life](const eng::FacebookEvent& ev) {
        if (!life.expired()) onFacebookEvent(ev);
    });
}

void SceneReport::buildForm() {
    const bool tablet = platform_.profile.tablet;
    eng::TextBoxOptions o;
    o.id = "reportText";
    o.name = "reportText";
    o.x = platform_.centerX();
    o.y = textBoxY;
    o.width = platform_.contentWidth() * 0.8;
    o.height = tablet ? 64 : 74;
    o.fontSize = tablet ? 14 : 13;
    o.placeholder = placeholderText;
    o.returnKey = eng::ReturnKey::Done;
    o.onInput = [this](const eng::TextBoxEvent& e) { onTextInput(e); };
    textBox_ = std::make_unique<eng::TextBox>(platform_.engine(), o);

    // The two photo buttons of an empty photo area.
    const double y = textBoxY + o.height / 2 + photoGap + photoButtonHeight / 2;
    auto photoButton = [&](const char* id, const char* file, const char* hot, double x, auto onTap) {
        eng::ButtonOptions bo;
        bo.id = id;
        bo.name = id;
        bo.defaultFile = file;
        bo.overFile = hot;
        bo.width = photoButtonSize;
        bo.height = photoButtonHeight;
        bo.onRelease = [onTap](const eng::ButtonEvent&) { onTap(); };
        auto& b = form_->add<eng::Button>(platform_.engine(), bo);
        b.automationLabel = id;
        b.x = x;
        b.y = y;
        return b.handle<eng::Button>();
    };
    takeButton_ = photoButton("take photo", "photo_add.png", "photo_addHOT.png", platform_.centerX() - 52,
                              [this] { onTakePhoto(); });
    chooseButton_ = photoButton("choose photo", "photo_select.png", "photo_selectHOT.png", platform_.centerX() + 52,
                                [this] { onChoosePhoto(); });
}

void SceneReport::buildShareRows() {
    const double left = platform_.screenOriginX() + 26,
                 right = platform_.screenOriginX() + platform_.actualContentWidth() - 26;
    auto box = [&](const char* id, bool on, double x, double y) {
        eng::SwitchOptions so;
        so.id = id;
        so.name = id;
        so.initialState = on ? eng::SwitchState::On : eng::SwitchState::Off;
        so.onRelease = [this](const eng::SwitchEvent& e) { onShareSwitch(e.id, e.isOn); };
        auto& s = form_->add<eng::Switch>(platform_.engine(), so);
        s.x = x;
        s.y = y;
        return s.handle<eng::Switch>();
    };
    const ReportState& st = reportState_;
    switchFB_ = box("switchFB", st.switchFB, right, shareRowY(0));
    switchTwitter_ = box("switchTwitter", st.switchTwitter, right, shareRowY(1));
    if (!platform_.isAndroid()) switchInstagram_ = box("switchInstagram", st.switchInstagram, left, shareRowY(1));
}

void SceneReport::buildButtons() {
    auto& e = platform_.engine();
    const double y = platform_.layout.lastButtonY;
    mainButton_ = sizedButton(
                      e, *form_.get(), "MISSION ACCOMPLISHED", 250, platform_.centerX(), shareRowY(2),
                      [this] { onMainButton(); }, "main")
                      .handle<eng::Button>();
    menuButton_ =
        sizedButton(
            e, *form_.get(), "MENU", 110, platform_.centerX() - 60, y, [this] { onMenuButtonRelease(); }, "menu")
            .handle<eng::Button>();
    listButton_ = sizedButton(
                      e, *form_.get(), "LIST", 110, platform_.centerX() + 60, y, [this] { onListButton(); }, "list")
                      .handle<eng::Button>();
}

void SceneReport::buildEnlargedView() {
    auto& g = view();
    auto& backdrop = g.add<eng::Rect>(platform_.actualContentWidth(), platform_.actualContentHeight());
    backdrop.name = "photo backdrop";
    backdrop.fill = eng::Color{0, 0, 0, 1};
    backdrop.x = platform_.centerX();
    backdrop.y = platform_.centerY();
    backdrop.isVisible = false;
    backdrop.isHitTestable = true;
    backdrop.onTouch = [this](eng::DisplayObject&, const eng::TouchEvent& e) {
        if (e.phase == eng::TouchPhase::Ended) enlargePhoto();
        return true;
    };
    backdrop_ = backdrop.handle<eng::Rect>();
    photoLayer_ = g.add<eng::Group>().handle<eng::Group>();
    photoLayer_->name = "photo layer";
    enlarged_ = g.add<eng::Group>().handle<eng::Group>();
    enlarged_->name = "enlarged view";
    enlarged_->isVisible = false;
    const double w = platform_.actualContentWidth(), bw = std::min(154.0, w / 2 - 6);
    takeNewButton_ = sizedButton(
                         platform_.engine(), *enlarged_.get(), "TAKE NEW PHOTO", bw, platform_.screenOriginX() + w / 4,
                         platform_.layout.lastButtonY, [this] { onTakePhoto(); }, "take new photo")
                         .handle<eng::Button>();
    chooseNewButton_ =
        sizedButton(
            platform_.engine(), *enlarged_.get(), "CHOOSE PHOTO", bw, platform_.screenOriginX() + 3 * w / 4,
            platform_.layout.lastButtonY, [this] { onChoosePhoto(); }, "choose new photo")
            .handle<eng::Button>();
}

// ---- Each showing --------------------------------------------------------------

void SceneReport::willShow() { showMission(); }

void SceneReport::showMission() {
    missionAccomplished_ = false;
    sent_ = false;
    finalShown_ = false;
    timers_.cancelAll();
    timeoutTimer_.cancel();
    instagramTimer_.cancel();
    statusTimer_.cancel();
    if (auto* f = finalButton_.get()) f->removeSelf();
    finalButton_.reset();
    removeHandle(title_);
    removeHandle(statusLine_);
    removeHandle(missingMessage_);
    removePhoto();
    clearShareLabels();
    cleanupScene();
    if (auto* r = result_.get()) r->clear();
    resultLines_.clear();
    photoEnlarged_ = false;
    if (auto* b = backdrop_.get()) b->isVisible = false;
    if (auto* e = enlarged_.get()) e->isVisible = false;
    // A photo taken in an earlier showing and never sent is not offered
    // again (it stays in the photo library): its files go.
    displayedPhotoFile_.reset();
    removeTemporaryPhotos(platform_.files().temporaryDir(), std::nullopt);
    if (auto* f = form_.get()) {
        f->alpha = 1;
        f->isVisible = true;
    }
    if (auto* p = photoLayer_.get()) p->alpha = 1;

    mission_.reset();
    missing_ = false;
    if (session_.current_mission_id())
        if (auto db = progress_.openDatabase()) mission_ = readReportMission(*db, *session_.current_mission_id());
    if (!mission_) {
        showMissing();
        return;
    }
    const ReportMission& m = *mission_;
    showTitle();
    if (m.accomplished()) {
        mainButton_->setLabel("UPDATE REPORT");
        showStatusLine(completedOnText(m.date_complete));
        if (!m.report_facebook.empty()) platform_.log().line("FB url stored = " + m.report_facebook);
    } else {
        mainButton_->setLabel("MISSION ACCOMPLISHED");
        refreshStatusLine();
        // The time-left line, redrawn from the time now.
        statusTimer_ = platform_.engine().timers().everyRedraw(1000, [this] {
            if (!photoEnlarged_) refreshStatusLine();
        });
    }
    textBox_->setText(m.report_text);
    storedReportXP_ = m.report_xp;

    const bool stored = mimageExists(platform_.files().documentsDir(), m.id, platform_.log());
    photoPresent_ = stored && showPhoto(platform_.files().document(missionPhotoName(m.id)));
    showPhotoButtons(!photoPresent_);
    showShareLabels();

    textBox_->show();
    if (auto* v = textBox_->view()) v->alpha = 1;
    for (auto* b : {mainButton_.get(), menuButton_.get(), listButton_.get()}) b->isVisible = true;
}

void SceneReport::showMissing() {
    // A notification can name a mission that a full reset removed: say so,
    // show nothing of another mission, and offer the way out.
    missing_ = true;
    missionAccomplished_ = false;
    textBox_->setText("");
    textBox_->hide();
    photoPresent_ = false;
    showPhotoButtons(false);
    for (auto* s : {switchFB_.get(), switchTwitter_.get(), switchInstagram_.get()})
        if (s) s->isVisible = false;
    mainButton_->isVisible = false;
    listButton_->isVisible = true;
    menuButton_->isVisible = true;
    StyledOptions o = titleStyle("This mission is no longer in your list", 26, platform_.centerX(),
                                 platform_.centerY() - 40, colorTitleInverse);
    o.glowColor = colorTitle;
    o.width = platform_.actualContentWidth() - 30;
    o.align = eng::TextAlign::Center;
    auto& t = addStyledText(*form_.get(), platform_.engine(), o, platform_.device().platform);
    t.name = "missing mission";
    missingMessage_ = t.handle();
    platform_.log().line(
        fmt::format("scene_report: mission {} is not in the database",
                    session_.current_mission_id() ? std::to_string(*session_.current_mission_id()) : "none"));
}

void SceneReport::showTitle() {
    removeHandle(title_);
    const std::string& text = session_.current_mission();
    StyledOptions o;
    o.text = text.empty() ? " " : text;
    o.font = fontTitle;
    o.size = titleSizeFor(text, titleRoom());
    o.textColor = colorTitleInverse;
    o.glowColor = colorTitle;
    o.glowOffset = 1;
    o.width = platform_.actualContentWidth() - 10;
    o.align = eng::TextAlign::Center;
    o.x = platform_.centerX();
    o.y = titleY();
    auto& t = addStyledText(*form_.get(), platform_.engine(), o, platform_.device().platform);
    t.name = "mission title";
    title_ = t.handle();
}

void SceneReport::showStatusLine(const std::string& text) {
    removeHandle(statusLine_);
    statusText_ = text;
    StyledOptions o;
    o.text = text;
    o.font = fontRegular;
    o.size = 12;
    o.textColor = colorTitleInverse;
    o.x = platform_.centerX();
    const double boxTop = textBoxY - (platform_.profile.tablet ? 32 : 37);
    o.y = boxTop - 10;
    auto& t = addStyledText(*form_.get(), platform_.engine(), o, platform_.device().platform);
    t.name = "status line";
    statusLine_ = t.handle();
}

void SceneReport::refreshStatusLine() {
    if (!mission_ || mission_->accomplished()) return;
    const std::string text =
        "Time left to complete: " +
        progress_.missionTimeRemaining(mission_->date_assigned, mission_->level, TimeTextForm::Long);
    // Rebuilt only when the text changes: a styled text costs a blur.
    if (text != statusText_ || !statusLine_) showStatusLine(text);
}

void SceneReport::clearShareLabels() {
    for (auto& h : shareLabels_) removeHandle(h);
    shareLabels_.clear();
    labelFB_.reset();
    labelTwitter_.reset();
    labelInstagram_.reset();
}

void SceneReport::showShareLabels() {
    clearShareLabels();
    const ReportMission& m = *mission_;
    const bool ios = !platform_.isAndroid();
    const double left = platform_.screenOriginX() + 48;
    auto label = [&](const std::string& text, double x, double y, const ColorSpec& color, eng::TextAlign anchor) {
        StyledOptions o;
        o.text = text;
        o.font = fontRegular;
        o.size = labelSize;
        o.textColor = color;
        o.y = y;
        // Laid out from its left edge (or right edge) at x; the centre goes
        // into the options, so a rebuilt label comes back where it was.
        const double w = platform_.graphics()
                             .measureText(eng::TextSpec{text, fontRegular, labelSize, {}, eng::TextAlign::Left})
                             .contentWidth;
        o.x = anchor == eng::TextAlign::Left ? x + w / 2 : x - w / 2;
        auto& t = addStyledText(*form_.get(), platform_.engine(), o, platform_.device().platform);
        t.name = "share label " + text;
        shareLabels_.push_back(t.handle());
        return t.handle();
    };
    auto done = [&](const std::string& text, double x, double y, eng::TextAlign anchor, std::function<void()> onTap) {
        auto h = label(text + " " + platform_.checkmark, x, y, colorSuccess, anchor);
        eng::DisplayObject* t = h.get();
        auto& line = form_->add<eng::Rect>(t->width(), 2);
        line.fill = drawColor(colorSuccess);
        line.x = t->x;
        line.y = y + t->height() / 2 + 1;
        line.name = "underline";
        shareLabels_.push_back(line.handle());
        // Styled texts are groups, which take no touches: a clear area over
        // the label does.
        auto& hit = form_->add<eng::Rect>(t->width() + 10, t->height() + 10);
        hit.x = t->x;
        hit.y = t->y;
        hit.fill = eng::Color{0, 0, 0, 0};
        hit.isHitTestable = true;
        hit.name = "link " + text;
        hit.onTouch = [onTap](eng::DisplayObject& self, const eng::TouchEvent& e) {
            if (e.phase == eng::TouchPhase::Ended && self.containsPoint(e.x, e.y)) onTap();
            return true;
        };
        shareLabels_.push_back(hit.handle());
        return h;
    };
    const double rightEdge = platform_.screenOriginX() + platform_.actualContentWidth() - 48;
    const double y0 = shareRowY(0), y1 = shareRowY(1);

    if (!m.report_facebook.empty()) {
        labelFB_ = done("Shared to Facebook", left, y0, eng::TextAlign::Left, [this] {
            const std::string& page = platform_.settings().facebookPageUrl;
            if (page.empty())
                platform_.log().line("scene_report: no Facebook page address in the settings");
            else
                platform_.urls().openUrl(page);
        });
        switchFB_->isVisible = false;
    } else {
        labelFB_ = label("Share to Facebook", left, y0, colorGlow, eng::TextAlign::Left);
        switchFB_->isVisible = true;
    }
    if (!m.report_twitter.empty()) {
        labelTwitter_ = done("Twitter", rightEdge, y1, eng::TextAlign::Right, [this] {
            kit_.sound().playSFX(kit_.sound().buttonSound);
            cleanupScene();
            nav_.removeScene("scene_social");
            nav_.sfTrans("scene_social");
        });
        switchTwitter_->isVisible = false;
    } else {
        labelTwitter_ = label("Twitter", rightEdge, y1, colorGlow, eng::TextAlign::Right);
        switchTwitter_->isVisible = true;
    }
    if (ios) {
        if (!m.report_instagram.empty()) {
            labelInstagram_ = done("Instagram", left, y1, eng::TextAlign::Left,
                                   [this] { platform_.urls().openUrl(instagramTagPage); });
            switchInstagram_->isVisible = false;
        } else {
            labelInstagram_ = label("Instagram |", left, y1, colorGlow, eng::TextAlign::Left);
            switchInstagram_->isVisible = true;
        }
    }
}

void SceneReport::didShow() {
    if (missing_) return;
    kit_.effectsAt(platform_.centerX(), titleY(), 150, 30, 1.0);
    if (mission_ && mission_->accomplished())
        kit_.effectsBehind(mainButton_.get());
    else if (auto* v = textBox_->view())
        kit_.effectsBehind(v);
    if (auto* v = textBox_->view()) v->toFront();
    textBox_->dismiss();
}

void SceneReport::willHide() {
    textBox_->hide();
    cleanupScene();
}

void SceneReport::cleanupScene() {
    removeHandle(goodWork_);
    if (auto* r = lowerRing_.get()) r->removeSelf();
    if (auto* r = upperRing_.get()) r->removeSelf();
    lowerRing_.reset();
    upperRing_.reset();
    if (auto* e = resultEmitter_.get()) {
        e->stop();
        e->removeSelf();
    }
    resultEmitter_.reset();
    statusTimer_.cancel();
    removeHandle(waitingLine_);
    if (auto* s = spinner_.get()) s->removeSelf();
    spinner_.reset();
    kit_.effectsBehind(nullptr);
}

void SceneReport::resume() {
    auto rebuild = [this](eng::Handle<eng::DisplayObject>& h) {
        if (h) h = recreateStyledText(platform_.engine(), h, platform_.device().platform);
    };
    rebuild(title_);
    rebuild(statusLine_);
    rebuild(labelFB_);
    rebuild(labelTwitter_);
    rebuild(goodWork_);
    rebuild(levelLine_);
    rebuild(waitingLine_);
    for (auto& l : resultLines_) rebuild(l);
}

// ---- Input ---------------------------------------------------------------------

void SceneReport::onTextInput(const eng::TextBoxEvent& e) {
    if (missionAccomplished_) {
        textBox_->hide();
        return;
    }
    // The return key ends editing; a pasted text keeps its line breaks.
    if (e.phase == eng::TextBoxPhase::Editing && e.newCharacters == "\n") {
        textBox_->dismiss();
        textBox_->setText(e.oldText);
    }
}

void SceneReport::onBackgroundTouch() {
    textBox_->dismiss();
    if (missionAccomplished_ || missing_) return;
    if (reportSendable(textBox_->text(), photoPresent_ ? HasPhoto::Yes : HasPhoto::No))
        kit_.effectsBehind(mainButton_.get());
}

void SceneReport::onShareSwitch(const std::string& id, bool on) {
    kit_.sound().playSFX(kit_.sound().buttonSound);
    ReportState& st = reportState_;
    eng::Switch* s = id == "switchFB"        ? switchFB_.get()
                     : id == "switchTwitter" ? switchTwitter_.get()
                                             : switchInstagram_.get();
    if (s) kit_.effectsOn(*s, id == "switchInstagram" ? kit_.fxTime / 6 : kit_.fxTime);
    if (id == "switchFB") {
        st.switchFB = on;
        if (on) facebookLoginCheck();
    } else if (id == "switchTwitter") {
        st.switchTwitter = on;
        if (on)
            platform_.twitter().login(
                [this](const std::string& name) {
                    platform_.log().line("Twitter user " + name + " successfully logged in!");
                },
                [this] { platform_.log().line("Twitter login attempt failed or was cancelled by user."); });
    } else {
        st.switchInstagram = on;
    }
}

void SceneReport::facebookLoginCheck() {
    auto& fb = platform_.facebook();
    if (!fb.isReady()) {
        platform_.log().line(
            "Please wait for facebook to finish initializing before checking the current access token");
        return;
    }
    if (!fb.accessToken()) {
        platform_.log().line("FB Need to log in!");
        fb.login();
    } else {
        platform_.log().line("FB Already logged in with necessary permissions");
    }
}

void SceneReport::onMenuButtonRelease() {
    kit_.sound().playSFX(kit_.sound().buttonSound);
    if (auto* b = menuButton_.get()) kit_.effectsOn(*b, kit_.fxTime);
    if (session_.qv_levelup()) {
        session_.clearLevelup();
        cleanupScene();
        nav_.removeScene("scene_levelup_yay");
        nav_.sfTrans("scene_levelup_yay");
        return;
    }
    if (!progress_.prefs.qv_unlocked.value_or(false)) {
        std::int64_t acceptedMissions = 0;
        if (auto db = progress_.openDatabase()) acceptedMissions = countAcceptedMissions(*db).value_or(0);
        platform_.log().line(fmt::format("acceptedMissions = {}", acceptedMissions));
        if (interstitialDue(false, acceptedMissions)) platform_.ads().showInterstitial();
    }
    cleanupScene();
    nav_.removeScene("scene_menu");
    if (missionAccomplished_) {
        nav_.removeScene("scene_awards");
        nav_.sfTrans("scene_awards");
    } else {
        nav_.sbTrans("scene_menu");
    }
}

void SceneReport::onListButton() {
    kit_.sound().playSFX(kit_.sound().buttonSound);
    if (auto* b = listButton_.get()) kit_.effectsOn(*b, kit_.fxTime);
    cleanupScene();
    nav_.removeScene("scene_list");
    nav_.sfTrans("scene_list");
}

// ---- The photo -------------------------------------------------------------------

bool SceneReport::cameraReady() {
    if (!platform_.camera().hasCamera()) {
        platform_.log().line("Device does not have a camera!");
        return false;
    }
    if (!platform_.camera().cameraAllowed()) {
        platform_.log().line("Lacking camera permission!");
        return false;
    }
    if (auto granted = platform_.permissions().grantedPermissions();
        granted && std::find(granted->begin(), granted->end(), "Storage") == granted->end()) {
        platform_.log().line("Lacking storage permission!");
        return false;
    }
    return true;
}

fs::path SceneReport::nextTempPhoto() {
    const std::int64_t n = ++reportState_.photoSerial;
    return platform_.files().temporary(temporaryPhotoName(mission_ ? mission_->id : 0, n));
}

void SceneReport::onTakePhoto() {
    kit_.sound().playSFX(kit_.sound().buttonSound);
    if (!mission_ || missionAccomplished_) return;
    if (cameraReady()) {
        std::weak_ptr<void> life = lifetime();
        platform_.camera().capture(nextTempPhoto(), [this, life](const eng::PhotoResult& r) {
            if (!life.expired()) onAddPhoto(r);
        });
        return;
    }
    const bool hasCamera = platform_.camera().hasCamera();
    if (hasCamera && platform_.permissions().canRequest()) {
        eng::PermissionRequest r;
        r.urgency = "Critical";
        r.rationaleTitle = "Permissions required";
        if (platform_.isAndroid()) {
            r.permissions = {"Camera", "Storage"};
            r.rationaleDescription = "Plumora needs Camera and Storage permissions to take photos from your device.";
        } else {
            r.permissions = {"Camera"};
            r.rationaleDescription = "Plumora needs Camera permission to take photos from your device.";
        }
        requestPermissions(std::move(r));
    } else if (hasCamera) {
        platform_.alerts().show("Permission Required",
                                "Plumora requires app permission to use the Camera on this device. Please go into your "
                                "Settings app and grant Plumora access to the Camera.",
                                {"OK"}, [](int) {});
    } else {
        platform_.alerts().show("No Camera", "Camera not found.", {"OK"}, [](int) {});
    }
}

void SceneReport::onChoosePhoto() {
    kit_.sound().playSFX(kit_.sound().buttonSound);
    if (!mission_ || missionAccomplished_) return;
    if (auto granted = platform_.permissions().grantedPermissions();
        granted && std::find(granted->begin(), granted->end(), "Storage") == granted->end()) {
        eng::PermissionRequest r;
        r.urgency = "Critical";
        r.rationaleTitle = "Permissions required";
        if (platform_.isAndroid()) {
            r.permissions = {"Storage"};
            r.rationaleDescription = "Plumora needs Storage permission to access your device photos.";
        }
        requestPermissions(std::move(r));
        return;
    }
    std::weak_ptr<void> life = lifetime();
    platform_.photoPicker().choose(nextTempPhoto(), [this, life](const eng::PhotoResult& r) {
        if (!life.expired()) onAddPhoto(r);
    });
}

void SceneReport::requestPermissions(eng::PermissionRequest request) {
    std::weak_ptr<void> life = lifetime();
    platform_.permissions().request(request, [this, life] {
        if (life.expired()) return;
        if (cameraReady()) {
            // The player presses the button again.
            platform_.log().line("Permissions granted");
            return;
        }
        platform_.alerts().show(
            "Photo Permissions Required",
            "To include photos in mission reports, you must grant Plumora permissions to use photo "
            "features on your device. \n\nPlease try again and grant the requested permissions inside "
            "the app Settings.",
            {"OK"}, [](int) {});
    });
}

void SceneReport::onAddPhoto(const eng::PhotoResult& result) {
    if (result.outcome != eng::PhotoOutcome::Completed || missionAccomplished_) {
        platform_.log().line(result.outcome == eng::PhotoOutcome::Cancelled ? "Photo cancelled" : "Photo failed");
        return;
    }
    createPhotoObject(result.file);
}

bool SceneReport::createPhotoObject(const fs::path& file) {
    // A picture that cannot be shown is not taken on: whatever was on
    // display stays, and so does the report's photo state.
    const std::optional<fs::path> before = displayedPhotoFile_;
    removePhoto();
    if (!showPhoto(file)) {
        platform_.log().line("scene_report: the new photo " + file.filename().string() + " is not a readable JPEG");
        if (before)
            showPhoto(*before);
        else if (photoPresent_ && mission_)
            showPhoto(platform_.files().document(missionPhotoName(mission_->id)));
        showPhotoButtons(!photoPresent_);
        return false;
    }
    showPhotoButtons(false);
    platform_.log().line("Saving report photo to media library");
    platform_.photoLibrary().save(file);
    displayedPhotoFile_ = file;
    photoPresent_ = true;
    return true;
}

bool SceneReport::showPhoto(const fs::path& file) {
    removePhoto();
    // One decode per showing, big enough for the enlarged view: the small
    // photo area draws the same texture smaller.
    const double ppu = platform_.graphics().pixelsPerUnit();
    const int maxW = static_cast<int>(platform_.actualContentWidth() * ppu);
    const int maxH = static_cast<int>(platform_.actualContentHeight() * ppu);
    auto loaded =
        platform_.graphics().loadPhotoFile(file.string(), maxW, maxH, platform_.files().temporaryDir().string());
    if (!loaded || loaded->contentWidth <= 0 || loaded->contentHeight <= 0) {
        platform_.log().line("scene_report: photo " + file.filename().string() + " cannot be read");
        return false;
    }
    auto& img = photoLayer_->add<eng::Image>(*loaded);
    img.name = "report photo";
    img.fileName = file.filename().string();
    img.automationLabel = "report photo";
    img.widthOriginal = loaded->contentWidth;
    img.heightOriginal = loaded->contentHeight;
    img.isHitTestable = true;
    img.onTouch = [this](eng::DisplayObject&, const eng::TouchEvent& e) {
        if (e.phase == eng::TouchPhase::Ended) enlargePhoto();
        return true;
    };
    photo_ = img.handle<eng::Image>();
    layoutPhoto();
    return true;
}

void SceneReport::removePhoto() {
    if (auto* p = photo_.get()) p->removeSelf();
    photo_.reset();
}

void SceneReport::layoutPhoto() {
    eng::Image* img = photo_.get();
    if (!img) return;
    img->setWidth(img->widthOriginal);
    img->setHeight(img->heightOriginal);
    if (photoEnlarged_) {
        kit_.fitImage(*img, platform_.actualContentWidth(), platform_.actualContentHeight(), Upscale::On);
        img->x = platform_.screenOriginX() + platform_.actualContentWidth() / 2;
        img->y = platform_.screenOriginY() + platform_.actualContentHeight() / 2;
        return;
    }
    const double boxW = platform_.contentWidth() - 60, boxH = platform_.profile.tablet ? 100 : 120;
    kit_.fitImage(*img, boxW, boxH, Upscale::On);
    const double top = textBoxY + (platform_.profile.tablet ? 32 : 37) + photoGap;
    img->x = platform_.centerX();
    img->y = top + img->height() / 2;
}

void SceneReport::showPhotoButtons(bool on) {
    for (auto* b : {takeButton_.get(), chooseButton_.get()})
        if (b) b->isVisible = on;
}

void SceneReport::enlargePhoto() {
    if (missionAccomplished_) return;
    photoEnlarged_ = !photoEnlarged_;
    const bool big = photoEnlarged_;
    backdrop_->isVisible = big;
    enlarged_->isVisible = big;
    if (big) {
        textBox_->dismiss();
        textBox_->hide();
        kit_.effectsBehind(nullptr);
    } else {
        textBox_->show();
    }
    for (auto* b : {mainButton_.get(), menuButton_.get(), listButton_.get()}) b->isVisible = !big;
    for (auto& h : shareLabels_)
        if (auto* l = h.get()) l->isVisible = !big;
    layoutPhoto();
    if (!big) kit_.effectsBehind(mainButton_.get());
}

// ---- Accomplishment -----------------------------------------------------------------

void SceneReport::onMainButton() {
    // The button stays pressable while the form fades out; a second press
    // would award the XP difference again.
    if (sent_ || missionAccomplished_ || !mission_) return;
    const std::string& text = textBox_->text();
    const ReportCheck check = validateReport(text, photoPresent_ ? HasPhoto::Yes : HasPhoto::No);
    if (check != ReportCheck::Ok) {
        kit_.sound().playSFX(kit_.sound().nopeSound);
        textBox_->hide();
        const bool missing = check == ReportCheck::Missing;
        kit_.showAlert(missing ? "Report Missing" : "Report Lacking",
                       missing ? "You must include text details or an image to report a mission accomplished."
                               : "Text-only reports must include more detail, or include a photo.",
                       {"OK"}, [this](const eng::ButtonEvent&) {
                           kit_.hideOverlay();
                           if (!missionAccomplished_) textBox_->show();
                       });
        return;
    }
    sendReport();
}

void SceneReport::sendReport() {
    const std::int64_t id = mission_->id;
    if (displayedPhotoFile_) {
        // Synced before the row below counts it: a power cut never leaves
        // a report whose photo is empty.
        const bool hadStoredPhoto = mimageExists(platform_.files().documentsDir(), id, platform_.log());
        const auto r =
            copyFile(displayedPhotoFile_->filename().string(), displayedPhotoFile_->parent_path(), missionPhotoName(id),
                     platform_.files().documentsDir(), Overwrite::Yes, platform_.log(), platform_.files().fileCalls());
        if (r != CopyResult::Copied) {
            // The report only claims a photo that is really stored.
            platform_.log().line("scene_report: the photo could not be stored with the report");
            // What the report had before is what survives: a copy that failed
            // after its rename may stand there now, but not for a power cut.
            photoPresent_ = hadStoredPhoto;
        }
    }
    const ReportState& st = reportState_;
    ShareBoxes boxes{st.switchFB, st.switchTwitter, !platform_.isAndroid() && st.switchInstagram};
    const std::string text = textBox_->text();
    const HasPhoto photo = photoPresent_ ? HasPhoto::Yes : HasPhoto::No;
    const std::int64_t xp = reportXP(progress_.prefs.qv_lvl_xp.value_or(1), text.size(), photo, boxes,
                                     progress_.prefs.qv_doublexp.value_or(false) ? DoubleXP::On : DoubleXP::Off);

    // The report is stored before anything is awarded or shown: when the
    // database cannot take it (a full or read-only disk) the form stays as
    // it is, no XP is given, and the player is told.
    bool saved = false;
    if (auto db = progress_.openDatabase())
        saved = storeReport(*db, id, text, xp, mission_->accomplished() ? ReportKind::Update : ReportKind::First);
    if (!saved) {
        platform_.log().line(fmt::format("scene_report: storing the report of mission {} failed", id));
        kit_.sound().playSFX(kit_.sound().nopeSound);
        textBox_->hide();
        kit_.showCouldNotSave([this](const eng::ButtonEvent&) {
            kit_.hideOverlay();
            if (!missionAccomplished_) textBox_->show();
        });
        return;
    }

    // The photo is the report's now (or could not be, and is not offered
    // again): its temporary files, and the copies of a photo it replaced, go.
    removeTemporaryPhotos(platform_.files().temporaryDir(), id);
    eng::removePhotoCopies(platform_.files().temporaryDir(), platform_.files().document(missionPhotoName(id)),
                           eng::PhotoCopies::OfOlderVersions);

    sent_ = true;
    sentMissionId_ = id;
    auto& h = kit_;
    h.effectsBehind(nullptr);
    h.effectsOn(*mainButton_.get(), h.fxTime);

    // The form fades; the text box goes when its fade ends.
    auto& tweens = platform_.engine().tweens();
    if (auto* f = form_.get()) tweens.to(*f, {.alpha = 0.0}, tweenOptions(times_.formFade));
    if (auto* p = photoLayer_.get()) tweens.to(*p, {.alpha = 0.0}, tweenOptions(times_.formFade));
    textBox_->dismiss();
    if (auto* v = textBox_->view())
        tweens.to(*v, {.alpha = 0.0},
                  tweenOptions(times_.formFade, 0, eng::Easing::Linear, [this] { textBox_->hide(); }));
    missionAccomplished_ = true;

    sentReportText_ = text;
    const std::int64_t award = xp - storedReportXP_;
    platform_.log().line(fmt::format("Awarding {} XP for this mission report", award));
    progress_.awardXP(award);
    const bool levelUpNow = progress_.xpRequiredForLevelup() - progress_.prefs.qv_xp.value_or(0) <= 0;
    kit_.sound().playSFX(kit_.sound().loadEffect(levelUpNow ? levelUpSound : accomplishedSound));
    storedReportXP_ = xp;
    progress_.updateMACount();
    progress_.updateBadge();

    buildResult(xp, boxes);

    notifications_.redoNotificationsAfter(notificationRefreshMs);
    if (!platform_.qv_devmode) reviewPrompt_.scheduleAfter(reviewRequestMs);

    shareText_ = shareText(session_.current_mission(), sentReportText_);
    waitingForTwitter_ = waitingForFB_ = instagramPending_ = false;
    if (boxes.twitter) {
        waitingForTwitter_ = true;
        startTwitterShare();
    }
    if (boxes.facebook) startFacebookShare();
    if (boxes.instagram) {
        if (photoPresent_)
            instagramPending_ = true;
        else
            platform_.log().line("No image, skipping instagram share");
    }
    const int n = static_cast<int>(resultLines_.size()) - 1;  // the optional lines; the XP line is last
    testWaitingStates(times_.slot(n + 3));
    timeoutTimer_ = platform_.engine().timers().after(shareTimeoutMs, [this] { onTimeout(); });
}

eng::DisplayObject& SceneReport::resultText(const std::string& text, double y, const ColorSpec& color, double alpha) {
    StyledOptions o;
    o.text = text;
    o.size = 18;
    o.textColor = color;
    o.glowColor = colorTitle;
    o.glowOffset = 1;
    o.width = platform_.actualContentWidth() - 20;
    o.align = eng::TextAlign::Center;
    o.x = platform_.centerX();
    o.y = y;
    auto& t = addStyledText(*result_.get(), platform_.engine(), o, platform_.device().platform);
    t.name = "result line";
    t.alpha = alpha;
    return t;
}

void SceneReport::fadeIn(eng::DisplayObject& o, std::int64_t delay, double to, std::function<void()> done) {
    platform_.engine().tweens().to(o, {.alpha = to},
                                   tweenOptions(times_.fadeIn, delay, eng::Easing::Linear, std::move(done)));
}

void SceneReport::buildResult(std::int64_t xp, const ShareBoxes& boxes) {
    if (auto* r = result_.get()) r->clear();
    resultLines_.clear();
    const std::string title = "GOOD WORK\nADVENTURER!";
    StyledOptions o;
    o.text = title;
    o.font = fontTitle;
    const double firstLine = 110 + std::max(0.0, platform_.safeScreenOriginY());
    const double titleTop = platform_.safeScreenOriginY() + 26;
    o.size = titleSizeFor(title, firstLine - 12 - titleTop);
    o.textColor = colorTitleInverse;
    o.glowColor = colorTitle;
    o.glowOffset = 1;
    o.width = platform_.actualContentWidth() - 10;
    o.align = eng::TextAlign::Center;
    o.x = platform_.centerX();
    o.y = titleTop + (firstLine - 12 - titleTop) / 2;
    auto& gw = addStyledText(*result_.get(), platform_.engine(), o, platform_.device().platform);
    gw.name = "good work";
    // Clear of the first result line below it.
    gw.y = std::min(gw.y, firstLine - 12 - gw.height() / 2);
    gw.alpha = 0;
    goodWork_ = gw.handle();
    fadeIn(gw, times_.titleAt);

    double y = firstLine;
    int k = 0;
    auto line = [&](const std::string& text, const ColorSpec& color) -> eng::DisplayObject& {
        auto& t = resultText(text, y, color);
        fadeIn(t, times_.slot(k));
        resultLines_.push_back(t.handle());
        ++k;
        return t;
    };
    if (photoPresent_) {
        line("PHOTO BONUS !", colorSuccess);
        y += 20;
    }
    if (boxes.facebook) {
        fbLineY_ = y;
        fbLine_ = line("Sharing to Facebook...", colorGlow).handle();
        y += 20;
    }
    if (boxes.twitter) {
        twLineY_ = y;
        twLine_ = line("Sharing to Twitter...", colorGlow).handle();
        y += 20;
    }
    const int n = k;
    const double xpY = y;
    line(fmt::format("{} XP awarded!", xp), colorSuccess);

    const std::int64_t threshold = progress_.xpRequiredForLevelup();
    const LevelOutcome lo =
        levelOutcome(progress_.prefs.qv_xp.value_or(0), xp, threshold, progress_.prefs.qv_lvl_xp.value_or(0));
    const double bottomRow = platform_.layout.lastButtonY;
    const double levelY = std::min(xpY + 20 + 220 + lo.lineDrop, bottomRow - 60);
    // Short screens: the rings move up rather than sit under the level line.
    const double ringY = std::max(xpY + 100, std::min(xpY + 120, levelY - 20 - 92));
    const std::int64_t T = times_.slot(n + 1);

    // The capsule flies from the main button into the rings.
    auto& capsule = kit_.newImageRect(*result_.get(), "capsule.png", 100, 100);
    capsule.name = "capsule";
    capsule.x = mainButton_->x;
    capsule.y = mainButton_->y;
    capsule.alpha = 0;
    capsule.xScale = capsule.yScale = 0.1;
    capsule_ = capsule.handle<eng::Image>();
    auto& tweens = platform_.engine().tweens();
    tweens.to(capsule,
              {.x = platform_.centerX(), .y = ringY, .xScale = 3.0, .yScale = 3.0, .rotation = 360.0, .alpha = 0.8},
              tweenOptions(T));
    tweens.to(capsule, {.xScale = 1.0, .yScale = 1.0, .rotation = 720.0, .alpha = 0.0}, tweenOptions(T, T));

    timers_.at(T, [this, lo, ringY, T] {
        auto ring = [&](eng::Color ringColor, eng::Color background, const char* name) -> eng::ProgressRing& {
            eng::ProgressRingOptions ro;
            ro.name = name;
            ro.radius = 90;
            ro.ringDepth = 0.3;
            ro.direction = eng::RingDirection::CounterClockwise;
            ro.strokeWidth = 3;
            ro.strokeColor = eng::Color{0, 0, 0, 1};
            ro.ringColor = ringColor;
            ro.backgroundColor = background;
            ro.position = lo.ringStart;
            auto& r = result_->add<eng::ProgressRing>(platform_.engine(), ro);
            r.x = platform_.centerX();
            r.y = ringY;
            r.alpha = 0;
            return r;
        };
        auto& lower = ring(eng::Color{0, 0, 0, 1}, eng::Color{1, 1, 1, 1}, "lower ring");
        auto& upper = ring(drawColor(colorTitle), eng::Color{0, 0, 0, 0}, "upper ring");
        lowerRing_ = lower.handle<eng::ProgressRing>();
        upperRing_ = upper.handle<eng::ProgressRing>();
        fadeIn(lower, 0, 1.0);
        fadeIn(upper, 0, 0.9);

        auto em = kit_.newEmitter("part_wdemitter.json");
        em->name = "result emitter";
        em->x = platform_.centerX();
        em->y = ringY;
        auto& e = static_cast<eng::Emitter&>(result_->insert(std::move(em)));
        e.start();
        resultEmitter_ = e.handle<eng::Emitter>();

        const auto full = [this] {
            const eng::Color green{0.271f, 0.996f, 0, 1};
            for (auto* r : {lowerRing_.get(), upperRing_.get()})
                if (r) r->ringColor = green;
            if (auto* em = resultEmitter_.get()) {
                auto& d = em->definition();
                d.startColor.r = d.startColor.b = 0;
                d.finishColor.r = d.finishColor.b = 0;
                d.startColorVariance.r = d.startColorVariance.b = d.startColorVariance.g = 0;
                d.finishColorVariance.r = d.finishColorVariance.b = 0;
                d.speed = 300;
            }
        };
        const std::int64_t ringTime = ringBaseMs + T;
        if (lo.lowerTarget)
            lower.goTo(*lo.lowerTarget, ringTime, *lo.lowerTarget >= 1 ? full : std::function<void()>{});
        if (lo.upperTarget)
            upper.goTo(*lo.upperTarget, ringTime, *lo.upperTarget >= 1 ? full : std::function<void()>{});
    });

    auto& level = resultText(lo.levelLine, levelY, colorSuccess);
    level.name = "level line";
    fadeIn(level, times_.slot(n + 2));
    levelLine_ = level.handle();

    finalButtonY_ = std::min(levelY + lo.buttonGap, bottomRow);
    auto& fb = sizedButton(
        platform_.engine(), *result_.get(), lo.buttonLabel, 200, platform_.centerX(), finalButtonY_,
        [this] { onMenuButtonRelease(); }, "final");
    fb.alpha = 0;
    fb.isVisible = false;
    finalButton_ = fb.handle<eng::Button>();
}

void SceneReport::testWaitingStates(std::int64_t delay) {
    if (!waitingForFB_ && !waitingForTwitter_) {
        removeHandle(waitingLine_);
        if (auto* s = spinner_.get()) s->removeSelf();
        spinner_.reset();
        if (auto* b = finalButton_.get()) {
            b->isVisible = true;
            fadeIn(*b, delay, 1.0, [this] {
                if (auto* fb = finalButton_.get()) kit_.effectsBehind(fb);
            });
            finalShown_ = true;
        }
        if (instagramPending_) {
            instagramPending_ = false;
            instagramTimer_ = platform_.engine().timers().after(instagramHandOffMs, [this] { shareInstagram(); });
        }
        return;
    }
    if (spinner_ || waitingLine_) return;
    eng::SpinnerOptions so;
    so.name = "waiting spinner";
    auto& sp = result_->add<eng::Spinner>(platform_.engine(), so);
    sp.x = platform_.screenOriginX() + 265;
    sp.y = finalButtonY_;
    sp.alpha = 0;
    sp.start();
    spinner_ = sp.handle<eng::Spinner>();
    fadeIn(sp, delay);
    auto& line = resultText("Waiting for network...", finalButtonY_, colorGlow);
    line.name = "waiting line";
    waitingLine_ = line.handle();
    fadeIn(line, delay);
}

void SceneReport::onTimeout() {
    platform_.log().line("timeoutTimer fired");
    waitingForFB_ = waitingForTwitter_ = false;
    testWaitingStates(0);
}

void SceneReport::showShareResult(eng::Handle<eng::DisplayObject>& line, double y, const std::string& text,
                                  const ColorSpec& color) {
    if (auto* old = line.get()) {
        auto it = std::find_if(resultLines_.begin(), resultLines_.end(), [&](auto& h) { return h.get() == old; });
        if (it != resultLines_.end()) resultLines_.erase(it);
        old->removeSelf();
    }
    auto& t = resultText(text, y, color);
    platform_.engine().tweens().to(t, {.alpha = 1.0}, tweenOptions(times_.fadeIn ? 200 : 0));
    line = t.handle();
    resultLines_.push_back(line);
}

void SceneReport::startTwitterShare() {
    const std::int64_t id = mission_->id;
    std::string image;
    if (photoPresent_) {
        image = missionPhotoName(id);
        const auto photo = platform_.files().document(image);
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(photo, ec);
        if (!ec) {
            platform_.log().line(fmt::format("Image filesize = {}", bytes));
            if (needsReducedCopy(static_cast<std::int64_t>(bytes))) {
                // Twitter refuses big photos: a copy at the screen's size goes instead.
                if (auto reduced = reducedTweetCopy(id, photo)) image = reduced->string();
            }
        }
    }
    std::weak_ptr<void> life = lifetime();
    platform_.twitter().tweet(shareText_, image, [this, life, id, &progress = progress_](const eng::TweetResult& r) {
        if (life.expired()) {
            // Still stored when the screen is gone.
            if (!r.isError && !r.id.empty())
                if (auto db = progress.openDatabase()) storeTweetId(*db, id, boundedShareAnswer(r.id).text);
            return;
        }
        onTweetResult(r, id);
    });
}

std::optional<std::filesystem::path> SceneReport::reducedTweetCopy(std::int64_t id,
                                                                   const std::filesystem::path& photo) {
    auto& g = platform_.graphics();
    const auto& vp = platform_.viewport();
    const PixelSize screen{static_cast<int>(std::lround(vp.actualContentWidth * g.pixelsPerUnit())),
                           static_cast<int>(std::lround(vp.actualContentHeight * g.pixelsPerUnit()))};
    auto loaded = g.loadPhotoFile(photo.string(), screen.width, screen.height);
    if (!loaded || !loaded->texture) {
        platform_.log().line("Twitter: the photo could not be read for its reduced copy; sending it as it is");
        return std::nullopt;
    }
    const PixelSize out = reducedCopySize(
        {static_cast<int>(std::lround(loaded->contentWidth)), static_cast<int>(std::lround(loaded->contentHeight))},
        screen);
    const float w = static_cast<float>(out.width), h = static_cast<float>(out.height);
    const eng::Color white{1, 1, 1, 1};
    const std::vector<eng::Vertex> quad = {{0, 0, white, 0, 0}, {w, 0, white, 1, 0}, {w, h, white, 1, 1},
                                           {0, 0, white, 0, 0}, {w, h, white, 1, 1}, {0, h, white, 0, 1}};
    eng::PixelBuffer pixels =
        g.renderOffscreen(out.width, out.height, [&] { g.drawTriangles(quad, loaded->texture.get()); });
    loaded.reset();
    const auto target = platform_.files().temporary(reducedCopyName(id));
    if (!g.writeJpeg(pixels, target.string(), 100)) {
        platform_.log().line("Twitter: the reduced copy could not be written; sending the photo as it is");
        return std::nullopt;
    }
    std::error_code ec;
    platform_.log().line(fmt::format("Reduced image filesize = {}", std::filesystem::file_size(target, ec)));
    return target;
}

bool SceneReport::resultShownFor(std::int64_t id) const {
    return missionAccomplished_ && mission_ && mission_->id == id;
}

void SceneReport::storeShareAnswer(std::int64_t id, const std::string& answer, ShareColumn column) {
    const BoundedAnswer kept = boundedShareAnswer(answer);
    if (kept.cut)
        platform_.log().line(
            fmt::format("Share answer of {} bytes cut to {} before it is stored", answer.size(), kept.text.size()));
    auto db = progress_.openDatabase();
    if (!db) return;
    if (column == ShareColumn::Twitter)
        storeTweetId(*db, id, kept.text);
    else
        storeFacebookResponse(*db, id, kept.text);
}

void SceneReport::onTweetResult(const eng::TweetResult& r, std::int64_t id) {
    platform_.log().line(fmt::format("Twitter answer: status {} response {}", r.status, r.response));
    std::string text;
    ColorSpec color = colorFailure;
    if (r.notAvailable) {
        text = "Twitter sharing not available yet";
    } else if (r.isError) {
        int code = 1;
        auto j = nlohmann::json::parse(r.response, nullptr, false);
        if (j.is_object() && j.contains("errors") && j["errors"].is_array() && !j["errors"].empty() &&
            j["errors"][0].is_object() && j["errors"][0].contains("code") && j["errors"][0]["code"].is_number_integer())
            code = j["errors"][0]["code"].get<int>();
        if (code == 187) {
            text = "Tweet already exists :)";
            color = colorSuccess;
        } else {
            text = "Tweet failed to send :(";
        }
    } else if (r.id.empty()) {
        text = "Twitter phantom error :(";
    } else {
        // Stored for the mission that was sent, wherever the player is now.
        storeShareAnswer(id, r.id, ShareColumn::Twitter);
        text = "Twitter BONUS !";
        color = colorSuccess;
    }
    if (!resultShownFor(id)) return;
    showShareResult(twLine_, twLineY_, text, color);
    waitingForTwitter_ = false;
    platform_.log().line("waitingForTwitter = false");
    testWaitingStates(0);
}

void SceneReport::startFacebookShare() {
    registerFacebookListener();
    facebookLoginCheck();
    const std::string& host = platform_.settings().webServiceHost;
    eng::FacebookDialog d;
    d.link = host.empty() ? std::string() : homePageUrl(host);
    d.title = "Plumora";
    d.description = shareText_;
    if (photoPresent_) {
        uploadFilename_ = uploadFilename(platform_.mission_userID, mission_->id);
        uploadForFacebook(d);
        waitingForFB_ = true;
        platform_.log().line("waitingForFB = true");
        return;
    }
    waitingForFB_ = true;
    platform_.log().line("waitingForFB = true");
    platform_.facebook().showDialog(platform_.isAndroid() ? "link" : "feed", d);
}

void SceneReport::uploadForFacebook(eng::FacebookDialog dialog) {
    const std::string& host = platform_.settings().webServiceHost;
    const std::int64_t id = mission_->id;
    if (host.empty()) {
        platform_.log().line("uploadListenerWithImage Network error: no web service host is set");
        return;
    }
    // The copy that leaves the device carries the picture and its
    // orientation, not where or with what it was taken.
    const auto upload = platform_.files().temporary(fmt::format("mimage_{}_upload.jpg", id));
    if (!writeShareCopy(platform_.files().document(missionPhotoName(id)), upload)) {
        platform_.log().line("uploadListenerWithImage Network error: the photo could not be read");
        return;
    }
    std::vector<std::pair<std::string, std::string>> headers = {{"filename", uploadFilename_},
                                                                {"mission_id", std::to_string(id)},
                                                                {"user_id", platform_.mission_userID},
                                                                {"report_text", reportTextHeader(sentReportText_)}};
    addDeviceSecret(headers, platform_.device().secret);
    dialog.photos = {eng::FacebookPhoto{sharedPhotoUrl(host, uploadFilename_)}};
    const bool withText = !sentReportText_.empty();
    fbUpload_ = platform_.http().putFile(
        webServiceUrl(host, "/api/send_report_image.php"), upload, "image/jpeg", std::move(headers),
        [this, dialog = std::move(dialog), withText](const eng::HttpResponse& r) {
            // A refused upload is no better than a lost one: Facebook could not
            // fetch the photo, so the dialog would share a broken picture.
            if (!r.ok()) {
                platform_.log().line("uploadListenerWithImage Network error: " +
                                     (r.transportFailed ? r.error : fmt::format("status {}", r.status)));
                return;
            }
            platform_.clipboard().setText(shareText_);
            auto open = [this, dialog] { platform_.facebook().showDialog("photo", dialog); };
            if (!reportState_.fbPasteHintShown && withText) {
                reportState_.fbPasteHintShown = true;
                std::weak_ptr<void> life = lifetime();
                platform_.alerts().show("Paste For Text",
                                        "Use the PASTE function to quickly add your text report to the Facebook share.",
                                        {"OK"}, [life, open](int) {
                                            if (!life.expired()) open();
                                        });
            } else {
                open();
            }
        });
}

void SceneReport::onFacebookEvent(const eng::FacebookEvent& e) {
    platform_.log().line(fmt::format("FB event: type {} phase {} didComplete {} isError {} response {}", e.type,
                                     e.phase, e.didComplete, e.isError, e.response));
    if (e.type == "login") {
        if (e.phase != "login") platform_.log().line("FB listener exit on login error ");
        return;
    }
    if (e.type != "dialog" && e.type != "request") {
        platform_.log().line("FB other event type ???");
        return;
    }
    std::string text;
    ColorSpec color = colorFailure;
    if (e.isError && e.response.find("not available") != std::string::npos) {
        // A build without a Facebook client says so rather than claiming a share.
        text = "Facebook sharing not available yet";
    } else if (e.didComplete && !e.isError) {
        if (sentMissionId_) storeShareAnswer(*sentMissionId_, e.response, ShareColumn::Facebook);
        text = "Facebook BONUS !";
        color = colorSuccess;
    } else if (e.response == "Duplicate status message") {
        text = "Facebook post already exists :)";
        color = colorSuccess;
    } else {
        text = !e.didComplete && !e.isError ? "Facebook share canceled" : "Facebook share failed :(";
    }
    if (!sentMissionId_ || !resultShownFor(*sentMissionId_)) return;
    showShareResult(fbLine_, fbLineY_, text, color);
    waitingForFB_ = false;
    platform_.log().line("waitingForFB = false");
    testWaitingStates(0);
}

void SceneReport::shareInstagram() {
    if (!mission_) return;
    const std::string path = platform_.files().document(missionPhotoName(mission_->id)).string();
    const std::string url = "instagram://library?LocalIdentifier=" + urlEncode(path);
    platform_.clipboard().setText(shareText_);
    auto open = [this, url] {
        platform_.log().line("Opening " + url);
        if (!platform_.urls().openUrl(url))
            platform_.alerts().show(
                "Instagram not available",
                "Instagram is not available on this device. Install the Instagram app to enable this "
                "share option.",
                {"OK"}, [](int) {});
    };
    if (!reportState_.instagramPasteHintShown) {
        reportState_.instagramPasteHintShown = true;
        std::weak_ptr<void> life = lifetime();
        platform_.alerts().show("Paste For Text",
                                "Instagram doesn't let us fill in your report caption. But we put it into your PASTE "
                                "field!\n\nUse the PASTE function to quickly add your caption in the Instagram share.",
                                {"OK"}, [life, open](int) {
                                    if (!life.expired()) open();
                                });
    } else {
        open();
    }
}

}  // namespace game
