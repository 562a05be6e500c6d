#include "engine/desktop/desktop_journal_files.hpp"

#include <fcntl.h>

#include <cstring>

#include <fmt/format.h>

#include "engine/desktop/jpeg_decode.hpp"

namespace eng {

namespace fs = std::filesystem;

namespace {

// The directory's entry of a file renamed into it, made to survive a power cut.
bool syncDirectory(FileCalls& calls, const fs::path& dir) {
    const int fd = calls.open(dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return false;
    const bool ok = calls.fsync(fd) == 0;
    calls.close(fd);
    return ok;
}

}  // namespace

JournalHandOver DesktopJournalFiles::handOver(const fs::path& archive, const fs::path& page) {
    JournalHandOver r;
    const fs::path docs = files_.documentsDir();
    FileCalls& calls = files_.fileCalls();
    // The archive first: a page without its archive would promise what the
    // folder does not hold. The files come synced, so a rename in the same
    // file system puts them in place at once (a frame's work, where a copy
    // of hundreds of megabytes of photos would stall the game); across file
    // systems they are copied durably.
    for (const auto& [from, name] : {std::pair{archive, archiveName}, std::pair{page, pageName}}) {
        const fs::path target = docs / name;
        if (calls.rename(from.c_str(), target.c_str()) == 0) {
            if (!syncDirectory(calls, docs)) engine_.log().line("Journal: the documents folder could not be synced");
            continue;
        }
        const CopyOutcome c = copyFileAtomically(from, target, {}, calls);
        if (!c.ok()) {
            r.error = fmt::format("{} could not be written to {}: {}", name, docs.string(),
                                  c.error ? std::strerror(c.error) : "abandoned");
            return r;
        }
    }
    r.ok = true;
    r.where = (docs / archiveName).string();
    // A page that cannot be opened is no failure: the archive is there.
    if (!urls_.openUrl("file://" + (docs / pageName).string()))
        engine_.log().line("Journal: no browser took the page " + (docs / pageName).string());
    return r;
}

PhotoThumbnailer DesktopJournalFiles::thumbnailer() const {
    return [](const std::string& jpeg, int maxSide) { return jpegThumbnail(jpeg, maxSide); };
}

void DesktopJournalFiles::startChoice(JournalPickAnswer done) {
    JournalPick pick;
    const fs::path file = files_.document(archiveName);
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) {
        pick.outcome = JournalPickOutcome::Chosen;
        pick.file = file;
    } else {
        pick.outcome = JournalPickOutcome::NoneFound;
        pick.message = fmt::format("Put the journal file \"{}\" in the folder {} and try again.", archiveName,
                                   files_.documentsDir().string());
    }
    // Answered from the loop, never inside the call, as every late answer is.
    engine_.post([self = life_.weakRef(*this), done = std::move(done), pick = std::move(pick)]() mutable {
        if (self) done(pick);
    });
}

}  // namespace eng
