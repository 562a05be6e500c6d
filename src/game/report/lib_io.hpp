#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/platform/logger.hpp"

namespace game {

// copyFile's results besides "the source does not exist" (nothing).
enum class CopyResult {
    Failed = 0,        // the target could not be written, or a read or write failed
    TargetExists = 1,  // not overwriting, and the target was there: nothing copied
    Copied = 2,
};
enum class Overwrite { No, Yes };

// Copies a file between two directories. The copy goes to a temporary name
// beside the target and is renamed over it at the end, so a failure leaves
// any earlier target exactly as it was.
std::optional<CopyResult> copyFile(const std::string& sourceName, const std::filesystem::path& sourceDir,
                                   const std::string& targetName, const std::filesystem::path& targetDir,
                                   Overwrite overwrite, eng::Logger& log);

// "mimage_<id>.jpg" exists in the documents directory (opened for reading
// as the test, as the game has always done).
bool mimageExists(const std::filesystem::path& documentsDir, std::int64_t missionId, eng::Logger& log);

// Writes the copy of a report photo that leaves the device: the same
// picture byte for byte, without its metadata (see stripJpegMetadata). False
// when the photo is missing, too big or not a JPEG, or the copy could not be
// written.
bool writeShareCopy(const std::filesystem::path& photo, const std::filesystem::path& target);

}  // namespace game
