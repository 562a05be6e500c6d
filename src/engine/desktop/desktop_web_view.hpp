#pragma once
#include <string>

#include "engine/display/display_object.hpp"
#include "engine/platform/url_opener.hpp"
#include "engine/platform/web_view.hpp"

namespace eng {

class Engine;

// A computer's web view is the player's browser: each open hands the address
// to it once, and the window shows, where the page would be, a panel saying
// so. The panel takes the touches inside it, as a page would.
class DesktopWebView final : public WebViewService {
public:
    DesktopWebView(Engine& engine, UrlOpener& urls);
    ~DesktopWebView() override;
    DesktopWebView(const DesktopWebView&) = delete;
    DesktopWebView& operator=(const DesktopWebView&) = delete;

    void open(const std::string& url, const WebViewFrame& frame) override;
    void close() override;
    bool isOpen() const override { return panel_.get() != nullptr; }
    Group* panel() const { return panel_.get(); }

    static constexpr const char* openedText = "The page opened in your web browser.";

private:
    Engine& engine_;
    UrlOpener& urls_;
    Handle<Group> panel_;
};

}  // namespace eng
