#include "game/options/rules/journal_transfer.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include <fmt/format.h>

#include "engine/platform/clock.hpp"
#include "game/missions/rules/mission_list.hpp"
#include "game/options/rules/journal_store.hpp"

namespace game {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

void removeQuietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

constexpr const char* damagedMessage = "The file is damaged or is not a Plumora journal.";

}  // namespace

double JournalCount::fraction() const {
    const std::int64_t t = total.load(), d = done.load();
    return t <= 0 ? 0.0 : std::min(1.0, static_cast<double>(d) / static_cast<double>(t));
}

JournalArchiveBuilt readJournalForExport(const JournalExportJob& job, eng::Logger& log) {
    JournalArchiveBuilt r;
    eng::FakeClock clock(job.now);
    auto game = Database::open(job.database, clock, log);
    if (!game) {
        r.error = "the game's database could not be opened";
        return r;
    }
    std::optional<std::vector<JournalEntry>> entries;
    std::optional<std::vector<JournalLevel>> levels;
    {
        // One read transaction: the missions and the levels of one moment.
        Transaction read(*game);
        entries = readAccomplishedMissions(*game);
        levels = readJournalLevels(*game);
    }
    game.reset();
    if (!entries || !levels) {
        r.error = "the game's missions could not be read";
        return r;
    }
    std::error_code ec;
    for (JournalEntry& e : *entries) {
        e.hasPhoto = fs::is_regular_file(job.photosDir / missionPhotoName(e.sourceId), ec);
        r.photos += e.hasPhoto;
    }
    // Every mission, every photo's thumbnail, and the page.
    if (job.count) job.count->total = static_cast<std::int64_t>(entries->size()) + r.photos + 1;
    r.entries = std::move(*entries);
    r.levels = std::move(*levels);
    r.ok = true;
    return r;
}

JournalArchiveBuilt writeJournalArchive(JournalArchiveBuilt read, const JournalExportJob& job, eng::Logger& log) {
    JournalArchiveBuilt r = std::move(read);
    if (!r.ok) return r;
    r.ok = false;
    r.photos = 0;
    eng::FakeClock clock(job.now);
    r.archive = job.workDir / (std::string(eng::JournalFiles::archiveName) + ".building");
    removeQuietly(r.archive);
    auto fail = [&](std::string why) {
        removeQuietly(r.archive);
        JournalArchiveBuilt failed;
        failed.error = std::move(why);
        return failed;
    };
    {
        auto archive = Database::open(r.archive, clock, log);
        if (!archive) return fail("the archive could not be made in " + job.workDir.string());
        useScratchSettings(*archive);
        Transaction tx(*archive);
        JournalArchiveWriter w(*archive);
        if (!tx.active() || !w.create(job.now) || !w.addProgress(job.progress))
            return fail("the archive's tables could not be written: " + archive->lastErrorMessage());
        for (const JournalLevel& l : r.levels)
            if (!w.addLevel(l)) return fail("a level could not be written: " + archive->lastErrorMessage());
        for (JournalEntry& e : r.entries) {
            std::optional<std::string> photo;
            if (e.hasPhoto) photo = readBytes(job.photosDir / missionPhotoName(e.sourceId));
            if (photo && photo->empty()) photo.reset();
            e.hasPhoto = photo.has_value();
            if (!w.addEntry(e, photo)) return fail("a mission could not be written: " + archive->lastErrorMessage());
            r.photos += e.hasPhoto;
            if (job.count) ++job.count->done;
        }
        if (!tx.commit()) return fail("the archive could not be committed: " + archive->lastErrorMessage());
    }
    r.ok = true;
    return r;
}

std::vector<JournalThumbnailJob> thumbnailJobs(const JournalArchiveBuilt& built, const JournalExportJob& job,
                                               std::size_t parts) {
    std::vector<JournalThumbnailJob> jobs(std::max<std::size_t>(parts, 1));
    std::size_t next = 0;
    for (std::size_t i = 0; i < built.entries.size(); ++i) {
        if (!built.entries[i].hasPhoto) continue;
        jobs[next++ % jobs.size()].photos.emplace_back(i, job.photosDir / missionPhotoName(built.entries[i].sourceId));
    }
    for (JournalThumbnailJob& j : jobs) {
        j.thumbnailer = job.thumbnailer;
        j.count = job.count;
    }
    std::erase_if(jobs, [](const JournalThumbnailJob& j) { return j.photos.empty(); });
    return jobs;
}

JournalThumbnails makeThumbnails(const JournalThumbnailJob& job) {
    JournalThumbnails out;
    for (const auto& [index, file] : job.photos) {
        // A photo gone since, or no picture: the page shows the entry without one.
        if (job.thumbnailer)
            if (auto bytes = readBytes(file))
                if (auto thumb = job.thumbnailer(*bytes, journalThumbnailSide)) out.emplace(index, std::move(*thumb));
        if (job.count) ++job.count->done;
    }
    return out;
}

JournalExportResult finishJournalExport(const JournalArchiveBuilt& built, const JournalExportJob& job,
                                        JournalThumbnails thumbnails, eng::FileCalls& calls) {
    JournalExportResult r;
    r.archive = built.archive;
    r.page = job.workDir / (std::string(eng::JournalFiles::pageName) + ".building");
    auto fail = [&](std::string why) {
        removeQuietly(r.archive);
        removeQuietly(r.page);
        JournalExportResult failed;
        failed.error = std::move(why);
        return failed;
    };
    if (!built.ok) return fail(built.error);
    JournalPage page;
    page.entries = built.entries;
    page.levels = built.levels;
    page.progress = job.progress;
    page.exportedAt = job.now;
    page.thumbnails = std::move(thumbnails);
    const std::string html = journalPageHtml(page);
    // Written in place and synced rather than through the durable writer:
    // the hand-over renames the pair into place.
    for (const auto& [file, content] : {std::pair<fs::path, const std::string*>{r.page, &html},
                                        std::pair<fs::path, const std::string*>{r.archive, nullptr}}) {
        const int fd = calls.open(file.c_str(), content ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY, 0644);
        if (fd < 0) return fail(file.string() + " could not be opened: " + std::strerror(errno));
        bool ok = true;
        for (std::size_t at = 0; content && ok && at < content->size();) {
            const ssize_t n = calls.write(fd, content->data() + at, content->size() - at);
            if (n <= 0)
                ok = false;
            else
                at += static_cast<std::size_t>(n);
        }
        ok = ok && calls.fsync(fd) == 0;
        const int error = errno;
        calls.close(fd);
        if (!ok) return fail(file.string() + " could not be written: " + std::strerror(error));
    }
    if (job.count) ++job.count->done;
    r.missions = static_cast<std::int64_t>(built.entries.size());
    r.photos = built.photos;
    r.ok = true;
    return r;
}

JournalExportResult exportJournal(const JournalExportJob& job, eng::Logger& log) {
    JournalArchiveBuilt built = readJournalForExport(job, log);
    JournalThumbnails thumbs;
    if (built.ok)
        for (const JournalThumbnailJob& j : thumbnailJobs(built, job, 1)) thumbs = makeThumbnails(j);
    built = writeJournalArchive(std::move(built), job, log);
    return finishJournalExport(built, job, std::move(thumbs), eng::systemFileCalls());
}

JournalImportResult importJournal(Database& game, const JournalImportJob& job, const eng::Clock& clock,
                                  eng::Logger& log) {
    JournalImportResult r;
    auto refuse = [&](std::string why) {
        r.ok = false;
        r.refusal = std::move(why);
        log.line("Journal import refused: " + r.refusal);
        return r;
    };
    std::error_code ec;
    if (!fs::is_regular_file(job.archive, ec)) return refuse("The journal file could not be found.");
    // Open() would make a database of a missing file; it is there, so it
    // only reads what the file holds.
    auto archive = Database::open(job.archive, clock, log);
    if (!archive) return refuse(damagedMessage);
    JournalArchiveReader reader(*archive);
    if (auto why = reader.refusal()) return refuse(*why);
    auto entries = reader.entries();
    auto levels = reader.levels();
    auto progress = reader.progress();
    if (!entries || !levels || !progress) return refuse("The file is damaged.");
    r.progress = *progress;
    if (job.count) job.count->total = static_cast<std::int64_t>(entries->size()) + 1;

    eng::FileCalls& calls = job.fileCalls ? *job.fileCalls : eng::systemFileCalls();
    // The photos go in one batch: durable with a few syncs of the disk,
    // before the commit.
    eng::FileBatch photos(calls);
    auto undo = [&](std::string why) {
        for (const fs::path& p : photos.renamed()) calls.unlink(p.c_str());
        r = JournalImportResult{};
        return refuse(std::move(why));
    };

    Transaction tx(game);
    if (!tx.active()) return refuse("The game's database is busy. Try again in a moment.");
    auto keys = readAccomplishedKeys(game);
    auto open = readOpenMissions(game);
    auto here = readJournalLevels(game);
    if (!keys || !open || !here) return refuse("The game's missions could not be read.");
    // A row whose photo file is there already is not taken over: an import
    // that fails must leave every photo it did not write.
    std::erase_if(*open, [&](const OpenMission& m) { return fs::exists(job.photosDir / missionPhotoName(m.id), ec); });

    const std::vector<MergeStep> steps = planJournalMerge(*keys, *open, *entries);
    JournalImportWriter w(game);
    if (!w.valid()) return undo("The game's database cannot take the journal.");
    for (const MergeStep& step : steps) {
        const JournalEntry& e = (*entries)[step.entry];
        if (job.count) ++job.count->done;
        if (step.kind == MergeKind::AlreadyThere) {
            ++r.alreadyThere;
            continue;
        }
        const auto id = step.kind == MergeKind::TakeOver ? w.takeOver(step.missionId, e) : w.insert(e);
        if (!id) return undo("The journal could not be stored: " + w.lastError());
        ++r.added;
        if (!e.hasPhoto) continue;
        // No phone takes a photo this big: it is left out, not loaded.
        if (reader.photoSize(e.sourceId).value_or(0) > maxJournalPhotoBytes) {
            log.line(fmt::format("Journal import: the photo of \"{}\" is too big and is left out", e.text));
            continue;
        }
        const auto photo = reader.photo(e.sourceId);
        if (!photo) return undo("A photo of the journal could not be read. The file is damaged.");
        if (!photos.add(job.photosDir / missionPhotoName(*id), *photo))
            return undo("A photo could not be written. Is the disk full?");
        ++r.photos;
    }
    for (std::int64_t level : levelsToUnlock(*here, *levels)) {
        if (!w.unlockLevel(level)) return undo("The journal's levels could not be stored: " + w.lastError());
        r.levelsUnlocked.push_back(level);
    }
    if (!photos.commit()) return undo("The photos could not be written. Is the disk full?");
    if (job.beforeCommit && !job.beforeCommit()) return undo("The journal could not be stored.");
    if (!tx.commit()) return undo("The journal could not be stored: " + game.lastErrorMessage());
    if (job.count) ++job.count->done;
    r.ok = true;
    log.line(fmt::format("Journal imported: {} missions added ({} photos), {} already there, {} levels unlocked",
                         r.added, r.photos, r.alreadyThere, r.levelsUnlocked.size()));
    return r;
}

}  // namespace game
