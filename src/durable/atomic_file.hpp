#pragma once
// Files written so that a crash or a power cut leaves the old or the new
// content. Shared by the game and its web service; includes nothing of either.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

namespace durable {

// The handful of file-system calls an atomic write makes. The default
// members are the real calls; tests override them to inject faults (a full
// disk, a failed sync) and to record which writes were made durable.
class FileCalls {
public:
    virtual ~FileCalls() = default;
    virtual int open(const char* path, int flags, mode_t mode);
    virtual ssize_t write(int fd, const void* data, std::size_t size);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int rename(const char* from, const char* to);
    virtual int unlink(const char* path);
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

}  // namespace durable
