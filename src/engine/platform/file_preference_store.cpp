#include "engine/platform/file_preference_store.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>

#include "engine/platform/bounded_json.hpp"

namespace eng {

FilePreferenceStore::FilePreferenceStore(std::filesystem::path dir, Logger& log, FileCalls& calls,
                                         std::function<std::int64_t()> now)
    : dir_(std::move(dir)), log_(log), calls_(calls), now_(std::move(now)) {
    if (!now_) now_ = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    // Every save finishes before the call that asked for it returns, so none
    // is under way while the store opens: a temporary file here is what a
    // crash cut short.
    if (const int n = removeLeftoverTemporaries(dir_))
        log_.line("Preferences: removed " + std::to_string(n) + " unfinished save(s) an earlier run left");
}

// Each unreadable event keeps its own copy: a second one must not destroy
// the progress rescued from the first.
void FilePreferenceStore::setAside(const std::filesystem::path& path, const std::string& why) const {
    namespace fs = std::filesystem;
    const std::string prefix = path.filename().string() + ".unreadable-";
    std::error_code ec;
    fs::path aside;
    for (int n = 0;; ++n) {
        aside = path.parent_path() / (prefix + std::to_string(now_()) + (n ? "-" + std::to_string(n) : ""));
        if (!fs::exists(fs::symlink_status(aside, ec))) break;
    }
    fs::rename(path, aside, ec);
    if (ec) {
        log_.line("Preferences: " + path.string() + " " + why + " and could not be kept aside (" + ec.message() +
                  "); starting without stored preferences");
        return;
    }
    log_.line("Preferences: " + path.string() + " " + why + "; kept it as " + aside.string());

    std::vector<std::pair<std::int64_t, fs::path>> copies;
    for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        const std::string stamp = name.substr(prefix.size());
        copies.emplace_back(std::atoll(stamp.c_str()), it->path());
    }
    if (copies.size() <= keptAsideCopies) return;
    std::sort(copies.begin(), copies.end());
    for (std::size_t i = 0; i + keptAsideCopies < copies.size(); ++i) {
        fs::remove(copies[i].second, ec);
        log_.line("Preferences: removed the oldest kept-aside copy " + copies[i].second.string());
    }
}

FilePreferenceStore::Category& FilePreferenceStore::load(const std::string& category) const {
    if (auto it = cache_.find(category); it != cache_.end()) return it->second;
    Category& c = cache_[category];
    const auto path = fileFor(category);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return c;
    if (const auto size = std::filesystem::file_size(path, ec); !ec && size > maxFileBytes) {
        setAside(path, "is too large to be a preference file (" + std::to_string(size) + " bytes)");
        return c;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        log_.line("Preferences: cannot read " + path.string() + "; starting without stored preferences");
        return c;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    auto j = parseBoundedJson(ss.str());
    if (j.is_discarded() || !j.is_object()) {
        setAside(path, "is not a preference file");
        return c;
    }
    for (auto& [k, v] : j.items()) {
        ++c.rawKeys;
        if (v.is_boolean())
            c.values[k] = v.get<bool>();
        else if (v.is_number())
            c.values[k] = v.get<double>();
        // Any other type reads as absent.
    }
    return c;
}

std::optional<PrefValue> FilePreferenceStore::get(const std::string& category, const std::string& key) const {
    const Category& c = load(category);
    auto it = c.values.find(key);
    if (it == c.values.end()) return std::nullopt;
    return it->second;
}

std::size_t FilePreferenceStore::storedKeyCount(const std::string& category) const { return load(category).rawKeys; }

bool FilePreferenceStore::setBatch(const std::string& category,
                                   const std::vector<std::pair<std::string, PrefValue>>& values) {
    Category& c = load(category);
    auto merged = c.values;
    for (const auto& [k, v] : values) merged[k] = v;
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [k, v] : merged) {
        if (std::holds_alternative<bool>(v))
            j[k] = std::get<bool>(v);
        else
            j[k] = std::get<double>(v);
    }
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    if (!writeFileAtomically(fileFor(category), j.dump(2) + "\n", {}, calls_)) {
        log_.line("Preferences: could not write " + fileFor(category).string() + " (kept in memory)");
        // Keep the values for this run even though the disk refused them.
        c.values = std::move(merged);
        return false;
    }
    c.values = std::move(merged);
    c.rawKeys = c.values.size();
    return true;
}

}  // namespace eng
