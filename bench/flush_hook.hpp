#pragma once
// A slow phone disk on this machine: every fsync and fdatasync the process
// makes (SQLite's, the durable writer's) is counted and, while a delay is
// set, takes that much longer. Linked into a benchmark only: the benchmark's
// own definitions of the two calls stand in for the C library's.

#include <cstdint>

namespace bench_flush {

// Flushes made since the last reset().
std::int64_t count();
void reset();
// Milliseconds each flush waits before it is made (0: none).
void setDelayMs(int ms);

}  // namespace bench_flush
