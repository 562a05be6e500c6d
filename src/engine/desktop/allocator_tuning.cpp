#include "engine/desktop/allocator_tuning.hpp"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace eng {

void keepLargeBlocksForReuse() {
#if defined(__GLIBC__)
    // Blocks under 32 MB (the most the allocator takes; a full-screen
    // picture of a large tablet is 16 MB) come from the heap, and up to
    // 128 MB of freed heap stays mapped: a screen's pictures are the size of
    // the last screen's.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    // One heap for every thread: pictures decoded beside the game are the
    // same large blocks the game thread frees, and a heap per worker would
    // keep each worker's own high-water mark besides (the window's memory
    // rose for ten tours of the screens before it levelled off). Small
    // blocks still come from each thread's own cache, without the lock.
    mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace eng
