#pragma once
#include <string>
#include <vector>

#include "engine/platform/links.hpp"

namespace eng {

// Records every address and clipboard text; web addresses "open".
class FakeLinks final : public Links {
public:
    bool openURL(const std::string& url) override {
        opened.push_back(url);
        return url.rfind("http", 0) == 0 || canOpenOthers;
    }
    void copyToClipboard(const std::string& text) override { clipboard = text; }
    bool canOpenOthers = false;
    std::vector<std::string> opened;
    std::string clipboard;
};

}  // namespace eng
