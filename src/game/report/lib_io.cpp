/*
 * Passes whole files through memory. copyFile() writes the source's bytes to a ".part" file and
 * renames that over the target, while writeShareCopy() sends a photo through the metadata stripper
 * to the atomic writer. copyFile() and mimageExists() share one opening test, which also logs its
 * finding.
 */
#include "game/report/lib_io.hpp"

#include "engine/platform/atomic_file.hpp"
#include "engine/platform/jpeg_metadata.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "game/missions/rules/mission_list.hpp"

namespace game {

namespace fs = std::filesystem;

namespace {
// Directories are ruled out first because on some systems a stream opens one without an error. If
// the file's status can't be read, is_directory() gives false and the opening attempt decides.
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

std::optional<CopyResult> copyFile(const std::string& sourceName, const fs::path& sourceDir,
                                   const std::string& targetName, const fs::path& targetDir, Overwrite overwrite,
                                   eng::Logger& log) {
    const fs::path source = sourceDir / sourceName, target = targetDir / targetName;
    // The source is tested before the target, so a source that can't be opened gives nothing even
    // when the target exists and may not be overwritten.
    if (!openableForReading(source, log)) return std::nullopt;
    std::error_code ec;
    if (overwrite == Overwrite::No && fs::exists(target, ec)) return CopyResult::TargetExists;

    std::ifstream in(source, std::ios::binary);
    // It lies in the target's own directory so that the rename stays within one file system.
    // "a.jpg" goes through "a.jpg.part", and a leftover of that name is truncated.
    const fs::path part = targetDir / (targetName + ".part");
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) {
        log.line("File error: " + part.filename().string() + ": " + std::strerror(errno));
        return CopyResult::Failed;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        log.line("Read error!");
        out.close();
        fs::remove(part, ec);
        return CopyResult::Failed;
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // write() may only fill the stream's buffer. The flush brings out errors such as a full disk
    // before the test below.
    out.flush();
    if (!out) {
        log.line("Write error!");
        out.close();
        fs::remove(part, ec);
        return CopyResult::Failed;
    }
    out.close();
    fs::rename(part, target, ec);
    if (ec) {
        // The message is logged first, because the remove() after it overwrites ec.
        log.line("Write error! " + ec.message());
        fs::remove(part, ec);
        return CopyResult::Failed;
    }
    return CopyResult::Copied;
}

bool mimageExists(const fs::path& documentsDir, std::int64_t missionId, eng::Logger& log) {
    return openableForReading(documentsDir / missionPhotoName(missionId), log);
}

bool writeShareCopy(const std::filesystem::path& photo, const std::filesystem::path& target) {
    // Bigger than any photo the game takes or the service accepts.
    constexpr std::uintmax_t maxBytes = 32 * 1024 * 1024;
    std::error_code ec;
    // The size is checked before the buffer is allocated. Exactly 33,554,432 bytes still pass, and
    // a missing photo ends here through ec.
    const auto size = std::filesystem::file_size(photo, ec);
    if (ec || size > maxBytes) return false;
    std::ifstream in(photo, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // read() fails if fewer bytes arrive than file_size() gave, so a photo cut short in between
    // isn't shared.
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return false;
    auto clean = eng::stripJpegMetadata(bytes);
    if (!clean) return false;
    return eng::writeFileAtomically(target, *clean);
}

}  // namespace game
