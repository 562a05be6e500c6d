#include "durable/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace durable {

int FileCalls::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t FileCalls::write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int FileCalls::fsync(int fd) { return ::fsync(fd); }
int FileCalls::close(int fd) { return ::close(fd); }
int FileCalls::rename(const char* from, const char* to) { return std::rename(from, to); }
int FileCalls::unlink(const char* path) { return ::unlink(path); }

FileCalls& systemFileCalls() {
    static FileCalls calls;
    return calls;
}

namespace {

// A fresh temporary file beside the target, created exclusively: a name
// that exists already (a planted link included) is never opened.
int createTemporary(const std::filesystem::path& path, std::string& tmp, FileCalls& calls, mode_t mode) {
    std::random_device rd;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".tmp-%08x%08x", rd(), rd());
        tmp = path.string() + suffix;
        const int fd = calls.open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool syncDirectory(const std::filesystem::path& dir, FileCalls& calls) {
    const std::string name = dir.empty() ? std::string(".") : dir.string();
    const int fd = calls.open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = calls.fsync(fd) == 0;
    calls.close(fd);
    return ok;
}

}  // namespace

bool writeFileAtomically(const std::filesystem::path& path, const std::string& content,
                         const std::function<bool()>& beforeRename, FileCalls& calls, mode_t mode) {
    std::string tmp;
    const int fd = createTemporary(path, tmp, calls, mode);
    if (fd < 0) return false;
    auto abandon = [&] {
        calls.unlink(tmp.c_str());
        return false;
    };
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t n = calls.write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            calls.close(fd);
            return abandon();
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    const bool synced = calls.fsync(fd) == 0;
    const bool closed = calls.close(fd) == 0;
    if (!synced || !closed || (beforeRename && !beforeRename())) return abandon();
    if (calls.rename(tmp.c_str(), path.c_str()) != 0) return abandon();
    // Without this the new name lives only in the page cache: a power cut
    // seconds after a clean exit brings back the old file (or none).
    return syncDirectory(path.parent_path(), calls);
}

}  // namespace durable
