/*
 * Passes an address to the browser through the UrlOpener and puts a panel into the native layer
 * where the page would have been. Opening closes an earlier panel first, so this object shows one
 * at a time, and the handle to it is what tells whether the view is open. An address that could
 * not be opened still gets a panel, with a different note.
 */
#include "engine/desktop/desktop_web_view.hpp"

#include "engine/facade/engine.hpp"
#include "engine/widget/shapes.hpp"
#include "engine/widget/style.hpp"

namespace eng {

DesktopWebView::DesktopWebView(Engine& engine, UrlOpener& urls) : engine_(engine), urls_(urls) {}

DesktopWebView::~DesktopWebView() {
    if (auto* p = panel_.get()) p->removeSelf();
}

void DesktopWebView::open(const std::string& url, const WebViewFrame& frame) {
    close();
    const bool opened = urls_.openUrl(url);
    engine_.log().line(opened ? "web view: the page went to the browser" : "web view: the browser could not be opened");
    Graphics& g = engine_.graphics();
    auto& view = engine_.stage().nativeLayer().add<Group>();
    view.name = "web view";
    view.x = frame.x;
    view.y = frame.y;
    panel_ = view.handle<Group>();

    auto& page = view.add<RoundedRect>(frame.width, frame.height, 6);
    page.fill = style::withAlpha(style::paper(), 0.92f);
    page.stroke = style::withAlpha(style::blueDark(), 0.5f);
    page.strokeWidth = 1;
    page.name = "web view page";
    page.isHitTestable = true;
    page.onTouch = [](DisplayObject&, const TouchEvent&) { return true; };

    // Leaves 20 units at each side of the centred texts: a frame 300 wide gives them 260.
    const double inner = frame.width - 40;
    auto& note = view.add<Text>(g, TextSpec{opened ? openedText : "This page could not be opened in a web browser.",
                                            style::systemFontBold(), 15, inner, TextAlign::Center});
    note.color = style::blue();
    note.y = -24;
    note.name = "web view note";
    auto& address = view.add<Text>(g, TextSpec{url, style::systemFont(), 12, inner, TextAlign::Center});
    address.color = style::inkSoft();
    address.y = 14;
    address.name = "web view address";
}

void DesktopWebView::close() {
    // The handle gives null when there is no panel, so a second close finds nothing to remove.
    if (auto* p = panel_.get()) p->removeSelf();
    panel_.reset();
}

}  // namespace eng
