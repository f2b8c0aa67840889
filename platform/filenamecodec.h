#pragma once
// File names of any bytes. Qt turns the names the system gives (file names, the working
// folder, the environment, the command line) into text with the locale's codec and back
// into bytes with the same codec. Its UTF-8 codec turns bytes that are not UTF-8 (a
// folder named in another encoding, such as "\x80" or "\xff") into U+FFFD, which names
// another file on the way back: a program installed in such a folder could not find its
// own folder. The codec made here reads UTF-8 as UTF-8 and keeps each other byte as a
// code unit of its own (U+DC80..U+DCFF), which it writes back as that byte.
#include <QByteArray>
#include <QString>

namespace platform {

// Makes that codec the locale's for the rest of the process, so that every name the
// system gives reaches the system again unchanged. A program's own setting: its main
// calls it first thing, before Qt has converted any name; a library inside another
// program leaves the host's codec alone. Idempotent; call it before other threads use
// Qt.
void KeepFileNameBytes();

// A name's bytes as text the way that codec reads them, and back, whatever codec the
// locale has and without making a codec: for a library inside another program, which
// leaves the host's Qt alone but hands names to the programs that set the codec (a path
// written to the registry store, which they turn back into the same bytes). Any thread.
QString DecodeFileNameKeepingBytes(const QByteArray& bytes);
QByteArray EncodeFileNameKeepingBytes(const QString& name);

} // namespace platform
