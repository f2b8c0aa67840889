#pragma once
// A helper program that does work a library may crash or hang on with hostile input
// (glslang's HLSL front end dereferences null on some malformed programs). The helper
// is started on the first call and serves call after call; when it dies or runs past a
// call's time limit, that call fails with a reason and the next call starts a new one.
// A helper that cannot be started or ends before it is ready (a failed fork, a kill while
// it warms up) fails its call and is started again for a later one, kRestarts times at
// most; one that is not ready within its start limit is not tried again.
// It shares nothing with the calling process but the messages: what it breaks stays
// broken in its own memory. It ends when the caller closes its end of their socket, at
// the latest on the caller's exit.
//
// The helper is a program of its own, started with exec, not a copy of the calling
// process: a fork of a process with threads copies the locks other threads hold (the
// sanitizers' allocator among them), and a copy that takes one waits forever.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::fx {

class ChildWorker {
public:
    // Puts a question to the calling process and waits for its answer (e.g. an
    // include file's text); false when the caller has none.
    using Ask = std::function<bool(const std::string& question, std::string& answer)>;
    // Runs in the helper: one request in, one result out.
    using Handler = std::function<std::string(const std::string& request, const Ask& ask)>;
    // Answers the helper's questions, in the calling process.
    using Answer = std::function<bool(const std::string& question, std::string& answer)>;
    // Asked while a call waits for the helper: true ends the wait (the program is asked
    // to end, say).
    using Stop = std::function<bool()>;
    // The `why` of a call that `stop` ended.
    static const char kStoppedReason[];
    // Told each time a helper is started again after one that did not get ready: the
    // how-manyth restart this is, and why the last start failed.
    using Restarted = std::function<void(int restart, const std::string& why)>;
    // Starts after failed ones in a ChildWorker's life.
    static constexpr int kRestarts = 3;

    // Helpers run `program`, an absolute path (never looked for in the working folder or
    // the PATH), with `arguments`. A helper that takes longer than `startLimit` to be
    // ready (ServeChildWorkerCalls's warm-up) fails the call it was started for with
    // "took longer than ... to start".
    explicit ChildWorker(std::string program, std::vector<std::string> arguments = {},
                         std::chrono::milliseconds startLimit = std::chrono::minutes(10),
                         Restarted restarted = {});
    ~ChildWorker();
    ChildWorker(const ChildWorker&) = delete;
    ChildWorker& operator=(const ChildWorker&) = delete;

    // Runs `request` through the helper's handler and puts its result in `result`.
    // False, with `why` saying what happened ("stopped by signal 11", "ran longer than
    // 10 s", "cannot start ...", ...), when the helper dies before it answers, runs past
    // `limit` or `stop` says to (it is killed), or cannot be started. A new helper's
    // start and warm-up come before the call's limit starts. After a helper was not ready
    // within its start limit, a program that is no absolute path, or kRestarts restarts
    // that failed too, no helper is started again: every call fails at once with "not
    // started again after a failed start (...)". A start stopped by `stop` is no failed
    // one, and when `stop` says so before the call, no helper is started for it. Calls
    // from several threads take turns.
    bool Call(const std::string& request, const Answer& answer, std::chrono::milliseconds limit,
              std::string& result, std::string& why, const Stop& stop = Stop());

    // Why no helper is started again, once that is so; empty until then.
    std::string StartFailure();

    // Whether the last call failed because its helper ended or broke the protocol while
    // it had the request: the request itself may be what ends it. Not for a call that ran
    // out of time, was stopped, or failed to start or reach a helper. Read by the caller
    // of that call, under its own turn-taking.
    bool LastCallFailedAtWork() const { return m_LastCallAtWork; }

    // Helpers started by every ChildWorker of this process so far.
    static int Started();

private:
    // Starts a helper and waits until it is ready.
    bool Start(const Stop& stop, std::string& why);
    // A start that failed for `reason`, tried again at a later call when `retry` and
    // restarts are left. False.
    bool StartFailed(const std::string& reason, bool retry, std::string& why);
    // Kills the helper and reaps it; says how it ended.
    std::string End();

    std::string m_Program;
    std::vector<std::string> m_Arguments;
    std::chrono::milliseconds m_StartLimit;
    Restarted m_Restarted;
    std::mutex m_Lock;
    pid_t m_Pid = -1;
    int m_Socket = -1;
    std::string m_StartFailure;
    int m_FailedStarts = 0;
    std::string m_LastFailedStart;
    bool m_LastCallAtWork = false;
};

// The helper program's main: runs `warmUp` (work every helper does once, such as
// building a library's tables, which no call's limit pays), tells the caller it is
// ready, then serves calls through `handler` until the caller closes its end. Returns
// (with 2, after a line on standard error) only when the program was not started by a
// ChildWorker.
int ServeChildWorkerCalls(const ChildWorker::Handler& handler,
                          const std::function<void()>& warmUp = {});

// The file beside the program or shared library that holds this code: helpers are
// installed beside the programs that start them. The program's own path comes from
// /proc/self/exe or, where /proc cannot be read (some sandboxes and chroots), from its
// argv[0] when that is an absolute path. Empty when neither tells: a bare name would
// start whatever file of that name the working folder holds.
std::string FileBesideThisModule(const std::string& name);
// Tests: /proc/self/exe reads as if it could not be read.
void SetOwnPathUnreadableForTesting(bool unreadable);

} // namespace platform::fx
