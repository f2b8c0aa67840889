/*
 * Writes a crash report folder when the process gets a fatal signal, then lets the signal end the
 * process as it would by default. The CCrashHandler setters run on the main thread and copy names,
 * paths, the callback and a BMP-encoded frame into one static state. Because of that, the handler
 * needs no allocation: it formats text into fixed buffers and copies bytes with system calls.
 * Every report goes through WriteReportInto, which makes the folder, runs the callback, then
 * writes crash.txt, the screenshot and copies of the added files. WriteReport takes the same path
 * without dying.
 */
#include "app/crashhandler.h"

#include "app/log.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// AddFile refuses a file once this many are held, since files and fileNames are fixed arrays of
// this length.
constexpr int kMaxFiles = 8;
// Each stored path and the report folder live in buffers of this size; SetReportRoot keeps 300
// bytes of it free for the folder's own name.
constexpr int kPathSize = 1024;
// previous[i] holds the handler that was set for kSignals[i], so Uninstall and a failed Install
// can restore it.
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

// Everything the signal handler needs is prepared here beforehand: it only copies
// bytes with system calls.
struct SCrashState {
    bool installed = false;
    char appName[64] = {};
    char appVersion[32] = {};
    char reportRoot[kPathSize] = {};
    char files[kMaxFiles][kPathSize] = {};
    char fileNames[kMaxFiles][256] = {};
    int fileCount = 0;
    CrashCallback callback = nullptr;
    void* callbackUser = nullptr;
    // Set by a failing Install or AddFile and cleared by a successful Install.
    char lastError[256] = {};
    struct sigaction previous[kSignalCount];
    // Set by the first signal's report, so a second fatal signal (from another thread, or from
    // inside the report code) skips straight to the default action.
    volatile sig_atomic_t crashing = 0;
    int screenshotFlags = 0;
    int screenshotQuality = 0;
    // The last frame copy: a whole BMP file (header and pixels), made on the main
    // thread so that the handler only writes bytes. frameBytes 0 while a new copy is
    // being made, so a crash in between writes none rather than a torn one.
    uint8_t* frame = nullptr;
    // The allocated size of frame; it only grows, and Uninstall frees nothing.
    size_t frameCapacity = 0;
    volatile size_t frameBytes = 0;
};
// The single process-wide state, zero-initialised; every accessor reads and writes it without
// locks.
SCrashState s_State;
// Room to run the handler on when the crash was a stack overflow.
alignas(16) char s_AltStack[64 * 1024];

// Copies at most size - 1 bytes and always terminates, so longer text is cut short; size must be
// at least 1.
void CopyText(char* to, size_t size, const char* from)
{
    std::strncpy(to, from, size - 1);
    to[size - 1] = 0;
}

// Appending text builder that never overflows (signal handler use).
struct SText {
    char* buffer;
    size_t size;
    // length excludes the terminator and stays below size when it starts below it, so buffer is
    // terminated after every Add.
    size_t length;
    void Add(const char* text)
    {
        // Stops one byte short of size so the terminator fits; the rest of text is dropped without
        // notice.
        while (*text && length + 1 < size)
            buffer[length++] = *text++;
        buffer[length] = 0;
    }
    void AddNumber(long value, int minDigits = 1)
    {
        char digits[24];
        int n = 0;
        const bool negative = value < 0;
        // The negation is done in unsigned arithmetic, which gives the magnitude even for the most
        // negative long; negating that value as a long would overflow.
        unsigned long v =
            negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v && n < 20);
        // Digits are stored lowest first, so the zeros pad on the left: 7 with minDigits 2 gives
        // "07". The sign goes before the padding, so -5 gives "-05".
        while (n < minDigits)
            digits[n++] = '0';
        if (negative)
            Add("-");
        char out[24];
        for (int i = 0; i < n; ++i)
            out[i] = digits[n - 1 - i];
        out[n] = 0;
        Add(out);
    }
};

// Loops because write may take fewer bytes than asked; EINTR is retried, and any other error or a
// zero-byte write drops the rest silently.
void WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        size -= size_t(written);
    }
}

// Streams in 4096-byte blocks with raw descriptors; a source that cannot be opened creates no
// destination, and an existing destination is truncated.
void CopyFile(const char* from, const char* to)
{
    const int in = ::open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    const int out = ::open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out >= 0) {
        char block[4096];
        for (;;) {
            const ssize_t got = ::read(in, block, sizeof(block));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            WriteAll(out, block, size_t(got));
        }
        ::close(out);
    }
    ::close(in);
}

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV (invalid memory access)";
    case SIGBUS:
        return "SIGBUS (bus error)";
    case SIGFPE:
        return "SIGFPE (arithmetic error)";
    case SIGILL:
        return "SIGILL (illegal instruction)";
    case SIGABRT:
        return "SIGABRT (abort)";
    default:
        return "fatal signal";
    }
}

// The UTC calendar date and time of t by arithmetic alone (days to a proleptic
// Gregorian date). gmtime_r would do, but glibc takes its time-zone lock there, and the
// crashed thread may hold that lock (every log line's localtime_r takes it): the report
// would then wait for ever and the process never end.
struct SUtcTime {
    long year;
    int month, day, hour, minute, second;
};

SUtcTime UtcTimeOf(time_t t)
{
    // Division truncates toward zero, so t = -1 gives days 0 and seconds -1; the correction below
    // turns that into day -1 at 86399 s, i.e. 23:59:59 of the day before.
    long long days = static_cast<long long>(t) / 86400;
    long long seconds = static_cast<long long>(t) % 86400;
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    days += 719468; // from 1970-01-01 to 0000-03-01
    // An era is 146097 days (400 Gregorian years); subtracting 146096 first makes the division
    // round down for negative day counts.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long shiftedMonth = (5 * dayOfYear + 2) / 153; // 0 = March
    SUtcTime utc;
    utc.day = int(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    utc.month = int(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    // Years here start on 1 March, so January and February belong to the next calendar year.
    // Worked for t = 0: days 719468, era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306,
    // shiftedMonth 10, giving day 1, month 1, year 1970.
    utc.year = long(yearOfEra + era * 400 + (utc.month <= 2 ? 1 : 0));
    utc.hour = int(seconds / 3600);
    utc.minute = int(seconds / 60 % 60);
    utc.second = int(seconds % 60);
    return utc;
}

// Makes <root>/crashreports/<app>-<stamp>-<pid> and returns its length in folder (0:
// none could be made).
size_t MakeReportFolder(char* folder, size_t size)
{
    // An empty root gives no folder. The root stays empty when there is no writable data location
    // and no file was added.
    if (!s_State.reportRoot[0])
        return 0;
    SText text{folder, size, 0};
    text.Add(s_State.reportRoot);
    text.Add("/crashreports");
    ::mkdir(folder, 0755);
    text.Add("/");
    text.Add(s_State.appName);
    text.Add("-");
    char stamp[CCrashHandler::kTimeStampSize];
    // The precise wall clock (async-signal-safe): time() reads a coarse clock that can
    // lag a tick behind, and stamps a crash just after a full second with the second
    // before.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Writes 15 characters plus the terminator, e.g. "19700101-000000" for t = 0.
    CCrashHandler::FormatTimeStamp(now.tv_sec, stamp);
    text.Add(stamp);
    text.Add("-");
    text.AddNumber(long(::getpid()));
    // EEXIST is accepted: two reports from one process within one second share a folder and
    // overwrite its files.
    if (::mkdir(folder, 0755) != 0 && errno != EEXIST)
        return 0;
    return text.length;
}

void WriteCrashText(const char* folder, int signal)
{
    char path[kPathSize + 32];
    SText p{path, sizeof(path), 0};
    p.Add(folder);
    p.Add("/crash.txt");
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // A report longer than 8191 characters is cut short by SText.
    char body[8192];
    SText text{body, sizeof(body), 0};
    text.Add("Application: ");
    text.Add(s_State.appName);
    text.Add(" ");
    text.Add(s_State.appVersion);
    text.Add("\nSignal: ");
    text.AddNumber(signal);
    text.Add(" ");
    text.Add(SignalName(signal));
    text.Add("\nError text: ");
    text.Add(CLog::GetFirstError());
    text.Add("\nOpen call-trace scopes (outermost first):\n");
    int depth = g_CallStack.depth;
    // The depth is clamped so the names array is never read past kMaxDepth entries; a null name
    // prints as "?".
    if (depth > SCallStack::kMaxDepth)
        depth = SCallStack::kMaxDepth;
    for (int i = 0; i < depth; ++i) {
        text.Add("  ");
        text.Add(g_CallStack.names[i] ? g_CallStack.names[i] : "?");
        text.Add("\n");
    }
    text.Add("Attached files:\n");
    for (int i = 0; i < s_State.fileCount; ++i) {
        text.Add("  ");
        text.Add(s_State.fileNames[i]);
        text.Add(" <- ");
        text.Add(s_State.files[i]);
        text.Add("\n");
    }
    WriteAll(fd, body, text.length);
    ::close(fd);
}

void WriteScreenshot(const char* folder)
{
    // frameBytes is read once: KeepFrame on the main thread may zero it while another thread
    // crashes. Zero means there is no copy, or one is being made, so nothing is written.
    const size_t bytes = s_State.frameBytes;
    if (!s_State.screenshotFlags || !bytes)
        return;
    char path[kPathSize + 32];
    SText p{path, sizeof(path), 0};
    p.Add(folder);
    p.Add("/screenshot.bmp");
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    WriteAll(fd, reinterpret_cast<const char*>(s_State.frame), bytes);
    ::close(fd);
}

size_t WriteReportInto(int signal, char* folder, size_t size)
{
    const size_t length = MakeReportFolder(folder, size);
    // The callback runs even when no folder could be made, and then receives an empty folder.
    SCrashInfo info{signal, length ? folder : ""};
    if (s_State.callback)
        s_State.callback(info, s_State.callbackUser);
    if (!length)
        return 0;
    WriteCrashText(folder, signal);
    WriteScreenshot(folder);
    for (int i = 0; i < s_State.fileCount; ++i) {
        // The folder is shorter than kPathSize and a file name shorter than 256 bytes, so the
        // joined path fits.
        char to[kPathSize + 300];
        SText t{to, sizeof(to), 0};
        t.Add(folder);
        t.Add("/");
        t.Add(s_State.fileNames[i]);
        CopyFile(s_State.files[i], to);
    }
    return length;
}

void OnFatalSignal(int signal)
{
    if (!s_State.crashing) {
        s_State.crashing = 1;
        // Static so its kPathSize bytes stay off the 64 KB alternate stack; only the first signal
        // gets this far.
        static char folder[kPathSize];
        const size_t length = WriteReportInto(signal, folder, sizeof(folder));
        static const char head[] = "The program crashed. A crash report was written to ";
        static const char none[] = "The program crashed. No crash report could be written.\n";
        if (length) {
            WriteAll(STDERR_FILENO, head, sizeof(head) - 1);
            WriteAll(STDERR_FILENO, folder, length);
            WriteAll(STDERR_FILENO, "\n", 1);
        } else {
            WriteAll(STDERR_FILENO, none, sizeof(none) - 1);
        }
    }
    // Die of the signal as the program would have without us.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

} // namespace

// SText is limited to kTimeStampSize, so the caller's buffer must be at least that long. A year
// past 9999 simply gets more digits.
void CCrashHandler::FormatTimeStamp(time_t t, char* stamp)
{
    const SUtcTime utc = UtcTimeOf(t);
    SText text{stamp, kTimeStampSize, 0};
    text.AddNumber(utc.year, 4);
    text.AddNumber(utc.month, 2);
    text.AddNumber(utc.day, 2);
    text.Add("-");
    text.AddNumber(utc.hour, 2);
    text.AddNumber(utc.minute, 2);
    text.AddNumber(utc.second, 2);
}

bool CCrashHandler::Install(const char* appName, const char* appVersion)
{
    // A second Install fails and leaves the state untouched.
    if (s_State.installed) {
        CopyText(s_State.lastError, sizeof(s_State.lastError), "already installed");
        return false;
    }
    CopyText(s_State.appName, sizeof(s_State.appName), appName ? appName : "");
    CopyText(s_State.appVersion, sizeof(s_State.appVersion), appVersion ? appVersion : "");
    // Only when neither SetReportRoot nor AddFile has set a root: the generic data location
    // followed by the app name.
    if (!s_State.reportRoot[0]) {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (!data.isEmpty())
            SetReportRoot(data + QLatin1Char('/') + QString::fromUtf8(s_State.appName));
    }

    stack_t stack{};
    stack.ss_sp = s_AltStack;
    stack.ss_size = sizeof(s_AltStack);
    // The alternate stack belongs to the calling thread only. With SA_ONSTACK, a stack overflow on
    // this thread still leaves the handler room to run.
    sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    // An empty mask: no other signal is blocked while the handler runs.
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    for (int i = 0; i < kSignalCount; ++i) {
        // On a failure, the handlers already replaced are restored first, so every hooked signal
        // is left as it was before.
        if (sigaction(kSignals[i], &action, &s_State.previous[i]) != 0) {
            const int error = errno;
            for (int j = 0; j < i; ++j)
                sigaction(kSignals[j], &s_State.previous[j], nullptr);
            std::snprintf(s_State.lastError, sizeof(s_State.lastError),
                          "cannot set the handler of signal %d: %s", kSignals[i],
                          std::strerror(error));
            return false;
        }
    }
    s_State.installed = true;
    s_State.crashing = 0;
    s_State.lastError[0] = 0;
    return true;
}

void CCrashHandler::Uninstall()
{
    if (!s_State.installed)
        return;
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &s_State.previous[i], nullptr);
    s_State.installed = false;
    // Uninstall forgets the files, the callback and the screenshot option; the report root and the
    // frame copy stay.
    s_State.fileCount = 0;
    s_State.callback = nullptr;
    s_State.callbackUser = nullptr;
    s_State.screenshotFlags = 0;
}

bool CCrashHandler::IsInstalled()
{
    return s_State.installed;
}

bool CCrashHandler::AddFile(const QString& path, const QString& description)
{
    (void)description;
    const QByteArray file = QFile::encodeName(path);
    const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
    // The limits match the arrays: a path of kPathSize bytes or more, or a name of 256 bytes or
    // more, is refused.
    if (s_State.fileCount >= kMaxFiles || file.isEmpty() || file.size() >= kPathSize ||
        name.isEmpty() || name.size() >= 256) {
        CopyText(s_State.lastError, sizeof(s_State.lastError), "cannot add the file");
        return false;
    }
    CopyText(s_State.files[s_State.fileCount], kPathSize, file.constData());
    CopyText(s_State.fileNames[s_State.fileCount], 256, name.constData());
    // The first file's folder becomes the root, replacing Install's default or an earlier
    // SetReportRoot.
    if (s_State.fileCount == 0)
        SetReportRoot(QFileInfo(path).absolutePath());
    ++s_State.fileCount;
    return true;
}

void CCrashHandler::SetReportRoot(const QString& folder)
{
    const QByteArray root = QFile::encodeName(folder);
    // A root of kPathSize - 300 bytes or more is ignored and the previous root stays; the margin
    // leaves room for "/crashreports/<app>-<stamp>-<pid>".
    if (root.size() < kPathSize - 300)
        CopyText(s_State.reportRoot, sizeof(s_State.reportRoot), root.constData());
}

void CCrashHandler::SetCrashCallback(CrashCallback callback, void* user)
{
    s_State.callback = callback;
    s_State.callbackUser = user;
}

const char* CCrashHandler::GetLastErrorText()
{
    return s_State.lastError;
}

void CCrashHandler::SetScreenshotOption(int flags, int quality)
{
    s_State.screenshotFlags = flags;
    s_State.screenshotQuality = quality;
}

bool CCrashHandler::IsScreenshotWanted()
{
    return s_State.installed && s_State.screenshotFlags != 0;
}

bool CCrashHandler::KeepFrame(int width, int height, int pitch, const void* bits)
{
    // BMP rows are padded to a multiple of 4 bytes, so pitch must be such a multiple and hold 3
    // bytes per pixel.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || !bits ||
        pitch < 3 * width || pitch % 4 != 0)
        return false;
    constexpr size_t kHeader = 54;
    // For example, 640 x 480 at pitch 1920 gives 921600 pixel bytes and a 921654-byte file.
    const size_t pixels = size_t(pitch) * size_t(height);
    const size_t bytes = kHeader + pixels;
    // Zeroed before the buffer is touched and set again only after the copy is complete, so a
    // crash in between writes no screenshot.
    s_State.frameBytes = 0;
    if (bytes > s_State.frameCapacity) {
        delete[] s_State.frame;
        s_State.frame = new uint8_t[bytes];
        s_State.frameCapacity = bytes;
    }
    uint8_t* h = s_State.frame;
    auto put16 = [&h](size_t at, uint32_t v) {
        h[at] = uint8_t(v);
        h[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&h](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            h[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    // The zero fill leaves the compression field at 0 (uncompressed), along with the resolution
    // and palette fields.
    std::memset(h, 0, kHeader);
    h[0] = 'B';
    h[1] = 'M';
    // Little-endian fields: file size at 2, pixel offset at 10, info-header size at 14, width and
    // height at 18 and 22, one plane at 26, 24 bits per pixel at 28, pixel byte count at 34.
    put32(2, uint32_t(bytes));
    put32(10, uint32_t(kHeader));
    put32(14, 40); // BITMAPINFOHEADER
    put32(18, uint32_t(width));
    put32(22, uint32_t(height)); // positive: bottom row first
    put16(26, 1);
    put16(28, 24);
    put32(34, uint32_t(pixels));
    std::memcpy(h + kHeader, bits, pixels);
    s_State.frameBytes = bytes;
    return true;
}

QString CCrashHandler::WriteReport(int signal)
{
    // Uses its own stack buffer and ignores the crashing flag, so it can be called repeatedly.
    char folder[kPathSize];
    const size_t length = WriteReportInto(signal, folder, sizeof(folder));
    return length ? QFile::decodeName(QByteArray(folder, int(length))) : QString();
}

void InstallCrashReporter()
{
    if (!CCrashHandler::Install("Glimra", "2.0.0"))
        CLog::LogError("Failed to install crash handler: %s", CCrashHandler::GetLastErrorText());
    else
        CCrashHandler::SetScreenshotOption(10, 95);
    // Registered even when Install failed.
    CCrashHandler::SetCrashCallback(CrashReporterCallback, nullptr);
}

int CrashReporterCallback(const SCrashInfo& info, void* user)
{
    (void)info;
    (void)user;
    // The log is already whole: the writer flushes every line. Closing it here would
    // free its buffer, and a thread that crashed inside malloc (or while another thread
    // wrote a line) would wait for ever on the lock it holds.
    return 1;
}
