#pragma once
// Atomic, honest saves: settings, statistics, scenes and playlists are written to a
// temporary file beside the old one (QSaveFile) that replaces it only when every byte
// reached the disk. QSaveFile alone misses the last write: its buffer is written out when
// the file closes inside commit(), and a full disk failing there still renames the cut
// (often empty) file over the old one.

class QSaveFile;
class QString;

namespace platform {

// Opens file for writing at path. A file-size limit then fails the writes instead of
// ending the program (SIGXFSZ is ignored, as IgnoreFileSizeSignal says).
bool OpenSaveFile(QSaveFile& file, const QString& path);

// Writes out what is buffered and replaces the old file; on any failure the temporary
// file is removed, the old file stays as it was, and false is returned (file's
// errorString() tells why).
bool CommitSaveFile(QSaveFile& file);

} // namespace platform
