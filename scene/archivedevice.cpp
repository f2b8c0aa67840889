#include "scene/archivedevice.h"

#include "app/log.h"
#include "platform/regularfile.h"

#include <cstring>

namespace {

// Reads of the file are made in windows of this size; the zip reader's own reads are a few
// bytes each.
constexpr qint64 kWindowBytes = 64 * 1024;

// The zip reader looks for the end records in the last 64 KiB of the file (the longest
// archive comment), taking the one nearest the end.
constexpr qint64 kEndSearchBytes = 0xffff;
constexpr int kEndRecordBytes = 22;
constexpr int kDirectoryRecordBytes = 46;
constexpr quint32 kDirectoryRecordSignature = 0x02014b50;
constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint32 kZip64LocatorSignature = 0x07064b50;
constexpr quint32 kZip64EndSignature = 0x06064b50;
// An entry count that the zip reader takes as "walk until a record fails".
constexpr quint64 kUncountedEntries = 0xffff;

quint64 Little(const QByteArray& bytes, int at, int width)
{
    quint64 value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

// Offset of the last occurrence of the signature in the tail of the file, or -1 (the zip
// reader never takes one at offset 0).
qint64 FindLast(const QByteArray& tail, qint64 tailStart, quint32 signature)
{
    char pattern[4];
    for (int i = 0; i < 4; ++i)
        pattern[i] = char((signature >> (8 * i)) & 0xff);
    const int at = tail.lastIndexOf(QByteArray(pattern, 4));
    return at < 0 || tailStart + at == 0 ? -1 : tailStart + at;
}

} // namespace

CArchiveDevice::~CArchiveDevice()
{
    close();
}

bool CArchiveDevice::Open(const QString& path, int maxEntries)
{
    close();
    m_FileReads = 0;
    if (!platform::OpenRegularFile(m_File, path))
        return false;
    m_Size = m_File.size();
    if (!CheckDirectory(path, maxEntries)) {
        m_File.close();
        return false;
    }
    m_Pos = 0;
    return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool CArchiveDevice::CheckDirectory(const QString& path, int maxEntries)
{
    const qint64 fileSize = m_Size;
    const qint64 tailStart = fileSize - qMin(fileSize, kEndSearchBytes);
    const QByteArray tail = ReadAt(tailStart, fileSize - tailStart);

    // Where the directory ends (the end record the reader takes), its size and the offset
    // it claims; the reader places it just before its end record, whatever the offset says.
    qint64 end = -1;
    quint64 directorySize = 0;
    quint64 directoryOffset = 0;
    quint64 entries = 0;
    const qint64 locator = FindLast(tail, tailStart, kZip64LocatorSignature);
    if (locator >= 0) {
        const QByteArray fields = ReadAt(locator, 20);
        const quint64 at = fields.size() == 20 ? Little(fields, 8, 8) : 0;
        const QByteArray record =
            fields.size() == 20 && Little(fields, 16, 4) == 1 && at <= quint64(fileSize)
                ? ReadAt(qint64(at), 56)
                : QByteArray();
        if (record.size() == 56 && Little(record, 0, 4) == kZip64EndSignature) {
            end = qint64(at);
            entries = Little(record, 32, 8);
            directorySize = Little(record, 40, 8);
            directoryOffset = Little(record, 48, 8);
        }
    }
    if (end < 0) {
        const qint64 at = FindLast(tail, tailStart, kEndSignature);
        const QByteArray record = at >= 0 ? ReadAt(at, kEndRecordBytes) : QByteArray();
        // No end record: the zip reader refuses the file itself.
        if (record.size() < kEndRecordBytes)
            return true;
        end = at;
        entries = Little(record, 10, 2);
        directorySize = Little(record, 12, 4);
        directoryOffset = Little(record, 16, 4);
    }
    // A directory that claims to end past its end record: refused by the zip reader.
    if (directoryOffset > quint64(end) || directorySize > quint64(end) - directoryOffset)
        return true;

    qint64 pos = end - qint64(directorySize);
    for (quint64 i = 0;; ++i) {
        // The reader reads the first record whatever the count says, and goes one past the
        // entries it is asked to look at.
        if (i > 0 && entries != kUncountedEntries && i >= entries)
            return true;
        if (maxEntries != kAllEntries && i > quint64(maxEntries))
            return true;
        if (pos >= end)
            return true;
        const QByteArray record = ReadAt(pos, kDirectoryRecordBytes);
        // A record that is not one stops the reader there.
        if (record.size() == kDirectoryRecordBytes &&
            Little(record, 0, 4) != kDirectoryRecordSignature)
            return true;
        const qint64 length = record.size() < kDirectoryRecordBytes
                                  ? kDirectoryRecordBytes
                                  : kDirectoryRecordBytes + qint64(Little(record, 28, 2)) +
                                        qint64(Little(record, 30, 2)) +
                                        qint64(Little(record, 32, 2));
        if (length > end - pos) {
            CLog::LogError("Zip archive \"%s\": directory record %llu runs past the central "
                           "directory",
                           path.toLocal8Bit().constData(), static_cast<unsigned long long>(i + 1));
            return false;
        }
        pos += length;
    }
}

void CArchiveDevice::Fill(qint64 offset, qint64 length)
{
    // Bytes past the end of the file are never there to read.
    const qint64 last = qMin(offset + length, m_Size);
    if (offset >= m_WindowStart && last <= m_WindowStart + m_Window.size())
        return;
    m_Window.clear();
    m_WindowStart = offset;
    if (m_File.seek(offset))
        m_Window = m_File.read(qMax(length, kWindowBytes));
    ++m_FileReads;
}

QByteArray CArchiveDevice::ReadAt(qint64 offset, qint64 length)
{
    Fill(offset, length);
    return m_Window.mid(int(offset - m_WindowStart), int(length));
}

qint64 CArchiveDevice::size() const
{
    return m_Size;
}

bool CArchiveDevice::seek(qint64 pos)
{
    m_Pos = pos;
    return QIODevice::seek(pos);
}

void CArchiveDevice::close()
{
    if (isOpen())
        QIODevice::close();
    m_File.close();
    m_Size = 0;
    m_Window.clear();
    m_WindowStart = 0;
    m_Pos = 0;
}

qint64 CArchiveDevice::readData(char* data, qint64 maxSize)
{
    if (maxSize >= kWindowBytes) {
        // Large reads (entry data) go to the file directly.
        ++m_FileReads;
        if (!m_File.seek(m_Pos))
            return -1;
        const qint64 n = m_File.read(data, maxSize);
        if (n > 0)
            m_Pos += n;
        return n;
    }
    // The zip reader's own reads: a few bytes each, copied from the window without an
    // allocation.
    Fill(m_Pos, maxSize);
    const qint64 at = m_Pos - m_WindowStart;
    const qint64 n = qBound(qint64(0), qint64(m_Window.size()) - at, maxSize);
    if (n > 0)
        std::memcpy(data, m_Window.constData() + at, size_t(n));
    m_Pos += n;
    return n;
}
