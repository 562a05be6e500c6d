#include "durable/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>
#include <vector>

namespace durable {

int FileCalls::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t FileCalls::read(int fd, void* data, std::size_t size) { return ::read(fd, data, size); }
ssize_t FileCalls::write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int FileCalls::fsync(int fd) { return ::fsync(fd); }
int FileCalls::close(int fd) { return ::close(fd); }
int FileCalls::rename(const char* from, const char* to) { return std::rename(from, to); }
int FileCalls::unlink(const char* path) { return ::unlink(path); }
int FileCalls::syncfs(int fd) {
#ifdef __EMSCRIPTEN__
    // A browser's file system has no syncfs; the batch then syncs each file.
    static_cast<void>(fd);
    errno = ENOSYS;
    return -1;
#else
    return ::syncfs(fd);
#endif
}

FileCalls& systemFileCalls() {
    static FileCalls calls;
    return calls;
}

namespace {

constexpr std::string_view temporaryMark = ".tmp-";
constexpr std::size_t temporaryDigits = 16;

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

int syncDirectory(const std::filesystem::path& dir, FileCalls& calls) {
    const std::string name = dir.empty() ? std::string(".") : dir.string();
    const int fd = calls.open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return errno;
    const int err = calls.fsync(fd) == 0 ? 0 : errno;
    calls.close(fd);
    return err;
}

// 0, or the errno of the write that failed. A write that takes nothing is
// no progress and would loop for ever.
int writeAll(int fd, const char* p, std::size_t left, FileCalls& calls) {
    while (left > 0) {
        const ssize_t n = calls.write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

// The one way every file gets written: `fill` writes the content into the
// temporary file's descriptor; then sync, rename, sync the directory.
CopyOutcome writeThroughTemporary(const std::filesystem::path& path, const std::function<CopyOutcome(int)>& fill,
                                  const std::function<bool()>& beforeRename, FileCalls& calls, mode_t mode) {
    std::string tmp;
    const int fd = createTemporary(path, tmp, calls, mode);
    if (fd < 0) return {CopyStep::CreatingTarget, errno};
    // The errno is taken before the clean-up can change it.
    auto abandon = [&](CopyOutcome why) {
        calls.unlink(tmp.c_str());
        return why;
    };
    if (const CopyOutcome filled = fill(fd); !filled.ok()) {
        calls.close(fd);
        return abandon(filled);
    }
    const int syncError = calls.fsync(fd) == 0 ? 0 : errno;
    const int closeError = calls.close(fd) == 0 ? 0 : errno;
    if (syncError || closeError) return abandon({CopyStep::WritingTarget, syncError ? syncError : closeError});
    if (beforeRename && !beforeRename()) return abandon({CopyStep::Abandoned, 0});
    if (calls.rename(tmp.c_str(), path.c_str()) != 0) return abandon({CopyStep::WritingTarget, errno});
    // Without this the new name lives only in the page cache: a power cut
    // seconds after a clean exit brings back the old file (or none).
    if (const int err = syncDirectory(path.parent_path(), calls)) return {CopyStep::WritingTarget, err};
    return {};
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

FileBatch::~FileBatch() {
    for (const Pending& p : pending_) calls_.unlink(p.temporary.c_str());
}

bool FileBatch::add(const std::filesystem::path& target, const std::string& content) {
    std::string tmp;
    const int fd = createTemporary(target, tmp, calls_, mode_);
    if (fd < 0) return false;
    const int err = writeAll(fd, content.data(), content.size(), calls_);
    if (calls_.close(fd) != 0 || err) {
        calls_.unlink(tmp.c_str());
        return false;
    }
    pending_.push_back({std::move(tmp), target});
    return true;
}

bool FileBatch::commit() {
    if (pending_.empty()) return true;
    std::vector<std::filesystem::path> dirs;
    for (const Pending& p : pending_)
        if (std::find(dirs.begin(), dirs.end(), p.target.parent_path()) == dirs.end())
            dirs.push_back(p.target.parent_path());
    bool synced = true;
    for (const auto& dir : dirs) {
        const std::string name = dir.empty() ? std::string(".") : dir.string();
        const int fd = calls_.open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        synced = synced && fd >= 0 && calls_.syncfs(fd) == 0;
        if (fd >= 0) calls_.close(fd);
    }
    if (!synced) {
        // No syncfs here: each file on its own.
        for (const Pending& p : pending_) {
            const int fd = calls_.open(p.temporary.c_str(), O_RDONLY | O_CLOEXEC, 0);
            const bool ok = fd >= 0 && calls_.fsync(fd) == 0;
            if (fd >= 0) calls_.close(fd);
            if (!ok) return false;
        }
    }
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        if (calls_.rename(pending_[i].temporary.c_str(), pending_[i].target.c_str()) != 0) {
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i));
            return false;
        }
        renamed_.push_back(pending_[i].target);
    }
    pending_.clear();
    for (const auto& dir : dirs)
        if (syncDirectory(dir, calls_) != 0) return false;
    return true;
}

bool writeFileAtomically(const std::filesystem::path& path, const std::string& content,
                         const std::function<bool()>& beforeRename, FileCalls& calls, mode_t mode) {
    auto fill = [&](int fd) -> CopyOutcome {
        if (const int err = writeAll(fd, content.data(), content.size(), calls)) return {CopyStep::WritingTarget, err};
        return {};
    };
    return writeThroughTemporary(path, fill, beforeRename, calls, mode).ok();
}

CopyOutcome copyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target,
                               const std::function<bool()>& beforeRename, FileCalls& calls, mode_t mode) {
    // Non-blocking so that a pipe planted at the name cannot hang the open;
    // anything but a regular file is refused before a byte is read.
    const int in = calls.open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (in < 0) return {CopyStep::OpeningSource, errno};
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        calls.close(in);
        return {CopyStep::OpeningSource, err};
    }
    auto fill = [&](int out) -> CopyOutcome {
        std::array<char, 64 * 1024> buf;
        for (;;) {
            const ssize_t n = calls.read(in, buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return {CopyStep::ReadingSource, errno};
            if (n == 0) return {};
            if (const int err = writeAll(out, buf.data(), static_cast<std::size_t>(n), calls))
                return {CopyStep::WritingTarget, err};
        }
    };
    const CopyOutcome r = writeThroughTemporary(target, fill, beforeRename, calls, mode);
    calls.close(in);
    return r;
}

bool isWriterTemporary(std::string_view name) {
    const auto at = name.rfind(temporaryMark);
    if (at == std::string_view::npos || at == 0) return false;
    const std::string_view digits = name.substr(at + temporaryMark.size());
    if (digits.size() != temporaryDigits) return false;
    for (char c : digits)
        if (!isHexDigit(c)) return false;
    return true;
}

int removeLeftoverTemporaries(const std::filesystem::path& dir,
                              std::optional<std::filesystem::file_time_type> olderThan) {
    // The names alone: a directory of thousands of photos is read at every
    // start, and a path object for each would cost more than the reading.
    std::vector<std::string> found;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (isWriterTemporary(e->d_name)) found.emplace_back(e->d_name);
        ::closedir(d);
    }
    int removed = 0;
    for (const auto& name : found) {
        const auto path = dir / name;
        // A link is removed as a name; what it points at is never touched.
        std::error_code rm;
        if (std::filesystem::is_directory(std::filesystem::symlink_status(path, rm))) continue;
        if (olderThan) {
            const auto written = std::filesystem::last_write_time(path, rm);
            if (rm || written >= *olderThan) continue;
        }
        if (std::filesystem::remove(path, rm)) ++removed;
    }
    return removed;
}

}  // namespace durable
