#pragma once
// A FileCalls that makes the real calls in one directory and keeps a model
// of what the disk has made durable, so a test can ask what a power cut at
// this moment would leave; it can also make one kind of call fail.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/platform/atomic_file.hpp"

namespace testing_support {

class PowerCutFileCalls : public eng::FileCalls {
public:
    explicit PowerCutFileCalls(std::filesystem::path dir) : dir_(std::move(dir)) {
        // What is there when the test starts has long been on the disk.
        for (const auto& e : std::filesystem::directory_iterator(dir_)) {
            if (!e.is_regular_file() || e.is_symlink()) continue;
            std::ifstream in(e.path(), std::ios::binary);
            const int inode = nextInode_++;
            content_[inode] = durableContent_[inode] = std::string(std::istreambuf_iterator<char>(in), {});
            entries_[e.path().filename()] = durableEntries_[e.path().filename()] = inode;
        }
    }

    // One kind of call ("open", "read", "write", "fsync", "fsync-dir", "syncfs", "rename")
    // fails with `err` once `after` calls of it have succeeded.
    std::string failOp;
    int failErrno = EIO;
    int failAfter = 0;

    std::vector<int> createFlags;     // flags of every file created
    std::vector<mode_t> createModes;  // and the mode each was created with
    std::vector<std::string> calls;

    // The directory as a power cut now would leave it: only synced names,
    // holding only synced bytes.
    std::map<std::string, std::string> afterPowerCut() const {
        std::map<std::string, std::string> out;
        for (const auto& [name, inode] : durableEntries_) {
            auto c = durableContent_.find(inode);
            out[name] = c == durableContent_.end() ? std::string() : c->second;
        }
        return out;
    }

    int open(const char* path, int flags, mode_t mode) override {
        const bool dir = (flags & O_DIRECTORY) != 0;
        if (fails(dir ? "open-dir" : "open")) return -1;
        const int fd = eng::FileCalls::open(path, flags, mode);
        calls.push_back(dir ? "open-dir" : "open");
        if (fd < 0) return fd;
        Open o;
        o.dir = dir;
        if (!dir && !(flags & O_CREAT) && std::filesystem::path(path).parent_path() != dir_) {
            // A file read from elsewhere (the source of a copy) is no part
            // of the directory modelled.
            o.foreign = true;
        } else if (!dir) {
            o.name = std::filesystem::path(path).filename();
            if (flags & O_CREAT) {
                createFlags.push_back(flags);
                createModes.push_back(mode);
            }
            auto it = entries_.find(o.name);
            if (it == entries_.end() || (flags & O_TRUNC)) {
                o.inode = nextInode_++;
                entries_[o.name] = o.inode;
                content_[o.inode].clear();
            } else {
                o.inode = it->second;
            }
        }
        open_[fd] = o;
        return fd;
    }
    ssize_t read(int fd, void* data, std::size_t size) override {
        if (fails("read")) return -1;
        calls.push_back("read");
        return eng::FileCalls::read(fd, data, size);
    }
    ssize_t write(int fd, const void* data, std::size_t size) override {
        if (fails("write")) return -1;
        const ssize_t n = eng::FileCalls::write(fd, data, size);
        calls.push_back("write");
        if (n > 0) content_[open_[fd].inode].append(static_cast<const char*>(data), static_cast<std::size_t>(n));
        return n;
    }
    int fsync(int fd) override {
        const Open& o = open_[fd];
        if (fails(o.dir ? "fsync-dir" : "fsync")) return -1;
        if (o.foreign) return eng::FileCalls::fsync(fd);
        const int r = eng::FileCalls::fsync(fd);
        calls.push_back(o.dir ? "fsync-dir" : "fsync");
        if (r == 0 && o.dir) durableEntries_ = entries_;
        if (r == 0 && !o.dir) durableContent_[o.inode] = content_[o.inode];
        return r;
    }
    int close(int fd) override {
        open_.erase(fd);
        calls.push_back("close");
        return eng::FileCalls::close(fd);
    }
    int rename(const char* from, const char* to) override {
        if (fails("rename")) return -1;
        const int r = eng::FileCalls::rename(from, to);
        calls.push_back("rename");
        if (r == 0) {
            const std::string a = std::filesystem::path(from).filename(), b = std::filesystem::path(to).filename();
            entries_[b] = entries_[a];
            entries_.erase(a);
        }
        return r;
    }
    // Everything written so far reaches the disk, names and bytes.
    int syncfs(int fd) override {
        if (fails("syncfs")) return -1;
        const int r = eng::FileCalls::syncfs(fd);
        calls.push_back("syncfs");
        if (r == 0) {
            durableEntries_ = entries_;
            durableContent_ = content_;
        }
        return r;
    }
    int unlink(const char* path) override {
        const int r = eng::FileCalls::unlink(path);
        calls.push_back("unlink");
        if (r == 0) entries_.erase(std::filesystem::path(path).filename());
        return r;
    }

private:
    struct Open {
        bool dir = false;
        bool foreign = false;
        std::string name;
        int inode = 0;
    };
    bool fails(const std::string& op) {
        if (op != failOp) return false;
        if (seen_[op]++ < failAfter) return false;
        calls.push_back(op + " (failed)");
        errno = failErrno;
        return true;
    }

    std::filesystem::path dir_;
    int nextInode_ = 1;
    std::map<std::string, int> entries_, durableEntries_;
    std::map<int, std::string> content_, durableContent_;
    std::map<int, Open> open_;
    std::map<std::string, int> seen_;
};

}  // namespace testing_support
