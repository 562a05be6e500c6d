// Renders every widget in every state onto one picture for a person to look
// at: $PLUMORA_WIDGET_SHEET, else widget_sheet.png in the build's shots
// directory.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engine/desktop/headless.hpp"
#include "engine/platform/file_system.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/engine_alerts.hpp"
#include "engine/widget/progress_ring.hpp"
#include "engine/widget/scroll_view.hpp"
#include "engine/widget/slider.hpp"
#include "engine/widget/spinner.hpp"
#include "engine/widget/switch.hpp"
#include "engine/widget/table_view.hpp"
#include "engine/widget/text_box.hpp"

using namespace eng;

namespace {

// Fixture that owns one headless engine and the snapshots taken from it. The helpers add widgets
// to the scene layer. A page is built by calling backdrop() first, adding headings and widgets
// over it, then calling page(), which stores the frame in pages. clearStage() empties the stage
// before an unrelated page is built. The order of pages decides where each picture lands on the
// final sheet.
class WidgetSheet : public ::testing::Test {
protected:
    // A large phone, so the sheet is sharp.
    HeadlessEngine host{PLUMORA_TEST_RESOURCES, 1125, 2001};
    Engine& engine() { return host.engine(); }
    Group& layer() { return engine().stage().sceneLayer(); }
    std::vector<PixelBuffer> pages;

    // Anchored at its top left and placed at the screen origin rather than at 0, 0, so that it
    // also covers the strip above content zero, where page titles sit at y = -25.
    void backdrop() {
        const auto& vp = engine().viewport();
        auto& bg = layer().add<RoundedRect>(vp.actualContentWidth, vp.actualContentHeight, 0);
        bg.anchorX = bg.anchorY = 0;
        bg.x = vp.screenOriginX;
        bg.y = vp.screenOriginY;
        bg.fill = Color::rgb255(58, 92, 176);
        bg.fillBottom = Color::rgb255(18, 34, 84);
    }
    void heading(const std::string& text, double y) {
        TextSpec s;
        s.text = text;
        s.font = "Lato-BlackItalic";
        s.size = 13;
        auto& t = layer().add<Text>(engine().graphics(), s);
        t.anchorX = 0;
        t.x = 12;
        t.y = y;
        t.color = style::yellow();
    }
    // Puts a widget into its pressed look without going through the stage,
    // so several can be pressed at once.
    static void press(DisplayObject& w) {
        // The touch lands in the middle of the widget's own bounds: bounds from 168 to 308 give x
        // = 238. No Ended event follows, which is what leaves the widget looking pressed.
        const auto b = w.contentBounds();
        TouchEvent e;
        e.phase = TouchPhase::Began;
        e.x = e.xStart = (b.xMin + b.xMax) / 2;
        e.y = e.yStart = (b.yMin + b.yMax) / 2;
        // The widget must have a handler and the handler must claim the touch. A failed ASSERT
        // leaves only this helper, so the test goes on to draw the rest of the sheet.
        ASSERT_TRUE(w.onTouch && w.onTouch(w, e));
    }
    // The button lives in the scene layer, so the returned reference is for use before
    // clearStage() only.
    Button& button(const std::string& label, const std::string& def, const std::string& over, double x, double y,
                   double w = 140, double h = 40) {
        ButtonOptions o;
        o.id = label;
        o.label = label;
        o.defaultFile = def;
        o.overFile = over;
        o.width = w;
        o.height = h;
        o.font = "Lato-Italic";
        o.fontSize = 17;
        o.labelColor = Color{0, 0, 0, 1};
        // Without a picture the button is drawn in vectors, so the black label meant for the
        // pictures gives way to white, with dark blue while pressed.
        if (def.empty()) {
            o.labelColor = Color{1, 1, 1, 1};
            o.labelOverColor = style::blueDark();
        }
        auto& b = layer().add<Button>(engine(), std::move(o));
        b.x = x;
        b.y = y;
        return b;
    }
    Switch& toggle(SwitchStyle style, SwitchState state, double x, double y, const std::string& image = {}) {
        SwitchOptions o;
        o.style = style;
        o.initialState = state;
        // The position makes the group name different for each switch, for example
        // "sheet106.000000268.000000". In a shared group the radio buttons shown off and on side
        // by side would belong together and could change each other's state.
        o.radioGroup = "sheet" + std::to_string(x) + std::to_string(y);
        o.onImage = o.offImage = image;
        auto& s = layer().add<Switch>(engine(), std::move(o));
        s.x = x;
        s.y = y;
        return s;
    }
    // Steps the engine by 16 ms before the snapshot, so the picture is taken after a frame that
    // includes the widgets just added.
    void page() {
        host.advance(16);
        pages.push_back(host.snapshot());
    }
    // Both layers have to be emptied, because text boxes put their objects in the native layer and
    // not in the scene layer.
    void clearStage() {
        engine().stage().sceneLayer().clear();
        engine().stage().nativeLayer().clear();
    }
};

}  // namespace

TEST_F(WidgetSheet, EveryWidgetInEveryState) {
    // --- Page 1: buttons, switches, sliders ----------------------------------
    backdrop();
    heading("Buttons: images, vector, greyed, missing images", -25);
    button("MENU", "Button.png", "Button_down.png", 82, 10);
    press(button("MENU", "Button.png", "Button_down.png", 238, 10));
    button("OK", "", "", 82, 58);
    press(button("OK", "", "", 238, 58));
    button("LOCKED", "Button_grey.png", "Button_grey_down.png", 82, 106);
    press(button("LOCKED", "Button_grey.png", "Button_grey_down.png", 238, 106));
    // These file names stand for pictures that do not exist, so this pair shows what a button
    // falls back to when loading fails.
    button("MISSING", "sheet_missing.png", "sheet_missing_down.png", 82, 154);
    press(button("MISSING", "sheet_missing.png", "sheet_missing_down.png", 238, 154));
    button("", "Button_redo.png", "Button_redo_down.png", 42, 200, 40, 40);
    press(button("", "Button_redo.png", "Button_redo_down.png", 92, 200, 40, 40));

    heading("Switches: pictures, then vector fallbacks", 236);
    double x = 30;
    // The first pass starts at x = 30 and places switches at 30, 68, 106 and 144. The second
    // starts at 188 and places the fallbacks at 188, 226, 264 and 302, on the same line.
    for (const std::string& image : {std::string(), std::string("sheet_missing_switch.png")}) {
        toggle(SwitchStyle::Checkbox, SwitchState::Off, x, 268, image);
        toggle(SwitchStyle::Checkbox, SwitchState::On, x + 38, 268, image);
        toggle(SwitchStyle::Radio, SwitchState::Off, x + 76, 268, image);
        toggle(SwitchStyle::Radio, SwitchState::On, x + 114, 268, image);
        x += 158;
    }

    heading("Sliders: 0, 40, 100 from the sheet; 65 in vectors", 302);
    DirectoryFileSystem files(PLUMORA_TEST_RESOURCES, std::filesystem::temp_directory_path(),
                              std::filesystem::temp_directory_path());
    const auto layout = SliderSheetLayout::load(files);
    // Only an EXPECT, so a missing layout fails the test but the sheet is still drawn for the
    // person looking at it.
    EXPECT_TRUE(layout) << "widget-slider.json among the resources";
    int row = 0;
    for (int v : {0, 40, 100}) {
        SliderOptions o;
        o.width = 208;
        o.value = v;
        o.layout = layout;
        auto& s = layer().add<Slider>(engine(), std::move(o));
        s.x = 160;
        // Gives y = 336, 372 and 408. The vector slider below continues the same spacing at 444.
        s.y = 336 + 36.0 * row++;
    }
    SliderOptions vo;
    vo.width = 208;
    vo.value = 65;
    // With no sheet name and no layout the slider has no picture to draw from, which brings up its
    // vector form.
    vo.sheet.clear();
    auto& vs = layer().add<Slider>(engine(), std::move(vo));
    vs.x = 160;
    vs.y = 444;

    heading("Spinner: picture and vector wheel", 476);
    auto& sp1 = layer().add<Spinner>(engine(), SpinnerOptions{});
    sp1.x = 40;
    sp1.y = 506;
    SpinnerOptions so;
    so.image = "sheet_missing_spinner.png";
    auto& sp2 = layer().add<Spinner>(engine(), so);
    sp2.x = 100;
    sp2.y = 506;
    sp1.start();
    sp2.start();
    // Lets both wheels run for a while after start(), so they are caught in motion and not in
    // their first position. page() adds another 16 ms.
    host.advance(130);
    page();
    clearStage();

    // --- Page 2: progress rings and text boxes --------------------------------
    backdrop();
    heading("Progress rings: the result pair, full, a quarter", -25);
    ProgressRingOptions lower;
    lower.radius = 90;
    lower.ringDepth = 0.3;
    lower.direction = RingDirection::CounterClockwise;
    lower.strokeWidth = 3;
    lower.ringColor = Color{0, 0, 0, 1};
    lower.backgroundColor = Color{1, 1, 1, 1};
    lower.position = 0.35;
    auto& r1 = layer().add<ProgressRing>(engine(), lower);
    r1.x = 110;
    r1.y = 100;
    // Copies radius, depth, stroke and direction from the lower ring so the two line up exactly on
    // the same centre. The background must become transparent here, since the copied opaque white
    // would hide the ring beneath.
    ProgressRingOptions upper = lower;
    upper.ringColor = style::blue();
    upper.backgroundColor = Color{0, 0, 0, 0};
    upper.position = 0.6;
    auto& r2 = layer().add<ProgressRing>(engine(), upper);
    r2.x = 110;
    r2.y = 100;
    r2.alpha = 0.9;
    ProgressRingOptions full = lower;
    full.radius = 40;
    full.position = 1;
    full.ringColor = Color{0.271f, 0.996f, 0, 1};
    auto& r3 = layer().add<ProgressRing>(engine(), full);
    r3.x = 262;
    r3.y = 50;
    // Starts from fresh options, not from a copy of lower, so direction, ring depth and stroke
    // width show their defaults.
    ProgressRingOptions quarter;
    quarter.radius = 40;
    quarter.position = 0.25;
    quarter.ringColor = style::yellow();
    quarter.backgroundColor = style::withAlpha(Color{1, 1, 1, 1}, 0.35f);
    auto& r4 = layer().add<ProgressRing>(engine(), quarter);
    r4.x = 262;
    r4.y = 150;

    heading("Text boxes: placeholder, focused with text", 212);
    TextBoxOptions t1;
    t1.x = 160;
    t1.y = 262;
    t1.placeholder = "^ do this! When completed, report your experience here, with a photo or text...";
    // The test owns the text boxes itself, unlike the widgets added to a layer, and therefore has
    // to destroy them itself.
    auto box1 = std::make_unique<TextBox>(engine(), t1);
    TextBoxOptions t2 = t1;
    t2.y = 352;
    t2.text = "Went to the old harbour at dawn and asked a fisherman about his best catch.\nHe showed me";
    auto box2 = std::make_unique<TextBox>(engine(), t2);
    box2->focus();
    page();
    // The boxes go before clearStage(), while the objects they keep in the native layer still
    // exist.
    box1.reset();
    box2.reset();
    clearStage();

    // --- Page 3: table view and scroll view ----------------------------------
    auto listPage = [&] {
        backdrop();
        heading("Table view: rows, pressed row, separators, scroll bar", -25);
        TableViewOptions o;
        o.top = 0;
        o.height = 300;
        o.backgroundColor.reset();
        o.touchDelayMs = 30;
        // Runs when the table renders a row. The row's params must hold a std::string, as set at
        // insertRow() below, because the result is dereferenced without a check.
        o.onRowRender = [this](const RowRenderEvent& e) {
            TextSpec s;
            s.text = *e.paramsAs<std::string>();
            s.size = 16;
            // Leaves 78 units for the right-hand column and the margins. The row height is
            // measured below with the same 78, and the two must change together or wrapped text
            // will not fit its row.
            s.wrapWidth = e.width - 78;
            auto& t = e.row.add<Text>(engine().graphics(), s);
            t.anchorX = t.anchorY = 0;
            t.x = 10;
            t.y = 5;
            t.color = Color{1, 0.55f, 0, 1};
            TextSpec ts;
            // Rows with index 2, 5, 8 and so on show a green tick, the others a time in orange, so
            // both looks appear in the visible part.
            ts.text = e.index % 3 == 2 ? "✔" : "1d 4h";
            ts.size = 16;
            auto& tl = e.row.add<Text>(engine().graphics(), ts);
            tl.anchorX = 1;
            tl.anchorY = 0;
            tl.x = e.width - 10;
            tl.y = 5;
            tl.color = e.index % 3 == 2 ? Color{0, 0.6f, 0, 1} : Color{1, 0.55f, 0, 1};
        };
        auto& table = layer().add<TableView>(engine(), std::move(o));
        const char* texts[] = {"Cook a meal you have never tasted", "Call an old friend for no reason",
                               "Take a photo of something blue", "Walk a street you have never walked",
                               "Learn three words in a new language"};
        for (int i = 0; i < 24; ++i) {
            TableRowOptions r;
            // Measured as the list screen does: the text's height and a margin.
            TextSpec m;
            m.text = texts[i % 5];
            m.size = 16;
            m.wrapWidth = 320 - 78;
            // The 10 units are the 5 above the text, set as t.y in the renderer, and as much
            // below. Text 40 high gives a row of 50, while text 18 high gives 28 and is raised to
            // 32.
            r.height = std::max(32.0, engine().graphics().renderText(m).contentHeight + 10);
            r.params = std::string(texts[i % 5]);
            table.insertRow(std::move(r));
        }
        table.scrollToY(60);
        TouchEvent e;
        e.phase = TouchPhase::Began;
        e.x = e.xStart = 160;
        e.y = e.yStart = 110;
        table.onTouch(table, e);
        // Longer than the 30 ms touch delay set above, so the touch has turned into a pressed row
        // by the time of the snapshot.
        host.advance(50);
        table.scrollToY(60);  // shows the scroll bar

        heading("Scroll view (clipped)", 318);
        ScrollViewOptions so;
        so.top = 332;
        so.height = 180;
        so.left = 10;
        so.width = 300;
        so.scrollHeight = 600;
        so.backgroundColor = Color{1, 1, 1, 0.15f};
        auto& sv = layer().add<ScrollView>(engine(), std::move(so));
        TextSpec s;
        s.text =
            "This screen scrolls its long story about where the idea came from, who drew the "
            "pictures and who wrote the missions. Drag it up to read on; it never scrolls "
            "sideways, and what leaves the box is cut at its edges.";
        s.size = 20;
        s.font = "Lato-Italic";
        s.wrapWidth = 280;
        auto& block = sv.content().add<Text>(engine().graphics(), s);
        block.anchorX = block.anchorY = 0;
        block.x = 10;
        block.y = 10;
        block.color = style::yellow();
        // Well inside the range of 600 - 180 = 420. The text starts at 10, so its top now lies 30
        // units above the box and shows the clipping.
        sv.scrollToY(40);
    };
    // The list stays on the stage after its snapshot, because the alerts are pictured on top of
    // it.
    listPage();
    page();

    // --- Pages 4 and 5: native alerts over the list ---------------------------
    EngineAlerts alerts(engine());
    alerts.show("Time Limit Expired",
                "This mission has expired.\n\nWould you like to watch a reward video ad to re-activate this mission?",
                {"No Thanks", "Watch Video Ad"}, [](int) {});
    // Gives the alert time to come up fully before it is pictured.
    host.advance(300);
    page();
    Group* shown = alerts.view();
    ASSERT_NE(shown, nullptr);
    alerts.show("Review Plumora?", "If you're enjoying Plumora, please leave a review in the app store.",
                {"Review App", "No Thanks", "Maybe Later"}, [](int) {});
    // The count covers only alerts queued behind the visible one, so two calls to show() give 1.
    EXPECT_EQ(alerts.waiting(), 1u);
    // Answer the first through its button so the second comes up.
    for (auto& c : shown->children())
        if (auto* g = dynamic_cast<Group*>(c.get()))
            for (auto& b : g->children())
                if (b->label() == "No Thanks") {
                    // Together with the Ended event at the same centre point this makes a complete
                    // tap on the button.
                    press(*b);
                    TouchEvent up;
                    up.phase = TouchPhase::Ended;
                    const auto bb = b->contentBounds();
                    up.x = (bb.xMin + bb.xMax) / 2;
                    up.y = (bb.yMin + bb.yMax) / 2;
                    engine().stage().beginDispatch();
                    b->onTouch(*b, up);
                    engine().stage().endDispatch();
                    engine().stage().flush();
                    break;
                }
    host.advance(300);
    page();

    // --- Stitch: three pages a row ------------------------------------------
    ASSERT_EQ(pages.size(), 5u);
    const int pw = pages[0].width, ph = pages[0].height, gap = 12, cols = 3;
    PixelBuffer sheet;
    // Three pages have four gaps around them and two rows have three. Pages of 1125 by 2001 give a
    // sheet of 3423 by 4038.
    sheet.width = cols * pw + (cols + 1) * gap;
    sheet.height = 2 * ph + 3 * gap;
    sheet.rgba.assign(static_cast<std::size_t>(sheet.width) * sheet.height * 4, 0);
    // Sets every alpha byte, so the gaps and the empty sixth cell come out opaque black and not
    // transparent.
    for (std::size_t i = 3; i < sheet.rgba.size(); i += 4) sheet.rgba[i] = 255;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        // The fifth page has p = 4, so column 1 and row 1: ox = 12 + 1137 = 1149 and oy = 12 +
        // 2013 = 2025.
        const int ox = gap + static_cast<int>(p % cols) * (pw + gap),
                  oy = gap + static_cast<int>(p / cols) * (ph + gap);
        // Copied line by line because a sheet line is longer than a page line. All pages must have
        // the size of the first.
        for (int yy = 0; yy < ph; ++yy) std::copy_n(pages[p].at(0, yy), pw * 4, sheet.at(ox, oy + yy));
    }
    // Every page shows something beyond its backdrop.
    for (const auto& p : pages) {
        std::size_t bright = 0;
        for (std::size_t i = 0; i < p.rgba.size(); i += 4)
            if (p.rgba[i] > 200 && p.rgba[i + 1] > 200) ++bright;
        // More than one pixel in a hundred must be strong in both red and green, as white and
        // yellow are. The blue backdrop reaches at most 58 and 92, so it never counts.
        EXPECT_GT(bright, p.rgba.size() / 4 / 100);
    }
    const char* out = std::getenv("PLUMORA_WIDGET_SHEET");
    std::error_code ec;
    const std::filesystem::path dir = PLUMORA_SHOTS_DIR;
    // The error code form does not throw. If the directory cannot be made, writing the picture
    // into it fails below and reports the path.
    std::filesystem::create_directories(dir, ec);
    const std::string path = out ? std::string(out) : (dir / "widget_sheet.png").string();
    EXPECT_TRUE(host.graphics().writePng(sheet, path)) << path;
}
