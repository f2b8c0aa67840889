#pragma once
// A write past the process's file-size limit (ulimit -f) raises SIGXFSZ, whose default
// action ends the program on the spot: no report, a half-written movie, a settings
// save that never returns false. Ignored, the write fails with EFBIG instead and the
// writer reports it as any other failed write.

namespace platform {

// Sets SIGXFSZ to be ignored, unless the program installed a handler of its own.
// Safe to call from any writer before it writes, any number of times.
void IgnoreFileSizeSignal();

} // namespace platform
