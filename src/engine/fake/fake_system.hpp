/*
 * In-memory doubles for opening URLs, the clipboard and process control, which keep what they were
 * given for a test to inspect.
 */
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/clipboard.hpp"
#include "engine/platform/process_control.hpp"
#include "engine/platform/url_opener.hpp"

namespace eng {

class FakeUrlOpener final : public UrlOpener {
public:
    bool openUrl(const std::string& url) override {
        // Recorded before the result is known, so a refused URL is listed too.
        opened.push_back(url);
        return canOpen;
    }
    bool canOpen = true;
    std::vector<std::string> opened;
};

class FakeClipboard final : public Clipboard {
public:
    void setText(const std::string& t) override { text_ = t; }
    std::optional<std::string> text() const override { return text_; }

private:
    // Empty until the first setText(), which tells an untouched clipboard from one holding an
    // empty string.
    std::optional<std::string> text_;
};

// Records the request to close and the end of the process, which a test
// survives.
class FakeProcessControl final : public ProcessControl {
public:
    void requestClose() override { calls.push_back("requestClose"); }
    void endProcess() override {
        calls.push_back("endProcess");
        ended = true;
    }
    std::vector<std::string> calls;
    bool ended = false;
};

}  // namespace eng
