#pragma once
// Atomic, honest saves: settings, statistics, scenes and playlists are written to a
// temporary file beside the old one (QSaveFile) that replaces it only when every byte
// reached the disk. QSaveFile alone misses the last write: its buffer is written out when
// the file closes inside commit(), and a full disk failing there still renames the cut
// (often empty) file over the old one.
//
// New files (screenshots) never replace anything: SaveNewFile publishes a complete file
// under a name only while nothing has that name, so two writers choosing the same name
// at once both keep their files.

#include <functional>

class QByteArray;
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

// Writes data as a new file under the first name that nothing has: file, else the
// names laterNames gives in order, up to an empty one (laterNames may be empty: file
// alone). The data goes whole into a file without a name in file's folder and reaches
// the disk before it takes a name, so that a program ended at any moment leaves either
// nothing or the whole file; any name whose folder takes it can be made. A name held by
// anything (a file, a folder, a link, even one whose target is gone) is passed over,
// never replaced and never followed, also when another writer takes it after the name
// was chosen. All names are in file's folder. Where the file system has no files
// without a name (or /proc is missing), the data goes into a hidden temporary file
// instead (platform/temporaryfile.h), which a later save into the folder removes when a
// program ended by force left it. Returns the name taken; empty on failure, when no
// file is left and error (when asked) holds the system's reason ("No space left on
// device"; "File exists" when every name was taken). A file-size limit fails the write
// instead of ending the program. Any thread.
QString SaveNewFile(const QByteArray& data, const QString& file,
                    const std::function<QString()>& laterNames, QString* error = nullptr);

// Tests: new files go through a named temporary file, as where the file system has no
// files without a name (false: as the system allows). Not while a save runs.
void SetNamedTemporaryFilesForTesting(bool named);
// Tests: the system refuses a file without a name with errno code, as a file system
// without such files or a folder that takes no new file would (0: as the system does).
// Not while a save runs.
void SetUnnamedFileRefusalForTesting(int code);
// Tests: called by a save once the new file's bytes are on the disk, right before it
// is given a name (null: nothing). Not while a save runs.
void SetBeforePublishForTesting(void (*hook)());

// Whether anything has the name path: a file, a folder, or a link, which is not followed
// (a link whose target is gone holds its name all the same).
bool IsNameTaken(const QString& path);

} // namespace platform
