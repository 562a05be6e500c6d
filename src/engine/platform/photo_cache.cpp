/*
 * Names the cached copies of photos and deletes copies by reading those names back. A name joins a
 * hash of the photo's path with a hash of its size and modification time, so a copy is matched to
 * its photo by comparing text, without opening an image. Both removals list the cache first and
 * delete only after the listing ends. A photo that cannot be examined has no version, so no copy
 * counts as current for it.
 */
#include "engine/platform/photo_cache.hpp"

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "engine/platform/fnv1a.hpp"

namespace eng {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view copyPrefix = "photo_cache_";
constexpr std::size_t hashDigits = 16;

// Copies are named by fnv1a, the same in every build, so that a copy made by
// one version of the game is still recognised by the next.

std::string hex(std::uint64_t v) {
    // Padding to 16 digits matters, since parseCopyName() cuts names at fixed places: 5 becomes
    // 0000000000000005, and the extra char holds the terminating zero.
    char out[hashDigits + 1];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(v));
    return out;
}

std::string photoPart(const fs::path& photo) { return hex(fnv1a(photo.lexically_normal().string())); }

std::optional<std::string> versionPart(const fs::path& photo) {
    std::error_code ec;
    if (!fs::is_regular_file(photo, ec)) return std::nullopt;
    const auto size = fs::file_size(photo, ec);
    if (ec) return std::nullopt;
    const auto time = fs::last_write_time(photo, ec);
    if (ec) return std::nullopt;
    // The bar keeps the two numbers apart: size 12 with time 3 and size 1 with time 23 would
    // otherwise both read 123.
    return hex(fnv1a(std::to_string(static_cast<unsigned long long>(size)) + "|" +
                     std::to_string(static_cast<long long>(time.time_since_epoch().count()))));
}

struct CopyName {
    std::string photo, version;
};

bool isHex(std::string_view s) {
    if (s.size() != hashDigits) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// "photo_cache_<16 hex>_<16 hex>_<w>x<h>.jpg", or nothing.
std::optional<CopyName> parseCopyName(std::string_view name) {
    if (name.substr(0, copyPrefix.size()) != copyPrefix) return std::nullopt;
    name.remove_prefix(copyPrefix.size());
    // At least 34 characters make index 33, the second underscore, valid to read.
    if (name.size() < 2 * hashDigits + 2 || name[hashDigits] != '_' || name[2 * hashDigits + 1] != '_')
        return std::nullopt;
    CopyName c{std::string(name.substr(0, hashDigits)), std::string(name.substr(hashDigits + 1, hashDigits))};
    if (!isHex(c.photo) || !isHex(c.version)) return std::nullopt;
    std::string_view size = name.substr(2 * hashDigits + 2);
    if (size.size() < 4 || size.substr(size.size() - 4) != ".jpg") return std::nullopt;
    size.remove_suffix(4);
    const auto x = size.find('x');
    if (x == 0 || x == std::string_view::npos || x + 1 == size.size()) return std::nullopt;
    for (std::size_t i = 0; i < size.size(); ++i)
        if (i != x && (size[i] < '0' || size[i] > '9')) return std::nullopt;
    return c;
}

// Looser than parseCopyName(): the prefix alone counts, so names of another shape are seen by the
// cleanup too.
bool isCopyName(std::string_view name) { return name.substr(0, copyPrefix.size()) == copyPrefix; }

template <class Doomed>
int removeCopiesWhere(const fs::path& cacheDir, Doomed doomed) {
    int removed = 0;
    std::error_code ec;
    std::vector<fs::path> gone;
    for (fs::directory_iterator it(cacheDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!isCopyName(name)) continue;
        std::error_code st;
        // The link itself is examined, so a link to a directory counts as a file here, and
        // removing it leaves the directory alone.
        if (fs::is_directory(it->symlink_status(st))) continue;
        if (doomed(parseCopyName(name))) gone.push_back(it->path());
    }
    for (const auto& p : gone) {
        std::error_code rm;
        if (fs::remove(p, rm)) ++removed;
    }
    return removed;
}

}  // namespace

std::optional<std::string> photoCopyName(const fs::path& photo, int maxWidth, int maxHeight) {
    if (maxWidth <= 0 || maxHeight <= 0) return std::nullopt;
    const auto version = versionPart(photo);
    if (!version) return std::nullopt;
    return std::string(copyPrefix) + photoPart(photo) + "_" + *version + "_" + std::to_string(maxWidth) + "x" +
           std::to_string(maxHeight) + ".jpg";
}

int removePhotoCopies(const fs::path& cacheDir, const fs::path& photo, PhotoCopies which) {
    const std::string mine = photoPart(photo);
    // Empty for All, but also when the photo is gone or unreadable; then every version goes, even
    // with OfOlderVersions.
    const std::optional<std::string> now = which == PhotoCopies::All ? std::nullopt : versionPart(photo);
    return removeCopiesWhere(cacheDir, [&](const std::optional<CopyName>& c) {
        return c && c->photo == mine && (!now || c->version != *now);
    });
}

int removeStalePhotoCopies(const fs::path& cacheDir, const std::vector<fs::path>& photoDirs) {
    // The copies first: only the photos they were made of need a look at
    // their size and time, not every photo of a long history.
    std::vector<std::pair<fs::path, std::optional<CopyName>>> copies;
    std::set<std::string> wanted;
    std::error_code ec;
    for (fs::directory_iterator it(cacheDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!isCopyName(name)) continue;
        std::error_code st;
        if (fs::is_directory(it->symlink_status(st))) continue;
        auto parsed = parseCopyName(name);
        if (parsed) wanted.insert(parsed->photo);
        copies.emplace_back(it->path(), std::move(parsed));
    }
    if (copies.empty()) return 0;
    // Each of those photos there is now, by the part of the name it gives its copies.
    std::map<std::string, std::string> current;
    if (!wanted.empty())
        for (const auto& dir : photoDirs) {
            std::error_code dirEc;
            for (fs::directory_iterator it(dir, dirEc), end; !dirEc && it != end; it.increment(dirEc)) {
                // Photos and copies may share a directory; a copy must not be taken for a photo.
                if (isCopyName(it->path().filename().string())) continue;
                // The hash covers the path as listed, so photoDirs must be spelled as in the paths
                // given to photoCopyName().
                const std::string part = photoPart(it->path());
                if (!wanted.count(part)) continue;
                if (auto v = versionPart(it->path())) current[part] = *v;
            }
        }
    int removed = 0;
    for (const auto& [path, c] : copies) {
        // An unparsed name, a photo not found and a changed version all fall through to removal.
        const auto it = c ? current.find(c->photo) : current.end();
        if (c && it != current.end() && it->second == c->version) continue;
        std::error_code rm;
        if (fs::remove(path, rm)) ++removed;
    }
    return removed;
}

}  // namespace eng
