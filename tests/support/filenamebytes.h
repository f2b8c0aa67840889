#pragma once
// For a test that names files by bytes that are no UTF-8 ("r\xe9d\xff.zqs"): while it
// lives, Qt turns names into bytes and back with the codec the programs set at their
// start (platform::KeepFileNameBytes), so that QFile::decodeName gives a name that opens
// the file of those bytes; the codec before it is set again afterwards.
#include "platform/filenamecodec.h"

#include <QTextCodec>

namespace testsupport {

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
