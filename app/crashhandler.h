#pragma once
// CCrashHandler: the program's own crash reporter. Once installed, a fatal signal
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) writes a report folder
//
//   <report root>/crashreports/<app>-<YYYYMMDD-HHMMSS>-<pid>/
//       crash.txt   application, version, signal, the log's first error text and the
//                   call-trace scopes that were open
//       screenshot.bmp  with the screenshot option on: the last frame copy the main
//                   loop handed over (GL is never called from the signal handler)
//       <copies of the files added with AddFile, e.g. log.txt>
//
// then the process dies of the signal as it would have without the handler. The crash
// callback runs first (the program's log is flushed line by line, so the copy is whole).
// Nothing is sent anywhere. The report root is the folder of the first added file;
// until one is added it is SetReportRoot's folder.
//
// Install, AddFile and Uninstall are for the main thread; the report is written on
// whichever thread crashed.
#include <QString>

struct SCrashInfo {
    int signal;               // the fatal signal
    const char* reportFolder; // the folder being written (empty when none could be made)
};
// Returns nonzero to let the report go on (the only answer the handler acts on).
using CrashCallback = int (*)(const SCrashInfo& info, void* user);

class CCrashHandler {
public:
    // False when already installed or the signal handlers cannot be set;
    // GetLastErrorText then tells why.
    static bool Install(const char* appName, const char* appVersion);
    // Puts the previous signal handlers back. Harmless when not installed.
    static void Uninstall();
    static bool IsInstalled();

    // A file copied into every report (at most 8 files, paths of at most 1000 bytes).
    static bool AddFile(const QString& path, const QString& description);
    static void SetReportRoot(const QString& folder);
    static void SetCrashCallback(CrashCallback callback, void* user);
    // Why the last call failed (empty when none did).
    static const char* GetLastErrorText();

    // The screenshot option: flags 0 turns it off. quality is kept for the report
    // format's sake; the picture is written uncompressed.
    static void SetScreenshotOption(int flags, int quality);
    static bool IsScreenshotWanted();
    // Keeps a copy of a frame for the next report (main thread): 24-bit BGR rows,
    // bottom row first, each row pitch bytes (a multiple of 4). False, keeping the
    // older copy, for sizes beyond 16384 x 16384.
    static bool KeepFrame(int width, int height, int pitch, const void* bits);

    // Writes a report as for the signal without dying; returns the report folder
    // (empty when none could be written). The crash path and tests use it.
    static QString WriteReport(int signal);

    // The report folder's time stamp of t: "YYYYMMDD-HHMMSS" in UTC, into stamp (at least
    // kTimeStampSize bytes). Async-signal-safe: no C library time calls, which may lock.
    static constexpr size_t kTimeStampSize = 24;
    static void FormatTimeStamp(time_t t, char* stamp);
};

// The player's reporter set-up: install (logging "Failed to install crash handler: %s"
// on failure) and register CrashReporterCallback either way.
void InstallCrashReporter();
// Lets the report go on (returns 1). It leaves the log open: the writer flushes every
// line, and closing would free memory inside a signal handler.
int CrashReporterCallback(const SCrashInfo& info, void* user);
