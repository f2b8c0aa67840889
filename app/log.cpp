#include "app/log.h"

#include "platform/filesizesignal.h"

#include <QString>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

char CLog::m_FirstError[512];
char CLog::m_FileName[200];
int CLog::m_LineCount = 0;
FILE* CLog::m_pFile = nullptr;

namespace {

constexpr int kMaxLines = 1250;    // lines are written while the count is at most this
constexpr long kTrimSize = 100000; // a larger file is deleted at start-up
constexpr int kMaxPathChars = 200;
constexpr int kBodySize = 1000;
constexpr int kLineSize = 1050;
constexpr int kFirstErrorChars = 510;

void FormatBody(char (&body)[kBodySize], const char* format, va_list args)
{
    // Numbers in the log read the same whatever the user's locale: a program that
    // adopts the user's locale (Qt GUI programs do) would otherwise write "0,5".
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const locale_t previous = cLocale ? uselocale(cLocale) : locale_t(0);
    // vsnprintf cuts the text after 999 characters and always terminates it.
    if (vsnprintf(body, sizeof(body), format, args) < 0)
        body[0] = 0;
    if (cLocale)
        uselocale(previous);
}

} // namespace

SCallStack g_CallStack = {
    {}, 0, "                                                                 "};

void CLog::Log(const char* format, ...)
{
    char body[kBodySize];
    va_list args;
    va_start(args, format);
    FormatBody(body, format, args);
    va_end(args);
    Write(body, false);
}

bool CLog::LogError(const char* format, ...)
{
    char body[kBodySize];
    va_list args;
    va_start(args, format);
    FormatBody(body, format, args);
    va_end(args);
    Write(body, true);
    return false;
}

void CLog::LogCheckFailed(const char* expression, const char* file, long line)
{
    Log("FAILED : \"%s\" in \"%s\"(%ld)", expression, file, line);
}

namespace {

// The stamped log line of text.
void FormatLine(char (&line)[kLineSize], const char* text, bool isError)
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm local;
    localtime_r(&now.tv_sec, &local);
    const int ms = int(now.tv_nsec / 1000000);
    snprintf(line, sizeof(line), "%4d-%02d-%02d %02d:%02d:%02d.%03d: %s%s\n", local.tm_year + 1900,
             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms,
             isError ? "!ERROR! : " : "", text);
}

void WriteAll(int fd, const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t written = write(fd, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

} // namespace

void CLog::Write(const char* text, bool isError)
{
    char line[kLineSize];
    FormatLine(line, text, isError);
    if (isError) {
        if (m_FirstError[0] == 0) {
            strncpy(m_FirstError, text, kFirstErrorChars);
            m_FirstError[kFirstErrorChars] = 0;
        }
    }

    if (m_LineCount > kMaxLines || m_FileName[0] == 0)
        return;
    ++m_LineCount;

    if (!m_pFile) {
        // The log is the first file every program writes: a write past the file-size
        // limit must fail here, not end the program.
        platform::IgnoreFileSizeSignal();
        m_pFile = fopen(m_FileName, "a");
        if (!m_pFile) {
            m_FileName[0] = 0; // no further attempts in this run
            return;
        }
    }
    fputs(line, m_pFile);
    // A run writes at most 1251 lines, so flushing each costs little and keeps the
    // file whole when the process dies and readable while it runs.
    fflush(m_pFile);
}

void CLog::SetFile(const QString& path)
{
    if (path.length() > kMaxPathChars)
        return;
    const QByteArray local = path.toLocal8Bit();
    // A path whose 8-bit form does not fit leaves file logging off.
    if (local.size() >= int(sizeof(m_FileName)))
        return;
    memcpy(m_FileName, local.constData(), size_t(local.size()) + 1);

    struct stat st;
    if (stat(m_FileName, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kTrimSize)
        remove(m_FileName);
}

void CLog::WriteLastWords(const char* text)
{
    WriteAll(STDERR_FILENO, text, strlen(text));
    WriteAll(STDERR_FILENO, "\n", 1);
    // The name is set once at start-up, before any end request can arm the watchdog.
    if (m_FileName[0] == 0)
        return;
    const int fd = open(m_FileName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[kLineSize];
    FormatLine(line, text, true);
    WriteAll(fd, line, strlen(line));
    close(fd);
}

void CLog::Close()
{
    if (m_pFile) {
        fclose(m_pFile);
        m_pFile = nullptr;
    }
}

namespace {

void PushScope(const char* name)
{
    if (g_CallStack.depth < SCallStack::kMaxDepth) {
        g_CallStack.names[g_CallStack.depth] = name;
        ++g_CallStack.depth;
    }
}

void PopScope()
{
    if (g_CallStack.depth > 0)
        --g_CallStack.depth;
}

void LogTraceLine(char mark, const char* name)
{
    char* indent = g_CallStack.indentation;
    const int depth = g_CallStack.depth;
    indent[depth] = 0;
    CLog::Log(mark == '>' ? "%s>%s" : "%s<%s", indent, name);
    indent[depth] = ' ';
}

} // namespace

CCallTrace::CCallTrace(const char* name) : m_Name(name)
{
    PushScope(name);
    LogTraceLine('>', name);
}

CCallTrace::~CCallTrace()
{
    LogTraceLine('<', m_Name);
    PopScope();
}

CCallStackScope::CCallStackScope(const char* name)
{
    PushScope(name);
}

CCallStackScope::~CCallStackScope()
{
    PopScope();
}
