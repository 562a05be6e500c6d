#pragma once
#include <string>

namespace eng {

// Hands an address to the system (a browser, the mail program, another app).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when nothing on the device can open it.
    virtual bool openUrl(const std::string& url) = 0;
};

}  // namespace eng
