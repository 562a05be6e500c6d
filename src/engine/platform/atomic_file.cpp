/*
 * Replaces a file's content by writing and syncing a temporary file, then renaming it over the
 * target, so readers find the old content or the new.
 */
#include "engine/platform/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>

namespace eng {

bool writeFileAtomically(const std::filesystem::path& path, const std::string& content,
                         const std::function<bool()>& beforeRename) {
    // Beside the target, since rename cannot cross file systems.
    const std::filesystem::path tmp = path.string() + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n <= 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        // A write may take only part: 4 of 10 bytes leaves 6, starting at the fifth.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    // The hook runs only once the content is synced; returning false keeps the old file.
    if (!synced || (beforeRename && !beforeRename())) {
        // A crash here leaves the old file untouched; the stray temporary
        // file is overwritten by the next write.
        return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace eng
