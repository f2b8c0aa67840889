#include "platform/fx/child_worker.h"

#include "platform/ownpath.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform::fx {

namespace {

using Clock = std::chrono::steady_clock;

// Message kinds: a request and its result, a question and its answer, a warmed-up
// helper's first word.
constexpr char kReady = 'W';
constexpr char kRequest = 'R';
constexpr char kResult = 'D';
constexpr char kQuestion = 'Q';
constexpr char kAnswer = 'A';

// The helper's end of the socket.
constexpr int kHelperSocket = 3;

std::atomic<int> g_Started{0};

// Far above any result: a larger size is garbage from a broken helper.
constexpr uint64_t kMaxMessage = uint64_t(256) << 20;

// How long a wait may go on: to a point of the clock, or until `stop` says so. `stop` is
// asked each time kStopCheck passes without the other side's answer, so an answer that
// comes at once is taken whatever `stop` would say.
struct Deadline {
    Clock::time_point at;
    const ChildWorker::Stop* stop = nullptr;
    bool stopped = false;
};

constexpr std::chrono::milliseconds kStopCheck{50};

// Waits until `fd` is ready for `events`; false past the deadline, at a stop or on an
// error.
bool WaitFor(int fd, short events, Deadline& deadline)
{
    const bool stoppable = deadline.stop != nullptr && *deadline.stop;
    for (;;) {
        // Rounded up: the wait ends at the deadline, not in the millisecond before it.
        auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline.at - Clock::now()).count();
        if (left <= 0)
            return false;
        if (stoppable)
            left = std::min<long long>(left, kStopCheck.count());
        pollfd p = {fd, events, 0};
        const int ready = poll(&p, 1, int(std::min<long long>(left, 1 << 30)));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready > 0)
            return true;
        if (ready == 0 && stoppable && (*deadline.stop)()) {
            deadline.stopped = true;
            return false;
        }
    }
}

bool SendAll(int fd, const char* data, size_t size, Deadline& deadline)
{
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(fd, POLLOUT, deadline))
                return false;
            continue;
        }
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool ReceiveAll(int fd, char* data, size_t size, Deadline& deadline)
{
    while (size > 0) {
        const ssize_t n = recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(fd, POLLIN, deadline))
                return false;
            continue;
        }
        if (n <= 0)
            return false; // the other side is gone
        data += n;
        size -= size_t(n);
    }
    return true;
}

// A message: its kind, the payload's size, the payload.
bool SendMessage(int fd, char kind, const std::string& payload, Deadline& deadline)
{
    char header[1 + sizeof(uint64_t)];
    header[0] = kind;
    const uint64_t size = payload.size();
    std::memcpy(header + 1, &size, sizeof size);
    return SendAll(fd, header, sizeof header, deadline) &&
           SendAll(fd, payload.data(), payload.size(), deadline);
}

bool ReceiveMessage(int fd, char& kind, std::string& payload, Deadline& deadline)
{
    char header[1 + sizeof(uint64_t)];
    if (!ReceiveAll(fd, header, sizeof header, deadline))
        return false;
    kind = header[0];
    uint64_t size = 0;
    std::memcpy(&size, header + 1, sizeof size);
    if (size > kMaxMessage)
        return false;
    payload.resize(size_t(size));
    return ReceiveAll(fd, payload.data(), payload.size(), deadline);
}

[[noreturn]] void Serve(int fd, const ChildWorker::Handler& handler)
{
    const ChildWorker::Ask ask = [fd](const std::string& question, std::string& answer) {
        Deadline never{Clock::time_point::max()};
        char kind = 0;
        if (!SendMessage(fd, kQuestion, question, never) ||
            !ReceiveMessage(fd, kind, answer, never) || kind != kAnswer || answer.empty())
            _exit(0); // the caller gave up on this call
        const bool found = answer[0] == '1';
        answer.erase(0, 1);
        return found;
    };
    for (;;) {
        Deadline never{Clock::time_point::max()};
        char kind = 0;
        std::string request;
        if (!ReceiveMessage(fd, kind, request, never) || kind != kRequest)
            _exit(0); // the calling process closed its end: it is done or gone
        // The request starts with its time limit. The caller kills a helper that runs
        // past it, but a caller that died can't: the alarm ends a helper stuck at work
        // for nobody.
        uint32_t seconds = 0;
        if (request.size() < sizeof seconds)
            _exit(1);
        std::memcpy(&seconds, request.data(), sizeof seconds);
        request.erase(0, sizeof seconds);
        alarm(seconds + 1);
        std::string result;
        try {
            result = handler(request, ask);
        } catch (...) {
            _exit(2);
        }
        alarm(0);
        if (!SendMessage(fd, kResult, result, never))
            _exit(0);
    }
}

std::string DescribeStatus(int status)
{
    if (WIFSIGNALED(status))
        return "stopped by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status))
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    return "ended abnormally";
}

std::string DescribeDuration(std::chrono::milliseconds d)
{
    if (d.count() % 1000 == 0)
        return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

// The helper's alarm for a wait of `limit`.
uint32_t AlarmSeconds(std::chrono::milliseconds limit)
{
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(limit).count();
    return uint32_t(std::clamp<long long>(seconds, 1, 1 << 20));
}

} // namespace

const char ChildWorker::kStoppedReason[] = "stopped by an end request";

ChildWorker::ChildWorker(std::string program, std::vector<std::string> arguments,
                         std::chrono::milliseconds startLimit, Restarted restarted)
    : m_Program(std::move(program)), m_Arguments(std::move(arguments)), m_StartLimit(startLimit),
      m_Restarted(std::move(restarted))
{
}

ChildWorker::~ChildWorker()
{
    if (m_Pid > 0)
        End();
}

bool ChildWorker::StartFailed(const std::string& reason, bool retry, std::string& why)
{
    why = reason;
    if (retry && m_FailedStarts++ < kRestarts)
        m_LastFailedStart = reason;
    else
        m_StartFailure = reason;
    return false;
}

bool ChildWorker::Start(const Stop& stop, std::string& why)
{
    // posix_spawn looks for a name without a folder in the working folder.
    if (m_Program.empty() || m_Program[0] != '/')
        return StartFailed("cannot start \"" + m_Program + "\": not an absolute path", false, why);
    if (!m_LastFailedStart.empty() && m_Restarted)
        m_Restarted(m_FailedStarts, m_LastFailedStart);
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return StartFailed(std::string("cannot make a socket: ") + std::strerror(errno), true, why);
    // The helper's end goes to its descriptor 3, from a number that is not 3 already
    // (a dup2 onto itself would keep close-on-exec).
    const int helperEnd = fcntl(fds[1], F_DUPFD_CLOEXEC, kHelperSocket + 1);
    close(fds[1]);
    if (helperEnd < 0) {
        const int error = errno;
        close(fds[0]);
        return StartFailed(std::string("cannot make a socket: ") + std::strerror(error), true, why);
    }
    std::vector<char*> argv;
    argv.push_back(m_Program.data());
    for (std::string& argument : m_Arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, helperEnd, kHelperSocket);
    // No signal blocked or caught here reaches the helper so.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int error =
        posix_spawn(&pid, m_Program.c_str(), &files, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    close(helperEnd);
    if (error != 0) {
        close(fds[0]);
        return StartFailed("cannot start " + m_Program + ": " + std::strerror(error), true, why);
    }
    ++g_Started;
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    m_Pid = pid;
    m_Socket = fds[0];
    Deadline deadline{Clock::now() + m_StartLimit, &stop};
    char kind = 0;
    std::string payload;
    if (ReceiveMessage(m_Socket, kind, payload, deadline) && kind == kReady) {
        m_LastFailedStart.clear();
        return true;
    }
    const bool late = Clock::now() >= deadline.at;
    const std::string ended = End();
    if (deadline.stopped) {
        why = kStoppedReason;
        return false;
    }
    // A helper that is not ready in time would most likely not be the next time either,
    // and each try could cost the whole start limit; one that ended first may have met a
    // passing fault (a kill, a failed allocation).
    if (late)
        return StartFailed("took longer than " + DescribeDuration(m_StartLimit) + " to start",
                           false, why);
    return StartFailed("ended before it started (" + ended + ")", true, why);
}

std::string ChildWorker::End()
{
    close(m_Socket);
    m_Socket = -1;
    kill(m_Pid, SIGKILL);
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(m_Pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    m_Pid = -1;
    // No status when something else reaps children (SIGCHLD ignored).
    return waited > 0 ? DescribeStatus(status) : "ended";
}

bool ChildWorker::Call(const std::string& request, const Answer& answer,
                       std::chrono::milliseconds limit, std::string& result, std::string& why,
                       const Stop& stop)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    result.clear();
    m_LastCallAtWork = false;
    if (!m_StartFailure.empty()) {
        why = "not started again after a failed start (" + m_StartFailure + ")";
        return false;
    }
    // A program asked to end starts no helper: each would be killed as soon as it runs.
    if (stop && stop()) {
        why = kStoppedReason;
        return false;
    }
    const bool running = m_Pid > 0;
    if (!running && !Start(stop, why))
        return false;
    Deadline deadline{Clock::now() + limit, &stop};
    std::string message(sizeof(uint32_t), '\0');
    const uint32_t alarmSeconds = AlarmSeconds(limit);
    std::memcpy(message.data(), &alarmSeconds, sizeof alarmSeconds);
    message += request;
    bool sent = SendMessage(m_Socket, kRequest, message, deadline);
    if (!sent && running) {
        // The helper was killed from outside between calls: a new one takes this call.
        End();
        if (!Start(stop, why))
            return false;
        deadline.at = Clock::now() + limit;
        sent = SendMessage(m_Socket, kRequest, message, deadline);
    }
    while (sent) {
        char kind = 0;
        std::string payload;
        if (!ReceiveMessage(m_Socket, kind, payload, deadline))
            break;
        if (kind == kResult) {
            result = std::move(payload);
            return true;
        }
        if (kind != kQuestion)
            break;
        std::string text;
        const bool found = answer && answer(payload, text);
        sent = SendMessage(m_Socket, kAnswer, (found ? "1" : "0") + text, deadline);
    }
    // The helper died, broke the protocol, ran out of time or was stopped: a fresh one
    // serves the next call.
    const bool late = Clock::now() >= deadline.at;
    m_LastCallAtWork = sent && !late && !deadline.stopped;
    const std::string ended = End();
    why = deadline.stopped ? kStoppedReason
          : late           ? "ran longer than " + DescribeDuration(limit)
                           : ended;
    return false;
}

std::string ChildWorker::StartFailure()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_StartFailure;
}

int ChildWorker::Started()
{
    return g_Started;
}

int ServeChildWorkerCalls(const ChildWorker::Handler& handler, const std::function<void()>& warmUp)
{
    struct stat socket {};
    if (fstat(kHelperSocket, &socket) != 0 || !S_ISSOCK(socket.st_mode)) {
        std::fprintf(stderr, "This program serves the Glimra programs, which start it.\n");
        return 2;
    }
    // A crash ends the helper quietly and shows in its exit status; no core files. Its
    // alarm ends it too.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM})
        std::signal(sig, SIG_DFL);
    std::signal(SIGPIPE, SIG_IGN);
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // Only the socket stays open: descriptors the caller left open across the exec (a
    // display connection, a sound device, a file) are not the helper's to keep alive.
    close_range(kHelperSocket + 1, ~0u, 0);
    fcntl(kHelperSocket, F_SETFL, fcntl(kHelperSocket, F_GETFL) & ~O_NONBLOCK);
    if (warmUp)
        warmUp();
    Deadline never{Clock::time_point::max()};
    if (!SendMessage(kHelperSocket, kReady, std::string(), never))
        _exit(0);
    Serve(kHelperSocket, handler);
}

std::string FileBesideThisModule(const std::string& name)
{
    const std::string folder = platform::OwnFolderPath();
    if (folder.empty())
        return std::string();
    return folder == "/" ? folder + name : folder + "/" + name;
}

void SetOwnPathUnreadableForTesting(bool unreadable)
{
    platform::SetOwnPathUnreadableForTesting(unreadable);
}

} // namespace platform::fx
