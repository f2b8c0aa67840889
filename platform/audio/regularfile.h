#pragma once
// Opening a song file for reading without ever blocking: a FIFO, a device or a folder
// named as the song would block the player at the open or the first read.

namespace platform {

// A read-only descriptor of the regular file at path (UTF-8), or -1 when it cannot be
// opened or is anything but a regular file. The caller closes it.
int OpenRegularFile(const char* path);

} // namespace platform
