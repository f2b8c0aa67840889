#pragma once
// How the C library's heap treats memory the process frees.

namespace platform {

// Keeps freed memory at the top of the heap with the process (up to 64 MiB) instead of
// handing it back to the kernel at once, and serves blocks up to 32 MiB from the heap:
// the ceiling that the C library's own adaptive thresholds would reach. A software
// rasteriser allocates and frees megabytes of binning memory every frame; with the
// starting thresholds the heap may shrink after each frame and grow again, page fault by
// page fault, the next. Process-wide; any thread may call it, once is enough, later
// calls change nothing. True when the C library took the settings.
bool RetainFreedHeapMemory();

} // namespace platform
