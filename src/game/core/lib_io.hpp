#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/platform/atomic_file.hpp"
#include "engine/platform/logger.hpp"

namespace game {

// copyFile's results besides "the source does not exist" (nothing).
enum class CopyResult {
    Failed = 0,        // the target could not be written, or a read or write failed
    TargetExists = 1,  // not overwriting, and the target was there: nothing copied
    Copied = 2,
};
enum class Overwrite { No, Yes };

// Copies a file between two directories through the durable writer: once
// it says Copied, the whole copy survives a power cut; until then, and on
// any failure, the target keeps its earlier content and no partial file is
// left anywhere. A failure is logged with the file and the system's reason
// ("No space left on device" for a full disk).
std::optional<CopyResult> copyFile(const std::string& sourceName, const std::filesystem::path& sourceDir,
                                   const std::string& targetName, const std::filesystem::path& targetDir,
                                   Overwrite overwrite, eng::Logger& log,
                                   eng::FileCalls& calls = eng::systemFileCalls());

// "mimage_temp_<id>_<n>.jpg": a photo taken or chosen for the report of
// mission <id> and not sent yet, in the temporary directory.
std::string temporaryPhotoName(std::int64_t missionId, std::int64_t serial);
// The mission of a temporary photo's name; nothing for any other name.
std::optional<std::int64_t> temporaryPhotoMission(std::string_view fileName);

// Removes the temporary photos of one mission (of every mission when none is
// given) and their screen-sized copies; returns how many photos went.
int removeTemporaryPhotos(const std::filesystem::path& tmpDir, std::optional<std::int64_t> missionId);

struct LeftoverSweep {
    int temporaryPhotos = 0;    // photos of reports no longer being written
    int shareCopies = 0;        // copies made for a share that has ended
    int writerTemporaries = 0;  // files the durable writer had not finished
    int photoCopies = 0;        // screen-sized copies of photos gone or changed
    int total() const { return temporaryPhotos + shareCopies + writerTemporaries + photoCopies; }
};

// What a run (or a crash) left in the documents and temporary directories
// that no one will use again. Only for the start, before any report screen
// or share exists: every temporary photo then belongs to a report that can
// no longer be sent.
//
// The documents directory holds every report photo, thousands of names in a
// long history: after a clean end the start sweeps only the temporary
// directory (Temporary) and the documents are swept a little later
// (Documents, with the moment the start began: what this run wrote since is
// kept). A screen-sized copy is named after its photo's size and time, so a
// stale one is never shown meanwhile.
enum class SweepPart { Everything, Temporary, Documents };
LeftoverSweep sweepLeftoverFiles(const std::filesystem::path& documentsDir, const std::filesystem::path& tmpDir,
                                 SweepPart part = SweepPart::Everything,
                                 std::optional<std::filesystem::file_time_type> startedAt = std::nullopt);

// "mimage_<id>.jpg" exists in the documents directory (opened for reading
// as the test, as the game has always done).
bool mimageExists(const std::filesystem::path& documentsDir, std::int64_t missionId, eng::Logger& log);

// Writes the copy of a report photo that leaves the device: the same
// picture byte for byte, without its metadata (see stripJpegMetadata). False
// when the photo is missing, too big or not a JPEG, or the copy could not be
// written.
bool writeShareCopy(const std::filesystem::path& photo, const std::filesystem::path& target);
// The same copy inside the upload form with the report's text (see
// reportUploadForm); its content type, or nullopt when it could not be made.
std::optional<std::string> writeUploadForm(const std::filesystem::path& photo, const std::filesystem::path& target,
                                           std::string_view reportText, std::string_view filename);

}  // namespace game
