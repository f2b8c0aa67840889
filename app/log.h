#pragma once
// CLog: the process-wide log writer, and the call-trace scopes that log entry and
// exit of the engine's methods.
//
// One plain-text file per user (log.txt in the user folder), appended by every
// program. Lines are stamped with the local date and time; a run writes at most
// 1251 lines; the first error text of the run is kept for the start-up failure
// message. Main thread only (unsynchronised).
#include <cstdio>

class QString;

#if defined(__GNUC__)
#define GLIMRA_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define GLIMRA_PRINTF(fmt, args)
#endif

class CLog {
public:
    // One information line from a printf format; the text is cut after 999 characters.
    static void Log(const char* format, ...) GLIMRA_PRINTF(1, 2);

    // One error line; always returns false so callers can `return CLog::LogError(...)`.
    static bool LogError(const char* format, ...) GLIMRA_PRINTF(1, 2);

    // Sets the log file (at most 200 characters; a longer path leaves file logging
    // off) and deletes an existing file above 100000 bytes so the run starts anew.
    static void SetFile(const QString& path);

    // The common writer of both line kinds.
    static void Write(const char* text, bool isError);

    // The line "FAILED : "<expression>" in "<file>"(<line>)" of a failed resource check.
    static void LogCheckFailed(const char* expression, const char* file, long line);

    // Closes the file; a later line opens it again.
    static void Close();

    // An error line from a thread that must not wait for the main thread (the end
    // watchdog's last words, while the main thread may be stuck anywhere, inside the
    // log's own writing included): written to standard error and appended to the log
    // file through a descriptor of its own, touching none of the state above.
    static void WriteLastWords(const char* text);

    // The text of the first error line of the run (empty when none), at most 510 characters.
    static const char* GetFirstError() { return m_FirstError; }

    static char m_FirstError[512];
    static char m_FileName[200]; // empty: file logging is off
    static int m_LineCount;      // lines counted for the file in this run
    static FILE* m_pFile;        // opened for appending by the first written line; flushed per line
};

// Resource-creation check: on failure logs the FAILED line with the condition's
// text, negated, and the given source file and line, then returns false.
#define GLIMRA_CHECK(cond, file, line)                                                             \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            CLog::LogCheckFailed("!(" #cond ")", file, line);                                      \
            return false;                                                                          \
        }                                                                                          \
    } while (0)

// The process-wide call-trace state: names of the open scopes (outermost first) and
// the blanks that indent trace lines.
struct SCallStack {
    static constexpr int kMaxDepth = 64;
    const char* names[kMaxDepth];
    int depth;
    char indentation[66];
};
extern SCallStack g_CallStack;

// Logging scope: "<indent>><name>" on entry, "<indent><<name>" on exit. The name must
// be a static text ("Class::Method"); the scope keeps the pointer.
class CCallTrace {
public:
    explicit CCallTrace(const char* name);
    ~CCallTrace();
    CCallTrace(const CCallTrace&) = delete;
    CCallTrace& operator=(const CCallTrace&) = delete;

private:
    const char* m_Name;
};

// Silent scope for hot paths: keeps the depth right, writes nothing.
class CCallStackScope {
public:
    explicit CCallStackScope(const char* name);
    ~CCallStackScope();
    CCallStackScope(const CCallStackScope&) = delete;
    CCallStackScope& operator=(const CCallStackScope&) = delete;
};
