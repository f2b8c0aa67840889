#pragma once
// A temporary folder on another file system than the given folders (a tmpfs such as
// /dev/shm, where the working folder is on a disk): what a file renamed into place from
// the wrong folder cannot reach.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

// A new temporary folder on a file system that none of `folders` is on; null when this
// machine has none that the test may write to. The folder goes with the object.
inline std::unique_ptr<QTemporaryDir> FolderOnAnotherFileSystem(const QStringList& folders)
{
    QStringList candidates = {QStringLiteral("/dev/shm"), QStringLiteral("/run/shm")};
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
        candidates << QFile::decodeName(runtime);
    candidates << QStringLiteral("/tmp") << QStringLiteral("/var/tmp");
    for (const QString& candidate : candidates) {
        struct stat place;
        if (::stat(QFile::encodeName(candidate).constData(), &place) != 0 ||
            !S_ISDIR(place.st_mode) || ::access(QFile::encodeName(candidate).constData(), W_OK))
            continue;
        bool apart = true;
        for (const QString& folder : folders) {
            struct stat other;
            apart = apart && ::stat(QFile::encodeName(folder).constData(), &other) == 0 &&
                    other.st_dev != place.st_dev;
        }
        if (!apart)
            continue;
        auto dir = std::make_unique<QTemporaryDir>(candidate + "/glimra-test-XXXXXX");
        if (dir->isValid())
            return dir;
    }
    return nullptr;
}

} // namespace testsupport
