/*
 * Answers file queries without raising filesystem errors: the error_code overloads turn a failure
 * into an empty list, false or nullopt.
 */
#include "engine/platform/file_system.hpp"

#include <fstream>
#include <sstream>

namespace eng {

namespace fs = std::filesystem;

std::vector<std::string> FileSystem::list(const fs::path& dir) const {
    std::vector<std::string> out;
    std::error_code ec;
    // A failure part way ends the loop, and the names gathered so far are still returned.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) out.push_back(it->path().filename().string());
    return out;
}

bool FileSystem::exists(const fs::path& p) const {
    std::error_code ec;
    return fs::exists(p, ec);
}

bool FileSystem::remove(const fs::path& p) const {
    std::error_code ec;
    return fs::remove(p, ec);
}

std::optional<std::string> FileSystem::readText(const fs::path& p) const {
    // Binary mode keeps line endings untranslated. An empty file gives an empty string, not
    // nullopt.
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace eng
