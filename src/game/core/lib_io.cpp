/*
 * Copies, checks and sweeps the game's photo files, and prepares the photo copies that are shared.
 * Temporary photos carry their mission id in the file name, so the functions that delete them rely
 * on one parser to tell them from other files. Copies and share files are written through the
 * engine's atomic file helpers, and a photo reaches a share file only after its JPEG metadata is
 * stripped. Failures come back as an empty optional, false or a result value, and a sweep passes
 * over what it can't remove.
 */
#include "game/core/lib_io.hpp"

#include "engine/platform/atomic_file.hpp"
#include "engine/platform/jpeg_metadata.hpp"
#include "engine/platform/photo_cache.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "game/missions/rules/mission_list.hpp"
#include "game/report/rules/share_rules.hpp"

namespace game {

namespace fs = std::filesystem;

namespace {
// Directories are ruled out first, because on some systems opening one as a stream succeeds and
// only reading it fails. Log lines give the file name without its folder.
bool openableForReading(const fs::path& p, eng::Logger& log) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
        log.line("File error: " + p.filename().string() + ": is a directory");
        return false;
    }
    std::ifstream in(p, std::ios::binary);
    if (in) {
        log.line("File found: " + p.filename().string());
        return true;
    }
    log.line("File error: " + p.filename().string() + ": " + std::strerror(errno));
    return false;
}
}  // namespace

// An empty result means the source could not be opened, and that is tested first: a missing source
// gives it even when the target exists. Once the source has opened, every outcome is a CopyResult.
std::optional<CopyResult> copyFile(const std::string& sourceName, const fs::path& sourceDir,
                                   const std::string& targetName, const fs::path& targetDir, Overwrite overwrite,
                                   eng::Logger& log, eng::FileCalls& calls) {
    const fs::path source = sourceDir / sourceName, target = targetDir / targetName;
    if (!openableForReading(source, log)) return std::nullopt;
    std::error_code ec;
    // symlink_status doesn't follow links, so a link whose destination is missing still counts as
    // an existing target.
    if (overwrite == Overwrite::No && fs::exists(fs::symlink_status(target, ec))) return CopyResult::TargetExists;

    const eng::CopyOutcome r = eng::copyFileAtomically(source, target, {}, calls);
    // An error of 0 means the copy failed without a system error code, so there is no message to
    // look up.
    const std::string reason = r.error ? std::strerror(r.error) : "cut short";
    switch (r.failedAt) {
        case eng::CopyStep::None:
            return CopyResult::Copied;
        case eng::CopyStep::OpeningSource:
            log.line("File error: " + sourceName + ": " + reason);
            break;
        case eng::CopyStep::ReadingSource:
            log.line("Read error! " + sourceName + ": " + reason);
            break;
        case eng::CopyStep::CreatingTarget:
            log.line("File error: " + targetName + ": " + reason);
            break;
        case eng::CopyStep::WritingTarget:
        case eng::CopyStep::Abandoned:
            log.line("Write error! " + targetName + ": " + reason);
            break;
    }
    return CopyResult::Failed;
}

std::string temporaryPhotoName(std::int64_t missionId, std::int64_t serial) {
    return fmt::format("mimage_temp_{}_{}.jpg", missionId, serial);
}

// Reads back what temporaryPhotoName builds: "mimage_temp_12_3.jpg" is trimmed to "12_3", split at
// the first underscore, and gives mission 12. The serial is parsed only to prove the name has the
// right form.
std::optional<std::int64_t> temporaryPhotoMission(std::string_view name) {
    constexpr std::string_view prefix = "mimage_temp_", suffix = ".jpg";
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
    // The prefix holds no dot, so it can't overlap the suffix; a name that passed both tests has
    // at least 16 characters and the length can't wrap below zero.
    name = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const auto cut = name.find('_');
    if (cut == std::string_view::npos) return std::nullopt;
    auto number = [](std::string_view digits, std::int64_t& out) {
        const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
        // from_chars stops quietly at the first character that doesn't fit, so the end must be
        // checked too: "3_4" or "3x" is refused, as is a number too large for 64 bits.
        return err == std::errc() && end == digits.data() + digits.size() && !digits.empty();
    };
    std::int64_t id = 0, serial = 0;
    if (!number(name.substr(0, cut), id) || !number(name.substr(cut + 1), serial)) return std::nullopt;
    return id;
}

// Without a mission id the photos of all missions go. The paths are gathered before anything is
// deleted, so the directory doesn't change under the iterator. A folder that can't be read ends
// the loop at once.
int removeTemporaryPhotos(const fs::path& tmpDir, std::optional<std::int64_t> missionId) {
    std::vector<fs::path> doomed;
    std::error_code ec;
    for (fs::directory_iterator it(tmpDir, ec), end; !ec && it != end; it.increment(ec)) {
        const auto mission = temporaryPhotoMission(it->path().filename().string());
        if (mission && (!missionId || *mission == *missionId)) doomed.push_back(it->path());
    }
    int removed = 0;
    for (const auto& p : doomed) {
        std::error_code rm;
        if (fs::is_directory(fs::symlink_status(p, rm))) continue;
        if (fs::remove(p, rm)) ++removed;
        // Runs even when the removal failed, and the copies don't add to the returned count.
        eng::removePhotoCopies(tmpDir, p);
    }
    return removed;
}

// Documents skips the first block and Temporary skips the second; any other part runs both. The
// start time is passed on only for the documents folder.
LeftoverSweep sweepLeftoverFiles(const fs::path& documentsDir, const fs::path& tmpDir, SweepPart part,
                                 std::optional<fs::file_time_type> startedAt) {
    LeftoverSweep out;
    if (part != SweepPart::Documents) {
        out.temporaryPhotos = removeTemporaryPhotos(tmpDir, std::nullopt);
        // The reduced copy for Twitter and the copy uploaded for Facebook are
        // made again for every share.
        std::error_code ec;
        std::vector<fs::path> shares;
        for (fs::directory_iterator it(tmpDir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            // "mimage_temp_4_2.jpg" is passed over here, but "mimage_temp_4_2.jpg_upload.jpg"
            // isn't a temporary photo name, since "2.jpg_upload" is no number, and so it is
            // removed as a share copy.
            if (!name.starts_with("mimage_") || temporaryPhotoMission(name)) continue;
            if (name.ends_with(".jpg_smaller.jpg") || name.ends_with("_upload.jpg")) shares.push_back(it->path());
        }
        for (const auto& p : shares) {
            std::error_code rm;
            if (!fs::is_directory(fs::symlink_status(p, rm)) && fs::remove(p, rm)) ++out.shareCopies;
        }
        out.writerTemporaries = eng::removeLeftoverTemporaries(tmpDir);
    }
    if (part != SweepPart::Temporary) {
        out.writerTemporaries += eng::removeLeftoverTemporaries(documentsDir, startedAt);
        // Last, so that the copies of the photos removed above go too.
        out.photoCopies = eng::removeStalePhotoCopies(tmpDir, {documentsDir, tmpDir});
    }
    return out;
}

// Tries to open the photo, so one that exists but can't be read counts as absent. Each call writes
// a log line.
bool mimageExists(const fs::path& documentsDir, std::int64_t missionId, eng::Logger& log) {
    return openableForReading(documentsDir / missionPhotoName(missionId), log);
}

namespace {

// The photo without where and with what it was taken.
std::optional<std::string> cleanShareCopy(const std::filesystem::path& photo) {
    // Bigger than any photo the game takes or the service accepts.
    constexpr std::uintmax_t maxBytes = 32 * 1024 * 1024;
    std::error_code ec;
    const auto size = std::filesystem::file_size(photo, ec);
    // Checked before the buffer is allocated, so an oversized file costs no memory; exactly 32 MiB
    // still passes.
    if (ec || size > maxBytes) return std::nullopt;
    std::ifstream in(photo, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // A file that didn't open, or that shrank after its size was taken, fails here.
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
    return eng::stripJpegMetadata(bytes);
}

}  // namespace

bool writeShareCopy(const std::filesystem::path& photo, const std::filesystem::path& target) {
    auto clean = cleanShareCopy(photo);
    return clean && eng::writeFileAtomically(target, *clean);
}

// The returned content type comes from the same form as the body written to target, so the two
// belong together in one request.
std::optional<std::string> writeUploadForm(const std::filesystem::path& photo, const std::filesystem::path& target,
                                           std::string_view reportText, std::string_view filename) {
    auto clean = cleanShareCopy(photo);
    if (!clean) return std::nullopt;
    const UploadForm form = reportUploadForm(reportText, *clean, filename);
    if (!eng::writeFileAtomically(target, form.body)) return std::nullopt;
    return form.contentType();
}

}  // namespace game
