#include "app/commandline.h"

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
        // An empty argument is quoted too, or it would vanish between two blanks
        // and shift every argument after it.
        if (argument.isEmpty() || argument.contains(' '))
            line += '"' + argument + '"';
        else
            line += argument;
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

int ReadCommandLineToken(const QByteArray& text, int pos, QString* token)
{
    const int size = text.size();
    if (pos > size)
        pos = size;
    if (pos < size && text[pos] == ' ')
        ++pos;
    int end = pos;
    int next = pos;
    if (pos < size && text[pos] == '"') {
        ++pos;
        end = text.indexOf('"', pos);
        if (end < 0) {
            end = size;
            next = size;
        } else {
            next = end + 1;
        }
    } else {
        end = text.indexOf(' ', pos);
        if (end < 0)
            end = size;
        next = end;
    }
    *token = QString::fromUtf8(text.constData() + pos, end - pos);
    return next;
}
