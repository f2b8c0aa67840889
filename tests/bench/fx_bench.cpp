// The effect layer's costs: compiling a user shader (the whole path, and a text the
// context has compiled before) and the per-item parameter uploads of a draw.
// Needs an X display (Xvfb) for GL; without one every benchmark reports an error.
#include "platform/fx/cg.h"
#include "tests/platform/gl_test_context.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using glimra::test::GlTestContext;

const char kUserShader[] =
    "sampler1D gPermutation1dSampler = sampler_state { MinFilter = Point; MagFilter = Point; "
    "AddressU = Repeat; };\n"
    "sampler2D gPermutation2dSampler = sampler_state { MinFilter = Point; MagFilter = Point; "
    "AddressU = Repeat; AddressV = Repeat; };\n"
    "float4x4 gWVP:WORLDVIEWPROJECTION;\nfloat4 color;\nfloat4 color1;\nfloat time;\n"
    "struct VSInput{float3 pos:ATTR0;float4 col:ATTR3;float2 tex:ATTR8;};"
    "struct PSInput { float4 hpos : POSITION; float4 diffuse : COLOR0; float2 tex : TEXCOORD0; };\n"
    "PSInput VS_Program(VSInput vi) { PSInput pi; pi.hpos = mul(gWVP, float4(vi.pos, 1.0));\n"
    "  pi.tex = vi.tex; pi.diffuse = vi.col * color1 * color; return pi; }\n"
    "float Ring(float2 p, float r) { return smoothstep(0.02, 0.0, abs(length(p) - r)); }\n"
    "float4 PS_Program(PSInput pi) : COLOR { float2 p = pi.tex * 2.0 - 1.0; float s = 0;\n"
    "  for (int i = 0; i < 8; i++) s += Ring(p, frac(time * 0.1 + i / 8.0));\n"
    "  return pi.diffuse * s; }\n"
    "\ntechnique Tech1{pass Pass1{VertexShader = compile glslv VS_Program();"
    "PixelShader = compile glslf PS_Program();}};";

struct Context {
    CGcontext cg = nullptr;
    Context()
    {
        if (GlTestContext::Ensure())
            cg = cgCreateContext();
    }
    ~Context()
    {
        if (cg != nullptr)
            cgDestroyContext(cg);
    }
};

// Every iteration a new text: front end, glslang, SPIRV-Cross, GL compile and link,
// and a first draw (llvmpipe compiles the shader variant there).
void BM_CompileNewText(benchmark::State& state)
{
    Context ctx;
    if (ctx.cg == nullptr) {
        state.SkipWithError(GlTestContext::Error().c_str());
        return;
    }
    int n = 0;
    for (auto _ : state) {
        const std::string text = "// variant " + std::to_string(n++) + "\n" + kUserShader;
        CGeffect e = cgCreateEffect(ctx.cg, text.c_str(), nullptr);
        if (e == nullptr) {
            state.SkipWithError("compile failed");
            return;
        }
        GlTestContext::BeginFrame();
        CGpass pass = cgGetFirstPass(cgGetFirstTechnique(e));
        cgSetPassState(pass);
        GlTestContext::DrawQuad();
        cgResetPassState(pass);
        GlTestContext::Pixel(0, 0);
        cgDestroyEffect(e);
    }
}
BENCHMARK(BM_CompileNewText)->Unit(benchmark::kMillisecond);

// The same text again (a node rebuilding its effect): parse and cached program.
void BM_CompileCachedText(benchmark::State& state)
{
    Context ctx;
    if (ctx.cg == nullptr) {
        state.SkipWithError(GlTestContext::Error().c_str());
        return;
    }
    cgDestroyEffect(cgCreateEffect(ctx.cg, kUserShader, nullptr));
    for (auto _ : state) {
        CGeffect e = cgCreateEffect(ctx.cg, kUserShader, nullptr);
        benchmark::DoNotOptimize(e);
        cgDestroyEffect(e);
    }
}
BENCHMARK(BM_CompileCachedText)->Unit(benchmark::kMicrosecond);

// One drawn item: colour and the matrix by semantic while the pass is set.
void BM_PerItemParameters(benchmark::State& state)
{
    Context ctx;
    if (ctx.cg == nullptr) {
        state.SkipWithError(GlTestContext::Error().c_str());
        return;
    }
    CGeffect e = cgCreateEffect(ctx.cg, kUserShader, nullptr);
    CGparameter color = cgGetNamedEffectParameter(e, "color");
    CGpass pass = cgGetFirstPass(cgGetFirstTechnique(e));
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    cgSetPassState(pass);
    for (auto _ : state) {
        cgSetParameter4f(color, 1, 0.5f, 0.25f, 1);
        for (CGparameter p = cgGetFirstEffectParameter(e); p != nullptr;
             p = cgGetNextParameter(p)) {
            if (cgGetParameterNamedType(p) == CG_FLOAT4x4)
                cgSetMatrixParameterfc(p, m);
        }
    }
    cgResetPassState(pass);
    cgDestroyEffect(e);
}
BENCHMARK(BM_PerItemParameters);

} // namespace
