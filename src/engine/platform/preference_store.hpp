#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace eng {

// A stored preference is a boolean or a number.
using PrefValue = std::variant<bool, double>;

// Key/value store with categories (one file per category on the desktop).
// A key that cannot be read is simply absent; no error reaches the game.
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;
    virtual std::optional<PrefValue> get(const std::string& category, const std::string& key) const = 0;
    // Writes every pair in one go: either the whole batch lands or the
    // previous state stays. Returns false when it could not be written.
    virtual bool setBatch(const std::string& category,
                          const std::vector<std::pair<std::string, PrefValue>>& values) = 0;
    // The same batch, read back by get() at once and made durable later:
    // beside the game where the store can (saves in a row are written in
    // their order, the newest always last, never lost), at once otherwise.
    // `failed`, when given, is called on the game thread if the write that
    // carried this batch failed; the values stay for this run.
    virtual void setBatchLater(const std::string& category,
                               const std::vector<std::pair<std::string, PrefValue>>& values,
                               std::function<void()> failed = {}) {
        if (!setBatch(category, values) && failed) failed();
    }
    // Makes every batch given so far durable before it returns (an exit, a
    // suspend, a step that must survive a kill). False when the last write
    // of some category failed.
    virtual bool flush() { return true; }
};

// In-memory store for tests; can be told to fail writes.
class MemoryPreferenceStore final : public PreferenceStore {
public:
    std::optional<PrefValue> get(const std::string& category, const std::string& key) const override {
        auto c = data_.find(category);
        if (c == data_.end()) return std::nullopt;
        auto k = c->second.find(key);
        if (k == c->second.end()) return std::nullopt;
        return k->second;
    }
    bool setBatch(const std::string& category, const std::vector<std::pair<std::string, PrefValue>>& values) override {
        if (failWrites) return false;
        for (const auto& [k, v] : values) data_[category][k] = v;
        ++batches;
        return true;
    }
    void erase(const std::string& category, const std::string& key) { data_[category].erase(key); }
    void set(const std::string& category, const std::string& key, PrefValue v) { data_[category][key] = v; }
    std::map<std::string, std::map<std::string, PrefValue>>& raw() { return data_; }

    bool failWrites = false;
    int batches = 0;

private:
    std::map<std::string, std::map<std::string, PrefValue>> data_;
};

}  // namespace eng
