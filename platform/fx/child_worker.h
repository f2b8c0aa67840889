#pragma once
// A helper process that does work a library may crash or hang on with hostile input
// (glslang's HLSL front end dereferences null on some malformed programs). The
// process is forked on the first call and serves call after call; when it dies or
// runs past a call's time limit, that call fails with a reason and the next call
// starts a new one. It shares nothing with this process but the messages: what it
// breaks stays broken in its own memory. It ends when this process closes its end of
// their socket, at the latest on exit.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>

namespace platform::fx {

class ChildWorker {
public:
    // Puts a question to the calling process and waits for its answer (e.g. an
    // include file's text); false when the caller has none.
    using Ask = std::function<bool(const std::string& question, std::string& answer)>;
    // Runs in the helper process: one request in, one result out.
    using Handler = std::function<std::string(const std::string& request, const Ask& ask)>;
    // Answers the helper's questions, in the calling process.
    using Answer = std::function<bool(const std::string& question, std::string& answer)>;
    // Asked while a call waits for the helper: true ends the wait (the program is asked
    // to end, say).
    using Stop = std::function<bool()>;
    // The `why` of a call that `stop` ended.
    static const char kStoppedReason[];

    explicit ChildWorker(Handler handler);
    ~ChildWorker();
    ChildWorker(const ChildWorker&) = delete;
    ChildWorker& operator=(const ChildWorker&) = delete;

    // Runs `request` through the handler in the helper process and puts its result in
    // `result`. False, with `why` saying what happened ("stopped by signal 11", "ran
    // longer than 10 s", ...), when the helper dies before it answers, runs past
    // `limit` or `stop` says to (it is killed), or cannot be started. Calls from several
    // threads take turns. The helper is forked from the calling thread alone: `handler`
    // must take no lock that another thread of this process may hold.
    bool Call(const std::string& request, const Answer& answer, std::chrono::milliseconds limit,
              std::string& result, std::string& why, const Stop& stop = Stop());

private:
    bool Start(std::string& why);
    // Kills the helper and reaps it; says how it ended.
    std::string End();

    Handler m_Handler;
    std::mutex m_Lock;
    pid_t m_Pid = -1;
    int m_Socket = -1;
};

} // namespace platform::fx
