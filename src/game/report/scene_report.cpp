/*
 * Runs the screen where a mission's report is written, sent and rewarded. create() builds the
 * form, the photo layers and the result once; each showing then reloads the current mission's row
 * into mission_ and resets what the last one left. The main button leads through validation to
 * sendReport, which stores the report before it awards XP and starts the shares. Their answers
 * return through onShareNews, and testWaitingStates decides whether the result still waits or is
 * final. sent_ and missionAccomplished_ hold back further sending and editing until the next
 * showing.
 */
#include "game/report/scene_report.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engine/display/emitter.hpp"
#include "engine/platform/ads.hpp"
#include "engine/platform/url_opener.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/switch.hpp"
#include "engine/widget/text_box.hpp"
#include "game/core/navigation.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/rules/text_rules.hpp"
#include "game/core/scene_context.hpp"
#include "game/core/screen_kit.hpp"
#include "game/core/session.hpp"
#include "game/core/sound.hpp"
#include "game/core/styled_text.hpp"
#include "game/missions/rules/mission_list.hpp"
#include "game/report/report_look.hpp"
#include "game/services/mission_notifications.hpp"
#include "game/services/report_state.hpp"
#include "game/services/review_prompt.hpp"

namespace game {

namespace {

constexpr const char* placeholderText =
    "^ do this! When completed, report your experience here, with a photo or text...";
constexpr const char* accomplishedSound = "SFX/Accomplished_Mission_SFX_V4_7_11.mp3";
constexpr const char* levelUpSound = "SFX/Acompolished mission_Alt_Levelup_SFX_8_14.mp3";
constexpr const char* instagramTagPage = "https://www.instagram.com/explore/tags/plumora/";
constexpr eng::Color backgroundBlue{0.161f, 0.294f, 0.627f, 0.8f};
// Also limits the photo area, which ends half of this plus 8 above the centre of the first share
// row: 17 with a size of 18.
constexpr double labelSize = 18;

}  // namespace

// photo_ and result_ get functions that read this object when called, not values copied now, so
// photo_ sees missionAccomplished_ and the layout as they are at that moment. times_, in contrast,
// is worked out once here from the fast mode and the motion setting.
SceneReport::SceneReport(SceneContext& c)
    : platform_(c.platform),
      ads_(c.ads),
      urls_(c.urls),
      session_(c.session),
      progress_(c.progress),
      nav_(c.nav),
      kit_(c.kit),
      notifications_(c.notifications),
      reviewPrompt_(c.reviewPrompt),
      reportState_(c.reportState),
      shares_(c.reportShares),
      times_(
          resultTimes(c.platform.qv_fastmode, c.platform.reducedMotion() ? ResultMotion::Reduced : ResultMotion::Full)),
      photo_(c.platform, c.kit, c.reportState,
             {.sent = [this] { return missionAccomplished_; },
              .enlargedView = [this](bool big) { onPhotoEnlarged(big); },
              .bottom = [this] { return shareRowY(0) - labelSize / 2 - 8; }}),
      result_(c.platform, c.progress, c.kit, *this, [this] { onMenuButtonRelease(); }) {}

// The shares come from the scene context and are not made by this screen, while their listener
// points back to it, so they are told when it goes.
SceneReport::~SceneReport() { shares_.screenGone(); }

// Between the status bar (22 high at the safe area's top) and the status line.
double SceneReport::titleY() const { return platform_.safeScreenOriginY() + 26 + titleRoom() / 2; }
// The 37 is half the height of the phone's text box and the 22 leaves room for the status line
// above it. titleY() centres the title in this room, so the two must start from the same 26 below
// the safe area's top.
double SceneReport::titleRoom() const { return reportTextBoxY - 37 - 22 - (platform_.safeScreenOriginY() + 26); }

// Rows 0 and 1 are the share rows, row 2 the main button, all counted up
// from the bottom button row so they clear the photo area on every screen.
double SceneReport::shareRowY(int row) const {
    // With lastButtonY at 440 the main button is at 394, row 1 at 360 and row 0 at 330. The photo
    // area's lower limit is taken from row 0, so moving these rows moves that too.
    const double mainY = platform_.layout.lastButtonY - 46;
    return row == 2 ? mainY : mainY - 34 - 30.0 * (1 - row);
}

// ---- Built once -------------------------------------------------------------

void SceneReport::create() {
    // What is added later is drawn above what came before, so the order of the build calls is the
    // order of the layers: background, form, photo, result.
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
    // A finished touch beside the controls ends typing and may point the player to the main
    // button.
    bg.onTouch = [this](eng::DisplayObject&, const eng::TouchEvent& e) {
        if (e.phase == eng::TouchPhase::Ended) onBackgroundTouch();
        return true;
    };
    background_ = bg.handle<eng::Rect>();

    // One group holds the title, labels, switches and buttons, so a single alpha fades them
    // together when the report is sent. The text box and the photo's own layer are outside it and
    // need fades of their own.
    form_ = g.add<eng::Group>().handle<eng::Group>();
    form_->name = "form";
    buildForm();
    buildShareRows();
    buildButtons();
    // Above the form: the enlarged view's backdrop, the photo, its buttons,
    // then the result of a sent report.
    photo_.buildLayers(g);
    result_.attach(g);

    auto stars = kit_.newEmitter("part_air_stars.json");
    stars->name = "title stars";
    stars->x = platform_.centerX();
    stars->y = titleY();
    stars->definition().maxParticles = 20;
    stars->definition().duration = 0.5;
    stars->definition().positionVarianceX = 150;
    stars->definition().positionVarianceY = 30;
    // The emitter's ownership moves into the group here, which leaves stars empty; from this point
    // it is reached through the returned reference.
    auto& e = static_cast<eng::Emitter&>(g.insert(std::move(stars)));
    e.start();

    // Listening starts after the form is built, because onShareNews uses the handles of the
    // switches and the text box.
    shareNews_ = shares_.listen([this](const ShareNews& n) { onShareNews(n); });
    shares_.registerFacebookListener();
    nav_.removeScene("scene_menu");
}

void SceneReport::buildForm() {
    const bool tablet = platform_.profile.tablet;
    eng::TextBoxOptions o;
    o.id = "reportText";
    o.name = "reportText";
    o.x = platform_.centerX();
    o.y = reportTextBoxY;
    o.width = platform_.contentWidth() * 0.8;
    o.height = tablet ? 64 : 74;
    o.fontSize = tablet ? 14 : 13;
    o.placeholder = placeholderText;
    o.returnKey = eng::ReturnKey::Done;
    o.onInput = [this](const eng::TextBoxEvent& e) { onTextInput(e); };
    // The box is not a child of form_, so hiding or fading the form does not touch it. Wherever
    // the form gives way to something else, the box has to be hidden as well, and shown again
    // afterwards.
    textBox_ = std::make_unique<eng::TextBox>(platform_.engine(), o);
    // The photo buttons are placed from the box's lower edge, 37 below its centre on a phone and
    // 32 on a tablet.
    photo_.buildButtons(*form_.get(), reportTextBoxY + o.height / 2);
}

void SceneReport::buildShareRows() {
    const double left = platform_.screenOriginX() + 26,
                 right = platform_.screenOriginX() + platform_.actualContentWidth() - 26;
    // The id does more than name the switch: onShareSwitch tells the switches apart by it and
    // treats an id it does not know as Instagram's. A changed or added id must be matched there.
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
    // The switches start from the choices held in reportState_, where onShareSwitch also writes
    // them.
    const ReportState& st = reportState_;
    switchFB_ = box("switchFB", st.switchFB, right, shareRowY(0));
    switchTwitter_ = box("switchTwitter", st.switchTwitter, right, shareRowY(1));
    // On Android the handle stays empty, so code that goes through the three switches together
    // must test it before use.
    if (!platform_.isAndroid()) switchInstagram_ = box("switchInstagram", st.switchInstagram, left, shareRowY(1));
}

void SceneReport::buildButtons() {
    auto& e = platform_.engine();
    const double y = platform_.layout.lastButtonY;
    // This label is just a start; showMission sets it again for each mission, to match whether the
    // mission is accomplished already.
    mainButton_ = reportButton(
                      e, *form_.get(), "MISSION ACCOMPLISHED", 250, platform_.centerX(), shareRowY(2),
                      [this] { onMainButton(); }, "main")
                      .handle<eng::Button>();
    menuButton_ =
        reportButton(
            e, *form_.get(), "MENU", 110, platform_.centerX() - 60, y, [this] { onMenuButtonRelease(); }, "menu")
            .handle<eng::Button>();
    listButton_ = reportButton(
                      e, *form_.get(), "LIST", 110, platform_.centerX() + 60, y, [this] { onListButton(); }, "list")
                      .handle<eng::Button>();
}

// ---- Each showing --------------------------------------------------------------

void SceneReport::willShow() { showMission(); }

// The scene is built once but may be shown again for another mission, so the result, timers,
// labels and photo of the last showing are cleared before the new row is read. After that either
// the whole form is filled from the row or showMissing takes over.
void SceneReport::showMission() {
    missionAccomplished_ = false;
    sent_ = false;
    result_.clear();
    shares_.stopTimers();
    statusTimer_.cancel();
    removeHandle(title_);
    removeHandle(statusLine_);
    removeHandle(missingMessage_);
    clearShareLabels();
    cleanupScene();
    photo_.reset();
    // Sending a report fades the form to alpha 0, so a new showing has to bring it back.
    if (auto* f = form_.get()) {
        f->alpha = 1;
        f->isVisible = true;
    }

    // Emptied before the read, so that no current id, a database that does not open and a row that
    // is not found all end in showMissing, not in the last mission's data.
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
        // Drawn at once, as the timer's first call comes a second later.
        refreshStatusLine();
        // The time-left line, redrawn from the time now.
        statusTimer_ = platform_.engine().timers().everyRedraw(1000, [this] {
            // Ticks are skipped while the photo is enlarged. Nothing is lost, since the next one
            // after it works from the time now rather than counting seconds.
            if (!photo_.enlarged()) refreshStatusLine();
        });
    }
    textBox_->setText(m.report_text);
    // What this mission has already been credited with. sendReport awards the difference to the
    // new report's XP.
    storedReportXP_ = m.report_xp;

    photo_.showStored(m.id);
    showShareLabels();

    // The box is a view over every screen: shown now, it would float over
    // the transition before its screen is there (didShow shows it).
    textBox_->hide();
    // showMissing hides the main button and the enlarged photo hides all three, so a new showing
    // cannot count on them being visible.
    for (auto* b : {mainButton_.get(), menuButton_.get(), listButton_.get()}) b->isVisible = true;
}

void SceneReport::showMissing() {
    // A notification can name a mission that a full reset removed: say so,
    // show nothing of another mission, and offer the way out.
    missing_ = true;
    missionAccomplished_ = false;
    textBox_->setText("");
    textBox_->hide();
    photo_.showNone();
    // The labels are gone by now, but the switches stay with the form, so they are hidden rather
    // than removed. showShareLabels sets their visibility afresh when a mission is found again.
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

// The words come from the session and not from the row read into mission_. sendReport hands the
// same session text to the shares, so the title on screen and the mission named in a share agree.
void SceneReport::showTitle() {
    removeHandle(title_);
    const std::string& text = session_.current_mission();
    StyledOptions o;
    // An empty mission text still gives a title object, holding one blank.
    o.text = text.empty() ? " " : text;
    o.font = fontTitle;
    o.size = fittedTitleSize(platform_, text, titleRoom());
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
    o.size = bodyTextSize(platform_, 12);
    o.textColor = colorTitleInverse;
    o.x = platform_.centerX();
    // The offset is half the box's height, 64 on a tablet and 74 on a phone, so the line is
    // centred 10 above the box's upper edge. A new box height in buildForm needs a change here
    // too.
    const double boxTop = reportTextBoxY - (platform_.profile.tablet ? 32 : 37);
    o.y = boxTop - 10;
    auto& t = addStyledText(*form_.get(), platform_.engine(), o, platform_.device().platform);
    t.name = "status line";
    statusLine_ = t.handle();
}
// An accomplished mission shows its completion date on this line, so it is left alone. The text of
// the last line outlives the line itself when showMission removes it, so a missing line must also
// lead to a rebuild; comparing texts alone would leave the next showing without one if the time
// left reads the same.
void SceneReport::refreshStatusLine() {
    if (!mission_ || mission_->accomplished()) return;
    const std::string text =
        "Time left to complete: " +
        progress_.missionTimeRemaining(mission_->date_assigned, mission_->level, TimeTextForm::Long);
    // Rebuilt only when the text changes: a styled text costs a blur.
    if (text != statusText_ || !statusLine_) showStatusLine(text);
}

// shareLabels_ also holds the underlines and touch areas, which the three named handles do not
// reach, so removal goes through the list and the named handles are just emptied.
void SceneReport::clearShareLabels() {
    for (auto& h : shareLabels_) removeHandle(h);
    shareLabels_.clear();
    labelFB_.reset();
    labelTwitter_.reset();
    labelInstagram_.reset();
}

// Needs mission_ to be set, so it is called after the check for a missing mission. For each
// service a stored answer means shared: the label becomes a link with a checkmark and the switch
// is hidden. Without an answer, a plain label stands beside a visible switch.
void SceneReport::showShareLabels() {
    clearShareLabels();
    const ReportMission& m = *mission_;
    const bool ios = !platform_.isAndroid();
    const double left = platform_.screenOriginX() + 48;
    const double size = bodyTextSize(platform_, labelSize);
    auto label = [&](const std::string& text, double x, double y, const ColorSpec& color, eng::TextAlign anchor) {
        StyledOptions o;
        o.text = text;
        o.font = fontRegular;
        o.size = size;
        o.textColor = color;
        o.y = y;
        // Laid out from its left edge (or right edge) at x; the centre goes
        // into the options, so a rebuilt label comes back where it was.
        const double w = platform_.graphics()
                             .measureText(eng::TextSpec{text, fontRegular, size, {}, eng::TextAlign::Left})
                             .contentWidth;
        // With a width of 100, a label anchored left at 48 is centred at 98, and one anchored
        // right at 272 is centred at 222.
        o.x = anchor == eng::TextAlign::Left ? x + w / 2 : x - w / 2;
        auto& t = addStyledText(*form_.get(), platform_.engine(), o, platform_.device().platform);
        t.name = "share label " + text;
        shareLabels_.push_back(t.handle());
        return t.handle();
    };
    // Builds a finished share from three objects: the label, a line under it and a touch area 5
    // wider on each side. The last two take their place and size from the label after layout, so
    // the label must come first.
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
        // The action is copied into the handler, which outlives this call. It runs when the touch
        // ends inside the area, so sliding off the link before letting go cancels it.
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
            // The page address is read when the link is tapped; with none set, the tap is logged
            // and opens nothing.
            const std::string& page = platform_.settings().facebookPageUrl;
            if (page.empty())
                platform_.log().line("scene_report: no Facebook page address in the settings");
            else
                urls_.openUrl(page);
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
            labelInstagram_ =
                done("Instagram", left, y1, eng::TextAlign::Left, [this] { urls_.openUrl(instagramTagPage); });
            switchInstagram_->isVisible = false;
        } else {
            labelInstagram_ = label("Instagram |", left, y1, colorGlow, eng::TextAlign::Left);
            switchInstagram_->isVisible = true;
        }
    }
}

void SceneReport::didShow() {
    if (missing_) return;
    textBox_->show();
    // The fade after a sent report leaves the view at alpha 0, so showing the box alone would not
    // make it visible again.
    if (auto* v = textBox_->view()) v->alpha = 1;
    kit_.effectsAt(platform_.centerX(), titleY(), 150, 30, 1.0);
    // The highlight marks the likely next step: the update button for a report already stored,
    // otherwise the box where the text goes.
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

// Runs on the way out from a button and again from willHide, and also at the start of a showing,
// so its steps must bear being repeated. The shares are not stopped here; showMission stops their
// timers.
void SceneReport::cleanupScene() {
    result_.cleanup();
    statusTimer_.cancel();
    kit_.effectsBehind(nullptr);
}

void SceneReport::resume() {
    // Rebuilding gives a new object, so the handle is replaced with the one returned. An empty
    // handle is passed over, as no text was shown there.
    auto rebuild = [this](eng::Handle<eng::DisplayObject>& h) {
        if (h) h = recreateStyledText(platform_.engine(), h, platform_.device().platform);
    };
    rebuild(title_);
    rebuild(statusLine_);
    rebuild(labelFB_);
    rebuild(labelTwitter_);
    result_.resume(rebuild);
}

// ---- Input ---------------------------------------------------------------------

void SceneReport::onTextInput(const eng::TextBoxEvent& e) {
    // The box can still be typed in while it fades, so after sending it is hidden at the first
    // event.
    if (missionAccomplished_) {
        textBox_->hide();
        return;
    }
    // The return key ends editing; a pasted text keeps its line breaks.
    if (e.phase == eng::TextBoxPhase::Editing && e.newCharacters == "\n") {
        textBox_->dismiss();
        // oldText is the text from before the key press, so the line break that ended editing does
        // not stay in the report.
        textBox_->setText(e.oldText);
    }
}

// Typing ends in any state, before the checks, so a touch beside the box works even when nothing
// can be sent.
void SceneReport::onBackgroundTouch() {
    textBox_->dismiss();
    if (missionAccomplished_ || missing_) return;
    if (reportSendable(textBox_->text(), photo_.present() ? HasPhoto::Yes : HasPhoto::No))
        kit_.effectsBehind(mainButton_.get());
}

// The choice is written to reportState_, and sendReport reads it from there rather than from the
// switches. Ticking Facebook or Twitter starts the login at once, so that it can be settled before
// the report is sent.
void SceneReport::onShareSwitch(const std::string& id, bool on) {
    kit_.sound().playSFX(kit_.sound().buttonSound);
    ReportState& st = reportState_;
    eng::Switch* s = id == "switchFB"        ? switchFB_.get()
                     : id == "switchTwitter" ? switchTwitter_.get()
                                             : switchInstagram_.get();
    if (s) kit_.effectsOn(*s, id == "switchInstagram" ? kit_.fxTime / 6 : kit_.fxTime);
    if (id == "switchFB") {
        st.switchFB = on;
        if (on) shares_.facebookLoginCheck();
    } else if (id == "switchTwitter") {
        st.switchTwitter = on;
        if (on) shares_.twitterLogin();
    } else {
        st.switchInstagram = on;
    }
}

// Serves the form's own button and the result's. A pending level-up goes first and skips the ad;
// its flag is cleared before leaving, so that the next press takes the normal way. Otherwise an ad
// may be shown, and then a sent report leads to the awards and an unsent one to the menu.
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
    // A missing preference counts as not unlocked. If the database does not open or the count
    // fails, the count stays 0 and no ad is shown; 9 accepted missions give none either, 10 do.
    if (!progress_.prefs.qv_unlocked.value_or(false)) {
        std::int64_t acceptedMissions = 0;
        if (auto db = progress_.openDatabase()) acceptedMissions = countAcceptedMissions(*db).value_or(0);
        platform_.log().line(fmt::format("acceptedMissions = {}", acceptedMissions));
        if (interstitialDue(false, acceptedMissions)) ads_.showInterstitial();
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

void SceneReport::onPhotoEnlarged(bool big) {
    // The box is a view over the drawn layers and would cover the enlarged photo, so it is hidden
    // and not just dismissed.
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
    if (!big) kit_.effectsBehind(mainButton_.get());
}

// ---- Accomplishment -----------------------------------------------------------------

void SceneReport::onMainButton() {
    // The button stays pressable while the form fades out; a second press
    // would award the XP difference again.
    if (sent_ || missionAccomplished_ || !mission_) return;
    const std::string& text = textBox_->text();
    // An empty text without a photo is Missing. "Great fun!" has 10 bytes, under the 12 needed, so
    // without a photo it is Lacking.
    const ReportCheck check = validateReport(text, photo_.present() ? HasPhoto::Yes : HasPhoto::No);
    if (check != ReportCheck::Ok) {
        kit_.sound().playSFX(kit_.sound().nopeSound);
        // The box would lie over the alert, so it goes first. The alert's button brings it back,
        // unless a report has been sent by then and the form is gone.
        textBox_->hide();
        const bool missing = check == ReportCheck::Missing;
        overlayAsk_ =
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

// The order matters: the photo is kept, the XP worked out and the row stored, and only then do the
// fade, the award, the result and the shares follow. Up to the store a failure can still return to
// the form with nothing given away.
void SceneReport::sendReport() {
    const std::int64_t id = mission_->id;
    photo_.keepWithReport(id);
    const ReportState& st = reportState_;
    // Android has no Instagram switch, so whatever reportState_ holds for it is ignored there. The
    // copy fixes the choices for the XP, the result and the shares alike.
    ShareBoxes boxes{st.switchFB, st.switchTwitter, !platform_.isAndroid() && st.switchInstagram};
    // A copy, because the text is still needed for the shares after the box has been told to fade
    // and hide.
    const std::string text = textBox_->text();
    // Asked after keepWithReport, so the XP goes by the photo as that call left it.
    const HasPhoto photo = photo_.present() ? HasPhoto::Yes : HasPhoto::No;
    // At level XP 1, a text of 40 bytes with a photo and Facebook has base 12 and multiplier 2.5,
    // so 30 XP, or 60 with double XP. A missing level counts as 1.
    const std::int64_t xp = reportXP(progress_.prefs.qv_lvl_xp.value_or(1), text.size(), photo, boxes,
                                     progress_.prefs.qv_doublexp.value_or(false) ? DoubleXP::On : DoubleXP::Off);

    // The report is stored before anything is awarded or shown: when the
    // database cannot take it (a full or read-only disk) the form stays as
    // it is, no XP is given, and the player is told.
    bool saved = false;
    // A database that does not open leaves saved false and takes the same path as a failed write.
    // The kind comes from the row as read at showing, so updating an accomplished mission keeps
    // its completion date.
    if (auto db = progress_.openDatabase())
        saved = storeReport(*db, id, text, xp, mission_->accomplished() ? ReportKind::Update : ReportKind::First);
    if (!saved) {
        platform_.log().line(fmt::format("scene_report: storing the report of mission {} failed", id));
        kit_.sound().playSFX(kit_.sound().nopeSound);
        textBox_->hide();
        overlayAsk_ = kit_.showCouldNotSave([this](const eng::ButtonEvent&) {
            kit_.hideOverlay();
            if (!missionAccomplished_) textBox_->show();
        });
        return;
    }

    // The photo is the report's now (or could not be, and is not offered
    // again).
    photo_.removeLeftovers(id);

    // Set after the store has succeeded and not before, so that after a failed save the button can
    // be pressed for another try.
    sent_ = true;
    kit_.effectsBehind(nullptr);
    kit_.effectsOn(*mainButton_.get(), kit_.fxTime);

    // The form fades; the text box goes when its fade ends.
    auto& tweens = platform_.engine().tweens();
    // Form, photo layer and text box are separate objects, so each gets its own fade of the same
    // length and they vanish together.
    if (auto* f = form_.get()) tweens.to(*f, {.alpha = 0.0}, tweenOptions(times_.formFade));
    if (auto* p = photo_.layer()) tweens.to(*p, {.alpha = 0.0}, tweenOptions(times_.formFade));
    textBox_->dismiss();
    if (auto* v = textBox_->view())
        tweens.to(*v, {.alpha = 0.0},
                  tweenOptions(times_.formFade, 0, eng::Easing::Linear, [this] { textBox_->hide(); }));
    // From here the alert buttons no longer bring the box back, and share answers for this mission
    // are let through to the result.
    missionAccomplished_ = true;

    // A first report worth 28 with 0 stored awards 28. An update worth 30 then awards 2, the same
    // worth awards 0, and one worth 20 gives a negative award of -8.
    const std::int64_t award = xp - storedReportXP_;
    platform_.log().line(fmt::format("Awarding {} XP for this mission report", award));
    progress_.awardXP(award);
    // Tested after the award, so it sees the new total. Reaching the threshold exactly leaves 0
    // and counts as a level-up.
    const bool levelUpNow = progress_.xpRequiredForLevelup() - progress_.prefs.qv_xp.value_or(0) <= 0;
    kit_.sound().playSFX(kit_.sound().loadEffect(levelUpNow ? levelUpSound : accomplishedSound));
    // The stored row now holds this value, so the member follows it.
    storedReportXP_ = xp;
    progress_.updateMACount();
    progress_.updateBadge();

    // The result gets the report's full XP, not the difference just awarded, and the main button's
    // position to place itself by.
    result_.build({xp, boxes, photo_.present() ? HasPhoto::Yes : HasPhoto::No, mainButton_->x, mainButton_->y});

    // Both wait, 3 and 5 seconds, instead of running in the middle of the result's first steps.
    // The developer mode asks for no review.
    notifications_.redoNotificationsAfter(notificationRefreshMs);
    if (!platform_.qv_devmode) reviewPrompt_.scheduleAfter(reviewRequestMs);

    // Set before the shares start, because an answer that comes in is measured against this time.
    settleAt_ = platform_.millis() + result_.settleDelay();
    shares_.holdHintsFor(result_.settleDelay());
    shares_.start({id, session_.current_mission(), text, boxes, photo_.present() ? HasPhoto::Yes : HasPhoto::No});
    // Comes after start(), as before it no share of this report could be waiting.
    testWaitingStates(result_.settleDelay());
}

// The one place that chooses between waiting and final, asked after sending, after each answer
// shown and on a timeout. Without a share to wait for, the final state comes directly. Instagram's
// turn comes when nothing else is waiting.
void SceneReport::testWaitingStates(std::int64_t delay) {
    if (shares_.waiting()) {
        result_.showWaiting(delay);
        return;
    }
    result_.showFinal(delay);
    shares_.handOffInstagram();
}

// An answer may arrive after the player has moved to another mission; comparing the ids keeps it
// off that mission's screen.
bool SceneReport::resultShownFor(std::int64_t id) const {
    return missionAccomplished_ && mission_ && mission_->id == id;
}

void SceneReport::onShareNews(const ShareNews& n) {
    // An answer that comes before the result has settled leaves the final
    // button for its beat.
    const std::int64_t untilSettled = std::max<std::int64_t>(0, settleAt_ - platform_.millis());
    // A timeout brings no line to show, just another look at what is still waiting.
    if (n.kind == ShareNews::Kind::TimedOut) {
        testWaitingStates(untilSettled);
        return;
    }
    // Done before the returns below, so the box is cleared even when the message or the result
    // line is not shown. Kinds other than Facebook mean the Twitter switch here, a failed login
    // included.
    if (n.untick) {
        eng::Switch* s = n.kind == ShareNews::Kind::Facebook ? switchFB_.get() : switchTwitter_.get();
        if (s) s->setState(eng::SwitchState::Off);
    }
    if (n.kind == ShareNews::Kind::TwitterLogin) {
        // Once the report is sent the advice to tick the box again would be of no use, and a
        // missing mission has no box to tick.
        if (missionAccomplished_ || missing_) return;
        textBox_->hide();
        overlayAsk_ = kit_.showAlert("Twitter Login Failed",
                                     "Plumora could not log in to Twitter, so this report will not be tweeted. "
                                     "Tick the box again to try once more.",
                                     {"OK"}, [this](const eng::ButtonEvent&) {
                                         kit_.hideOverlay();
                                         if (!missionAccomplished_) textBox_->show();
                                     });
        return;
    }
    if (!resultShownFor(n.missionId)) return;
    result_.showShareResult(
        n.kind == ShareNews::Kind::Twitter ? ReportResult::ShareLine::Twitter : ReportResult::ShareLine::Facebook,
        n.text, n.color);
    // The share must be settled before the states are tested, or it would still count as waiting
    // and hold back the final button.
    shares_.settle(n.kind);
    testWaitingStates(untilSettled);
}

}  // namespace game
