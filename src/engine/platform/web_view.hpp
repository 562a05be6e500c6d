#pragma once
#include <string>

namespace eng {

// Where a web view sits, in content units (its centre and size).
struct WebViewFrame {
    double x = 160, y = 240, width = 320, height = 480;
};

// A native web view above the game's display showing one address. One at a
// time: opening another replaces it.
class WebViewService {
public:
    virtual ~WebViewService() = default;
    virtual void open(const std::string& url, const WebViewFrame& frame) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
};

}  // namespace eng
