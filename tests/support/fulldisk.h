#pragma once
// A small tmpfs of its own for one test, filled to the last byte on demand: what a save
// meets on a full disk. Mounting needs root (as the tests run in CI); elsewhere
// Mounted() is false and the test skips.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testsupport {

class CFullDisk {
public:
    // Mounted on folder (an existing folder, whose files it hides until the end), or on a
    // temporary folder of its own.
    explicit CFullDisk(const QString& folder = QString())
        : m_Folder(folder.isEmpty() ? m_Dir.path() : folder)
    {
        if ((!folder.isEmpty() || m_Dir.isValid()) && geteuid() == 0)
            m_Mounted = ::mount("tmpfs", QFile::encodeName(m_Folder).constData(), "tmpfs", 0,
                                "size=256k,mode=0700") == 0;
    }
    ~CFullDisk()
    {
        if (m_Mounted)
            ::umount2(QFile::encodeName(m_Folder).constData(), MNT_DETACH);
    }
    CFullDisk(const CFullDisk&) = delete;
    CFullDisk& operator=(const CFullDisk&) = delete;

    bool Mounted() const { return m_Mounted; }
    QString Path(const QString& name) const { return m_Folder + "/" + name; }

    // Writes a filler file until the disk takes no more bytes; true when it is full.
    bool Fill()
    {
        const int fd = ::open(QFile::encodeName(Path("filler")).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'f');
        while (::write(fd, block.constData(), size_t(block.size())) == block.size()) {
        }
        while (::write(fd, "f", 1) == 1) {
        }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }

private:
    QTemporaryDir m_Dir;
    QString m_Folder;
    bool m_Mounted = false;
};

} // namespace testsupport
