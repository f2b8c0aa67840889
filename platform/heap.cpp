#include "platform/heap.h"

#include <cstdlib> // defines __GLIBC__ on the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

bool RetainFreedHeapMemory()
{
#if defined(__GLIBC__)
    // Setting either threshold also turns off the library's adaptation of both, so both
    // are set: the mmap threshold at the adaptive maximum of a 64-bit build, the trim
    // threshold at twice it, as the adaptation itself would pair them.
    constexpr int kMmapThreshold = 32 * 1024 * 1024;
    constexpr int kTrimThreshold = 2 * kMmapThreshold;
    const bool mmapSet = mallopt(M_MMAP_THRESHOLD, kMmapThreshold) == 1;
    const bool trimSet = mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
    return mmapSet && trimSet;
#else
    return false;
#endif
}

} // namespace platform
