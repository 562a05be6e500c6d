#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>

#include "engine/platform/atomic_file.hpp"

#include "engine/platform/logger.hpp"
#include "engine/platform/preference_store.hpp"

namespace eng {

// One JSON file per category ("<dir>/<category>.json"): an object of keys
// to booleans or numbers. Written atomically. A file that cannot be parsed,
// or is far larger than any the game writes, is moved aside as
// "<category>.json.unreadable-<unix time>" (never overwritten; the newest
// few are kept) and the category starts empty.
class FilePreferenceStore final : public PreferenceStore {
public:
    // `now` names the kept-aside copies (Unix seconds; the system clock when
    // not given).
    FilePreferenceStore(std::filesystem::path dir, Logger& log, FileCalls& calls = systemFileCalls(),
                        std::function<std::int64_t()> now = {});
    std::optional<PrefValue> get(const std::string& category, const std::string& key) const override;
    bool setBatch(const std::string& category, const std::vector<std::pair<std::string, PrefValue>>& values) override;
    std::filesystem::path fileFor(const std::string& category) const { return dir_ / (category + ".json"); }
    // Keys present in a category, whatever their type (wrong types included).
    std::size_t storedKeyCount(const std::string& category) const;

    // A real preference file is a few hundred bytes; one beyond this is not
    // one the game wrote, and reading it would cost seconds at every start.
    static constexpr std::uintmax_t maxFileBytes = 256 * 1024;
    // Kept-aside copies per category; older ones are removed.
    static constexpr std::size_t keptAsideCopies = 3;

private:
    struct Category {
        std::map<std::string, PrefValue> values;
        std::size_t rawKeys = 0;
    };
    Category& load(const std::string& category) const;
    void setAside(const std::filesystem::path& path, const std::string& why) const;
    std::filesystem::path dir_;
    Logger& log_;
    FileCalls& calls_;
    std::function<std::int64_t()> now_;
    mutable std::map<std::string, Category> cache_;
};

}  // namespace eng
