/*
 * Builds the one OpenGL renderer the GL benchmarks share on the first Renderer call, and keeps it
 * in a file-local pointer that an atexit handler deletes. SizeWindow resizes that renderer's main
 * window and pumps the pending messages, so the new size has taken effect before it is compared.
 */
#include "tests/bench/benchrenderer.h"

#include "platform/window/window.h"
#include "render/rendercontext.h"
#include "renderogl/renderogl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

namespace benchgl {
namespace {

// This is the window procedure registered for the renderer's window class, and it hands every
// message to the default handler.
LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return platform::DefWindowProc(hwnd, msg, wParam, lParam);
}

CRenderOGL* g_Render = nullptr;

void DeleteRenderer()
{
    delete g_Render;
    g_Render = nullptr;
}

} // namespace

QString ProgramFolder()
{
    return QFileInfo(QFile::symLinkTarget("/proc/self/exe")).absolutePath();
}

bool SizeWindow(CRenderOGL* render, int width, int height)
{
    platform::SetWindowPos(render->GetMainWindow(), 0, 0, width, height, false);
    platform::FlushDisplay();
    MSG msg;
    // Dispatching the queued messages lets the window handle the resize now, so GetWidth and
    // GetHeight report it after SwitchToRenderWindow.
    while (platform::PeekMessage(&msg, 0, true))
        platform::DispatchMessage(&msg);
    render->SwitchToRenderWindow(0);
    return render->GetWidth() == width && render->GetHeight() == height;
}

CRenderOGL* Renderer()
{
    // s_Tried makes creation a single attempt. Later calls skip building and return g_Render only
    // if it exists and has an effect manager.
    static bool s_Tried = false;
    if (!s_Tried) {
        s_Tried = true;
        if (!platform::HasDisplay())
            return nullptr;
        QDir::setCurrent(ProgramFolder());
        platform::RegisterWindowClass("ZQClass", Proc);
        g_Render = new CRenderOGL(0, nullptr);
        const bool ok = g_Render->Init() && g_Render->CreateScreen(RM_Windowed, 0, false) &&
                        g_Render->Initialize3DEnvironment(RM_Windowed);
        // Registered after the layers below have made their statics, so it runs before
        // those are destroyed.
        std::atexit(DeleteRenderer);
        if (!ok || !g_Render->GetRenderContext()->m_pFxManager)
            return nullptr;
    }
    return g_Render && g_Render->GetRenderContext()->m_pFxManager ? g_Render : nullptr;
}

} // namespace benchgl
