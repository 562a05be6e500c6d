/*
 * Keeps a history of opens and a count of closes beside one flag, so isOpen() reflects just the
 * latest call.
 */
#pragma once
#include <string>
#include <vector>

#include "engine/platform/web_view.hpp"

namespace eng {

// Records what was opened where, and the closes.
class FakeWebView final : public WebViewService {
public:
    struct Opened {
        std::string url;
        WebViewFrame frame;
    };
    void open(const std::string& url, const WebViewFrame& frame) override {
        opened.push_back({url, frame});
        open_ = true;
    }
    void close() override {
        // Counts a close with nothing open too, so it can exceed opened.size().
        ++closes;
        open_ = false;
    }
    bool isOpen() const override { return open_; }

    std::vector<Opened> opened;
    int closes = 0;

private:
    bool open_ = false;
};

}  // namespace eng
