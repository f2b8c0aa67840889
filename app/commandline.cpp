#include "app/commandline.h"

#include "app/runmode.h"

#include <QFile>

namespace {

QByteArray s_ProcessCommandLine;

} // namespace

QByteArray JoinCommandLine(int argc, const char* const* argv)
{
    QByteArray line;
    for (int i = 0; i < argc; ++i) {
        const QByteArray argument(argv[i] ? argv[i] : "");
        if (i > 0)
            line += ' ';
        // An empty argument is quoted too, or it would vanish between two blanks and
        // shift every argument after it; one that holds a quote is quoted with its
        // quotes doubled, or the quote would end or start a token of its own and take
        // the arguments after it into one.
        if (argument.isEmpty() || argument.contains(' ') || argument.contains('"')) {
            QByteArray quoted = argument;
            quoted.replace('"', "\"\"");
            line += '"' + quoted + '"';
        } else {
            line += argument;
        }
    }
    return line;
}

const QByteArray& GetProcessCommandLine()
{
    return s_ProcessCommandLine;
}

void SetProcessCommandLine(const QByteArray& commandLine)
{
    s_ProcessCommandLine = commandLine;
}

int ReadCommandLineTokenAt(const QByteArray& text, int pos, QString* token)
{
    const int size = text.size();
    if (pos > size)
        pos = size;
    QByteArray bytes;
    int next = pos;
    if (pos < size && text[pos] == '"') {
        next = size; // no closing quote: the token runs to the end
        for (int i = pos + 1; i < size; ++i) {
            if (text[i] != '"') {
                bytes += text[i];
            } else if (i + 1 < size && text[i + 1] == '"') {
                bytes += '"';
                ++i;
            } else {
                next = i + 1;
                break;
            }
        }
    } else {
        next = text.indexOf(' ', pos);
        if (next < 0)
            next = size;
        bytes = text.mid(pos, next - pos);
    }
    *token = QFile::decodeName(bytes);
    return next;
}

int ReadCommandLineToken(const QByteArray& text, int pos, QString* token)
{
    if (pos >= 0 && pos < text.size() && text[pos] == ' ')
        ++pos;
    return ReadCommandLineTokenAt(text, pos, token);
}

bool IsLayeredStartFile(const QString& start, int runMode)
{
    if (!start.contains(QLatin1Char(';')))
        return false;
    if (runMode == RM_Record)
        return true;
    return (runMode == RM_Windowed || runMode == RM_FullScreen) &&
           !start.contains(QLatin1String(".zqp"));
}
