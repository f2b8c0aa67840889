// Render windows of every run mode, monitors (injected), left-black monitors and the
// frame loop over several windows.
#include "glfixture.h"

#include "app/image.h"
#include "app/screenshotwriter.h"
#include "app/stats.h"
#include "platform/messagebox.h"
#include "render/monitorinfo.h"
#include "render/rendercontext.h"
#include "renderogl/noisetextures.h"

#include <QDir>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

#include <unistd.h>

// After GoogleTest: Xlib's macros would break its templates.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

class RenderWindowTest : public GLTest {
protected:
    // Two 320x240 monitors side by side.
    void InjectTwoMonitors()
    {
        // The rects are left, top, right, bottom, so the second monitor spans x 320 to 640 of a
        // 640x240 virtual screen.
        std::vector<platform::SMonitor> two(2);
        two[0].deviceName = "DISPLAY1";
        two[0].rect = {0, 0, 320, 240};
        two[0].primary = true;
        two[1].deviceName = "DISPLAY2";
        two[1].rect = {320, 0, 640, 240};
        platform::SetMonitorOverride(&two);
    }
    // A renderer made afresh with full-screen windows on the two monitors, either of them
    // left black as the settings say.
    void CreateFullScreenOnTwoMonitors(bool blackFirst, bool blackSecond)
    {
        // TearDown and SetUp are run again, so each call starts from a fresh renderer.
        TearDown();
        SetUp();
        InjectTwoMonitors();
        ASSERT_TRUE(m_Render->Init());
        // Which monitors stay black is set after Init has built the monitor list and before
        // CreateScreen makes the windows.
        m_Render->GetMonitors()[0]->m_LeaveBlack = blackFirst;
        m_Render->GetMonitors()[1]->m_LeaveBlack = blackSecond;
        ASSERT_TRUE(m_Render->CreateScreen(RM_FullScreen, 0, false));
    }
};

// One renderer makes a window of each mode in turn, destroying it before the next, and each mode
// gets its own size: 1280x720, 1920x1080 and 1280x1024.
TEST_F(RenderWindowTest, SingleWindowModes)
{
    struct {
        ERunMode mode;
        int width, height;
        const char* logLine;
    } cases[] = {
        {RM_Windowed, 1280, 720, "Creating window"},
        {RM_Record, 1920, 1080, "Creating record window"},
        {RM_Screenshot, 1280, 1024, "Creating screenshot window"},
    };
    ASSERT_TRUE(m_Render->Init());
    for (const auto& c : cases) {
        ASSERT_TRUE(m_Render->CreateScreen(c.mode, 0, false)) << c.logLine;
        ASSERT_EQ(m_Render->GetScreenCount(), 1);
        HWND hwnd = m_Render->GetMainWindow();
        EXPECT_EQ(platform::GetClassName(hwnd), "ZQClass");
        EXPECT_EQ(platform::GetWindowText(hwnd), "Glimra Visualizer");
        EXPECT_EQ(m_Render->m_VirtualScreen.right, c.width);
        EXPECT_EQ(m_Render->m_CurrentSection.bottom, c.height);
        EXPECT_NE(Log().find(c.logLine), std::string::npos);
        m_Render->DestroyScreen();
        EXPECT_EQ(m_Render->GetScreenCount(), 0);
    }
    std::string log = Log();
    // The screenshot window's 1280x1024 rectangle must appear in a creation line of the log.
    EXPECT_NE(log.find("Window(s) created. Current 0,0,1280,1024."), std::string::npos);
}

TEST_F(RenderWindowTest, PreviewFillsTheHostWindowAndBadHostsFail)
{
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    // An odd width: ReadPixels rows are padded to 4 bytes.
    Window host = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 151, 111, 0, 0, 0);
    // XSync makes the server create the host window before the renderer is handed its id.
    XSync(d, False);
    Open(RM_Preview, host);
    HWND child = m_Render->GetMainWindow();
    EXPECT_EQ(platform::GetParent(child), host);
    EXPECT_EQ(platform::GetWindowText(child), "Glimra Visualizer Preview");
    EXPECT_EQ(m_Render->GetWidth(), 151);
    EXPECT_EQ(m_Render->GetHeight(), 111);
    m_App.m_OnRender = [this](CRender*) { ClearTo(0.0f, 0.0f, 1.0f); };
    ASSERT_TRUE(m_Render->Render3DEnvironment(false));
    ASSERT_TRUE(m_Render->RenderFrameForPicture()); // kept to be read
    int stride = 0;
    std::vector<unsigned char> bgr = ReadFrame(&stride);
    // 151 pixels * 3 bytes = 453, padded up to 456.
    EXPECT_EQ(stride, 456);
    // The last pixel is at row 110, column 150. Byte 0 of BGR is blue.
    EXPECT_EQ(bgr[static_cast<size_t>(stride) * 110 + 150 * 3], 255); // blue of the last pixel
    m_Render->Cleanup3DEnvironment();
    // Cleanup invalidates the app exactly once and leaves no screens.
    EXPECT_EQ(m_App.m_Invalidated, 1);
    EXPECT_EQ(m_Render->GetScreenCount(), 0);

    // The test expects both preview and child creation to fail with this parent handle, and each
    // failure to be logged.
    EXPECT_FALSE(m_Render->CreateScreen(RM_Preview, 0x7ffffff0ul, false));
    EXPECT_FALSE(m_Render->CreateScreen(RM_Child, 0x7ffffff0ul, false));
    std::string log = Log();
    EXPECT_NE(log.find("!ERROR! : Unable to create preview window"), std::string::npos);
    EXPECT_NE(log.find("Creating child window. Parent: 7ffffff0"), std::string::npos);
    EXPECT_NE(log.find("!ERROR! : Unable to create child window"), std::string::npos);
    XDestroyWindow(d, host);
    XCloseDisplay(d);
}

TEST_F(RenderWindowTest, TwoMonitorsRenderTwiceWithOneContext)
{
    InjectTwoMonitors();
    ASSERT_TRUE(m_Render->Init());
    QList<CMonitorInfo*>& monitors = m_Render->GetMonitors();
    ASSERT_EQ(monitors.size(), 2);
    // The second monitor's section starts at 320 / 640 = 0.5 of the virtual width, is 0.5 of it
    // wide and covers the full height.
    EXPECT_DOUBLE_EQ(monitors[1]->m_SectionX, 0.5);
    EXPECT_DOUBLE_EQ(monitors[1]->m_SectionWidth, 0.5);
    EXPECT_DOUBLE_EQ(monitors[1]->m_SectionHeight, 1.0);
    ASSERT_TRUE(m_Render->CreateScreen(RM_FullScreen, 0, false));
    ASSERT_EQ(m_Render->GetScreenCount(), 2);
    EXPECT_EQ(platform::GetParent(m_Render->GetScreen(1)->m_hWnd), m_Render->GetMainWindow())
        << "the second window is owned by the first";
    // One context serves both windows. Each render section below switches it to its own window.
    ASSERT_TRUE(m_Render->Initialize3DEnvironment(RM_FullScreen));
    EXPECT_EQ(m_Render->m_VirtualScreen.right, 640);
    EXPECT_EQ(m_Render->m_VirtualScreen.bottom, 240);
    EXPECT_FLOAT_EQ(m_Render->GetAspectRatio(), 640.0f / 240.0f);

    std::vector<int> centres;
    // Reading green at the centre right after clearing shows that drawing reached the window each
    // section was rendering to.
    m_App.m_OnRender = [this, &centres](CRender* r) {
        ClearTo(0, 1, 0);
        centres.push_back(Pixel(r->GetWidth() / 2, r->GetHeight() / 2)[1]);
    };
    EXPECT_TRUE(m_Render->Render3DEnvironment(false));
    ASSERT_EQ(m_App.m_Sections.size(), 2u);
    EXPECT_EQ(m_App.m_Sections[0].left, 0);
    EXPECT_EQ(m_App.m_Sections[1].left, 320);
    EXPECT_EQ(centres, (std::vector<int>{255, 255})) << "the context was current on each";

    // What the windows show: each its own picture.
    m_App.m_OnRender = [this](CRender* r) {
        bool left = r->m_CurrentSection.left == 0;
        ClearTo(left ? 1.0f : 0.0f, 0.0f, left ? 0.0f : 1.0f);
    };
    // The X server shows a window's picture once the window is mapped, which it
    // does in its own time, and other tests' windows on the same display may cover
    // ours for a moment: raise ours and present again until the pictures show (or
    // give up after 10 s).
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    // Reads one pixel at (100, 100) straight from the X server, or 0 when the image cannot be
    // taken.
    auto readPixel = [&](int i) {
        XImage* image =
            XGetImage(d, m_Render->GetScreen(i)->m_hWnd, 100, 100, 1, 1, AllPlanes, ZPixmap);
        unsigned long pixel = image ? XGetPixel(image, 0, 0) : 0;
        if (image)
            XDestroyImage(image);
        return pixel;
    };
    // Red is taken from bits 16 to 23 of the X pixel and blue from bits 0 to 7. Window 0 must show
    // pure red and window 1 pure blue.
    auto shows = [](unsigned long pixel, int i) {
        return ((pixel >> 16) & 0xFF) == (i == 0 ? 255u : 0u) &&
               (pixel & 0xFF) == (i == 1 ? 255u : 0u);
    };
    int presented = 0;
    // 200 attempts with 50 ms between them give the 10 s limit.
    for (int attempt = 0; attempt < 200; ++attempt) {
        for (int i = 0; i < 2; ++i)
            XRaiseWindow(d, m_Render->GetScreen(i)->m_hWnd);
        XSync(d, False);
        EXPECT_TRUE(m_Render->Render3DEnvironment(false));
        ++presented;
        platform::FlushDisplay();
        XSync(d, False);
        if (shows(readPixel(0), 0) && shows(readPixel(1), 1))
            break;
        usleep(50000);
    }
    for (int i = 0; i < 2; ++i) {
        unsigned long pixel = readPixel(i);
        EXPECT_EQ((pixel >> 16) & 0xFF, i == 0 ? 255u : 0u) << "red of window " << i;
        EXPECT_EQ(pixel & 0xFF, i == 1 ? 255u : 0u) << "blue of window " << i;
    }
    XCloseDisplay(d);
    // One frame is counted per Render3DEnvironment call, not per window: the first render plus
    // each presentation in the loop.
    EXPECT_EQ(m_App.m_FramesFinished, 1 + presented);
    // Only windows 0 and 1 exist, so switching to index 2 fails.
    EXPECT_FALSE(m_Render->SwitchToRenderWindow(2));
    // The second monitor is logged as MonitorNr:2, with its left, top, width and height.
    EXPECT_NE(Log().find("Creating full screen window. MonitorNr:2 (320 0 320 x 240)"),
              std::string::npos);
    // No error was recorded by anything in this case.
    EXPECT_EQ(std::string(CLog::GetFirstError()), "");
}

TEST_F(RenderWindowTest, DisplayAndGLFactsGoToTheStatistics)
{
    CStats* stats = CStats::Get();
    // CStats is shared through Get, so the fields are cleared to show that Init itself fills them.
    stats->desktopsize = stats->virtualsize = stats->opengl = QString();
    stats->nummonitors = 0;
    InjectTwoMonitors();
    ASSERT_TRUE(m_Render->Init());
    const platform::SDesktop desk = platform::GetDesktop();
    // The desktop size is the primary monitor's width, height and colour depth, and the virtual
    // size is that of the whole desktop.
    EXPECT_EQ(stats->desktopsize.toStdString(), std::to_string(desk.primaryWidth) + "x" +
                                                    std::to_string(desk.primaryHeight) + "x" +
                                                    std::to_string(desk.colorDepth));
    EXPECT_EQ(stats->virtualsize.toStdString(),
              std::to_string(desk.virtualWidth) + "x" + std::to_string(desk.virtualHeight));
    EXPECT_EQ(stats->nummonitors, 2);
    // The GL facts are filled only by Initialize3DEnvironment, once a context exists.
    EXPECT_TRUE(stats->opengl.isEmpty()) << "known once the context exists";

    ASSERT_TRUE(m_Render->CreateScreen(RM_FullScreen, 0, false));
    ASSERT_TRUE(m_Render->Initialize3DEnvironment(RM_FullScreen));
    auto str = [](GLenum name) {
        return std::string(reinterpret_cast<const char*>(glGetString(name)));
    };
    // Vendor, renderer and version strings, joined with ", ".
    EXPECT_EQ(stats->opengl.toStdString(),
              str(GL_VENDOR) + ", " + str(GL_RENDERER) + ", " + str(GL_VERSION));
}

TEST_F(RenderWindowTest, LeftBlackMonitorsGetNoRenderAndNoContext)
{
    // The virtual screen covers only the monitors that are drawn: the first left black gives
    // 320..640. With both black, initialisation fails and nothing is rendered.
    struct {
        bool blackFirst, blackSecond;
        bool ok;
        size_t renders;
        int virtualLeft, virtualRight;
    } cases[] = {
        {false, true, true, 1, 0, 320},
        {true, false, true, 1, 320, 640},
        {true, true, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(CreateFullScreenOnTwoMonitors(c.blackFirst, c.blackSecond));
        ASSERT_EQ(m_Render->GetScreenCount(), 2) << "left-black monitors get a window too";
        ASSERT_EQ(m_Render->Initialize3DEnvironment(RM_FullScreen), c.ok);
        // Only a monitor that is not left black has a render window, though both get a window.
        EXPECT_EQ(m_Render->IsRenderWindow(m_Render->GetScreen(0)->m_hWnd), !c.blackFirst);
        EXPECT_EQ(m_Render->IsRenderWindow(m_Render->GetScreen(1)->m_hWnd), !c.blackSecond);
        EXPECT_TRUE(platform::IsWindowVisible(m_Render->GetScreen(0)->m_hWnd));
        if (!c.ok) {
            EXPECT_NE(Log().find("!ERROR! : No render window"), std::string::npos);
            continue;
        }
        EXPECT_EQ(m_Render->m_VirtualScreen.left, c.virtualLeft);
        EXPECT_EQ(m_Render->m_VirtualScreen.right, c.virtualRight);
        // The noise textures exist even when the first monitor is black, because the context lives
        // on whichever window is drawn.
        CNoiseTextures* noise = m_Render->GetRenderContext()->m_pNoiseTextures;
        ASSERT_NE(noise, nullptr);
        EXPECT_FALSE(noise->GetNoiseVolume().isNull());
        EXPECT_TRUE(m_Render->Render3DEnvironment(false));
        // The app is asked to render once per drawn monitor.
        EXPECT_EQ(m_App.m_Sections.size(), c.renders);
        EXPECT_EQ(Log().find("Unable to switch to ogl render unit"), std::string::npos);
    }
}

TEST_F(RenderWindowTest, BlackFramesAndAFrameWithoutWindows)
{
    Open(RM_Windowed);
    // A black frame skips the user app but still counts as a finished frame.
    EXPECT_TRUE(m_Render->Render3DEnvironment(true));
    EXPECT_TRUE(m_App.m_Sections.empty()) << "a black frame does not ask the user app";
    EXPECT_EQ(m_App.m_FramesFinished, 1);
    // Cleanup removes the windows. A frame with no windows still succeeds and is counted, while
    // initialising with no window fails.
    m_Render->Cleanup3DEnvironment();
    EXPECT_TRUE(m_Render->Render3DEnvironment(false));
    EXPECT_EQ(m_App.m_FramesFinished, 2);
    EXPECT_FALSE(m_Render->Initialize3DEnvironment(RM_Windowed)) << "no window";
}

TEST_F(RenderWindowTest, SizeMessageUpdatesTheSection)
{
    Open(RM_Windowed);
    HWND hwnd = m_Render->GetMainWindow();
    // The resize is delivered as a message. The loop pumps messages for up to 200 rounds until the
    // section follows the new size.
    platform::SetWindowPos(hwnd, 0, 0, 400, 300, false);
    platform::FlushDisplay();
    for (int i = 0; i < 200 && m_Render->m_CurrentSection.right != 400; ++i) {
        MSG msg;
        while (platform::PeekMessage(&msg, 0, true))
            platform::DispatchMessage(&msg);
        platform::FlushDisplay();
    }
    EXPECT_EQ(m_Render->m_CurrentSection.right, 400);
    EXPECT_EQ(m_Render->m_VirtualScreen.bottom, 300);
}

TEST_F(RenderWindowTest, FailedEffectManagerMakesGLUnusableAndShowsTheBox)
{
    std::vector<std::string> boxes;
    // The box is captured instead of shown or echoed, so its caption and text can be compared
    // below.
    platform::CMessageBox::SetEchoToStderr(false);
    platform::CMessageBox::SetHandler(
        [&boxes](HWND, const QString& text, const QString& caption, UINT) {
            boxes.push_back(caption.toStdString() + ": " + text.toStdString());
        });
    // The hook makes creating the effect manager fail during Initialize3DEnvironment.
    CRenderOGLBase::s_pCreateFxManager = [](CRenderContext*) { return false; };
    ASSERT_TRUE(m_Render->Init());
    ASSERT_TRUE(m_Render->CreateScreen(RM_Windowed, 0, false));
    bool ok = m_Render->Initialize3DEnvironment(RM_Windowed);
    // The hooks are restored before any expectation, so a failing check does not leave them set
    // for later cases.
    CRenderOGLBase::s_pCreateFxManager = nullptr;
    platform::CMessageBox::SetHandler(nullptr);
    platform::CMessageBox::SetEchoToStderr(true);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(m_Render->m_GLUnusable);
    EXPECT_STREQ(CLog::GetFirstError(), "Failed to init the FxManager");
    EXPECT_EQ(boxes, (std::vector<std::string>{"Glimra visualizer: Failed to init the FxManager"}));
}

// Adding screens must not move or replace screen 0: the current screen pointer still equals
// GetScreen(0) and holds the first window's handle.
TEST_F(RenderWindowTest, CurrentScreenStaysValidWhenAWindowIsAdded)
{
    Open(RM_Windowed);
    ASSERT_EQ(m_Render->m_pCurrentScreen, m_Render->GetScreen(0));
    HWND first = m_Render->GetMainWindow();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(m_Render->CreateScreen(RM_Screenshot, 0, false));
    ASSERT_EQ(m_Render->m_pCurrentScreen, m_Render->GetScreen(0));
    EXPECT_EQ(m_Render->m_pCurrentScreen->m_hWnd, first);
}

TEST_F(RenderWindowTest, ScreenshotReadsTheWindowThroughTheRenderer)
{
    Open(RM_Screenshot);
    EXPECT_EQ(m_Render->GetRenderWindowCount(), 1);
    SScreenRect monitor;
    // A screenshot window is not on a monitor, so no monitor rectangle is returned.
    EXPECT_FALSE(m_Render->GetRenderWindowMonitor(0, &monitor)) << "not a monitor window";
    m_App.m_OnRender = [this](CRender*) { ClearTo(1.0f, 0.0f, 0.0f); };
    ASSERT_TRUE(m_Render->Render3DEnvironment(false));
    ASSERT_TRUE(m_Render->RenderFrameForPicture());
    // TakeScreenshot returns the path it wrote, or an empty string when it fails.
    QString written = m_Render->TakeScreenshot(m_Dir.filePath("shot.png"), false);
    ASSERT_FALSE(written.isEmpty());
    CImage image;
    ASSERT_TRUE(image.Load(written));
    ASSERT_EQ(image.GetWidth(), 1280);
    ASSERT_EQ(image.GetHeight(), 1024);
    // The centre pixel (640, 512), located through the image's pitch and bits per pixel.
    const unsigned char* pixel =
        image.GetBits() + image.GetPitch() * 512 + 640 * image.GetBpp() / 8;
    EXPECT_EQ(pixel[2], 255); // B, G, R
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[0], 0);
}

TEST_F(RenderWindowTest, ScreenshotOfTwoMonitorsShowsEachWindowsPicture)
{
    InjectTwoMonitors();
    ASSERT_TRUE(m_Render->Init());
    ASSERT_TRUE(m_Render->CreateScreen(RM_FullScreen, 0, false));
    ASSERT_TRUE(m_Render->Initialize3DEnvironment(RM_FullScreen));
    m_App.m_OnRender = [this](CRender* r) {
        bool left = r->m_CurrentSection.left == 0;
        ClearTo(left ? 1.0f : 0.0f, 0.0f, left ? 0.0f : 1.0f);
    };
    ASSERT_TRUE(m_Render->Render3DEnvironment(false));
    ASSERT_TRUE(m_Render->RenderFrameForPicture());
    const QString written = m_Render->TakeScreenshot(m_Dir.filePath("two.png"), false);
    ASSERT_FALSE(written.isEmpty());
    CImage image;
    ASSERT_TRUE(image.Load(written));
    // The two monitors' pictures are stitched side by side into one 640x240 image.
    ASSERT_EQ(image.GetWidth(), 640);
    ASSERT_EQ(image.GetHeight(), 240);
    struct {
        int x;
        int red, blue;
    } cases[] = {{5, 255, 0}, {160, 255, 0}, {330, 0, 255}, {635, 0, 255}};
    for (const auto& c : cases) {
        // Three bytes a pixel are assumed here: the picture is 24-bit BGR.
        const unsigned char* pixel = image.GetBits() + image.GetPitch() * 120 + c.x * 3;
        EXPECT_EQ(pixel[2], c.red) << "red at x " << c.x;
        EXPECT_EQ(pixel[1], 0) << "green at x " << c.x;
        EXPECT_EQ(pixel[0], c.blue) << "blue at x " << c.x;
    }

    // A paused player shows black, and so does the picture of a frame drawn for it.
    ASSERT_TRUE(m_Render->Render3DEnvironment(true));
    ASSERT_TRUE(m_Render->RenderFrameForPicture());
    const QString black = m_Render->TakeScreenshot(m_Dir.filePath("black.png"), false);
    ASSERT_TRUE(image.Load(black));
    const unsigned char* pixel = image.GetBits() + image.GetPitch() * 120 + 160 * 3;
    EXPECT_EQ(pixel[2], 0);
}

// A screenshot asked for on two monitors is taken in the next frame, with every drawn
// window's picture at its monitor's place and a monitor left black black or outside
// it. The frame then ends on the window it ends on without one.
TEST_F(RenderWindowTest, AScreenshotAskedForOnTwoMonitorsIsTakenInTheNextFrame)
{
    struct SSpot {
        int x;
        int red, blue;
    };
    // With one monitor black the picture is 320 wide and holds only the drawn monitor's colour.
    // lastDrawn is the window the frame ends on.
    struct {
        bool blackFirst, blackSecond;
        int width;
        int lastDrawn;
        std::vector<SSpot> spots;
    } const cases[] = {
        {false, false, 640, 1, {{5, 255, 0}, {315, 255, 0}, {330, 0, 255}, {635, 0, 255}}},
        {false, true, 320, 0, {{5, 255, 0}, {315, 255, 0}}},
        {true, false, 320, 1, {{5, 0, 255}, {315, 0, 255}}},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "black " << c.blackFirst << c.blackSecond);
        ASSERT_NO_FATAL_FAILURE(CreateFullScreenOnTwoMonitors(c.blackFirst, c.blackSecond));
        ASSERT_TRUE(m_Render->Initialize3DEnvironment(RM_FullScreen));
        m_App.m_OnRender = [this](CRender* r) {
            const bool left = r->m_CurrentSection.left == 0;
            ClearTo(left ? 1.0f : 0.0f, 0.0f, left ? 0.0f : 1.0f);
        };
        const QString folder = m_Dir.filePath(QString::number(++run));
        m_Render->RequestScreenshot(folder, false);
        // Asking only queues the request. Nothing is written until a frame has been drawn.
        EXPECT_FALSE(QDir(folder).exists()) << "taken before a frame was drawn";
        ASSERT_TRUE(m_Render->Render3DEnvironment(false));
        m_Render->FinishScreenshots(); // written beside the frames that follow
        EXPECT_FALSE(m_Render->IsScreenshotRequested());
        EXPECT_EQ(m_Render->m_pCurrentScreen, m_Render->GetScreen(c.lastDrawn));

        const QStringList written = QDir(folder).entryList(QDir::Files);
        // Exactly one file is written for the request.
        ASSERT_EQ(written.size(), 1);
        CImage image;
        ASSERT_TRUE(image.Load(QDir(folder).filePath(written[0])));
        ASSERT_EQ(image.GetWidth(), c.width);
        ASSERT_EQ(image.GetHeight(), 240);
        for (const SSpot& spot : c.spots) {
            const unsigned char* pixel = image.GetBits() + image.GetPitch() * 120 + spot.x * 3;
            EXPECT_EQ(pixel[2], spot.red) << "red at x " << spot.x;
            EXPECT_EQ(pixel[1], 0) << "green at x " << spot.x;
            EXPECT_EQ(pixel[0], spot.blue) << "blue at x " << spot.x;
        }
        EXPECT_EQ(Log().find("Unable to switch to ogl render unit"), std::string::npos);
    }
}

// The screenshot key held down: the requests wait and are read one a frame, each from a
// frame of its own, and only while the writer has room for the picture; past the bound
// they are dropped, with one line for each stretch of drops. Requests still waiting when
// the renderer goes are dropped with one line; the pictures read are written whole.
TEST_F(RenderWindowTest, AHeldScreenshotKeyHasOnePictureReadAFrame)
{
    Open(RM_Windowed);
    int frame = 0;
    // Each frame's own red: a picture tells which frame it was read from.
    m_App.m_OnRender = [this, &frame](CRender*) { ClearTo(float(frame * 10) / 255.0f, 0, 0); };
    const QString folder = m_Dir.filePath("held");
    auto pictures = [&folder] {
        return QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    };
    auto lines = [this](const std::string& text) {
        const std::string log = Log();
        int count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    };
    auto drawFrame = [&] {
        ++frame;
        ASSERT_TRUE(m_Render->Render3DEnvironment(false));
    };
    const std::string dropped = "Screenshots are asked for faster than they can be written";

    // Requests beyond this bound are dropped.
    const int waiting = int(CRenderWin::kMaxWaitingScreenshots);
    // waiting + 4 requests: the last 4 are dropped, and the whole stretch gets a single log line.
    for (int i = 0; i < waiting + 4; ++i)
        m_Render->RequestScreenshot(folder, false);
    EXPECT_EQ(lines(dropped), 1);

    // A slow disk: the writer takes its pictures and then no more is read.
    CScreenshotWriter::HoldForTesting(true);
    // While the writer is held, only frames 1 and 2 have their pictures read, as readIn below
    // records. The remaining frames read nothing.
    for (int i = 0; i < CScreenshotWriter::kMaxWaiting + 2; ++i)
        ASSERT_NO_FATAL_FAILURE(drawFrame());
    CScreenshotWriter::HoldForTesting(false);
    m_Render->FinishScreenshots();
    std::vector<int> readIn = {1, 2}; // the frames whose pictures were read
    EXPECT_EQ(pictures().size(), readIn.size());
    // The writer free: one more picture a frame, until the waiting requests are taken.
    for (int i = CScreenshotWriter::kMaxWaiting; i < waiting; ++i) {
        ASSERT_NO_FATAL_FAILURE(drawFrame());
        readIn.push_back(frame);
        m_Render->FinishScreenshots();
        EXPECT_EQ(pictures().size(), readIn.size()) << "after frame " << frame;
    }
    // This frame finds no request left to read.
    ASSERT_NO_FATAL_FAILURE(drawFrame());
    m_Render->FinishScreenshots();
    EXPECT_FALSE(m_Render->IsScreenshotRequested());
    const QStringList written = pictures();
    ASSERT_EQ(written.size(), waiting);
    for (int i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(written[i].toStdString());
        CImage picture;
        ASSERT_TRUE(picture.Load(QDir(folder).filePath(written[i])));
        const unsigned char* pixel = picture.GetBits() + picture.GetPitch() * 100 + 3 * 100;
        // The frame's red, frame * 10, identifies the frame each picture was read in.
        EXPECT_EQ(pixel[2], readIn[size_t(i)] * 10) << "the red of the frame it was read in";
    }

    // The queue drained: the stretch of drops is over, and a new one is said again.
    for (int i = 0; i < waiting + 1; ++i)
        m_Render->RequestScreenshot(folder, false);
    EXPECT_EQ(lines(dropped), 2);
    // This frame reads one request. The remaining waiting - 1 are counted as 7 in the line checked
    // below.
    ASSERT_NO_FATAL_FAILURE(drawFrame());
    EndCase();
    // Moving m_Render out destroys the renderer now, so its end runs before the checks.
    Destroy(std::move(m_Render));
    EXPECT_EQ(lines("7 screenshots asked for were not taken: the renderer ended first"), 1);
    // The one picture read in the last frame is written as well, on top of the earlier ones.
    EXPECT_EQ(pictures().size(), size_t(waiting + 1)) << "the picture read is written";
    // Counting hidden files too, nothing but the finished pictures is left in the folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), waiting + 1);
}

} // namespace
