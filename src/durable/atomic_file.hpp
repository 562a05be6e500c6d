#pragma once
// Files written so that a crash or a power cut leaves the old or the new
// content. Shared by the game and its web service; includes nothing of either.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace durable {

// The handful of file-system calls an atomic write makes. The default
// members are the real calls; tests override them to inject faults (a full
// disk, a failed sync) and to record which writes were made durable.
class FileCalls {
public:
    virtual ~FileCalls() = default;
    virtual int open(const char* path, int flags, mode_t mode);
    virtual ssize_t read(int fd, void* data, std::size_t size);
    virtual ssize_t write(int fd, const void* data, std::size_t size);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int rename(const char* from, const char* to);
    virtual int unlink(const char* path);
    // Makes everything written to the file system of `fd` durable at once.
    virtual int syncfs(int fd);
};

// The real calls.
FileCalls& systemFileCalls();

// Writes a file so that a crash or a power cut at any moment leaves either
// the old or the new content, never a mix or nothing: a temporary file with
// a unique name made exclusively beside the target (never following a link
// planted there), its content synced, renamed over the target, then the
// directory synced so that the rename itself survives a power cut. On any
// failure the temporary file is removed and the target keeps its content.
// `beforeRename` exists for tests that simulate a crash at the worst time;
// returning false from it abandons the write there. The file is created
// with `mode` (less the umask) from the start, so a secret is never readable
// by others, not even for a moment.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& content,
                         const std::function<bool()>& beforeRename = {}, FileCalls& calls = systemFileCalls(),
                         mode_t mode = 0644);

// Where a copy stopped, so that the caller can say which file was at fault.
enum class CopyStep {
    None,            // copied
    OpeningSource,   // the source could not be opened (missing, a directory, no permission)
    ReadingSource,   // reading the source failed part-way
    CreatingTarget,  // no temporary file could be made beside the target
    WritingTarget,   // writing, syncing or renaming the copy failed (a full disk, say)
    Abandoned,       // `beforeRename` said no
};

struct CopyOutcome {
    CopyStep failedAt = CopyStep::None;
    int error = 0;  // errno of the call that failed; 0 when copied or abandoned
    bool ok() const { return failedAt == CopyStep::None; }
};

// Copies the file at `source` to `target` with the same guarantees as
// writeFileAtomically, reading and writing it in pieces, so a photo of any
// size costs one small buffer. The source must be a regular file.
CopyOutcome copyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target,
                               const std::function<bool()>& beforeRename = {}, FileCalls& calls = systemFileCalls(),
                               mode_t mode = 0644);

// Many files written with the guarantees of writeFileAtomically for the
// cost of a few syncs rather than two a file (a thousand photos would wait
// for two thousand flushes of the disk): each add() writes a temporary file
// beside its target; commit() makes them all durable at once (one syncfs,
// or one fsync each where the system has none), renames them into place and
// syncs each directory once. Until commit() has renamed them no target has
// changed; temporaries not committed are removed when the batch goes.
class FileBatch {
public:
    explicit FileBatch(FileCalls& calls = systemFileCalls(), mode_t mode = 0644) : calls_(calls), mode_(mode) {}
    ~FileBatch();
    FileBatch(const FileBatch&) = delete;
    FileBatch& operator=(const FileBatch&) = delete;

    // False (nothing of this file left) when its temporary could not be written.
    bool add(const std::filesystem::path& target, const std::string& content);
    // False when the files could not be made durable or renamed: the targets
    // renamed already are given by renamed(), the rest are as they were.
    bool commit();
    const std::vector<std::filesystem::path>& renamed() const { return renamed_; }

private:
    struct Pending {
        std::string temporary;
        std::filesystem::path target;
    };
    FileCalls& calls_;
    mode_t mode_;
    std::vector<Pending> pending_;
    std::vector<std::filesystem::path> renamed_;
};

// True for a name this writer gives its temporary files ("<target>.tmp-"
// and sixteen hexadecimal digits). One left behind was cut short by a crash
// and is never renamed into place.
bool isWriterTemporary(std::string_view fileName);

// Removes the temporary files a crash left in `dir` (not below it) and
// returns how many went. Only call it when no write into `dir` can be under
// way, such as when its owner starts, or give `olderThan`, a moment before
// any write of this run began: a temporary written since is left alone.
int removeLeftoverTemporaries(const std::filesystem::path& dir,
                              std::optional<std::filesystem::file_time_type> olderThan = std::nullopt);

}  // namespace durable
