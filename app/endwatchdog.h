#pragma once
// EndWatchdog: ends the program when it was asked to end from outside (a termination
// signal, the window manager's close) and its main loop does not come back in time.
// A scene's draw can be stuck inside the GL driver for good, where no check of the work
// clock reaches; the watchdog's thread then runs the program's last words (finishing
// the movie as far as it was written), writes the line "The program was ended by force"
// with what the last words say (the movie file and whether it was written whole) to
// standard error and the log, and ends the process with kForcedEndStatus: a program
// that had to be ended by force did not end as asked, and its caller must not take the
// run for a success.
//
// Start once, early, on the main thread; Arm from anywhere, a signal handler included.
#include <atomic>
#include <string>
#include <thread>

#include <semaphore.h>

namespace EndWatchdog {

// Seconds between the end request and the watchdog's exit when the program has not
// ended by itself: well above a normal start-up and teardown, well below what a user (or
// a service manager) waits before killing the program. Under the sanitizers everything
// runs several times slower, a normal end included.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define GLIMRA_ENDWATCHDOG_SLOW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define GLIMRA_ENDWATCHDOG_SLOW 1
#endif
#endif
#if defined(GLIMRA_ENDWATCHDOG_SLOW)
constexpr double kGraceSeconds = 40.0;
#else
constexpr double kGraceSeconds = 10.0;
#endif

// The exit status of a program that the watchdog ended.
constexpr int kForcedEndStatus = 1;

// The program's last words, run on the watchdog's thread just before the exit: finishes
// what can be finished without the main thread (the movie being recorded) and returns
// what the forced-end line says of it, one sentence (empty: nothing to say). Must not
// wait for the main thread.
using LastWords = std::string (*)();
// Ends the process with a status; null: _exit. Tests inject one that returns.
using ExitFunction = void (*)(int status);

// The line written when the program is ended by force, with what the last words said.
std::string ForcedEndLine(const std::string& lastWords);

// Starts the process's watchdog thread, idle until Arm. Later calls change nothing.
void Start(double graceSeconds, LastWords lastWords, ExitFunction exitFunction = nullptr);

// Async-signal-safe: an end was requested; unless the process has ended graceSeconds
// later, the watchdog ends it. Later calls change nothing.
void Arm();

} // namespace EndWatchdog

// One watchdog; the process's own is made by EndWatchdog::Start.
class CEndWatchdog {
public:
    CEndWatchdog(double graceSeconds, EndWatchdog::LastWords lastWords,
                 EndWatchdog::ExitFunction exitFunction);
    // An idle watchdog's thread ends at once; an armed one's after its exit function
    // (which then must return) has run.
    ~CEndWatchdog();
    CEndWatchdog(const CEndWatchdog&) = delete;
    CEndWatchdog& operator=(const CEndWatchdog&) = delete;

    // Async-signal-safe; later calls change nothing.
    void Arm();

private:
    void Watch();

    const double m_GraceSeconds;
    const EndWatchdog::LastWords m_LastWords;
    const EndWatchdog::ExitFunction m_Exit;
    sem_t m_Wake; // posted by Arm, or by the destructor
    std::atomic<bool> m_Armed{false};
    std::thread m_Thread;
};
