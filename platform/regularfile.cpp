#include "platform/regularfile.h"

#include <QFile>
#include <QString>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Closes fd and fails with errno set to why, whatever the close left there.
int Refuse(int fd, int why)
{
    ::close(fd);
    errno = why;
    return -1;
}

} // namespace

int OpenRegularFile(const char* path)
{
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; the type is
    // checked on the open descriptor, so it cannot change between check and use.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        return Refuse(fd, errno);
    if (!S_ISREG(st.st_mode))
        return Refuse(fd, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return Refuse(fd, errno);
    return fd;
}

bool OpenRegularFile(QFile& file, const QString& path)
{
    if (file.isOpen())
        file.close();
    const int fd = OpenRegularFile(QFile::encodeName(path).constData());
    if (fd < 0)
        return false;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        Refuse(fd, EIO);
        return false;
    }
    return true;
}

} // namespace platform
