// Effects through the OpenGL renderer: compiling a typical user shader from text to a
// linked program that has drawn once, and the per-item matrix upload of a draw
// (CFx::SetMatrixParameters). Needs an X display (Xvfb); without one every benchmark
// reports an error.
#include "platform/window/window.h"
#include "render/fx.h"
#include "render/fxmanager.h"
#include "render/fxtechnique.h"
#include "render/rendercontext.h"
#include "renderogl/gl.h"
#include "renderogl/renderogl.h"
#include "tests/bench/benchrenderer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The effects are compiled against a one-pixel viewport.
CRenderOGL* Renderer()
{
    static bool s_Viewport = false;
    CRenderOGL* render = benchgl::Renderer();
    if (render && !s_Viewport) {
        s_Viewport = true;
        render->SetViewport(0, 0, 1, 1);
    }
    return render;
}

// A user shader as the Shader node composes it: the shared header, the matrices and
// colours, a value-noise pattern in the pixel program.
const char kUserShader[] =
    "#include \"shader.cgh\"\n"
    "float4x4 gWVP : WORLDVIEWPROJECTION;\n"
    "float4x4 gWorld : WORLD;\n"
    "float4x4 gWorldIT : WORLDINVERSETRANSPOSE;\n"
    "float4x4 gViewI : VIEWINVERSE;\n"
    "float4 color;\nfloat time;\n"
    "struct VSInput { float3 pos : ATTR0; float4 col : ATTR3; float2 tex : ATTR8;"
    " float3 normal : ATTR2; };\n"
    "struct PSInput { float4 hpos : POSITION; float4 diffuse : COLOR0; float2 tex : TEXCOORD0;"
    " float3 n : TEXCOORD1; float3 eye : TEXCOORD2; };\n"
    "PSInput VS(VSInput vi) { PSInput o; float4 p = float4(vi.pos, 1.0);\n"
    "  o.hpos = mul(gWVP, p); o.diffuse = vi.col * color; o.tex = vi.tex;\n"
    "  o.n = mul(gWorldIT, float4(vi.normal, 0)).xyz;\n"
    "  o.eye = gViewI[3].xyz - mul(gWorld, p).xyz; return o; }\n"
    "float Hash(float2 p) { return frac(sin(dot(p, float2(12.9898, 78.233))) * 43758.5453); }\n"
    "float Noise(float2 p) { float2 i = floor(p); float2 f = frac(p);"
    " float2 u = f * f * (3.0 - 2.0 * f);\n"
    "  return lerp(lerp(Hash(i), Hash(i + float2(1, 0)), u.x),"
    " lerp(Hash(i + float2(0, 1)), Hash(i + float2(1, 1)), u.x), u.y); }\n"
    "float4 PS(PSInput i) : COLOR { float s = 0; float a = 0.5; float2 p = i.tex * 4.0;\n"
    "  for (int k = 0; k < 5; k++) { s += a * Noise(p + time); p *= 2.0; a *= 0.5; }\n"
    "  float l = saturate(dot(normalize(i.n), normalize(i.eye)));\n"
    "  return i.diffuse * (0.25 + s * l); }\n"
    "technique T { pass P { VertexProgram = compile glslv VS();"
    " FragmentProgram = compile glslf PS(); } }\n";

// Text to a linked program that has drawn once (llvmpipe compiles the variant it
// runs at the first draw). Every iteration compiles a text the layer has not seen.
void BM_CompileUserShader(benchmark::State& state)
{
    CRenderOGL* render = Renderer();
    if (!render) {
        state.SkipWithError("no X display or no OpenGL renderer");
        return;
    }
    CFxManager* manager = render->GetRenderContext()->m_pFxManager;
    int n = 0;
    for (auto _ : state) {
        const QString text = QString("// variant %1\n").arg(n++) + kUserShader;
        std::unique_ptr<CFx> fx(manager->ParseEffect(text));
        std::unique_ptr<CFxTechnique> technique(fx ? fx->GetBestTechnique() : nullptr);
        if (!technique) {
            state.SkipWithError("the shader did not compile");
            return;
        }
        CFxPass* pass = technique->FirstPass();
        pass->SetState();
        fx->SetMatrixParameters(render);
        render->DrawFullscreenQuad();
        pass->ResetState();
        glFinish();
    }
}
BENCHMARK(BM_CompileUserShader)->Unit(benchmark::kMillisecond);

// One drawn item's matrices: the four semantics of the shader above (W x V x P, W,
// the inverse transpose of W, the inverse of V) while its pass is set.
void BM_SetMatrixParametersPerItem(benchmark::State& state)
{
    CRenderOGL* render = Renderer();
    if (!render) {
        state.SkipWithError("no X display or no OpenGL renderer");
        return;
    }
    CFxManager* manager = render->GetRenderContext()->m_pFxManager;
    std::unique_ptr<CFx> fx(manager->ParseEffect(kUserShader));
    std::unique_ptr<CFxTechnique> technique(fx ? fx->GetBestTechnique() : nullptr);
    if (!technique) {
        state.SkipWithError("the shader did not compile");
        return;
    }
    CFxPass* pass = technique->FirstPass();
    pass->SetState();
    float x = 0;
    for (auto _ : state) {
        fx->m_World[12] = x;
        x += 0.001f;
        fx->SetMatrixParameters(render);
    }
    pass->ResetState();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetMatrixParametersPerItem);

} // namespace
