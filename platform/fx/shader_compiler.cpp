// The compiles of effect programs, each run in the shader compiler helper: the limits of
// its time, the budget of it between two frames, what the program remembers of compiles that ran
// out of it or were put off, and the check of what the helper answers.
#include "platform/fx/shader_compiler.h"

#include "platform/fx/child_worker.h"
#include "platform/fx/compile_messages.h"

#include "util/workclock.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace platform::fx {

namespace {

// Far above what any real program takes (milliseconds); a compile that runs longer
// is stuck. The sanitizers slow glslang several times over. A new helper's start and
// its building of glslang's tables come before a program's limit starts.
#if defined(__SANITIZE_ADDRESS__)
#define GLIMRA_FX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GLIMRA_FX_SANITIZED 1
#endif
#endif
#if defined(GLIMRA_FX_SANITIZED)
constexpr std::chrono::milliseconds kProgramTimeLimit{60000};
#else
constexpr std::chrono::milliseconds kProgramTimeLimit{10000};
#endif
// A helper's start is the same work whatever the scene: only a broken machine takes this.
constexpr std::chrono::milliseconds kStartLimit{kProgramTimeLimit * 10};

// The helper program, installed beside the programs.
const char kCompilerProgram[] = "glimra_fxc";

// The compiles of one text that may end the helper (a crash, a malformed answer) in a run:
// the second covers a helper ended from outside while it had the text.
constexpr int kEndsPerText = 2;

// The programs kept for the retries of the effects whose other programs were put off:
// far above a scene's programs (tens of kilobytes of text each).
constexpr size_t kKeptBytes = size_t(8) << 20;

} // namespace

CompileLimits DefaultCompileLimits()
{
    return {kProgramTimeLimit, 2, kStartLimit};
}

namespace {

using Clock = std::chrono::steady_clock;
// A program's compile as the helper answered it, and the request it answered.
struct FinishedCompile {
    std::string request;
    CompiledProgram program;
    size_t Bytes() const
    {
        size_t bytes = request.size() + program.log.size() + program.glsl.size();
        for (const auto& name : program.reflection.uniforms)
            bytes += name.effectName.size() + name.glName.size();
        for (const auto& name : program.reflection.samplers)
            bytes += name.effectName.size() + name.glName.size();
        for (const std::string& varying : program.reflection.varyings)
            bytes += varying.size();
        return bytes;
    }
};

// Finished compiles, oldest first, within kKeptBytes.
class FinishedCompiles {
public:
    void Add(FinishedCompile compile)
    {
        const size_t bytes = compile.Bytes();
        if (bytes > kKeptBytes)
            return;
        while (m_Bytes + bytes > kKeptBytes) {
            m_Bytes -= m_List.front().Bytes();
            m_List.pop_front();
        }
        m_Bytes += bytes;
        m_List.push_back(std::move(compile));
    }
    const FinishedCompile* Find(const std::string& request) const
    {
        const auto found = std::find_if(
            m_List.rbegin(), m_List.rend(),
            [&request](const FinishedCompile& compile) { return compile.request == request; });
        return found == m_List.rend() ? nullptr : &*found;
    }
    // Moves every compile to the end of `to`.
    void MoveTo(FinishedCompiles& to)
    {
        for (FinishedCompile& compile : m_List)
            to.Add(std::move(compile));
        Clear();
    }
    void Clear()
    {
        m_List.clear();
        m_Bytes = 0;
    }

private:
    std::deque<FinishedCompile> m_List;
    size_t m_Bytes = 0;
};

std::string Seconds(std::chrono::milliseconds d)
{
    if (d.count() % 1000 == 0)
        return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

// A measured time in seconds with one decimal ("14.2 s").
std::string MeasuredSeconds(Clock::duration d)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(d).count());
    return text;
}

// What the compiles of this run have spent, and on what. Compiles take turns under the
// lock.
struct CompileAccount {
    std::mutex lock;
    ShaderCompilerLog log = nullptr;
    CompileLimits limits = DefaultCompileLimits();
    // Empty when this program's folder is not known: no helper is started then.
    std::string program = FileBesideThisModule(kCompilerProgram);
    bool toldNoProgram = false; // the log has said why no program is compiled
    std::vector<std::string> arguments;
    // Made at the first compile; its helper starts then.
    std::unique_ptr<ChildWorker> worker;
    // The texts (request hash and size) that ran the helper to its limit, and the limit.
    std::map<std::pair<size_t, size_t>, std::chrono::milliseconds> stuck;
    // The texts whose compiles ended the helper or drew a malformed answer: how often, and
    // why the last time. At the second such end a text is not compiled again in the run.
    struct Ended {
        int count = 0;
        std::string why;
    };
    std::map<std::pair<size_t, size_t>, Ended> ended;
    // Since the last frame shown: the time taken to make programs (the helper's, a new
    // helper's start too, and this program's own work on them: OwnProgramWork), the part of it
    // that was this program's own, the programs the helper answered, and whether the budget
    // was spent and put off a program.
    Clock::duration spent{0};
    Clock::duration ownSpent{0};
    int answered = 0;
    bool spentPutOff = false;
    // The log has said what a frame's budget was spent on: said again only after a frame
    // that put nothing off.
    bool toldSpent = false;
    FinishedCompiles sinceFrame; // the finished compiles before the first put-off
    // The texts put off since the last frame shown: asked again before the next one, they
    // fail at once.
    std::set<std::pair<size_t, size_t>> putOff;
    // A compile was stopped by an end request since the last frame shown.
    bool stopped = false;
    // An engine that shows frames has started (EngineStarted): its compiles count before
    // the work clock's first pass too.
    bool engine = false;
    // The texts an end request stopped since SayStoppedCompiles last told them: a program
    // asked by several effects, or again at a later step, is one program.
    std::set<std::pair<size_t, size_t>> stoppedTexts;
    // The finished compiles of the frames that put off programs, for the retries of their
    // effects: an effect whose later program was put off does not compile its earlier ones
    // again, so every effect that fits a fresh budget is made at its retry. Dropped once
    // a frame goes by without put-offs.
    FinishedCompiles kept;
    // RetryableFailureCount, read without the lock while a compile may be under way.
    std::atomic<unsigned long long> retryable{0};
    // Tests: the least time a OwnProgramWork takes, in milliseconds (read without the lock).
    std::atomic<long long> workDelay{0};
};

// FrameOwnCompiles alive on this thread.
thread_local int t_FrameOwn = 0;

CompileAccount& Account()
{
    static CompileAccount account;
    return account;
}

// A line of the log, under the account's lock.
void Say(const CompileAccount& account, const std::string& line)
{
    if (account.log != nullptr)
        account.log(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

// Appends the messages of a compile to `log`, cut at a line's end within kMaxCompileLog
// bytes.
void AppendMessages(std::string& log, const std::string& messages)
{
    if (messages.size() <= kMaxCompileLog) {
        log += messages;
        return;
    }
    const size_t lineEnd = messages.rfind('\n', kMaxCompileLog - 1);
    const size_t kept = lineEnd == std::string::npos ? kMaxCompileLog : lineEnd + 1;
    log.append(messages, 0, kept);
    if (log.back() != '\n')
        log += '\n';
    log += "NOTE: the shader compiler's messages are cut here, after " + std::to_string(kept) +
           " of their " + std::to_string(messages.size()) + " bytes\n";
}

} // namespace

void SetCompileLimitsForTesting(const CompileLimits& limits)
{
    CompileAccount& account = Account();
    std::lock_guard<std::mutex> lock(account.lock);
    if (limits.start != account.limits.start)
        account.worker.reset(); // the next helper starts under the new limit
    account.limits = limits;
    ++account.retryable;
}

namespace {

// Forgets what the compiles since the last frame spent and put off.
void ForgetSinceFrame(CompileAccount& account)
{
    account.spent = Clock::duration(0);
    account.ownSpent = Clock::duration(0);
    account.answered = 0;
    account.spentPutOff = false;
    account.sinceFrame.Clear();
    account.putOff.clear();
    account.stopped = false;
}

} // namespace

void ForgetStuckProgramsForTesting()
{
    CompileAccount& account = Account();
    std::lock_guard<std::mutex> lock(account.lock);
    account.stuck.clear();
    account.ended.clear();
    ForgetSinceFrame(account);
    account.kept.Clear();
    account.toldNoProgram = false;
    account.toldSpent = false;
    account.engine = false;
    account.workDelay = 0;
    account.stoppedTexts.clear();
    if (account.worker && !account.worker->StartFailure().empty())
        account.worker.reset();
    ++account.retryable;
}

void SetShaderCompilerForTesting(const std::string& program,
                                 const std::vector<std::string>& arguments)
{
    CompileAccount& account = Account();
    std::lock_guard<std::mutex> lock(account.lock);
    account.program = program.empty() ? FileBesideThisModule(kCompilerProgram) : program;
    account.toldNoProgram = false;
    account.arguments = arguments;
    account.worker.reset();
    ForgetSinceFrame(account);
    account.kept.Clear();
    account.toldSpent = false;
    account.stoppedTexts.clear();
    ++account.retryable;
}

unsigned long long RetryableFailureCount()
{
    return Account().retryable.load();
}

FrameOwnCompiles::FrameOwnCompiles()
{
    ++t_FrameOwn;
}

FrameOwnCompiles::~FrameOwnCompiles()
{
    --t_FrameOwn;
}

OwnProgramWork::OwnProgramWork() : m_Begin(Clock::now()) {}

OwnProgramWork::~OwnProgramWork()
{
    CompileAccount& account = Account();
    const std::chrono::milliseconds delay(account.workDelay.load());
    if (delay.count() > 0)
        std::this_thread::sleep_until(m_Begin + delay);
    std::lock_guard<std::mutex> lock(account.lock);
    // Counted as the compiles are: from the engine's start, or once a pass began. The
    // clock is read here as for the helper's compiles: the driver's work on a text cannot
    // be counted from this side.
    if (account.engine || WorkClock::HasPass()) {
        const Clock::duration took = Clock::now() - m_Begin;
        account.spent += took;
        account.ownSpent += took;
    }
}

void SetProgramWorkDelayForTesting(std::chrono::milliseconds delay)
{
    Account().workDelay = delay.count();
}

void EngineStarted()
{
    CompileAccount& account = Account();
    std::lock_guard<std::mutex> lock(account.lock);
    account.engine = true;
}

namespace {

// SayStoppedCompiles under the account's lock.
void SayStopped(CompileAccount& account)
{
    const size_t count = account.stoppedTexts.size();
    if (count == 0)
        return;
    Say(account, std::to_string(count) +
                     (count == 1 ? " effect program was" : " effect programs were") +
                     " not compiled: " + ChildWorker::kStoppedReason);
    account.stoppedTexts.clear();
}

} // namespace

void SayStoppedCompiles()
{
    CompileAccount& account = Account();
    std::lock_guard<std::mutex> lock(account.lock);
    SayStopped(account);
}

void FrameShown()
{
    CompileAccount& account = Account();
    std::lock_guard<std::mutex> lock(account.lock);
    if (!account.putOff.empty() || account.stopped) {
        ++account.retryable; // the programs put off or stopped may be compiled now
    } else {
        account.kept.Clear(); // a frame went by without put-offs: the retries are over
        account.toldSpent = false;
    }
    // While the end request stands, the asks of the frames after it are stopped too: the
    // line waits for the end (cgDestroyContext), so that one line tells them all.
    if (!WorkClock::IsEndRequested())
        SayStopped(account);
    ForgetSinceFrame(account);
}

void SetShaderCompilerLog(ShaderCompilerLog log)
{
    CompileAccount& account = Account();
    std::lock_guard<std::mutex> lock(account.lock);
    account.log = log;
}

bool CompileToGlsl(EStage stage, const std::string& source, const std::string& entry,
                   const IncludeLookup& includes, std::string& glsl, StageReflection& reflection,
                   std::string& log, bool* stopped)
{
    const std::string request = EncodeCompileRequest(stage, entry, source);
    glsl.clear();
    reflection = StageReflection();
    if (stopped != nullptr)
        *stopped = false;
    const auto fail = [&log, stage](const std::string& why) {
        log += std::string("(") + (stage == STAGE_Vertex ? "vertex" : "fragment") +
               " program)\nERROR: " + why + "\n";
        return false;
    };

    CompileAccount& account = Account();
    std::lock_guard<std::mutex> lock(account.lock);
    const std::pair<size_t, size_t> text(std::hash<std::string>()(request), request.size());
    // A program an end request stopped: counted for SayStoppedCompiles's one line, and
    // `stopped` tells the caller that its messages are no error of the text.
    const auto stop = [&](const std::string& why) {
        account.stopped = true;
        account.stoppedTexts.insert(text);
        if (stopped != nullptr)
            *stopped = true;
        return fail(why);
    };
    const auto stuck = account.stuck.find(text);
    if (stuck != account.stuck.end())
        return fail("the shader compiler ran longer than " + Seconds(stuck->second) +
                    " on this program before; it is not compiled again");
    const auto ended = account.ended.find(text);
    if (ended != account.ended.end() && ended->second.count >= kEndsPerText)
        return fail("the shader compiler ended on this program twice (" + ended->second.why +
                    "); it is not compiled again");
    const auto deliver = [&](const CompiledProgram& program) {
        AppendMessages(log, program.log);
        if (!program.compiled)
            return false;
        glsl = program.glsl;
        reflection = program.reflection;
        return true;
    };
    // Finished since the last frame (effects share programs), or kept from a frame that put
    // off another program of its effect (kept while programs are put off).
    if (const FinishedCompile* finished = account.sinceFrame.Find(request))
        return deliver(finished->program);
    if (const FinishedCompile* kept = account.kept.Find(request))
        return deliver(kept->program);
    // A program asked to end starts no compile: each would be cut short at once.
    if (WorkClock::IsEndRequested())
        return stop(std::string("not compiled: ") + ChildWorker::kStoppedReason);
    // The compiles between two frames shown share a budget, from the engine's start (its
    // first scene's effects are made before its first pass); without an engine at work
    // (tools, tests that drive no engine) there are no frames to count for.
    const bool counted = account.engine || WorkClock::HasPass();
    const bool frameOwn = t_FrameOwn > 0;
    if (!frameOwn && account.putOff.count(text) != 0)
        return fail("not compiled yet: the compile budget was spent before it; it is "
                    "compiled after the next frame");
    const std::chrono::milliseconds budget = account.limits.program * account.limits.stuckPerStep;

    // The helper is started only from beside this program: by its bare name, a file of
    // that name in the working folder would run.
    if (account.program.empty()) {
        if (!account.toldNoProgram)
            Say(account, std::string("No effect program is compiled in this run: the shader "
                                     "compiler ") +
                             kCompilerProgram +
                             " is started only from this program's folder, which neither "
                             "/proc/self/exe nor an absolute argv[0] tells");
        account.toldNoProgram = true;
        return fail("the shader compiler is not started (this program's folder is not known); "
                    "no program is compiled in this run");
    }
    // The front end and the translator run in a helper process: a crash there fails this
    // program's compile, and the helper's answer is checked before anything here reads it.
    if (!account.worker)
        account.worker = std::make_unique<ChildWorker>(
            account.program, account.arguments, account.limits.start,
            [&account](int restart, const std::string& why) {
                Say(account, "The shader compiler is started again, restart " +
                                 std::to_string(restart) + " of " +
                                 std::to_string(ChildWorker::kRestarts) +
                                 " in this run, after a failed start (" + why + ")");
            });
    ChildWorker& worker = *account.worker;
    // A text that ended the helper is tried once more at once: a helper killed from
    // outside fails the program it had, and a new one compiles it.
    for (;;) {
        if (counted && !frameOwn && account.spent >= budget) {
            account.putOff.insert(text);
            if (!account.spentPutOff) {
                account.spentPutOff = true;
                account.sinceFrame.MoveTo(account.kept);
                if (!account.toldSpent)
                    Say(account,
                        "The compile budget of " + Seconds(budget) +
                            " between two frames is spent (" + std::to_string(account.answered) +
                            " effect programs compiled: " +
                            MeasuredSeconds(account.spent - account.ownSpent) +
                            " in the shader compiler, " + MeasuredSeconds(account.ownSpent) +
                            " in this program's own work on them); the programs "
                            "after them are compiled after the next frame");
                account.toldSpent = true;
            }
            return fail("not compiled before the next frame: the making of programs since the "
                        "last frame (the shader compiler's time and this program's own work on "
                        "them) has had its budget of " +
                        Seconds(budget) + "; it is compiled after the next frame");
        }
        const std::string notStarted = worker.StartFailure();
        if (!notStarted.empty())
            return fail("the shader compiler did not start (" + notStarted +
                        "); no program is compiled in this run");
        std::string result;
        std::string why;
        const std::chrono::milliseconds limit = account.limits.program;
        const Clock::time_point begin = Clock::now();
        const bool answered = worker.Call(request, includes, limit, result, why,
                                          [] { return WorkClock::IsEndRequested(); });
        FinishedCompile finished;
        const bool decoded = answered && DecodeCompileResult(result, finished.program, why);
        // A new helper's start is time the frame waits too, and so is the check of a long
        // answer; a stuck compile costs its limit. A helper that is not started again spends
        // the budget: nothing compiles after it.
        if (counted) {
            account.spent += Clock::now() - begin;
            account.answered += decoded ? 1 : 0;
        }
        if (decoded) {
            // Kept, whatever it took of the budget: past the frame's first put-off for the
            // retries of its effect, before it in case a later program is put off.
            finished.request = request;
            const bool compiled = deliver(finished.program);
            if (counted)
                (account.spentPutOff ? account.kept : account.sinceFrame).Add(std::move(finished));
            return compiled;
        }
        if (answered)
            why = "a malformed answer: " + why;
        if (!answered && why == ChildWorker::kStoppedReason) {
            return stop("the shader compiler failed on this program (" + why + ")");
        } else if (!answered && why.rfind("ran longer than", 0) == 0) {
            account.stuck[text] = limit;
        } else if (!answered && !worker.StartFailure().empty()) {
            account.spent = std::max(account.spent, Clock::duration(budget));
        } else if (answered || worker.LastCallFailedAtWork()) {
            CompileAccount::Ended& end = account.ended[text];
            end.why = why;
            if (++end.count < kEndsPerText)
                continue;
        } else {
            ++account.retryable; // a helper that failed to start: a new one may serve
        }
        return fail("the shader compiler failed on this program (" + why + ")");
    }
}

} // namespace platform::fx
