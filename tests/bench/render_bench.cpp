// Draw-call throughput through the renderer interface: 10 000 small indexed batches per
// iteration on the test display (Mesa's software GL under Xvfb in the test run), and what
// presenting a window's frame costs straight and through the window's frame copy. The
// figures are for comparing runs on one machine, not pass marks.
#include "app/userapp3d.h"
#include "platform/window/glcontext.h"
#include "platform/window/window.h"
#include "render/indexbuffer.h"
#include "render/renderscreen.h"
#include "render/renderstates.h"
#include "render/vertexbuffer.h"
#include "renderogl/gl.h"
#include "renderogl/renderogl.h"

#include "tests/bench/benchrenderer.h"
#include "tests/support/nameduserapp.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return platform::DefWindowProc(hwnd, msg, wParam, lParam);
}

GLuint MakeProgram()
{
    const char* vs = "#version 140\nin vec3 pos; in vec4 col; out vec4 c;\n"
                     "void main() { gl_Position = vec4(pos, 1.0); c = col; }\n";
    const char* fs = "#version 140\nin vec4 c; out vec4 o;\nvoid main() { o = c; }\n";
    GLuint program = glCreateProgram();
    for (auto [kind, src] :
         {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs}}) {
        GLuint s = glCreateShader(kind);
        glShaderSource(s, 1, &src, nullptr);
        glCompileShader(s);
        glAttachShader(program, s);
        glDeleteShader(s);
    }
    glBindAttribLocation(program, 0, "pos");
    glBindAttribLocation(program, 3, "col");
    glLinkProgram(program);
    return program;
}

struct SVertexPC {
    float x, y, z;
    uint32_t color;
};

void BM_IndexedBatches(benchmark::State& state)
{
    if (!platform::HasDisplay()) {
        state.SkipWithError("no X display");
        return;
    }
    platform::RegisterWindowClass("ZQClass", Proc);
    CNamedUserApp app;
    auto render = std::make_unique<CRenderOGL>(0, &app);
    if (!render->Init() || !render->CreateScreen(RM_Windowed, 0, false) ||
        !render->Initialize3DEnvironment(RM_Windowed)) {
        state.SkipWithError("no GL window");
        return;
    }
    GLuint program = MakeProgram();
    glUseProgram(program);
    CRenderStateManager* states = render->GetRenderStateManager();
    states->SetCull(CULL_None);

    // 64 small quads (4 vertices, 6 indices each), drawn in turn.
    const int kBatches = 64;
    std::vector<CVertexBuffer*> vbs;
    std::vector<CIndexBuffer*> ibs;
    for (int b = 0; b < kBatches; ++b) {
        CVertexBuffer* vb = render->CreateVertexBuffer(4, 0, VBF_PC);
        auto* v = static_cast<SVertexPC*>(vb->Lock());
        float x = -1.0f + 2.0f * (b % 8) / 8.0f, y = -1.0f + 2.0f * (b / 8) / 8.0f;
        v[0] = {x, y, 0.5f, 0xFF0000FFu};
        v[1] = {x, y + 0.2f, 0.5f, 0xFF00FF00u};
        v[2] = {x + 0.2f, y + 0.2f, 0.5f, 0xFFFF0000u};
        v[3] = {x + 0.2f, y, 0.5f, 0xFFFFFFFFu};
        vb->Unlock();
        CIndexBuffer* ib = render->CreateIndexBuffer(6, 0);
        auto* i = static_cast<uint16_t*>(ib->Lock());
        const uint16_t quad[6] = {0, 1, 2, 2, 3, 0};
        for (int k = 0; k < 6; ++k)
            i[k] = quad[k];
        ib->Unlock();
        vbs.push_back(vb);
        ibs.push_back(ib);
    }
    const int kDraws = 10000;
    for (auto _ : state) {
        for (int d = 0; d < kDraws; ++d) {
            render->SetVertexBuffer(vbs[d % kBatches]);
            render->SetIndexBuffer(ibs[d % kBatches]);
            render->DrawIndexedPrimitive(PT_TriangleList, 4, 2, 1);
        }
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
    for (CVertexBuffer* vb : vbs)
        vb->Release();
    for (CIndexBuffer* ib : ibs)
        ib->Release();
    glDeleteProgram(program);
    HWND window = render->GetMainWindow();
    render.reset();
    platform::DestroyWindow(window);
}
BENCHMARK(BM_IndexedBatches)->Unit(benchmark::kMillisecond);

// How a frame of BM_WindowFrame is drawn.
enum EWindowFrame {
    WF_Straight,    // the clear into the window and the buffer swap, by hand
    WF_Renderer,    // Render3DEnvironment, its picture not wanted: drawn into the window
    WF_WithPicture, // the renderer's frame whose picture is wanted (a screenshot, a
                    // record): the clear into the window's frame copy, the copy's blit
                    // to the window and the swap
};

// One frame of a window cleared to black, width x height (the two arguments), presented
// as EWindowFrame says. glFinish after each; 30 warm-up frames not measured. Run them
// side by side in one run; --benchmark_enable_random_interleaving takes turns between
// their repetitions on a shared machine.
void BM_WindowFrame(benchmark::State& state, EWindowFrame kind)
{
    // The run's one renderer, without a user application: its frame clears the window
    // to black.
    CRenderOGL* render = benchgl::Renderer();
    if (!render) {
        state.SkipWithError("no GL window");
        return;
    }
    if (!benchgl::SizeWindow(render, int(state.range(0)), int(state.range(1)))) {
        state.SkipWithError("the window did not take the size");
        return;
    }
    static const float kBlack[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    render->Render3DEnvironment(false); // a frame for the picture frames to draw again
    auto frame = [&] {
        switch (kind) {
        case WF_Straight:
            render->SwitchToRenderWindow(0);
            render->Clear(kBlack, 1.0f, CF_Color | CF_Depth);
            platform::SwapBuffers(render->GetScreen(0)->GetDC());
            break;
        case WF_Renderer:
            render->Render3DEnvironment(false);
            break;
        case WF_WithPicture:
            render->RenderFrameForPicture();
            break;
        }
        glFinish();
    };
    for (int i = 0; i < 30; ++i)
        frame();
    for (auto _ : state)
        frame();
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_WindowFrame, Straight, WF_Straight)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime(); // llvmpipe draws on threads of its own: wall time counts
BENCHMARK_CAPTURE(BM_WindowFrame, Renderer, WF_Renderer)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_WindowFrame, WithPicture, WF_WithPicture)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
