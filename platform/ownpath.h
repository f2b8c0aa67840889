#pragma once
// Where the programs find what is installed with them: the folder of the file that
// holds the running code. Programs, libraries and Qt plug-ins are taken from there (or
// from Qt's own folders), never from the working folder, which is wherever the user
// happened to be, such as a cloned repository holding files of any name.
#include <string>

namespace platform {

// The running program's file from what the system tells: `procExe`, the target of
// /proc/self/exe (empty where /proc cannot be read, as in some sandboxes and chroots),
// or else argv[0] when it is an absolute path to an existing file (resolved). A bare or
// relative argv[0] would name a file of the working folder and tells nothing. Empty
// when neither tells.
std::string ProgramFileFrom(const std::string& procExe, const char* argv0);

// The resolved path of the file holding this code: the shared library it is linked
// into (the media-player plug-in), resolved while the library was being loaded, so that
// a relative name it was loaded by still names it after the working folder changed; else
// the running program (ProgramFileFrom of /proc/self/exe and glibc's copy of argv[0]).
// Empty when nothing tells. The bytes are the file system's, whatever they encode.
// Any thread.
std::string OwnFile();
// The folder of OwnFile, without a trailing '/'; empty when it is not known.
std::string OwnFolderPath();

// Tests: /proc/self/exe reads as if it could not be read.
void SetOwnPathUnreadableForTesting(bool unreadable);

} // namespace platform
