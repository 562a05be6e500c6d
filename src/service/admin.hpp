#pragma once
// The operator's commands: `plumora-service admin --data-dir DIR <command>`.

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "service/store.hpp"

namespace svc {

struct AdminIo {
    std::istream& in;  // for "add-missions LEVEL -"
    std::ostream& out;
    std::ostream& err;
};

// Runs one command (args without "admin" and the data directory); returns
// the exit status: 0 done, 1 refused or failed, 2 wrong usage.
int runAdmin(Store& store, const std::vector<std::string>& args, AdminIo io, std::int64_t now);

// The usage text of the admin commands.
std::string adminUsage();

// A mission text the catalogue takes: 1 to 500 bytes of UTF-8 without
// line breaks or other control characters, not only blanks.
bool isMissionText(const std::string& text);

inline constexpr int maxAwardXP = 10000;

}  // namespace svc
