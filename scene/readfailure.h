#pragma once
// The line that says an XML file the player reads (a scene, a playlist) did not read.
#include <QByteArray>
#include <QString>

class QXmlStreamReader;

// "Failed to read <kind> file "<file>" at L, C", then ": <reader error>" when the reader
// has one (a document of another root reads without an error, and a bare ": " would
// promise a reason that is not there). L, C is where the reader stopped. The file is
// named by its bytes (QFile::encodeName), the rest is UTF-8, so that a name that is no
// UTF-8 names the file the user gave. Any thread.
QByteArray ReadFailureLine(const char* kind, const QString& file, const QXmlStreamReader& reader);
