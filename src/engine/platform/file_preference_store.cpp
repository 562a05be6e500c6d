#include "engine/platform/file_preference_store.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>
#include <utility>

#include "engine/platform/bounded_json.hpp"

namespace eng {

FilePreferenceStore::FilePreferenceStore(std::filesystem::path dir, Logger& log, FileCalls& calls,
                                         std::function<std::int64_t()> now)
    : dir_(std::move(dir)), log_(log), calls_(calls), now_(std::move(now)) {
    if (!now_) now_ = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    // The saves of a run end before its store goes (the destructor waits for
    // those beside the game), so none is under way while the store opens: a
    // temporary file here is what a crash cut short.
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
        // symlink_status does not follow links, so a dangling link also counts as taken; the
        // rename below would replace whatever has the name. Copies made within one second get
        // "-1", "-2" and so on.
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
        // atoll stops at the first non-digit, so "1700000000-1" sorts under 1700000000; equal
        // stamps fall back to comparing paths.
        copies.emplace_back(std::atoll(stamp.c_str()), it->path());
    }
    if (copies.size() <= keptAsideCopies) return;
    std::sort(copies.begin(), copies.end());
    // With a limit of 3 and 5 copies, i takes 0 and 1, the two oldest.
    for (std::size_t i = 0; i + keptAsideCopies < copies.size(); ++i) {
        fs::remove(copies[i].second, ec);
        log_.line("Preferences: removed the oldest kept-aside copy " + copies[i].second.string());
    }
}

FilePreferenceStore::Category& FilePreferenceStore::load(const std::string& category) const {
    if (auto it = cache_.find(category); it != cache_.end()) return it->second;
    // Cached before the file is looked at, so each early return below leaves an empty category and
    // the file is not tried again.
    Category& c = cache_[category];
    const auto path = fileFor(category);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return c;
    // Checked before reading, so an oversized file is never pulled into memory.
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
        // Counts keys of every type: {"a": true, "b": "x"} gives 2 raw keys but one value.
        // Integers are held as doubles.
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

std::map<std::string, PrefValue> FilePreferenceStore::merged(
    const Category& c, const std::vector<std::pair<std::string, PrefValue>>& values) const {
    auto out = c.values;
    for (const auto& [k, v] : values) out[k] = v;
    return out;
}

namespace {

std::string fileText(const std::map<std::string, PrefValue>& values) {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [k, v] : values) {
        if (std::holds_alternative<bool>(v))
            j[k] = std::get<bool>(v);
        else
            j[k] = std::get<double>(v);
    }
    return j.dump(2) + "\n";
}

}  // namespace

bool FilePreferenceStore::setBatch(const std::string& category,
                                   const std::vector<std::pair<std::string, PrefValue>>& values) {
    // A save still waiting beside the game holds older values: it must not
    // land after this one.
    flushAll(true);
    Category& c = load(category);
    auto next = merged(c, values);
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    if (!writeFileAtomically(fileFor(category), fileText(next), {}, calls_)) {
        log_.line("Preferences: could not write " + fileFor(category).string() + " (kept in memory)");
        // Keep the values for this run even though the disk refused them.
        c.values = std::move(next);
        lastFailed_.insert(category);
        return false;
    }
    c.values = std::move(next);
    c.rawKeys = c.values.size();
    lastFailed_.erase(category);
    return true;
}

void FilePreferenceStore::setBatchLater(const std::string& category,
                                        const std::vector<std::pair<std::string, PrefValue>>& values,
                                        std::function<void()> failed) {
    if (!pool_) {
        if (!setBatch(category, values) && failed) failed();
        return;
    }
    Category& c = load(category);
    c.values = merged(c, values);
    const std::uint64_t serial = ++serial_;
    unwritten_.push_back(Waiting{category, serial, std::move(failed)});
    bool start = false;
    {
        std::lock_guard lock(outbox_->mutex);
        // Replaces a save of the category not taken yet: its values are in this one.
        outbox_->waiting[category] = Outbox::Content{fileText(c.values), serial, c.values.size()};
        if (!outbox_->writing) start = outbox_->writing = true;
    }
    // A task under way takes the new content when it is done with the last.
    if (!start) return;
    const std::uint64_t id = ++tasksHandedOver_;
    tasks_.emplace_back(
        id, pool_->get().submit(
                "saving the preferences",
                [outbox = outbox_, dir = dir_, &calls = calls_] { return writeWaiting(outbox, dir, calls); },
                [this, id](Outcome<Report> outcome) {
                    std::erase_if(tasks_, [id](const auto& t) { return t.first == id; });
                    if (outcome.value) take(*outcome.value, true);
                }));
}

// On the worker: touches only the outbox, the directory and the calls.
FilePreferenceStore::Report FilePreferenceStore::writeWaiting(const std::shared_ptr<Outbox>& outbox,
                                                              const std::filesystem::path& dir, FileCalls& calls) {
    Report report;
    for (;;) {
        Written w;
        std::string text;
        {
            std::lock_guard lock(outbox->mutex);
            if (outbox->waiting.empty()) {
                // From here a new save starts a task of its own.
                outbox->writing = false;
                return report;
            }
            auto node = outbox->waiting.extract(outbox->waiting.begin());
            w.category = node.key();
            w.serial = node.mapped().serial;
            w.keys = node.mapped().keys;
            text = std::move(node.mapped().text);
        }
        try {
            std::error_code ec;
            std::filesystem::create_directories(dir, ec);
            w.ok = writeFileAtomically(dir / (w.category + ".json"), text, {}, calls);
        } catch (const std::exception&) {
            // Out of memory, say: reported as a failed write, and the
            // writer goes on with what waits.
            w.ok = false;
        }
        report.push_back(std::move(w));
    }
}

void FilePreferenceStore::take(const Report& report, bool tell) {
    for (const Written& w : report) {
        if (!w.ok) log_.line("Preferences: could not write " + fileFor(w.category).string() + " (kept in memory)");
        // Two tasks' outcomes may come back in either order: the newest
        // write says what the file holds.
        if (std::uint64_t& newest = newestWritten_[w.category]; w.serial > newest) {
            newest = w.serial;
            if (w.ok) {
                cache_[w.category].rawKeys = w.keys;
                lastFailed_.erase(w.category);
            } else {
                lastFailed_.insert(w.category);
            }
        }
        // The saves this write carried: those of its category up to its own.
        std::vector<std::function<void()>> toTell;
        std::erase_if(unwritten_, [&](Waiting& s) {
            if (s.category != w.category || s.serial > w.serial) return false;
            if (!w.ok && s.failed) toTell.push_back(std::move(s.failed));
            return true;
        });
        if (tell)
            for (auto& f : toTell) f();
    }
}

void FilePreferenceStore::finishTasks(bool tell) {
    // Each in turn: one not begun runs here, one under way is waited for.
    while (!tasks_.empty()) {
        BackgroundTask<Report> task = std::move(tasks_.front().second);
        tasks_.erase(tasks_.begin());
        auto outcome = task.wait();
        if (outcome.value) take(*outcome.value, tell);
    }
}

bool FilePreferenceStore::flush() { return flushAll(true); }

bool FilePreferenceStore::flushAll(bool tell) {
    finishTasks(tell);
    // What no task took (its task was dropped with the pool) is written here.
    std::map<std::string, Outbox::Content> left;
    {
        std::lock_guard lock(outbox_->mutex);
        left.swap(outbox_->waiting);
        outbox_->writing = false;
    }
    if (!left.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(dir_, ec);
    }
    Report report;
    for (auto& [category, content] : left)
        report.push_back(Written{category, content.serial, content.keys,
                                 writeFileAtomically(fileFor(category), content.text, {}, calls_)});
    take(report, tell);
    return lastFailed_.empty();
}

FilePreferenceStore::~FilePreferenceStore() {
    // Whoever asked to be told of a failure may be gone by now: it is logged.
    flushAll(false);
}

}  // namespace eng
