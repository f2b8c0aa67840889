#pragma once
// For a test that names files by bytes that are no UTF-8 ("r\xe9d\xff.zqs"): while it
// lives, Qt turns names into bytes and back with the codec the programs set at their
// start (platform::KeepFileNameBytes), so that QFile::decodeName gives a name that opens
// the file of those bytes; the codec before it is set again afterwards.
#include "platform/filenamecodec.h"

#include <QByteArray>
#include <QTextCodec>

#include <string>

namespace testsupport {

// A row of a table of files named by such bytes and the whole log line each gives.
struct SFileLineCase {
    const char* name;
    QByteArray file; // the file's name in the test's folder
    QByteArray text; // its content; null: no file at all
    QByteArray line; // the whole line, "{file}" for the file's path as bytes
};

// The line a row expects of its file in folder (its path as bytes, ending in '/').
inline std::string ExpectedLine(const SFileLineCase& row, const QByteArray& folder)
{
    QByteArray line = row.line;
    line.replace("{file}", folder + row.file);
    return line.toStdString();
}

class CFileNameBytes {
public:
    CFileNameBytes() : m_Previous(QTextCodec::codecForLocale()) { platform::KeepFileNameBytes(); }
    ~CFileNameBytes() { QTextCodec::setCodecForLocale(m_Previous); }
    CFileNameBytes(const CFileNameBytes&) = delete;
    CFileNameBytes& operator=(const CFileNameBytes&) = delete;

private:
    QTextCodec* m_Previous;
};

} // namespace testsupport
