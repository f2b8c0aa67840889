// Draw-call throughput through the renderer interface: 10 000 small indexed batches per
// iteration on the test display (Mesa's software GL under Xvfb in the test run). The
// figure is for comparing runs on one machine, not a pass mark.
#include "app/userapp3d.h"
#include "platform/window/window.h"
#include "render/indexbuffer.h"
#include "render/renderstates.h"
#include "render/vertexbuffer.h"
#include "renderogl/gl.h"
#include "renderogl/renderogl.h"

#include "tests/support/nameduserapp.h"

#include <benchmark/benchmark.h>

#include <cstdint>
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

} // namespace
