// glslang's HLSL front end, set up for Cg-style programs. With loop_budget.cpp the only
// files that include glslang headers (they are slow to compile and pull in their own
// spirv.hpp, which clashes with SPIRV-Cross's copy).
#include "platform/fx/shader_compiler.h"

#include "platform/fx/cgfx_parser.h"
#include "platform/fx/child_worker.h"
#include "platform/fx/loop_budget.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include "util/workclock.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace platform::fx {

namespace {

// Far above what any real program takes (milliseconds); a compile that runs longer
// is stuck. The sanitizers slow glslang several times over, most of all a helper's first
// compile, which builds the HLSL built-ins: on a loaded machine that alone passed 10 s.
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

// Cg words that glslang's HLSL does not know, and Cg meanings that differ. None of
// the lines shifts the line numbers of the author's text in messages.
const char kCgPreamble[] =
    "#define fixed half\n"
    "#define fixed1 half1\n"
    "#define fixed2 half2\n"
    "#define fixed3 half3\n"
    "#define fixed4 half4\n"
    "#define fixed1x1 half1x1\n"
    "#define fixed2x2 half2x2\n"
    "#define fixed3x3 half3x3\n"
    "#define fixed4x4 half4x4\n"
    "#define fixed2x4 half2x4\n"
    "#define fixed4x2 half4x2\n"
    "#define fixed3x4 half3x4\n"
    "#define fixed4x3 half4x3\n"
    // In Cg a POSITION output is the clip position also on struct members and
    // return values; DX9 HLSL only maps out-parameters.
    "#define POSITION SV_Position\n"
    "#define POSITION0 SV_Position\n"
    "#define WPOS SV_Position\n"
    "#define VERTEXID SV_VertexID\n"
    "#define INSTANCEID SV_InstanceID\n"
    "#define f4tex2D tex2D\n"
    "#define h4tex2D tex2D\n"
    "#define f4tex3D tex3D\n"
    "#define h4tex3D tex3D\n"
    "#define f4texCUBE texCUBE\n"
    "#define h4texCUBE texCUBE\n"
    // Both overloads, or a single user overload would capture the float4 form.
    "float4 tex2Dproj(sampler2D s, float3 p) { return tex2D(s, p.xy / p.z); }\n"
    "float4 tex2Dproj(sampler2D s, float4 p) { return tex2D(s, p.xy / p.w); }\n"
    "float4 tex1Dproj(sampler1D s, float2 p) { return tex1D(s, p.x / p.y); }\n"
    "float4 tex1Dproj(sampler1D s, float4 p) { return tex1D(s, p.x / p.w); }\n";

// Serves includes by the effect parser's rules: each name once (a repeated or
// looping #include reads as empty), at most kMaxIncludeDepth deep and kMaxIncludes
// in all. Without them an include loop is served forever.
class Includer : public glslang::TShader::Includer {
public:
    explicit Includer(const IncludeLookup& lookup) : m_Lookup(lookup) {}

    IncludeResult* includeLocal(const char* name, const char*, size_t depth) override
    {
        return Find(name, depth);
    }
    IncludeResult* includeSystem(const char* name, const char*, size_t depth) override
    {
        return Find(name, depth);
    }
    void releaseInclude(IncludeResult* result) override
    {
        if (result != nullptr) {
            delete static_cast<std::string*>(result->userData);
            delete result;
        }
    }

private:
    IncludeResult* Find(const char* name, size_t depth)
    {
        auto text = std::make_unique<std::string>();
        if (depth > size_t(kMaxIncludeDepth))
            return nullptr;
        if (!m_Served.insert(name).second) {
            std::string* empty = text.release();
            return new IncludeResult(name, empty->data(), 0, empty);
        }
        if (int(m_Served.size()) > kMaxIncludes || !m_Lookup || !m_Lookup(name, *text))
            return nullptr;
        std::string* data = text.release();
        return new IncludeResult(name, data->data(), data->size(), data);
    }

    const IncludeLookup& m_Lookup;
    std::set<std::string> m_Served;
};

bool CompileHere(EStage stage, const std::string& source, const std::string& entry,
                 const IncludeLookup& includes, std::vector<uint32_t>& spirv, std::string& log)
{
    const EShLanguage lang = stage == STAGE_Vertex ? EShLangVertex : EShLangFragment;
    glslang::TShader shader(lang);
    const char* text = source.c_str();
    const int length = static_cast<int>(source.size());
    const char* name = "effect";
    shader.setStringsWithLengthsAndNames(&text, &length, &name, 1);
    const std::string preamble = std::string(kCgPreamble) + kLoopWorkDeclaration;
    shader.setPreamble(preamble.c_str());
    shader.setEntryPoint(entry.c_str());
    shader.setEnvInput(glslang::EShSourceHlsl, lang, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setEnvTargetHlslFunctionality1();
    shader.setAutoMapBindings(true);
    // DX9 mode makes sampler2D and friends combined samplers, as in Cg.
    const EShMessages messages = static_cast<EShMessages>(
        EShMsgReadHlsl | EShMsgSpvRules | EShMsgVulkanRules | EShMsgHlslDX9Compatible);
    Includer includer(includes);
    const bool parsed = shader.parse(GetDefaultResources(), 100, false, messages, includer);
    const char* stageName = stage == STAGE_Vertex ? "vertex" : "fragment";
    auto appendLog = [&log, stageName](const char* text) {
        if (text != nullptr && *text != '\0') {
            log += "(";
            log += stageName;
            log += " program)\n";
            log += text;
            if (log.back() != '\n')
                log += '\n';
        }
    };
    appendLog(shader.getInfoLog());
    if (!parsed)
        return false;
    std::string boundLog;
    const bool bounded = BoundLoopWork(*shader.getIntermediate(),
                                       stage == STAGE_Vertex ? "vertex" : "pixel", boundLog);
    appendLog(boundLog.c_str());
    if (!bounded)
        return false;
    // The program refers to the shader; it is declared after it so it goes first.
    glslang::TProgram program;
    program.addShader(&shader);
    const bool linked = program.link(messages);
    std::string linkLog = program.getInfoLog() ? program.getInfoLog() : "";
    if (!linked || !program.mapIO() || linkLog.find("Entry point not found") != std::string::npos) {
        if (linkLog.find("Entry point not found") != std::string::npos)
            linkLog = "ERROR: entry point '" + entry + "' not found\n";
        appendLog(linkLog.empty() ? "ERROR: link failed\n" : linkLog.c_str());
        return false;
    }
    glslang::SpvOptions options;
    options.disableOptimizer = false; // run HLSL legalisation; glslang 12 skips it by default
    options.validate = false;
    spv::SpvBuildLogger logger;
    spirv.clear();
    glslang::GlslangToSpv(*program.getIntermediate(lang), spirv, &logger, &options);
    const std::string spvLog = logger.getAllMessages();
    if (spvLog.find("error") != std::string::npos || spirv.empty()) {
        appendLog(spvLog.empty() ? "ERROR: SPIR-V generation failed\n" : spvLog.c_str());
        return false;
    }
    return true;
}

// Once per helper process, which ends without tearing glslang down.
void InitGlslang()
{
    static const bool initialised = glslang::InitializeProcess();
    (void)initialised;
}

template <typename T> void Append(std::string& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T> bool Take(const std::string& in, size_t& at, T& value)
{
    if (in.size() - at < sizeof value)
        return false;
    std::memcpy(&value, in.data() + at, sizeof value);
    at += sizeof value;
    return true;
}

bool TakeText(const std::string& in, size_t& at, std::string& text)
{
    uint64_t size = 0;
    if (!Take(in, at, size) || size > in.size() - at)
        return false;
    text.assign(in, at, size_t(size));
    at += size_t(size);
    return true;
}

void AppendText(std::string& out, const std::string& text)
{
    Append(out, uint64_t(text.size()));
    out += text;
}

// A compile as the helper process gets it: the stage, the entry point's name, the
// source. The result: whether it compiled, the log, the SPIR-V words.
std::string ServeCompile(const std::string& request, const ChildWorker::Ask& ask)
{
    size_t at = 0;
    uint8_t stage = 0;
    std::string entry;
    std::string source;
    std::vector<uint32_t> spirv;
    std::string log;
    bool ok = false;
    if (Take(request, at, stage) && stage <= STAGE_Fragment && TakeText(request, at, entry) &&
        TakeText(request, at, source)) {
        InitGlslang();
        ok = CompileHere(static_cast<EStage>(stage), source, entry, ask, spirv, log);
    }
    std::string result;
    Append(result, uint8_t(ok));
    AppendText(result, log);
    result.append(reinterpret_cast<const char*>(spirv.data()), spirv.size() * sizeof(uint32_t));
    return result;
}

bool ReadCompileResult(const std::string& result, std::vector<uint32_t>& spirv, std::string& log)
{
    size_t at = 0;
    uint8_t ok = 0;
    std::string childLog;
    if (!Take(result, at, ok) || !TakeText(result, at, childLog) ||
        (result.size() - at) % sizeof(uint32_t) != 0)
        return false;
    log += childLog;
    spirv.resize((result.size() - at) / sizeof(uint32_t));
    if (!spirv.empty())
        std::memcpy(spirv.data(), result.data() + at, spirv.size() * sizeof(uint32_t));
    return ok != 0;
}

} // namespace

CompileLimits DefaultCompileLimits()
{
    return {kProgramTimeLimit, 2};
}

namespace {

std::string Seconds(std::chrono::milliseconds d)
{
    if (d.count() % 1000 == 0)
        return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

// What the compiles of this run have spent, and on what. Compiles take turns under the
// lock.
struct CompileAccount {
    std::mutex lock;
    CompileLimits limits = DefaultCompileLimits();
    // The texts (request hash and size) that ran the helper to its limit, and the limit.
    std::map<std::pair<size_t, size_t>, std::chrono::milliseconds> stuck;
    unsigned step = 0; // the WorkClock pass the count below belongs to
    int stepStuck = 0; // compiles of that step that ran the helper to its limit
};

CompileAccount& Account()
{
    static CompileAccount account;
    return account;
}

} // namespace

void SetCompileLimitsForTesting(const CompileLimits& limits)
{
    CompileAccount& account = Account();
    std::lock_guard<std::mutex> lock(account.lock);
    account.limits = limits;
}

void ForgetStuckProgramsForTesting()
{
    CompileAccount& account = Account();
    std::lock_guard<std::mutex> lock(account.lock);
    account.stuck.clear();
}

bool CompileHlslToSpirv(EStage stage, const std::string& source, const std::string& entry,
                        const IncludeLookup& includes, std::vector<uint32_t>& spirv,
                        std::string& log)
{
    // glslang's HLSL front end dereferences null on some malformed programs (an
    // argument list it gave up on, a uniform parameter named like a global), so it
    // runs in a helper process: a crash there fails this program's compile.
    static ChildWorker worker(ServeCompile);
    std::string request;
    Append(request, uint8_t(stage));
    AppendText(request, entry);
    AppendText(request, source);
    spirv.clear();
    const auto fail = [&log, stage](const std::string& why) {
        log += std::string("(") + (stage == STAGE_Vertex ? "vertex" : "fragment") +
               " program)\nERROR: " + why + "\n";
        return false;
    };

    CompileAccount& account = Account();
    std::lock_guard<std::mutex> lock(account.lock);
    const std::pair<size_t, size_t> text(std::hash<std::string>()(request), request.size());
    const auto stuck = account.stuck.find(text);
    if (stuck != account.stuck.end())
        return fail("the shader compiler ran longer than " + Seconds(stuck->second) +
                    " on this program before; it is not compiled again");
    // A step meets a bounded number of stuck compiles; without steps (tools, tests that
    // drive no engine) there is none to count.
    const bool inStep = WorkClock::HasPass();
    if (inStep && WorkClock::PassCount() != account.step) {
        account.step = WorkClock::PassCount();
        account.stepStuck = 0;
    }
    if (inStep && account.stepStuck >= account.limits.stuckPerStep)
        return fail("not compiled: " + std::to_string(account.stepStuck) +
                    " programs of this step (a scene's load) ran the shader compiler to its "
                    "limit");

    std::string result;
    std::string why;
    const std::chrono::milliseconds limit = account.limits.program;
    if (!worker.Call(request, includes, limit, result, why,
                     [] { return WorkClock::IsEndRequested(); })) {
        if (why.rfind("ran longer than", 0) == 0) {
            account.stuck[text] = limit;
            ++account.stepStuck;
        }
        return fail("the shader compiler failed on this program (" + why + ")");
    }
    return ReadCompileResult(result, spirv, log);
}

} // namespace platform::fx
