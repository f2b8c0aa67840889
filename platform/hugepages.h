#pragma once
// Large-block advice: a block of memory that is about to be filled may be backed by huge
// pages, so that touching it the first time costs one page fault per 2 MiB instead of one
// per 4 KiB (on a virtual machine each fault may cost more than filling the page does).
#include <cstddef>

namespace platform {

// Blocks from this size on are worth the advice.
constexpr size_t kHugePageBlockBytes = size_t(2) << 20;

// Asks the kernel to back the whole pages inside [block, block + bytes) with huge pages
// when it can. Advice only: the memory and its contents are the same either way. False
// when the kernel declined (huge pages off, or the range holds no whole page).
bool AdviseHugePages(void* block, size_t bytes);

} // namespace platform
