#pragma once
// Opening an outside file (scene, playlist, image, song) for reading without ever
// blocking: a FIFO, a device or a folder named like such a file would block the player at
// the open or at the first read, or never end.

class QFile;
class QString;

namespace platform {

// A read-only descriptor of the regular file at path (UTF-8), or -1 when it cannot be
// opened or is anything but a regular file. The caller closes it. On failure errno says
// why: the open's own error (ENOENT, EACCES, ...), EISDIR for a folder, EINVAL for
// anything else that is no regular file (a FIFO, a device).
int OpenRegularFile(const char* path);

// Opens file read-only on the regular file at path (through its descriptor, so the QFile
// keeps no name); false, with file left closed and errno set as above, when path cannot
// be opened or names anything else.
bool OpenRegularFile(QFile& file, const QString& path);

} // namespace platform
