/*
 * Rounds a block inward to whole pages and asks madvise to back them with huge pages.
 */
#include "platform/hugepages.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

bool AdviseHugePages(void* block, size_t bytes)
{
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, block 0x1001 and bytes 0x3000 give begin 0x2000 and end 0x4000.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(page - 1);
    if (!block || end <= begin)
        return false;
    return madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) == 0;
}

} // namespace platform
