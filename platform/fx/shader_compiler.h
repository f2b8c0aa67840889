#pragma once
// One program of an effect, from Cg source to GLSL: glslang's HLSL front end in
// DX9 mode makes SPIR-V (hlsl_compile.cpp), SPIRV-Cross turns it into GLSL 330
// that Mesa's compatibility profile compiles (spirv_to_glsl.cpp). Both run in the
// shader compiler helper glimra_fxc, never in a Glimra program: they dereference null
// on some malformed input and can be made to run for hours. The vertex and fragment
// programs are compiled on their own and meet through names derived from their
// semantics.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace platform::fx {

enum EStage { STAGE_Vertex = 0, STAGE_Fragment = 1 };

// Include text by name; false when there is none.
using IncludeLookup = std::function<bool(const std::string& name, std::string& text)>;

// The limits of compiles. glslang's front end can be made to run for hours by a hostile
// text, inside a helper process that nothing but the clock can stop: one program's compile
// and the compiles between two frames together are the one place where the clock decides what the
// player does.
struct CompileLimits {
    // One program's compile. A compile that runs longer is stuck: it fails, and so does
    // every later compile of the same text in this run, at once.
    std::chrono::milliseconds program;
    // The compile budget between two frames shown, in stuck compiles: the compiles after
    // a frame (the update's and the draw's, a device's restore, whatever runs before the
    // next frame; before the first frame, every compile since the engine started, its
    // first scene's device restore before any pass included: EngineStarted) may
    // take `stuckPerStep` times `program` to make programs: the helper's time (finished
    // compiles and stuck ones together) and this program's own work on each until it can be
    // drawn (OwnProgramWork: the GL driver's compile and link). A compile that starts within the
    // budget finishes and is kept, whatever it takes of its own limit; once the budget is spent,
    // every program new to the compiler fails at once, and so does every later ask of it until a
    // frame has been shown (FrameShown): the frames are drawn without it and it is compiled after
    // them, within their budgets. So a frame comes within one budget and one program (30 s with the
    // defaults) however slowly its programs compile, the first one included. The programs finished
    // before a put-off are kept for their effects' retries, which do not compile them again.
    int stuckPerStep;
    // A new helper's start, with its building of glslang's tables. A helper that takes
    // longer has not started: the budget until the next frame is spent, and no helper is started
    // again in the run, so every later program fails at once. One that ends before it is
    // ready fails its program and is started again for a later one, three times in a run
    // at most (ChildWorker::kRestarts; the fourth such end counts as the late one does).
    std::chrono::milliseconds start;
};

// The messages of one program's compile that are kept: a hostile text can make the
// compiler write one per line of a text of megabytes. A longer log is cut at a line's end
// before this, with a line saying so.
constexpr size_t kMaxCompileLog = size_t(64) << 10;

// 10 s a program (60 s under the sanitizers, which slow glslang several times over), a
// budget of two programs' limits between frames, ten times a program's limit for a start.
CompileLimits DefaultCompileLimits();
// Tests: other limits (what the compiles since the last frame spent stays), and a new run's memory
// (no text remembered as stuck or put off, nothing kept, a helper that did not start
// tried again, no engine started, no OwnProgramWork delay).
void SetCompileLimitsForTesting(const CompileLimits& limits);
void ForgetStuckProgramsForTesting();
// Tests: the helper program and its arguments (an empty `program`: glimra_fxc beside
// this module); the running helper is ended, and the programs kept from the last one are
// forgotten.
void SetShaderCompilerForTesting(const std::string& program,
                                 const std::vector<std::string>& arguments);

// A count that grows whenever a compile failed for a reason that a later ask may not meet:
// programs put off by a spent budget or stopped by an end request (it grows at the next
// frame shown, when they may be compiled again), a helper that failed to start (a new one
// serves the next compile); a test that changes the helper or its limits counts too.
// Every other failure (an error of the text, a text that ran the helper to its limit or
// ended it twice, no helper for the rest of the run) comes back for the same text while
// the count stays: a caller that compiles a text only once it may pass compares the
// count with what it was before the failure. A compile's own failure never moves it, so
// such a caller never compiles again only because it failed.
unsigned long long RetryableFailureCount();

// An engine that shows frames has started (the player, before it makes its first scene's
// effects): from now on every compile counts toward the budget of the next frame shown,
// before the work clock's first pass too, so the first frame comes within one budget and
// one program however many effects the scene makes as it loads. Without it, compiles
// count only once a pass of the work clock has begun: a tool or test that compiles
// outside an engine has no frame to count for. Stays for the run; main thread.
void EngineStarted();

// The player showed a frame (main thread, after its draw): a new budget begins. The
// programs put off are compiled again at their next ask, and RetryableFailureCount grows
// when there were any. Until a frame is shown, a program put off fails at once: the
// frame is drawn without it before the compiler is asked for it again.
void FrameShown();

// The programs an end request stopped (none compiled after the request, and the one under
// way then) are told in one line of the log, "N effect programs were not compiled: stopped
// by an end request", with no block of their own: this says it for those stopped since
// it was last said, if any. Said by the end of an effect context (cgDestroyContext: the
// player's end) and by a frame shown once the end request was withdrawn.
void SayStoppedCompiles();

// While one lives, the compiles of its thread are the frame's own (the window's copy): a
// spent budget compiles them all the same, as no frame shows without them. Their time
// counts toward the budget.
class FrameOwnCompiles {
public:
    FrameOwnCompiles();
    ~FrameOwnCompiles();
    FrameOwnCompiles(const FrameOwnCompiles&) = delete;
    FrameOwnCompiles& operator=(const FrameOwnCompiles&) = delete;
};

// This program's own work on a program the helper made, until it can be drawn: the GL
// driver's compile and link of its text, which for a long text takes as long as the
// helper did. While one lives, its time counts toward the budget between two frames as the
// helper's does (when the helper's would count), so a frame comes within one budget and
// one program whoever's work the making of a program is.
class OwnProgramWork {
public:
    OwnProgramWork();
    ~OwnProgramWork();
    OwnProgramWork(const OwnProgramWork&) = delete;
    OwnProgramWork& operator=(const OwnProgramWork&) = delete;

private:
    std::chrono::steady_clock::time_point m_Begin;
};

// Tests: every OwnProgramWork takes at least this long (zero: as long as its work), until
// ForgetStuckProgramsForTesting.
void SetProgramWorkDelayForTesting(std::chrono::milliseconds delay);

// Where the lines about the helper go that belong to no program's messages (a helper
// started again; no helper at all, as its folder is not known; a budget spent, with what
// it was spent on, once for a stretch of frames that put programs off): the program's
// log. Until it is set, standard error.
using ShaderCompilerLog = void (*)(const std::string& line);
void SetShaderCompilerLog(ShaderCompilerLog log);

// What the GL side needs to know of a translated stage.
struct StageReflection {
    struct Name {
        std::string effectName; // as written in the effect
        std::string glName;     // to look up in the linked program
    };
    // Every effect-level uniform this stage reads: plain uniforms are members of
    // the stage's global struct "_vs" or "_fs" (GL names "_vs.<name>"), samplers
    // keep their own names.
    std::vector<Name> uniforms;
    std::vector<Name> samplers;
    // Semantics (normalised: COLOR -> COLOR0, TEXCOORD -> TEXCOORD0) of the
    // varyings the stage writes (vertex) or reads (fragment).
    std::vector<std::string> varyings;
};

// Compiles `source` (the effect text with technique blocks and sampler_state
// initialisers blanked) for one stage with `entry` as its main function, to GLSL
// 330 text and its reflection. The messages (errors and warnings, glslang's
// "ERROR: <file>:<line>: ..." form) go to `log`. The compile runs in the helper program
// glimra_fxc (child_worker.h), which asks `includes` for include files; a compiler that
// runs past the limits above or is still at work when the program is asked to end
// (WorkClock; a compile that answers within 50 ms is taken) fails the compile with an
// ERROR line and sets `stopped` (when given): such a failure is no fault of the text, and
// the caller leaves it to SayStoppedCompiles's one line. Once the end is asked no compile
// starts. A compiler that crashes or
// answers what it never writes (compile_messages.h) on a text is asked once more at once
// (a new helper); a second such end fails the text for the rest of the run. Thread-safe:
// compiles take turns.
bool CompileToGlsl(EStage stage, const std::string& source, const std::string& entry,
                   const IncludeLookup& includes, std::string& glsl, StageReflection& reflection,
                   std::string& log, bool* stopped = nullptr);

} // namespace platform::fx
