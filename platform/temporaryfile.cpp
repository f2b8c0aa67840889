#include "platform/temporaryfile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// path's folder (with its closing '/', empty for a bare name) and its file name.
std::pair<std::string, std::string> SplitPath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {std::string(), path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// text as TemporaryFileName writes a number: decimal digits without sign or leading
// zero, at most max. A look-alike ("007", "+7", "7 ") is not one of its names.
bool ReadWrittenNumber(const std::string& text, unsigned long long max, unsigned long long* value)
{
    if (text.empty() || text.size() > 10 || (text[0] == '0' && text.size() > 1))
        return false;
    unsigned long long n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + unsigned(c - '0');
    }
    *value = n;
    return n <= max;
}

// Whether entry is the temporary name that TemporaryFileName gives for name (for the
// name entry holds, when name is null) with suffix, in a folder of longest names; its
// process id then (never 0).
bool IsTemporaryName(const std::string& entry, const std::string* name, const std::string& suffix,
                     size_t longest, pid_t* pid)
{
    if (entry.size() <= 1 + suffix.size() || entry[0] != '.' ||
        entry.compare(entry.size() - suffix.size(), suffix.size(), suffix))
        return false;
    const std::string stem = entry.substr(0, entry.size() - suffix.size());
    const size_t dot = stem.rfind('.');
    if (dot == 0)
        return false;
    const std::string numbers = stem.substr(dot + 1);
    const size_t dash = numbers.find('-');
    unsigned long long process = 0, number = 0;
    if (dash == std::string::npos ||
        !ReadWrittenNumber(numbers.substr(0, dash), 0x7FFFFFFF, &process) ||
        !ReadWrittenNumber(numbers.substr(dash + 1), 0xFFFFFFFF, &number) || process == 0)
        return false;
    // The name made from what was read, compared whole: a name cut elsewhere than the
    // writer cuts it, or another name's, is not one of these.
    const std::string written = name ? *name : stem.substr(1, dot - 1);
    if (TemporaryFileName(written, pid_t(process), unsigned(number), suffix, longest) != entry)
        return false;
    *pid = pid_t(process);
    return true;
}

// Removes the file named entry in dir unless a writer holds its lock: the lock is taken
// first and held while the file goes, and the file must still be a regular file of this
// user with this one name, the very file that entry names. A writer that made its file
// while this runs finds it gone once it holds the lock (CreateTemporaryFileFor).
void RemoveIfNoWriterHolds(int dir, const char* entry)
{
    // For writing: NFS takes an exclusive lock only through a file open for writing.
    // Never through a link, never waiting for a FIFO or a lease's owner.
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = openat(dir, entry, O_WRONLY | flags);
    if (fd < 0 && errno == EACCES)
        fd = openat(dir, entry, O_RDONLY | flags);
    if (fd < 0)
        return;
    struct stat file, named;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &file) == 0 && S_ISREG(file.st_mode) &&
        file.st_nlink == 1 && file.st_uid == geteuid() &&
        fstatat(dir, entry, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == file.st_dev &&
        named.st_ino == file.st_ino)
        unlinkat(dir, entry, 0);
    close(fd);
}

} // namespace

size_t LongestNameIn(const std::string& folder)
{
    const long longest = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? size_t(longest) : 255;
}

std::string TemporaryFileName(const std::string& name, pid_t pid, unsigned number,
                              const std::string& suffix, size_t longest)
{
    const std::string tail = "." + std::to_string(pid) + "-" + std::to_string(number) + suffix;
    const size_t room = longest > tail.size() + 1 ? longest - tail.size() - 1 : 0;
    size_t keep = std::min(name.size(), room);
    // Not inside a character: its first byte goes with its continuation bytes.
    for (int back = 0; back < 3 && keep > 0 && keep < name.size() &&
                       (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80;
         ++back)
        --keep;
    return "." + name.substr(0, keep) + tail;
}

int CreateTemporaryFileFor(const std::string& path, const std::string& suffix,
                           std::string* temporary)
{
    static std::atomic<unsigned> s_Count{0};
    const auto [folder, name] = SplitPath(path);
    const size_t longest = LongestNameIn(folder);
    // Never to be given its name: the file is not begun.
    if (name.size() > longest) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // A name left by a process of the same id that was ended by force is passed over.
    for (int tries = 0; tries < 100; ++tries) {
        *temporary =
            folder + TemporaryFileName(name, getpid(), s_Count.fetch_add(1), suffix, longest);
        const int fd =
            open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        // The lock tells writers elsewhere (another host sharing the folder, another
        // process id space) that this file is being written: they remove only files
        // whose lock they can take. Until it is held the new file looks like a leftover
        // to them, and one may have taken it first: it is then removing the file, or
        // has removed it, and the next name is tried.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // A file system without locks (ENOLCK, EOPNOTSUPP) lets nobody take the lock
            // to remove the file either.
            if (errno != EWOULDBLOCK)
                return fd;
            unlink(temporary->c_str());
            close(fd);
            continue;
        }
        struct stat made;
        if (fstat(fd, &made) == 0 && made.st_nlink > 0)
            return fd;
        close(fd);
    }
    errno = EEXIST;
    return -1;
}

void RemoveLeftoverTemporaryFiles(const std::string& path, const std::string& suffix,
                                  ELeftovers which)
{
    const auto [folder, name] = SplitPath(path);
    if (name.empty())
        return;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    const size_t longest = LongestNameIn(folder);
    std::vector<std::string> leftovers;
    while (const dirent* entry = readdir(dir)) {
        pid_t pid = 0;
        if (!IsTemporaryName(entry->d_name, which == ELeftovers::kOfThisName ? &name : nullptr,
                             suffix, longest, &pid) ||
            pid == getpid())
            continue;
        // A process of that id running here keeps its file whether it locked it or not
        // (EPERM: another user's). One missing here proves nothing: the writer may run on
        // another host sharing the folder, or under another process id space.
        if (kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        struct stat file;
        if (fstatat(dirfd(dir), entry->d_name, &file, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(file.st_mode) || file.st_nlink != 1 || file.st_uid != geteuid())
            continue;
        leftovers.emplace_back(entry->d_name);
    }
    // Removed after the listing: a folder changed while it is read may list entries twice
    // or not at all.
    for (const std::string& leftover : leftovers)
        RemoveIfNoWriterHolds(dirfd(dir), leftover.c_str());
    closedir(dir);
}

} // namespace platform
