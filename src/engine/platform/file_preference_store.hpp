#pragma once
#include <filesystem>
#include <map>

#include "engine/platform/logger.hpp"
#include "engine/platform/preference_store.hpp"

namespace eng {

// One JSON file per category ("<dir>/<category>.json"): an object of keys
// to booleans or numbers. Written atomically. A file that cannot be parsed
// is moved aside (never silently overwritten) and the category starts empty.
class FilePreferenceStore final : public PreferenceStore {
public:
    FilePreferenceStore(std::filesystem::path dir, Logger& log);
    std::optional<PrefValue> get(const std::string& category, const std::string& key) const override;
    bool setBatch(const std::string& category, const std::vector<std::pair<std::string, PrefValue>>& values) override;
    std::filesystem::path fileFor(const std::string& category) const { return dir_ / (category + ".json"); }
    // Keys present in a category, whatever their type (wrong types included).
    std::size_t storedKeyCount(const std::string& category) const;

private:
    struct Category {
        std::map<std::string, PrefValue> values;
        std::size_t rawKeys = 0;
    };
    Category& load(const std::string& category) const;
    std::filesystem::path dir_;
    Logger& log_;
    mutable std::map<std::string, Category> cache_;
};

}  // namespace eng
