/*
 * Builds the log line for an XML file that did not read, naming the file by its encoded bytes and
 * the reader's stop position, and adding the reader's error only when it has one.
 */
#include "scene/readfailure.h"

#include <QFile>
#include <QXmlStreamReader>

QByteArray ReadFailureLine(const char* kind, const QString& file, const QXmlStreamReader& reader)
{
    QByteArray line = QByteArrayLiteral("Failed to read ") + kind + " file \"" +
                      QFile::encodeName(file) + "\" at " + QByteArray::number(reader.lineNumber()) +
                      ", " + QByteArray::number(reader.columnNumber());
    const QString error = reader.errorString();
    if (reader.hasError() && !error.isEmpty())
        line += ": " + error.toUtf8();
    return line;
}
