#pragma once
// The descriptors a process has open, for tests that check that what was opened on the
// way was closed again.
#include <dirent.h>

namespace testsupport {

// The number of descriptors this process has open; -1 without /proc.
inline int OpenDescriptors()
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(dir))
        count += entry->d_name[0] != '.';
    ::closedir(dir);
    return count - 1; // the listing's own
}

} // namespace testsupport
