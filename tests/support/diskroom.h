#pragma once
// A folder whose disk takes only a few more bytes (room), for one test's writes, in
// either of the two ways a disk fills: a file system of its own (a 1 MiB tmpfs mounted
// on the folder and filled up to room, in whole pages; only root may mount), refusing
// with ENOSPC, or the process's file-size limit at room bytes, refusing with EFBIG. A
// write larger than the room is cut short and the next one refused; with no room, the
// first is refused. The limit holds for the whole process until Lift() or the end of
// the object: keep the writes under it few, and read the outcome after it.
#include "platform/filesizesignal.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace testsupport {

class CDiskRoom {
public:
    enum EKind { kFullFileSystem, kFileSizeLimit };

    CDiskRoom(EKind kind, const QString& folder, long room = 0) : m_Kind(kind), m_Folder(folder)
    {
        QDir().mkpath(folder);
        platform::IgnoreFileSizeSignal(); // the limit fails writes instead of ending the test
        if (kind == kFileSizeLimit) {
            if (getrlimit(RLIMIT_FSIZE, &m_Previous) != 0)
                return;
            struct rlimit none = m_Previous;
            none.rlim_cur = rlim_t(room);
            m_Full = m_Limited = setrlimit(RLIMIT_FSIZE, &none) == 0;
            return;
        }
        const QByteArray name = QFile::encodeName(folder);
        if (geteuid() != 0 || ::mount("tmpfs", name.constData(), "tmpfs", 0, "size=1m") != 0)
            return;
        m_Mounted = true;
        const int fd = ::open((name + "/filler").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        const QByteArray block(65536, 'f');
        ssize_t written = 0;
        do {
            written = ::write(fd, block.constData(), size_t(block.size()));
        } while (written > 0 || (written < 0 && errno == EINTR));
        m_Full = written < 0 && errno == ENOSPC;
        const long page = sysconf(_SC_PAGESIZE);
        const off_t size = lseek(fd, 0, SEEK_END);
        const off_t freed = off_t((room + page - 1) / page * page);
        if (m_Full && freed > 0)
            m_Full = size >= freed && ::ftruncate(fd, size - freed) == 0;
        ::close(fd);
    }
    ~CDiskRoom()
    {
        Lift();
        if (m_Mounted)
            ::umount2(QFile::encodeName(m_Folder).constData(), MNT_DETACH);
    }
    CDiskRoom(const CDiskRoom&) = delete;
    CDiskRoom& operator=(const CDiskRoom&) = delete;

    // False where this kind cannot be had (no root to mount, a refused mount).
    bool IsFull() const { return m_Full; }
    // The system's code for a refused write.
    int Refusal() const { return m_Kind == kFullFileSystem ? ENOSPC : EFBIG; }
    // Files in the folder besides the filler, hidden ones too.
    QStringList Files() const
    {
        QStringList files = QDir(m_Folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        files.removeAll(QStringLiteral("filler"));
        return files;
    }
    // Ends the file-size limit (the full file system stays full).
    void Lift()
    {
        if (m_Limited)
            setrlimit(RLIMIT_FSIZE, &m_Previous);
        m_Limited = false;
    }

private:
    EKind m_Kind;
    QString m_Folder;
    bool m_Full = false;
    bool m_Mounted = false;
    bool m_Limited = false;
    struct rlimit m_Previous = {};
};

} // namespace testsupport
