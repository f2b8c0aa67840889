// glslang's HLSL front end, set up for Cg-style programs. With loop_budget.cpp the only
// files that include glslang headers (they are slow to compile and pull in their own
// spirv.hpp, which clashes with SPIRV-Cross's copy).
#include "platform/fx/hlsl_compile.h"

#include "platform/fx/cgfx_parser.h"
#include "platform/fx/compile_messages.h"
#include "platform/fx/loop_budget.h"
#include "platform/fx/spirv_to_glsl.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <memory>
#include <set>

namespace platform::fx {

namespace {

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

} // namespace

bool CompileHlslHere(EStage stage, const std::string& source, const std::string& entry,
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

namespace {

// Once per helper process, which ends without tearing glslang down.
void InitGlslang()
{
    static const bool initialised = glslang::InitializeProcess();
    (void)initialised;
}

} // namespace

// Trivial programs of both stages build the tables.
void WarmUpCompiler()
{
    InitGlslang();
    std::vector<uint32_t> spirv;
    std::string log;
    CompileHlslHere(STAGE_Vertex, "float4 main(float4 p : POSITION) : POSITION { return p; }\n",
                    "main", {}, spirv, log);
    CompileHlslHere(STAGE_Fragment, "float4 main() : COLOR { return 1; }\n", "main", {}, spirv,
                    log);
}

std::string ServeCompile(const std::string& request, const IncludeLookup& includes)
{
    EStage stage = STAGE_Vertex;
    std::string entry;
    std::string source;
    CompiledProgram program;
    if (DecodeCompileRequest(request, stage, entry, source)) {
        InitGlslang();
        std::vector<uint32_t> spirv;
        program.compiled = CompileHlslHere(stage, source, entry, includes, spirv, program.log) &&
                           TranslateSpirvToGlsl(stage, std::move(spirv), program.glsl,
                                                program.reflection, program.log);
    }
    if (!program.compiled) {
        program.glsl.clear();
        program.reflection = StageReflection();
    }
    return EncodeCompileResult(program);
}

} // namespace platform::fx
