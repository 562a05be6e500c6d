#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/atomic_file.hpp"

#include "engine/platform/logger.hpp"
#include "engine/platform/preference_store.hpp"
#include "engine/platform/work_pool.hpp"

namespace eng {

// One JSON file per category ("<dir>/<category>.json"): an object of keys
// to booleans or numbers. Written atomically. A file that cannot be parsed,
// or is far larger than any the game writes, is moved aside as
// "<category>.json.unreadable-<unix time>" (never overwritten; the newest
// few are kept) and the category starts empty.
//
// A file's sync costs a slow phone disk milliseconds, more than a frame can
// spare: given a work pool, setBatchLater() hands the writing to it. The
// values are read back at once; the file is written beside the game, one
// write at a time in the order of the saves, and saves that come while one
// is being written make one write of the newest content. flush() (and the
// destructor) waits for what is left, so an exit or a suspend loses nothing.
// A write that fails is logged, as one made at once is, when its outcome
// comes back at the pump.
class FilePreferenceStore final : public PreferenceStore {
public:
    // `now` names the kept-aside copies (Unix seconds; the system clock when
    // not given). `calls` may be used from a worker of the pool.
    FilePreferenceStore(std::filesystem::path dir, Logger& log, FileCalls& calls = systemFileCalls(),
                        std::function<std::int64_t()> now = {});
    ~FilePreferenceStore() override;
    FilePreferenceStore(const FilePreferenceStore&) = delete;
    FilePreferenceStore& operator=(const FilePreferenceStore&) = delete;

    // From now on setBatchLater() writes on `pool`, which must outlive the
    // store (without it, a later save is made at once).
    void writeBesideOn(WorkPool& pool) { pool_ = pool; }

    std::optional<PrefValue> get(const std::string& category, const std::string& key) const override;
    // Durable when it returns: waits for the saves before it first.
    bool setBatch(const std::string& category, const std::vector<std::pair<std::string, PrefValue>>& values) override;
    void setBatchLater(const std::string& category, const std::vector<std::pair<std::string, PrefValue>>& values,
                       std::function<void()> failed = {}) override;
    bool flush() override;
    // Saves handed to the pool whose outcome has not come back yet.
    bool writing() const { return !tasks_.empty(); }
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
    // The category's values as its file holds them, merged with `values`.
    std::map<std::string, PrefValue> merged(const Category& c,
                                            const std::vector<std::pair<std::string, PrefValue>>& values) const;

    // What the writer beside the game takes: the newest content of each
    // category not written yet. Shared with the worker, under its mutex.
    struct Outbox {
        struct Content {
            std::string text;
            std::uint64_t serial = 0;  // of the newest save it holds
            std::size_t keys = 0;
        };
        std::mutex mutex;
        std::map<std::string, Content> waiting;  // by category
        bool writing = false;                    // a task will take what waits
    };
    // One write made beside the game, as it ended.
    struct Written {
        std::string category;
        std::uint64_t serial = 0;
        std::size_t keys = 0;
        bool ok = false;
    };
    using Report = std::vector<Written>;
    static Report writeWaiting(const std::shared_ptr<Outbox>& outbox, const std::filesystem::path& dir,
                               FileCalls& calls);
    // The outcome of a task, on the game thread: failures logged and told.
    void take(const Report& report, bool tell);
    void finishTasks(bool tell);
    bool flushAll(bool tell);

    std::filesystem::path dir_;
    Logger& log_;
    FileCalls& calls_;
    std::function<std::int64_t()> now_;
    mutable std::map<std::string, Category> cache_;
    std::optional<std::reference_wrapper<WorkPool>> pool_;
    std::shared_ptr<Outbox> outbox_ = std::make_shared<Outbox>();
    std::uint64_t serial_ = 0;
    // Saves not known to be written yet, oldest first, with whom to tell of
    // a failure.
    struct Waiting {
        std::string category;
        std::uint64_t serial;
        std::function<void()> failed;
    };
    std::vector<Waiting> unwritten_;
    std::set<std::string> lastFailed_;  // categories whose last write failed
    // In the order they were handed over, each with its number.
    std::vector<std::pair<std::uint64_t, BackgroundTask<Report>>> tasks_;
    std::uint64_t tasksHandedOver_ = 0;
    std::map<std::string, std::uint64_t> newestWritten_;  // by category: the serial of the newest write that ended
};

}  // namespace eng
