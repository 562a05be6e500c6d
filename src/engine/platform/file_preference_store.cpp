#include "engine/platform/file_preference_store.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include "engine/platform/atomic_file.hpp"

namespace eng {

FilePreferenceStore::FilePreferenceStore(std::filesystem::path dir, Logger& log) : dir_(std::move(dir)), log_(log) {}

FilePreferenceStore::Category& FilePreferenceStore::load(const std::string& category) const {
    if (auto it = cache_.find(category); it != cache_.end()) return it->second;
    Category& c = cache_[category];
    const auto path = fileFor(category);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return c;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        log_.line("Preferences: cannot read " + path.string() + "; starting without stored preferences");
        return c;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    auto j = nlohmann::json::parse(ss.str(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        const auto aside = path.string() + ".unreadable";
        std::filesystem::rename(path, aside, ec);
        log_.line("Preferences: " + path.string() + " is not a preference file; kept it as " + aside);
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
    if (!writeFileAtomically(fileFor(category), j.dump(2) + "\n")) {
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
