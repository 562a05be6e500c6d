#include "game/options/rules/journal_transfer.hpp"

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

JournalExportResult exportJournal(const JournalExportJob& job, eng::Logger& log) {
    JournalExportResult r;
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
    if (job.count) job.count->total = static_cast<std::int64_t>(entries->size()) + 1;

    r.archive = job.workDir / (std::string(eng::JournalFiles::archiveName) + ".building");
    r.page = job.workDir / (std::string(eng::JournalFiles::pageName) + ".building");
    removeQuietly(r.archive);
    removeQuietly(r.page);
    auto fail = [&](std::string why) {
        r.ok = false;
        r.error = std::move(why);
        removeQuietly(r.archive);
        removeQuietly(r.page);
        return r;
    };

    JournalPage page;
    page.levels = *levels;
    page.progress = job.progress;
    page.exportedAt = job.now;
    {
        auto archive = Database::open(r.archive, clock, log);
        if (!archive) return fail("the archive could not be made in " + job.workDir.string());
        useScratchSettings(*archive);
        Transaction tx(*archive);
        JournalArchiveWriter w(*archive);
        if (!tx.active() || !w.create(job.now) || !w.addProgress(job.progress))
            return fail("the archive's tables could not be written: " + archive->lastErrorMessage());
        for (const JournalLevel& l : *levels)
            if (!w.addLevel(l)) return fail("a level could not be written: " + archive->lastErrorMessage());
        for (std::size_t i = 0; i < entries->size(); ++i) {
            JournalEntry& e = (*entries)[i];
            std::optional<std::string> photo = readBytes(job.photosDir / missionPhotoName(e.sourceId));
            if (photo && photo->empty()) photo.reset();
            e.hasPhoto = photo.has_value();
            if (!w.addEntry(e, photo)) return fail("a mission could not be written: " + archive->lastErrorMessage());
            if (photo) {
                ++r.photos;
                if (job.thumbnailer)
                    if (auto thumb = job.thumbnailer(*photo, journalThumbnailSide)) page.thumbnails[i] = *thumb;
            }
            if (job.count) ++job.count->done;
        }
        if (!tx.commit()) return fail("the archive could not be committed: " + archive->lastErrorMessage());
    }
    r.missions = static_cast<std::int64_t>(entries->size());
    page.entries = std::move(*entries);
    {
        std::ofstream out(r.page, std::ios::binary | std::ios::trunc);
        out << journalPageHtml(page);
        out.flush();
        if (!out) return fail("the page could not be written in " + job.workDir.string());
    }
    if (job.count) ++job.count->done;
    r.ok = true;
    return r;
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
    std::vector<fs::path> written;
    auto undo = [&](std::string why) {
        for (const fs::path& p : written) calls.unlink(p.c_str());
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
        const auto photo = reader.photo(e.sourceId);
        if (!photo) return undo("A photo of the journal could not be read. The file is damaged.");
        const fs::path target = job.photosDir / missionPhotoName(*id);
        if (!eng::writeFileAtomically(target, *photo, {}, calls))
            return undo("A photo could not be written. Is the disk full?");
        written.push_back(target);
        ++r.photos;
    }
    for (std::int64_t level : levelsToUnlock(*here, *levels)) {
        if (!w.unlockLevel(level)) return undo("The journal's levels could not be stored: " + w.lastError());
        r.levelsUnlocked.push_back(level);
    }
    if (job.beforeCommit && !job.beforeCommit()) return undo("The journal could not be stored.");
    if (!tx.commit()) return undo("The journal could not be stored: " + game.lastErrorMessage());
    if (job.count) ++job.count->done;
    r.ok = true;
    log.line(fmt::format("Journal imported: {} missions added ({} photos), {} already there, {} levels unlocked",
                         r.added, r.photos, r.alreadyThere, r.levelsUnlocked.size()));
    return r;
}

}  // namespace game
