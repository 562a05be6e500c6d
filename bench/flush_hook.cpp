#include "flush_hook.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The interposed calls have no object to hang their state on: a process of
// one benchmark, where the count and the delay are the disk's.
std::atomic<std::int64_t> flushes{0};
std::atomic<int> delayMs{0};

using SyncCall = int (*)(int);

int slowly(const char* name, int fd) {
    static const SyncCall realFsync = reinterpret_cast<SyncCall>(dlsym(RTLD_NEXT, "fsync"));
    static const SyncCall realFdatasync = reinterpret_cast<SyncCall>(dlsym(RTLD_NEXT, "fdatasync"));
    ++flushes;
    if (const int ms = delayMs.load(); ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return (name[1] == 'd' ? realFdatasync : realFsync)(fd);
}

}  // namespace

extern "C" int fsync(int fd) { return slowly("fsync", fd); }
extern "C" int fdatasync(int fd) { return slowly("fdatasync", fd); }

namespace bench_flush {
std::int64_t count() { return flushes.load(); }
void reset() { flushes = 0; }
void setDelayMs(int ms) { delayMs = ms; }
}  // namespace bench_flush
