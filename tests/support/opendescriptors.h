#pragma once
// The descriptors this process has open, for tests that check that a call leaves none
// behind and closes none it did not open.
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>

#include <dirent.h>
#include <unistd.h>

namespace testsupport {

// Each open descriptor as "<number> -> <what it is open on>" (a path, "pipe:[...]",
// "socket:[...]"), by number; the listing's own is left out. Empty when /proc cannot be
// read. Compare two listings taken where no other thread opens or closes a file.
inline QStringList OpenDescriptors()
{
    QStringList open;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return open;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.' || QByteArray(entry->d_name).toInt() == own)
            continue;
        char target[4096];
        const ssize_t size = ::readlinkat(own, entry->d_name, target, sizeof target);
        open << QString::fromLatin1(entry->d_name) + " -> " +
                    QFile::decodeName(QByteArray(target, size > 0 ? int(size) : 0));
    }
    ::closedir(dir);
    std::sort(open.begin(), open.end(), [](const QString& a, const QString& b) {
        return a.section(' ', 0, 0).toInt() < b.section(' ', 0, 0).toInt();
    });
    return open;
}

} // namespace testsupport
