// The renderer also runs inside other programs (the media players' plug-ins): starting
// it must leave the host's heap settings as they are. Every mallopt call of this test
// program is counted here and passed on to the C library.
#include "platform/window/window.h"
#include "render/renderscreen.h"
#include "renderogl/renderogl.h"
#include "tests/support/nameduserapp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <dlfcn.h>

namespace {

std::atomic<int> g_MalloptCalls{0};

} // namespace

extern "C" int mallopt(int param, int value)
{
    g_MalloptCalls.fetch_add(1);
    using Real = int (*)(int, int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "mallopt"));
    return real ? real(param, value) : 0;
}

namespace {

LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return platform::DefWindowProc(hwnd, message, wParam, lParam);
}

TEST(HeapSettingsTest, StartingTheRendererLeavesTheHostsHeapSettingsAlone)
{
    if (!platform::HasDisplay())
        GTEST_SKIP() << "no X display";
    ASSERT_TRUE(platform::RegisterWindowClass("ZQClass", Proc));
    CNamedUserApp app;
    auto render = std::make_unique<CRenderOGL>(0, &app);
    g_MalloptCalls = 0;
    ASSERT_TRUE(render->Init());
    ASSERT_TRUE(render->CreateScreen(RM_Windowed, 0, false));
    ASSERT_TRUE(render->Initialize3DEnvironment(RM_Windowed));
    ASSERT_TRUE(render->Render3DEnvironment(false));
    EXPECT_EQ(g_MalloptCalls.load(), 0) << "the renderer's start-up changed the heap settings";

    const HWND window = render->GetScreen(0)->m_hWnd;
    render.reset();
    if (platform::IsWindow(window))
        platform::DestroyWindow(window);
    platform::UnregisterWindowClass("ZQClass");
}

} // namespace
