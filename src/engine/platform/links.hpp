#pragma once
#include <string>
#include <vector>

namespace eng {

// Opening addresses (web pages in the browser, other apps' URL schemes) and
// the clipboard.
class Links {
public:
    virtual ~Links() = default;
    // False when nothing on the device can open the address.
    virtual bool openURL(const std::string& url) = 0;
    virtual void copyToClipboard(const std::string& text) = 0;
};

}  // namespace eng
