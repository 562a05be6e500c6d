#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace eng {

// Free-form console lines. The game never logs secrets through this.
class Logger {
public:
    virtual ~Logger() = default;
    virtual void line(std::string_view text) = 0;
};

// Writes to standard output and, when asked, keeps every line so that tests
// can read what was logged.
class ConsoleLogger final : public Logger {
public:
    explicit ConsoleLogger(bool echo = true, bool keep = false) : echo_(echo), keep_(keep) {}
    void line(std::string_view text) override;
    const std::vector<std::string>& lines() const { return lines_; }
    bool contains(std::string_view needle) const;
    void setEcho(bool echo) { echo_ = echo; }
    void setKeep(bool keep) { keep_ = keep; }

private:
    bool echo_;
    bool keep_;
    std::vector<std::string> lines_;
};

}  // namespace eng
