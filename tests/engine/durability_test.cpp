// Writes that must survive a power cut, a full disk and planted links.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "engine/desktop/sdl_host.hpp"
#include "engine/platform/atomic_file.hpp"
#include "engine/platform/file_preference_store.hpp"
#include "engine/platform/work_pool.hpp"
#include "file_calls_double.hpp"
#include "pump_until.hpp"

using namespace eng;
using testing_support::PowerCutFileCalls;
using testing_support::pumpUntil;
namespace fs = std::filesystem;

namespace {

// The process id keeps two test runs apart. Within one run the same tag gives the same path, and a
// second call empties that directory before making it again, so a path may be asked for twice only
// when its content may go.
fs::path tempDir(const std::string& tag) {
    auto d = fs::temp_directory_path() / ("plumora-durable-" + tag + "-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// A file that cannot be opened reads as an empty string, the same as an empty file. Tests that
// care about the difference ask fs::exists as well.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The order of a directory_iterator is unspecified, so the names are sorted; lists compared with
// the result must be in sorted order too.
std::vector<std::string> namesIn(const fs::path& d) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(d)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// Each row is checked in two views: what the directory shows straight after the call, and what the
// double says would remain if the power went at that moment. The two differ only in the failed
// directory sync, where the rename has happened ("new") but a cut would still bring back "old".
TEST(AtomicWriteFaults, TheTargetHoldsTheOldOrTheNewContentEvenAfterAPowerCut) {
    struct Case {
        const char* name;
        std::optional<std::string> old;  // the target before the write
        // The name of the one call that the double makes fail, with err as its errno; left empty,
        // no call fails.
        std::string failOp;
        int err;
        bool crashBeforeRename;
        // The expected return value. It is true only when the new content is both in place and
        // durable, which is why the failed directory sync expects false although the target
        // already reads "new".
        bool ok;
        std::optional<std::string> now, afterCut;  // the target's content
    };
    const Case cases[] = {
        {"a clean save", "old", "", 0, false, true, "new", "new"},
        {"the first save", std::nullopt, "", 0, false, true, "new", "new"},
        {"a full disk while writing", "old", "write", ENOSPC, false, false, "old", "old"},
        {"a full disk on the first save", std::nullopt, "write", ENOSPC, false, false, std::nullopt, std::nullopt},
        {"a failed sync", "old", "fsync", EIO, false, false, "old", "old"},
        {"a read-only directory", "old", "open", EROFS, false, false, "old", "old"},
        {"a failed rename", "old", "rename", EIO, false, false, "old", "old"},
        {"a crash before the rename", "old", "", 0, true, false, "old", "old"},
        // The new name is there but not yet durable: reported, not claimed.
        {"a failed directory sync", "old", "fsync-dir", EIO, false, false, "new", "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = tempDir("faults");
        const auto target = d / "app.json";
        // The old content is written past the double and before it is made. The expected results
        // count it as already durable, so this line has to stay above the construction of calls.
        if (c.old) std::ofstream(target, std::ios::binary) << *c.old;
        PowerCutFileCalls calls(d);
        calls.failOp = c.failOp;
        calls.failErrno = c.err;
        std::function<bool()> crash;
        // The hook runs after the temporary is written and before the rename. Returning false
        // abandons the write there, which stands in for a crash; an empty function lets the write
        // go through.
        if (c.crashBeforeRename) crash = [] { return false; };

        EXPECT_EQ(writeFileAtomically(target, "new", crash, calls), c.ok);
        // Existence is asked first because slurp cannot tell a missing target from an empty one.
        // The first save on a full disk must leave no file at all, not an empty one.
        EXPECT_EQ(fs::exists(target) ? std::optional(slurp(target)) : std::nullopt, c.now);
        const auto cut = calls.afterPowerCut();
        const auto it = cut.find("app.json");
        // A name absent from the map means that no such file would exist after the cut, so it is
        // compared as nullopt.
        EXPECT_EQ(it == cut.end() ? std::nullopt : std::optional(it->second), c.afterCut);
        // No temporary file is left behind, now or after the cut.
        EXPECT_EQ(namesIn(d), c.now ? std::vector<std::string>{"app.json"} : std::vector<std::string>{});
        // A durable temporary would show up here under its own name, even if it has already gone
        // from the directory itself.
        for (const auto& [name, content] : cut) EXPECT_EQ(name, "app.json");
        fs::remove_all(d);
    }
}

TEST(AtomicWriteFaults, APlantedLinkAtTheOldTemporaryNameIsNeverFollowed) {
    for (const char* file : {"app.json", "notifications.json", "device_id"}) {
        SCOPED_TRACE(file);
        const auto d = tempDir("links");
        std::ofstream(d / "victim") << "precious";
        // The link sits at the fixed name, the file's name plus ".tmp". A writer that opened that
        // name for writing would go through the link and overwrite the victim.
        fs::create_symlink(d / "victim", d / (std::string(file) + ".tmp"));
        PowerCutFileCalls calls(d);
        ASSERT_TRUE(writeFileAtomically(d / file, "new", {}, calls));
        EXPECT_EQ(slurp(d / "victim"), "precious");
        EXPECT_EQ(slurp(d / file), "new");
        // The link must still be there, so the writer neither used that name nor cleared it out of
        // its way.
        EXPECT_TRUE(fs::is_symlink(d / (std::string(file) + ".tmp")));
        ASSERT_EQ(calls.createFlags.size(), 1u);
        // O_EXCL makes the open fail if the name exists, even as a link, and O_NOFOLLOW refuses a
        // link as the last part of the path. The mask leaves other flags free but needs all three
        // of these set.
        EXPECT_EQ(calls.createFlags[0] & (O_EXCL | O_NOFOLLOW | O_CREAT), O_EXCL | O_NOFOLLOW | O_CREAT);
        fs::remove_all(d);
    }
}

TEST(AtomicWriteFaults, APreferenceSaveSurvivesAPowerCutAfterACleanExit) {
    const auto d = tempDir("prefs-cut");
    ConsoleLogger log(false, true);
    PowerCutFileCalls calls(d);
    FilePreferenceStore store(d, log, calls);
    ASSERT_TRUE(store.setBatch("app", {{"qv_xp", 12.0}, {"qv_lvl", 1.0}}));
    // The cut is taken while the store is still alive and without a flush, so setBatch itself must
    // have made the file durable before it returned true. Nothing done in the store's destructor
    // can help here.
    const auto cut = calls.afterPowerCut();
    ASSERT_TRUE(cut.count("app.json"));
    const auto j = nlohmann::json::parse(cut.at("app.json"));
    EXPECT_EQ(j["qv_xp"], 12.0);
    EXPECT_EQ(j["qv_lvl"], 1.0);
    fs::remove_all(d);
}

namespace {

// Gives -1 both for a missing file and for a file without the key, so tests must not store -1
// themselves. Broken JSON throws from parse and fails the test, which also catches a half-written
// file.
double storedXp(const std::map<std::string, std::string>& files) {
    const auto it = files.find("app.json");
    if (it == files.end()) return -1;
    return nlohmann::json::parse(it->second).value("qv_xp", -1.0);
}

// Counts the renames in the double's record of calls. As a write ends in one rename, the tests use
// this as the number of writes that got that far.
long renames(const PowerCutFileCalls& calls) { return std::count(calls.calls.begin(), calls.calls.end(), "rename"); }

// Its first sync waits until the test lets it go: a write under way.
class HeldFileCalls : public PowerCutFileCalls {
public:
    using PowerCutFileCalls::PowerCutFileCalls;
    // The writing thread sets reached when it enters its first sync, and the test sets release to
    // let it go on. A promise can be set only once, so each object holds back a single sync.
    std::promise<void> reached, release;
    int fsync(int fd) override {
        // Only the first sync is held. Without this check the second write would set reached
        // again, and the promise would throw.
        if (!held_) {
            held_ = true;
            reached.set_value();
            // The wait has a limit so that a test which ends early, before it sets release, does
            // not leave the worker blocked for good. After 30 seconds the sync counts as failed.
            if (release.get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready) return -1;
        }
        return PowerCutFileCalls::fsync(fd);
    }

private:
    bool held_ = false;
};

}  // namespace

// Two ways out are tried with the same waiting save: an explicit flush, and the destructor of the
// store alone. In both the value must be durable, and written just once.
TEST(PreferencesBeside, ASaveStillWaitingIsDurableAfterAFlushOrWhenTheStoreGoes) {
    for (const bool byFlush : {true, false}) {
        SCOPED_TRACE(byFlush ? "flush" : "the store going");
        const auto d = tempDir("prefs-later");
        ConsoleLogger log(false, true);
        PowerCutFileCalls calls(d);
        // No workers and no pump: nothing runs the write but the way out.
        WorkPool pool(log, 0u);
        {
            // The store lives in an inner scope so that its destructor has run before the last
            // checks. The pool and the double are declared outside it and outlive the store, which
            // still uses them on its way out.
            FilePreferenceStore store(d, log, calls);
            store.writeBesideOn(pool);
            store.setBatchLater("app", {{"qv_xp", 7.0}});
            EXPECT_EQ(store.get("app", "qv_xp"), PrefValue{7.0}) << "read back at once";
            // -1 means that there is no app.json yet. The value read back in the line above
            // therefore came from memory.
            EXPECT_EQ(storedXp(calls.afterPowerCut()), -1) << "not written inside the call";
            if (byFlush) {
                EXPECT_TRUE(store.flush());
                EXPECT_FALSE(store.writing());
                EXPECT_EQ(storedXp(calls.afterPowerCut()), 7);
            }
        }
        // In the flush round this also shows that the destructor left the file as it was: one
        // rename in total means that it did not write the same values a second time.
        EXPECT_EQ(storedXp(calls.afterPowerCut()), 7);
        EXPECT_EQ(renames(calls), 1);
        fs::remove_all(d);
    }
}

// The worker is held inside the first sync while two more saves arrive, so the overlap does not
// depend on timing. The three saves must end in two writes: the one under way, and one for all
// that gathered behind it.
TEST(PreferencesBeside, SavesMadeWhileOneIsWrittenLeaveTheNewestInOneMoreWrite) {
    const auto d = tempDir("prefs-row");
    ConsoleLogger log(false, true);
    HeldFileCalls calls(d);
    WorkPool pool(log, 1u);
    FilePreferenceStore store(d, log, calls);
    store.writeBesideOn(pool);
    // Only this save carries qv_lvl. The later ones name qv_xp alone, so finding qv_lvl in the
    // final file shows that a save adds to the earlier values instead of replacing the whole file.
    store.setBatchLater("app", {{"qv_xp", 1.0}, {"qv_lvl", 1.0}});
    // Waits until the worker is inside the sync. Without this the later saves could be merged
    // before the first write began, and the count of two renames would not hold.
    ASSERT_EQ(calls.reached.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // The first is being synced; these come meanwhile.
    store.setBatchLater("app", {{"qv_xp", 2.0}});
    store.setBatchLater("app", {{"qv_xp", 3.0}});
    EXPECT_EQ(store.get("app", "qv_xp"), PrefValue{3.0});
    calls.release.set_value();
    // The pool has to be pumped while waiting, because a finished write is reported to the store
    // on the pumping thread. The release above must come first, or the write would still be held.
    ASSERT_TRUE(pumpUntil(pool, [&] { return !store.writing(); }));
    EXPECT_EQ(renames(calls), 2) << "the two waiting make one write";
    const auto cut = calls.afterPowerCut();
    EXPECT_EQ(storedXp(cut), 3);
    EXPECT_EQ(nlohmann::json::parse(cut.at("app.json")).value("qv_lvl", 0.0), 1) << "merged with the first";
    EXPECT_FALSE(log.contains("could not write"));
    fs::remove_all(d);
}

// With no workers the first save is still waiting when setBatch is called. The direct save must
// win both at once and after the pump, whatever was queued before it.
TEST(PreferencesBeside, ASaveMadeNowAfterOneWaitingLandsLast) {
    const auto d = tempDir("prefs-order");
    ConsoleLogger log(false, true);
    PowerCutFileCalls calls(d);
    WorkPool pool(log, 0u);
    FilePreferenceStore store(d, log, calls);
    store.writeBesideOn(pool);
    store.setBatchLater("app", {{"qv_xp", 1.0}});
    ASSERT_TRUE(store.setBatch("app", {{"qv_xp", 2.0}}));
    EXPECT_EQ(storedXp(calls.afterPowerCut()), 2);
    // Gives work still queued in the pool its chance to run. An old job that wrote its own values
    // now would put 1 back in place of 2.
    pool.pump();
    EXPECT_EQ(storedXp(calls.afterPowerCut()), 2) << "the older save never lands after it";
    EXPECT_EQ(renames(calls), 2);
    fs::remove_all(d);
}

// Run without threads and with one worker, because the caller must see the same in both: the
// failure is told at a pump, once, and the value stays readable.
TEST(PreferencesBeside, AFailedWriteIsLoggedAndToldAtThePumpAndTheValuesStay) {
    for (const unsigned threads : {0u, 1u}) {
        SCOPED_TRACE(threads ? "a worker" : "no threads");
        const auto d = tempDir("prefs-fail");
        ConsoleLogger log(false, true);
        PowerCutFileCalls calls(d);
        // The fault stays in force until failOp is cleared, so every sync before that point fails
        // with EIO.
        calls.failOp = "fsync";
        calls.failErrno = EIO;
        WorkPool pool(log, threads);
        FilePreferenceStore store(d, log, calls);
        store.writeBesideOn(pool);
        int told = 0;
        store.setBatchLater("app", {{"qv_xp", 5.0}}, [&] { ++told; });
        // With a worker the write may already have failed by now, yet the callback must not have
        // run: it waits for the pump. That is what lets it change a plain int without a lock.
        EXPECT_EQ(told, 0);
        ASSERT_TRUE(pumpUntil(pool, [&] { return !store.writing(); }));
        EXPECT_EQ(told, 1);
        EXPECT_TRUE(log.contains("Preferences: could not write " + (d / "app.json").string() + " (kept in memory)"));
        EXPECT_EQ(store.get("app", "qv_xp"), PrefValue{5.0}) << "kept for this run";
        EXPECT_EQ(storedXp(calls.afterPowerCut()), -1);
        // Nothing is waiting any more, so the flush has nothing to write. It still returns false,
        // because its answer covers the last write and not just work left over.
        EXPECT_FALSE(store.flush()) << "the last write failed";
        // The disk comes back: the next save carries everything.
        calls.failOp.clear();
        // This save names only qv_lvl. The stored qv_xp of 5 checked below can therefore come only
        // from the save that failed earlier, whose values were kept in memory.
        store.setBatchLater("app", {{"qv_lvl", 2.0}}, [&] { ++told; });
        EXPECT_TRUE(store.flush());
        // The count stays at 1 because the callback is for failures; a save that succeeds does not
        // call it.
        EXPECT_EQ(told, 1);
        EXPECT_EQ(storedXp(calls.afterPowerCut()), 5);
        fs::remove_all(d);
    }
}

TEST(AtomicWriteFaults, TheDeviceIdIsWrittenOnceAndNeverReplacedWhileReadable) {
    const auto d = tempDir("device-id");
    ConsoleLogger log(false, true);
    {
        // A full disk at the first start leaves no empty file behind that
        // the next start would take for "no id".
        PowerCutFileCalls full(d);
        full.failOp = "write";
        full.failErrno = ENOSPC;
        // An identifier comes back although it could not be stored, so the caller can go on for
        // this run. It is not kept: the next call finds no file and makes one that is.
        const auto id = deviceIdentifier(d, log, full);
        EXPECT_EQ(id.size(), 32u);
        EXPECT_FALSE(fs::exists(d / "device_id"));
        EXPECT_TRUE(log.contains("could not store the device identifier"));
    }
    PowerCutFileCalls calls(d);
    const auto id = deviceIdentifier(d, log, calls);
    EXPECT_EQ(slurp(d / "device_id"), id + "\n");
    EXPECT_EQ(calls.afterPowerCut()["device_id"], id + "\n") << "written durably";
    // This call uses the real file functions instead of the double and finds the file made above,
    // so it also shows that the trailing newline is not taken as part of the identifier.
    EXPECT_EQ(deviceIdentifier(d, log), id) << "the same id at every start";

    // A file an older version left empty or damaged is no id: a new one
    // replaces it.
    std::ofstream(d / "device_id") << "";
    const auto fresh = deviceIdentifier(d, log);
    EXPECT_NE(fresh, id);
    EXPECT_EQ(deviceIdentifier(d, log), fresh);
    fs::remove_all(d);
}

// The same path as for the identifier, with stricter rules: a secret that cannot be stored is not
// handed out, the file is open to its owner alone, and no log line may show the secret.
TEST(AtomicWriteFaults, TheDeviceSecretIsMadeOnceForThePlayersEyesOnlyAndNeverLogged) {
    const auto d = tempDir("device-secret");
    ConsoleLogger log(false, true);
    {
        // Not stored, not sent: the service would bind a secret the next
        // start no longer knows.
        PowerCutFileCalls full(d);
        full.failOp = "write";
        full.failErrno = ENOSPC;
        EXPECT_EQ(deviceSecret(d, log, full), "");
        EXPECT_FALSE(fs::exists(d / "device_secret"));
        EXPECT_TRUE(log.contains("could not store the device secret"));
    }
    PowerCutFileCalls calls(d);
    const auto secret = deviceSecret(d, log, calls);
    ASSERT_EQ(secret.size(), 64u);
    EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(calls.afterPowerCut()["device_secret"], secret + "\n") << "written durably";
    // The mask drops the file type and special bits, and the rest must be exactly read and write
    // for the owner. A default umask usually leaves a file readable by others, so the mode must be
    // set on purpose.
    EXPECT_EQ(fs::status(d / "device_secret").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // One create in all, and no second file made on the way that could hold a copy of the secret.
    ASSERT_EQ(calls.createFlags.size(), 1u);
    EXPECT_EQ(deviceSecret(d, log), secret) << "the same secret at every start";
    EXPECT_NE(deviceSecret(tempDir("device-secret-2"), log), secret) << "each game its own";
    // Asking for the tag again empties and makes the second directory anew; this works here only
    // because its secret is no longer needed.
    fs::remove_all(tempDir("device-secret-2"));

    // A damaged file is no secret: a new one replaces it.
    std::ofstream(d / "device_secret") << secret.substr(0, 40) << "\n";
    const auto fresh = deviceSecret(d, log);
    EXPECT_EQ(fresh.size(), 64u);
    EXPECT_NE(fresh, secret);
    EXPECT_EQ(deviceSecret(d, log), fresh);
    EXPECT_TRUE(log.contains("device secret in " + (d / "device_secret").string() + " is damaged"));
    for (const auto& line : log.lines()) {
        // Looking for the first 16 digits also finds a shortened secret in a log line, which a
        // search for all 64 would miss. Both secrets are checked, as the damaged file held the
        // start of the old one.
        EXPECT_EQ(line.find(secret.substr(0, 16)), std::string::npos) << line;
        EXPECT_EQ(line.find(fresh.substr(0, 16)), std::string::npos) << line;
    }
    fs::remove_all(d);
}

TEST(PreferenceFileFaults, AnUnreadableFileIsKeptAsideUnderItsTimeAndNeverOverwritten) {
    struct Case {
        const char* name;
        std::string content;
        const char* logged;
    };
    const Case cases[] = {
        {"not JSON", "{not json", "is not a preference file"},
        {"nested far too deep", std::string(100000, '[') + std::string(100000, ']'), "is not a preference file"},
        {"far too large", "{\"qv_xp\": 1" + std::string(300 * 1024, ' ') + "}", "is too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = tempDir("prefs-aside");
        ConsoleLogger log(false, true);
        // The store gets its time from this variable, so the names of the copies can be worked out
        // beforehand.
        std::int64_t now = 1767225600;
        // Five unreadable events in a row: each keeps its own copy; the
        // newest three stay.
        for (int i = 0; i < 5; ++i) {
            // The round number at the end makes the five contents differ, so the test can tell
            // which round a kept copy came from.
            std::ofstream(d / "app.json", std::ios::binary) << c.content << i;
            FilePreferenceStore s(d, log, systemFileCalls(), [&] { return now; });
            EXPECT_FALSE(s.get("app", "qv_xp"));
            // The rounds run at 0, 60, 60, 120 and 180 seconds after the start. The third meets a
            // name already taken and gets "-1"; then the copies from rounds one and two are
            // dropped, leaving 660-1, 720 and 780.
            now += i == 1 ? 0 : 60;  // two events within one second too
        }
        EXPECT_TRUE(log.contains(c.logged));
        const auto names = namesIn(d);
        ASSERT_EQ(names.size(), FilePreferenceStore::keptAsideCopies);
        EXPECT_EQ(names, (std::vector<std::string>{"app.json.unreadable-1767225660-1", "app.json.unreadable-1767225720",
                                                   "app.json.unreadable-1767225780"}));
        // The last name is the newest copy and must end in 4, the number of the last round. This
        // shows that the file was moved aside whole and not shortened.
        EXPECT_EQ(slurp(d / names.back()), c.content + "4");
        fs::remove_all(d);
    }
}

// A photo copied into the documents: streamed through the same writer, so
// after a power cut at any point the target is the whole new photo or what
// was there before, and nothing half-written is left beside it.
TEST(AtomicCopyFaults, ACopiedFileIsWholeOrAbsentAfterAPowerCut) {
    // Bigger than one piece of the copy, and not a multiple of it.
    std::string photo(3 * 64 * 1024 + 17, '\0');
    // Multiplying by 7 alone repeats every 256 bytes, so all 64 KiB pieces would look alike.
    // Adding i / 251 shifts them: byte 0 is 0, byte 65536 is 5 and byte 131072 is 10, so a swapped
    // or repeated piece shows.
    for (std::size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<char>(i * 7 + i / 251);
    struct Case {
        const char* name;
        std::optional<std::string> old;
        std::string failOp;
        int err;
        // How many calls of failOp still succeed before the fault sets in. With "write" and 2, the
        // third write fails and a partly filled temporary has to be removed; with "open" and 1,
        // the source opens and creating the temporary fails.
        int failAfter;
        bool crashBeforeRename;
        CopyStep failedAt;
        std::optional<std::string> afterCut;
    };
    const Case cases[] = {
        {"a clean copy", std::nullopt, "", 0, 0, false, CopyStep::None, photo},
        {"a clean copy over an older photo", "old photo", "", 0, 0, false, CopyStep::None, photo},
        {"a full disk part-way", std::nullopt, "write", ENOSPC, 2, false, CopyStep::WritingTarget, std::nullopt},
        {"a full disk over an older photo", "old photo", "write", ENOSPC, 1, false, CopyStep::WritingTarget,
         "old photo"},
        {"the source cannot be read", std::nullopt, "read", EIO, 1, false, CopyStep::ReadingSource, std::nullopt},
        {"a failed sync", std::nullopt, "fsync", EIO, 0, false, CopyStep::WritingTarget, std::nullopt},
        {"no room for the temporary file", "old photo", "open", ENOSPC, 1, false, CopyStep::CreatingTarget,
         "old photo"},
        {"a crash before the rename", std::nullopt, "", 0, 0, true, CopyStep::Abandoned, std::nullopt},
        {"a failed directory sync", "old photo", "fsync-dir", EIO, 0, false, CopyStep::WritingTarget, "old photo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto root = tempDir("copy");
        const auto docs = root / "documents", tmp = root / "tmp";
        fs::create_directories(docs);
        fs::create_directories(tmp);
        std::ofstream(tmp / "mimage_temp_3_1.jpg", std::ios::binary) << photo;
        if (c.old) std::ofstream(docs / "mimage_3.jpg", std::ios::binary) << *c.old;
        // The double watches only the documents directory. The source lies in another one, so it
        // does not turn up among the durable names.
        PowerCutFileCalls calls(docs);
        calls.failOp = c.failOp;
        calls.failErrno = c.err;
        calls.failAfter = c.failAfter;
        std::function<bool()> crash;
        if (c.crashBeforeRename) crash = [] { return false; };

        const CopyOutcome r = copyFileAtomically(tmp / "mimage_temp_3_1.jpg", docs / "mimage_3.jpg", crash, calls);
        EXPECT_EQ(r.failedAt, c.failedAt);
        // An abandoned copy has a step but no errno: its row expects 0, as a clean copy does. The
        // step, not the error number, tells the two apart.
        EXPECT_EQ(r.error, c.err);
        const auto cut = calls.afterPowerCut();
        const auto it = cut.find("mimage_3.jpg");
        EXPECT_EQ(it == cut.end() ? std::nullopt : std::optional(it->second), c.afterCut);
        for (const auto& [name, content] : cut) EXPECT_EQ(name, "mimage_3.jpg") << "nothing else is durable";
        // No temporary is left either, and the source is untouched.
        for (const auto& name : namesIn(docs)) EXPECT_EQ(name, "mimage_3.jpg");
        EXPECT_EQ(slurp(tmp / "mimage_temp_3_1.jpg"), photo);
        // The visible content is compared only after success. When the directory sync fails, the
        // rename has already happened, so the target may show the new photo although a cut would
        // bring back the old one.
        if (r.ok()) {
            EXPECT_EQ(slurp(docs / "mimage_3.jpg"), photo);
        }
        fs::remove_all(root);
    }
}

TEST(AtomicCopyFaults, OnlyARegularFileIsCopiedAndNoLinkAtATemporaryNameIsFollowed) {
    const auto d = tempDir("copy-sources");
    std::ofstream(d / "victim") << "precious";
    std::ofstream(d / "photo.jpg") << "picture";
    fs::create_directories(d / "a directory");
    // A plain open of a pipe for reading blocks until a writer comes, and there is none here. The
    // copy must refuse with EINVAL instead of waiting, or this test would hang.
    ASSERT_EQ(::mkfifo((d / "a pipe").c_str(), 0600), 0);
    const struct {
        const char* source;
        int err;
    } refused[] = {{"missing.jpg", ENOENT}, {"a directory", EISDIR}, {"a pipe", EINVAL}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.source);
        const CopyOutcome r = copyFileAtomically(d / c.source, d / "out.jpg");
        EXPECT_EQ(r.failedAt, CopyStep::OpeningSource);
        EXPECT_EQ(r.error, c.err);
        EXPECT_FALSE(fs::exists(d / "out.jpg"));
    }
    // The old game's temporary name, planted as a link: never followed.
    fs::create_symlink(d / "victim", d / "out.jpg.part");
    PowerCutFileCalls calls(d);
    ASSERT_TRUE(copyFileAtomically(d / "photo.jpg", d / "out.jpg", {}, calls).ok());
    EXPECT_EQ(slurp(d / "victim"), "precious");
    EXPECT_EQ(slurp(d / "out.jpg"), "picture");
    EXPECT_FALSE(fs::is_symlink(d / "out.jpg"));
    // Only opens that create a file are recorded, so the open of the source does not count.
    ASSERT_EQ(calls.createFlags.size(), 1u);
    EXPECT_EQ(calls.createFlags[0] & (O_EXCL | O_NOFOLLOW | O_CREAT), O_EXCL | O_NOFOLLOW | O_CREAT);
    fs::remove_all(d);
}

// A leftover is a name ending in ".tmp-" and exactly 16 lower-case hex digits. The kept names each
// miss that form in some way, and the directory has it but is not a file.
TEST(AtomicWriteLeftovers, OnlyTheWritersOwnUnfinishedFilesAreSwept) {
    const auto d = tempDir("leftovers");
    const std::vector<std::string> leftovers = {"app.json.tmp-0123456789abcdef", "QV_data.db.tmp-ffffffff00000000",
                                                "mimage_4.jpg.tmp-a1b2c3d4e5f60718"};
    const std::vector<std::string> kept = {
        "app.json",
        "app.json.tmp",                       // an older game's fixed name: not this writer's
        "notes.tmp-0123",                     // too short
        "notes.tmp-0123456789ABCDEF",         // not the writer's digits
        "app.json.tmp-0123456789abcdef.bak",  // something else
        "app.json.unreadable-1767225600",
        "victim",
    };
    for (const auto& n : leftovers) std::ofstream(d / n) << "cut short";
    for (const auto& n : kept) std::ofstream(d / n) << "keep";
    // A link with a temporary's name goes as a name; its target stays.
    fs::create_symlink(d / "victim", d / "prefs.json.tmp-00000000deadbeef");
    fs::create_directories(d / "dir.tmp-0123456789abcdef");
    // Four are the three leftovers and the link. The directory with a matching name is neither
    // counted nor removed.
    EXPECT_EQ(removeLeftoverTemporaries(d), 4);
    auto expected = kept;
    expected.push_back("dir.tmp-0123456789abcdef");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(d), expected);
    EXPECT_EQ(slurp(d / "victim"), "keep");
    // A missing directory gives 0 and does not throw, so the sweep can run before the directory
    // has been made.
    EXPECT_EQ(removeLeftoverTemporaries(d / "no such directory"), 0);
    fs::remove_all(d);
}

// A batch of photos: nothing in place until the commit, everything in place
// and on the disk after it, with a handful of syncs whatever their number;
// a batch that fails or is dropped leaves no temporary behind.
TEST(FileBatchFaults, ABatchIsInPlaceAndDurableAfterItsCommitAndLeavesNothingOtherwise) {
    const fs::path d = tempDir("batch");
    {
        PowerCutFileCalls calls(d);
        FileBatch batch(calls);
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(batch.add(d / ("p" + std::to_string(i)), std::string(100, 'a' + i % 26)));
        EXPECT_EQ(namesIn(d).size(), 50u);  // the temporaries only
        // Before the commit not one of the final names may exist. The check uses the writer's own
        // test for a temporary name, the form that marks a file as its own.
        for (const auto& n : namesIn(d)) EXPECT_TRUE(isWriterTemporary(n)) << n;
        ASSERT_TRUE(batch.commit());
        EXPECT_EQ(batch.renamed().size(), 50u);
        const auto cut = calls.afterPowerCut();
        EXPECT_EQ(cut.size(), 50u);
        // The letters run through the alphabet by i % 26, so p7 holds 'a' + 7, which is 'h'. A
        // batch that mixed up contents and targets would fail here.
        EXPECT_EQ(cut.at("p7"), std::string(100, 'h'));
        EXPECT_EQ(std::count(calls.calls.begin(), calls.calls.end(), "fsync"), 0);
        // One syncfs covers all 50 files, and with no fsync beside it the cost of syncing does not
        // grow with the number of photos.
        EXPECT_EQ(std::count(calls.calls.begin(), calls.calls.end(), "syncfs"), 1);
    }
    // The directory is emptied between the blocks so that each new double starts with no files
    // from the block before.
    fs::remove_all(d);
    fs::create_directories(d);
    {
        // Without syncfs each file is synced on its own.
        PowerCutFileCalls calls(d);
        calls.failOp = "syncfs";
        FileBatch batch(calls);
        ASSERT_TRUE(batch.add(d / "a", "A"));
        ASSERT_TRUE(batch.add(d / "b", "B"));
        ASSERT_TRUE(batch.commit());
        EXPECT_EQ(calls.afterPowerCut(), (std::map<std::string, std::string>{{"a", "A"}, {"b", "B"}}));
    }
    fs::remove_all(d);
    fs::create_directories(d);
    {
        // Dropped before its commit, or failing at the disk: nothing stays.
        PowerCutFileCalls calls(d);
        {
            FileBatch dropped(calls);
            ASSERT_TRUE(dropped.add(d / "a", "A"));
        }
        EXPECT_TRUE(namesIn(d).empty());
        calls.failOp = "write";
        FileBatch full(calls);
        EXPECT_FALSE(full.add(d / "b", "B"));
        // The batch called full is still alive here, so the failed add has removed its own
        // temporary and did not leave it to the destructor.
        EXPECT_TRUE(namesIn(d).empty());
    }
    fs::remove_all(d);
    fs::create_directories(d);
    {
        // A rename that fails part-way says which targets changed.
        PowerCutFileCalls calls(d);
        calls.failOp = "rename";
        // The first rename succeeds and the second fails, so a is in place and b is not. A commit
        // is not undone: a stays, and renamed() names it for the caller.
        calls.failAfter = 1;
        {
            FileBatch batch(calls);
            ASSERT_TRUE(batch.add(d / "a", "A"));
            ASSERT_TRUE(batch.add(d / "b", "B"));
            EXPECT_FALSE(batch.commit());
            EXPECT_EQ(batch.renamed(), std::vector<fs::path>{d / "a"});
        }
        // Checked after the batch has gone, by which time the temporary for b must be removed as
        // well.
        EXPECT_EQ(namesIn(d), std::vector<std::string>{"a"});
    }
    fs::remove_all(d);
}
