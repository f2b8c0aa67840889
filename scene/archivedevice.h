#pragma once
// A zip archive from outside opened for QuaZip: its central directory is checked before
// QuaZip walks it, and small reads are answered from memory.
//
// QuaZip's reader walks every entry's extra field in records of four bytes, reading two
// bytes at a time with a seek between; on a QFile each seek is a system call and a refill
// of its buffer, so an archive of big extra fields took seconds. A record whose extra
// field claims bytes past the central directory made the same walk run on past the end of
// the file, a failed read per record.

#include <QFile>
#include <QIODevice>
#include <QString>

class CArchiveDevice : public QIODevice {
public:
    // Every entry of the directory is checked.
    static constexpr int kAllEntries = -1;

    CArchiveDevice() = default;
    ~CArchiveDevice() override;

    // Opens the ordinary file at path read-only and checks the directory records that a
    // walk over its first maxEntries entries reads (all of them for kAllEntries). False
    // when the file cannot be opened, and with a log line when a record runs past the
    // central directory.
    bool Open(const QString& path, int maxEntries);

    // Reads of the file itself since Open: the work that the zip reader's walks cost.
    int GetFileReads() const { return m_FileReads; }

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 pos) override;
    void close() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile m_File;
    qint64 m_Size = 0;
    qint64 m_Pos = 0;
    // The bytes of the file from m_WindowStart on.
    QByteArray m_Window;
    qint64 m_WindowStart = 0;
    int m_FileReads = 0;

    bool CheckDirectory(const QString& path, int maxEntries);
    // Makes the window hold the bytes from offset on (length of them, or up to the end).
    void Fill(qint64 offset, qint64 length);
    // length bytes at offset of the file, or fewer at its end.
    QByteArray ReadAt(qint64 offset, qint64 length);
};
