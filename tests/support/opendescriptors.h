#pragma once
// The descriptors this process has open, for tests that check that a call leaves none
// behind and closes none it did not open.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

namespace testsupport {

// Each open descriptor as "<number> -> <what it is open on>" (a path, "pipe:[...]",
// "socket:[...]"), by number; the listing's own is left out. Empty when /proc cannot be
// read. Compare two listings taken where no other thread opens or closes a file.
inline std::vector<std::string> OpenDescriptors()
{
    std::vector<std::string> open;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return open;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own)
            continue;
        char target[4096];
        const ssize_t size = ::readlinkat(own, entry->d_name, target, sizeof target);
        open.push_back(std::string(entry->d_name) + " -> " +
                       std::string(target, size > 0 ? size_t(size) : 0));
    }
    ::closedir(dir);
    std::sort(open.begin(), open.end(), [](const std::string& a, const std::string& b) {
        return std::atoi(a.c_str()) < std::atoi(b.c_str());
    });
    return open;
}

} // namespace testsupport
