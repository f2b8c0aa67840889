#pragma once
// Hidden files written beside the file they are to become, named so that a later run can
// tell which of them a run ended by force left behind (SIGKILL, a power loss) and remove
// them: otherwise each such run leaves one more for good. Movies and, where the file
// system has no unnamed files, new pictures are written so.
//
// The name is ".<name>.<process id>-<number><suffix>": name is the file's own (cut at its
// end so that the whole fits the folder's longest name), the process id is the writer's
// and the number counts the writer's temporary files. The writer holds an exclusive
// flock() lock on its file for as long as the file has this name: a run ended in any way
// lets it go, and a live writer anywhere keeps it, also one on another host sharing the
// folder or in another process id space, where its process id tells nothing. Not tied
// to Qt: the movie writer uses it too. Any thread.
#include <cstddef>
#include <string>

#include <sys/types.h>

namespace platform {

// The longest file name, in bytes, that folder takes (empty: the working folder); 255
// where the folder does not say.
size_t LongestNameIn(const std::string& folder);

// The temporary name that process pid gives its file number while it writes name, in a
// folder whose names hold at most longest bytes: name is cut at its end, never inside a
// UTF-8 character, as far as the whole needs to fit.
std::string TemporaryFileName(const std::string& name, pid_t pid, unsigned number,
                              const std::string& suffix, size_t longest);

// Creates a new temporary file for path (a file's path, in its folder) with the mode
// 0666 less the umask, open for writing: never through a link, passing over names that
// a process of the same id left. The file descriptor, with *temporary its path; -1 and
// errno when no file could be made (ENAMETOOLONG when path's name is longer than its
// folder takes: the file could never be given it). The descriptor holds the file's lock
// (unless the file system has no locks): keep it open, in this open file description,
// until the file has taken its name or is removed, and close it only then; a copy made
// by dup or kept by a child after fork holds the lock too.
int CreateTemporaryFileFor(const std::string& path, const std::string& suffix,
                           std::string* temporary);

// Which leftovers RemoveLeftoverTemporaryFiles takes: those written for path's own name,
// or for any name in its folder (files whose names are chosen as they are written).
enum class ELeftovers { kOfThisName, kOfAnyName };

// Removes from path's folder the temporary files with suffix that runs no longer running
// left behind, for path's name or any name. Only what such a run leaves is taken: a
// regular file of this user with this one name, named exactly as TemporaryFileName
// names it, whose lock nobody holds, and whose process id names no process here. A
// link (even one named so), a file with another name too, a file whose lock is held (by
// a writer anywhere), a file of this process or of one running here, a file of another
// user, any other name stays.
void RemoveLeftoverTemporaryFiles(const std::string& path, const std::string& suffix,
                                  ELeftovers which);

} // namespace platform
