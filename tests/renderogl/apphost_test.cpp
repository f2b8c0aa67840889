// What the renderer reads from the application object: the windowed-mode title and the
// extra pixel of a music-player host's first full-screen window.
#include "app/apptypewin.h"
#include "platform/window/monitors.h"
#include "platform/window/window.h"
#include "render/monitorinfo.h"
#include "renderogl/renderogl.h"
#include "tests/app/appenvironment.h"

namespace {

// A user application with a fixed version and scene name, so the title the renderer builds from
// them can be compared exactly.
class CTitledUserApp : public CNamedUserApp {
public:
    QString GetVersion() override { return "1.2"; }
    QString GetSceneName() override { return "Tunnel"; }
};

// Window procedure for the registered class; it passes every message to the platform's default
// handler.
LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return platform::DefWindowProc(hwnd, msg, wParam, lParam);
}

class AppHostTest : public AppEnvironment {
protected:
    void SetUp() override
    {
        // Without an X display the test is skipped before the environment is set up or the class
        // is registered.
        if (!platform::HasDisplay())
            GTEST_SKIP() << "no X display";
        AppEnvironment::SetUp();
        platform::RegisterWindowClass("ZQClass", Proc);
    }
    void TearDown() override
    {
        // The override points at a vector local to one test body, so it is cleared here before the
        // next test could read it.
        platform::SetMonitorOverride(nullptr);
        AppEnvironment::TearDown();
    }
    CTitledUserApp m_UserApp;
};

TEST_F(AppHostTest, WindowedTitleShowsVersionAndScene)
{
    CAppTypeWin app(0, &m_UserApp);
    app.m_RunMode = RM_Windowed;
    CRenderOGL render(0, &m_UserApp);
    ASSERT_TRUE(render.Init());
    ASSERT_TRUE(render.CreateScreen(RM_Windowed, 0, false));
    ASSERT_TRUE(render.Initialize3DEnvironment(RM_Windowed));
    HWND window = render.GetMainWindow();
    // Before any frame the window shows the generic title; version and scene appear only once
    // Render3DEnvironment has drawn.
    EXPECT_EQ(platform::GetWindowText(window), "Glimra Visualizer");
    ASSERT_TRUE(render.Render3DEnvironment(false));
    EXPECT_EQ(platform::GetWindowText(window), "Glimra v1.2 - Tunnel") << "from the first frame";
    render.DestroyScreen();
}

TEST_F(AppHostTest, MusicPlayerHostMakesTheFirstWindowOnePixelTaller)
{
    // Two side-by-side 320x240 monitors, the second starting at x = 320.
    std::vector<platform::SMonitor> two(2);
    two[0].deviceName = "DISPLAY1";
    two[0].rect = {0, 0, 320, 240};
    two[1].deviceName = "DISPLAY2";
    two[1].rect = {320, 0, 640, 240};
    platform::SetMonitorOverride(&two);
    struct {
        EAppKind kind;
        int firstHeight;
    } cases[] = {{AK_WMP, 241}, {AK_Winamp, 241}, {AK_iTunes, 241}, {AK_Screensaver, 240}};
    for (const auto& c : cases) {
        CAppTypeWin app(0, &m_UserApp);
        // The kind is set before the renderer is built and its screens created.
        app.m_AppKind = c.kind;
        CRenderOGL render(0, &m_UserApp);
        ASSERT_TRUE(render.Init());
        ASSERT_TRUE(render.CreateScreen(RM_FullScreen, 0, false));
        RECT first, second;
        platform::GetClientRect(render.GetScreen(0)->m_hWnd, &first);
        platform::GetClientRect(render.GetScreen(1)->m_hWnd, &second);
        EXPECT_EQ(first.bottom, c.firstHeight) << c.kind;
        EXPECT_EQ(second.bottom, 240) << c.kind;
        // A monitor refresh must not shrink the first window back to its monitor's 240 rows.
        render.RefreshMonitorRects();
        platform::FlushDisplay();
        platform::GetClientRect(render.GetScreen(0)->m_hWnd, &first);
        EXPECT_EQ(first.bottom, c.firstHeight) << "kept after a monitor refresh";
        render.DestroyScreen();
    }
}

} // namespace
