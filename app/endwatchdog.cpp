#include "app/endwatchdog.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>

#include <semaphore.h>
#include <unistd.h>

namespace {

sem_t s_Armed;
std::atomic<bool> s_Started{false};
std::atomic<bool> s_ArmedOnce{false};
double s_GraceSeconds = EndWatchdog::kGraceSeconds;
bool (*s_BeforeExit)() = nullptr;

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

void Watch()
{
    while (sem_wait(&s_Armed) != 0) {
    }
    SleepSeconds(s_GraceSeconds);
    WriteError("The program did not end within its grace time after the end request. "
               "Finishing the movie and ending\n");
    // Last words that failed (a movie that could not be written whole) make the end a
    // failure, as they would in the normal teardown.
    const bool said = !s_BeforeExit || s_BeforeExit();
    _exit(said ? 0 : 1);
}

} // namespace

namespace EndWatchdog {

void Start(double graceSeconds, bool (*beforeExit)())
{
    if (s_Started.exchange(true))
        return;
    s_GraceSeconds = graceSeconds;
    s_BeforeExit = beforeExit;
    sem_init(&s_Armed, 0, 0);
    std::thread(Watch).detach();
}

void Arm()
{
    if (!s_Started.load() || s_ArmedOnce.exchange(true))
        return;
    sem_post(&s_Armed);
}

} // namespace EndWatchdog
