/*
 * Ends the process when an end request is not followed by the program ending within a grace time.
 * EndWatchdog::Start makes one CEndWatchdog, whose thread blocks on a semaphore. Arm sets the
 * armed flag and posts the semaphore, which is a call allowed in a signal handler. The woken
 * thread then sleeps the grace time, writes to standard error, runs the last words, logs the
 * forced-end line and calls the exit function. The destructor posts without arming, so an idle
 * thread just returns.
 */
#include "app/endwatchdog.h"

#include "app/log.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <unistd.h>

namespace {

// Atomic so Arm, even in a signal handler, sees either null (before Start, when Arm does nothing)
// or the finished watchdog.
std::atomic<CEndWatchdog*> s_pWatchdog{nullptr};

// Sleeps until an absolute monotonic deadline, so EINTR restarts do not lengthen the wait and
// wall-clock changes do not shift it. For 10.25 s, 10 is added to tv_sec and 250000000 to tv_nsec,
// carrying a second when tv_nsec reaches 1e9.
void SleepSeconds(double seconds)
{
    timespec wake = {};
    clock_gettime(CLOCK_MONOTONIC, &wake);
    const auto whole = static_cast<time_t>(seconds);
    wake.tv_sec += whole;
    wake.tv_nsec += static_cast<long>((seconds - double(whole)) * 1e9);
    if (wake.tv_nsec >= 1000000000L) {
        wake.tv_nsec -= 1000000000L;
        ++wake.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
}

void WriteError(const char* text)
{
    // The main thread may be inside the log's own writing: standard error only.
    const size_t length = std::strlen(text);
    if (write(STDERR_FILENO, text, length) < 0) {
    }
}

void ExitNow(int status)
{
    // _exit skips atexit handlers, static destructors and stdio flushing.
    _exit(status);
}

} // namespace

CEndWatchdog::CEndWatchdog(double graceSeconds, EndWatchdog::LastWords lastWords,
                           EndWatchdog::ExitFunction exitFunction)
    : m_GraceSeconds(graceSeconds), m_LastWords(lastWords),
      m_Exit(exitFunction ? exitFunction : ExitNow)
{
    sem_init(&m_Wake, 0, 0);
    // Started last, after the semaphore exists, because Watch waits on it at once.
    m_Thread = std::thread([this] { Watch(); });
}

CEndWatchdog::~CEndWatchdog()
{
    sem_post(&m_Wake);
    m_Thread.join();
    sem_destroy(&m_Wake);
}

void CEndWatchdog::Arm()
{
    // Only the first call posts, so one wake-up is ever pending from Arm.
    if (m_Armed.exchange(true))
        return;
    sem_post(&m_Wake);
}

void CEndWatchdog::Watch()
{
    // Retried while sem_wait fails, e.g. when a signal interrupts it.
    while (sem_wait(&m_Wake) != 0) {
    }
    // A wake-up without the flag came from the destructor.
    if (!m_Armed.load())
        return; // stopped while idle
    SleepSeconds(m_GraceSeconds);
    WriteError("The program did not end within its grace time after the end request. "
               "Finishing the movie and ending\n");
    const std::string said = m_LastWords ? m_LastWords() : std::string();
    // The main thread may be stuck anywhere, inside the log's writing included.
    CLog::WriteLastWords(EndWatchdog::ForcedEndLine(said).c_str());
    m_Exit(EndWatchdog::kForcedEndStatus);
}

namespace EndWatchdog {

std::string ForcedEndLine(const std::string& lastWords)
{
    std::string line = "The program was ended by force";
    if (!lastWords.empty())
        line += ". " + lastWords;
    return line;
}

void Start(double graceSeconds, LastWords lastWords, ExitFunction exitFunction)
{
    static std::atomic<bool> s_Started{false};
    // The first caller wins; later Start calls return without making a watchdog.
    if (s_Started.exchange(true))
        return;
    // Never deleted: the thread watches until the process ends.
    s_pWatchdog.store(new CEndWatchdog(graceSeconds, lastWords, exitFunction));
}

void Arm()
{
    if (CEndWatchdog* watchdog = s_pWatchdog.load())
        watchdog->Arm();
}

} // namespace EndWatchdog
