#pragma once
// EndWatchdog: ends the program when it was asked to end from outside (a termination
// signal, the window manager's close) and its main loop does not come back in time.
// A scene's draw can be stuck inside the GL driver for good, where no check of the work
// clock reaches; the watchdog's thread then runs the program's last words (finishing
// the movie as far as it was written) and ends the process with status 0, as the
// normal teardown would have, or 1 when the last words failed (a movie that could not
// be written whole).
//
// Start once, early, on the main thread; Arm from anywhere, a signal handler included.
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

// Starts the watchdog's thread, idle until Arm. beforeExit (may be null) runs on that
// thread just before the exit; it must not wait for the main thread, and returns false
// when what it did failed (the exit status is then 1).
void Start(double graceSeconds, bool (*beforeExit)());

// Async-signal-safe: an end was requested; unless the process has ended graceSeconds
// later, the watchdog ends it. Later calls change nothing.
void Arm();

} // namespace EndWatchdog
