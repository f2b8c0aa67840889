#include "platform/savefile.h"

#include "platform/filesizesignal.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QString>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool OpenSaveFile(QSaveFile& file, const QString& path)
{
    IgnoreFileSizeSignal();
    file.setFileName(path);
    return file.open(QIODevice::WriteOnly);
}

bool CommitSaveFile(QSaveFile& file)
{
    if (!file.isOpen())
        return false;
    // The buffer is written here, where a failure is seen; commit() would not see it.
    if (!file.flush()) {
        file.cancelWriting();
        file.commit(); // removes the temporary file; the old one is not touched
        return false;
    }
    return file.commit();
}

namespace {

bool WriteAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// Gives from the name to without replacing anything at to: 0, or the errno (EEXIST when
// to names anything, a link whose target is gone too).
int PublishWithoutReplacing(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the no-replace rename: a hard link fails on an existing name
    // just the same and never follows a link there.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

} // namespace

QString SaveNewFile(const QByteArray& data, const QString& file,
                    const std::function<QString()>& laterNames, QString* error)
{
    IgnoreFileSizeSignal();
    const auto fail = [error](int code) {
        if (error)
            *error = qt_error_string(code);
        return QString();
    };
    if (file.isEmpty())
        return fail(ENOENT);

    // Hidden beside the names and made here, never through a link of its name.
    const QFileInfo first(file);
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        const QString tag = QString::number(QRandomGenerator::global()->generate(), 16);
        temporary = QFile::encodeName(
            QStringLiteral("%1/.%2.%3").arg(first.path(), first.fileName(), tag));
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return fail(errno);
    // Whole on the disk before it has a name: an end or a crash after the publish cannot
    // leave a cut file under it.
    if (!WriteAll(fd, data.constData(), data.size()) || ::fsync(fd) != 0) {
        const int code = errno;
        ::close(fd);
        ::unlink(temporary.constData());
        return fail(code);
    }
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return fail(code);
    }

    for (QString name = file; !name.isEmpty(); name = laterNames ? laterNames() : QString()) {
        const int code = PublishWithoutReplacing(temporary, QFile::encodeName(name));
        if (code == 0)
            return name;
        if (code != EEXIST) {
            ::unlink(temporary.constData());
            return fail(code);
        }
    }
    ::unlink(temporary.constData());
    return fail(EEXIST);
}

bool IsNameTaken(const QString& path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

} // namespace platform
