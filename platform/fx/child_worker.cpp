#include "platform/fx/child_worker.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::fx {

namespace {

using Clock = std::chrono::steady_clock;

// Message kinds: a request and its result, a question and its answer.
constexpr char kRequest = 'R';
constexpr char kResult = 'D';
constexpr char kQuestion = 'Q';
constexpr char kAnswer = 'A';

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

// The helper's set-up after the fork, then its loop; it never returns.
[[noreturn]] void RunHelper(int fd, pid_t parent, const ChildWorker::Handler& handler)
{
    if (getppid() != parent)
        _exit(0);
    // A crash ends the helper quietly and shows in its exit status; no core files. Its
    // alarm ends it too, with the default action whatever this process set up.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM})
        std::signal(sig, SIG_DFL);
    std::signal(SIGPIPE, SIG_IGN);
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // Only the socket stays open: the calling process's display connection, sound
    // devices and files are not the helper's to keep alive.
    if (fd != 3) {
        dup2(fd, 3);
        fd = 3;
    }
    close_range(4, ~0u, 0);
    // Blocking, unlike the calling process's end.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    Serve(fd, handler);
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

} // namespace

const char ChildWorker::kStoppedReason[] = "stopped by an end request";

ChildWorker::ChildWorker(Handler handler) : m_Handler(std::move(handler)) {}

ChildWorker::~ChildWorker()
{
    if (m_Pid > 0)
        End();
}

bool ChildWorker::Start(std::string& why)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        why = std::string("cannot make a socket: ") + std::strerror(errno);
        return false;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        why = std::string("cannot start a process: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        RunHelper(fds[1], parent, m_Handler);
    }
    close(fds[1]);
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    m_Pid = pid;
    m_Socket = fds[0];
    return true;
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
    const bool running = m_Pid > 0;
    if (!running && !Start(why))
        return false;
    Deadline deadline{Clock::now() + limit, &stop};
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(limit).count();
    std::string message(sizeof(uint32_t), '\0');
    const uint32_t alarmSeconds = uint32_t(std::clamp<long long>(seconds, 1, 1 << 20));
    std::memcpy(message.data(), &alarmSeconds, sizeof alarmSeconds);
    message += request;
    bool sent = SendMessage(m_Socket, kRequest, message, deadline);
    if (!sent && running) {
        // The helper was killed from outside between calls: a new one takes this call.
        End();
        if (!Start(why))
            return false;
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
    const std::string ended = End();
    why = deadline.stopped ? kStoppedReason
          : late           ? "ran longer than " + DescribeDuration(limit)
                           : ended;
    return false;
}

} // namespace platform::fx
