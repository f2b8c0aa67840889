#include "platform/savefile.h"

#include "platform/filesizesignal.h"
#include "platform/temporaryfile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include <atomic>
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

// The file's bytes whole on the disk: written, then synced. 0, or the errno.
int WriteToDisk(int fd, const QByteArray& data)
{
    return WriteAll(fd, data.constData(), data.size()) && ::fsync(fd) == 0 ? 0 : errno;
}

// The first name that nothing has, file's or laterNames', for the file made whole by
// publish (which gives 0 or the errno, EEXIST for a taken name): the name, or empty
// with the errno in *code.
QString PublishUnderAFreeName(const QString& file, const std::function<QString()>& laterNames,
                              const std::function<int(const QByteArray&)>& publish, int* code)
{
    for (QString name = file; !name.isEmpty(); name = laterNames ? laterNames() : QString()) {
        *code = publish(QFile::encodeName(name));
        if (*code == 0)
            return name;
        if (*code != EEXIST)
            return QString();
    }
    *code = EEXIST;
    return QString();
}

// Set by tests between saves, read by saves on any thread.
std::atomic<bool> g_NamedTemporaryFiles{false};
std::atomic<int> g_UnnamedFileRefusal{0};
std::atomic<void (*)()> g_BeforePublish{nullptr};

// The hidden files of new files on a file system without unnamed ones (see
// platform/temporaryfile.h): ".<first name>.<process id>-<n>.new".
const char kTemporarySuffix[] = ".new";

// A file without a name in folder, open for writing, that can be given one by a link
// through /proc; -1 where the file system or the system has no such files, or /proc is
// not there (*unsupported), or with the errno in *code.
int OpenUnnamedFile(const QString& folder, bool* unsupported, int* code)
{
    *unsupported = false;
    *code = 0;
    if (g_NamedTemporaryFiles) {
        *unsupported = true;
        return -1;
    }
    int fd = -1;
    if (const int refusal = g_UnnamedFileRefusal)
        errno = refusal;
    else
        fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        *code = errno;
        // EISDIR: a kernel older than unnamed files takes the folder for the file.
        *unsupported = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
        return -1;
    }
    struct stat link;
    if (::lstat(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), &link) != 0) {
        ::close(fd);
        *unsupported = true;
        return -1;
    }
    return fd;
}

} // namespace

void SetNamedTemporaryFilesForTesting(bool named)
{
    g_NamedTemporaryFiles = named;
}

void SetUnnamedFileRefusalForTesting(int code)
{
    g_UnnamedFileRefusal = code;
}

void SetBeforePublishForTesting(void (*hook)())
{
    g_BeforePublish = hook;
}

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

    // Written without a name, which it gets only once it is whole on the disk: a run
    // ended at any moment before leaves nothing under any name, and one ended after
    // leaves the whole file.
    const QFileInfo first(file);
    bool unsupported = false;
    int code = 0;
    const int fd = OpenUnnamedFile(first.path(), &unsupported, &code);
    if (fd >= 0) {
        code = WriteToDisk(fd, data);
        if (code != 0) {
            ::close(fd);
            return fail(code);
        }
        if (const auto hook = g_BeforePublish.load())
            hook();
        // A link never replaces a name and never follows a link there: EEXIST for any
        // name that anything holds.
        const QByteArray unnamed = "/proc/self/fd/" + QByteArray::number(fd);
        const QString name = PublishUnderAFreeName(
            file, laterNames,
            [&unnamed](const QByteArray& to) {
                return ::linkat(AT_FDCWD, unnamed.constData(), AT_FDCWD, to.constData(),
                                AT_SYMLINK_FOLLOW) == 0
                           ? 0
                           : errno;
            },
            &code);
        ::close(fd);
        return name.isEmpty() ? fail(code) : name;
    }
    if (!unsupported)
        return fail(code);

    // A hidden file beside the names, made here (never through a link of its name), and
    // named so that a later save removes it when a run ended by force left it. Its
    // descriptor holds its lock until it has taken a name or is removed: a save
    // elsewhere (another host sharing the folder) never takes it for a leftover.
    const std::string path = QFile::encodeName(file).toStdString();
    RemoveLeftoverTemporaryFiles(path, kTemporarySuffix, ELeftovers::kOfAnyName);
    std::string made;
    const int named = CreateTemporaryFileFor(path, kTemporarySuffix, &made);
    if (named < 0)
        return fail(errno);
    const QByteArray temporary = QByteArray::fromStdString(made);
    code = WriteToDisk(named, data);
    if (const auto hook = g_BeforePublish.load(); hook && code == 0)
        hook();
    const QString name = code != 0 ? QString()
                                   : PublishUnderAFreeName(
                                         file, laterNames,
                                         [&temporary](const QByteArray& to) {
                                             return PublishWithoutReplacing(temporary, to);
                                         },
                                         &code);
    if (name.isEmpty())
        ::unlink(temporary.constData());
    // Only now: the lock goes with it. The bytes reached the disk in the sync.
    ::close(named);
    return name.isEmpty() ? fail(code) : name;
}

bool IsNameTaken(const QString& path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

} // namespace platform
