/*
 * Creates and tracks the render windows for each run mode, together with the monitors they cover.
 * Init reads the desktop and, when a render context exists, enumerates the monitors and gives each
 * a section of the virtual desktop as fractions. CreateScreen relies on those monitors in full
 * screen mode, where it makes one window per monitor. CreateScreen and WM_SIZE keep
 * m_VirtualScreen and m_CurrentSection up to date, and the screens vector owns the per-window
 * records that m_pCurrentScreen points into. Screenshot requests wait in a capped queue, and
 * TakeRequestedScreenshots passes them to the writer one at a time.
 */
#include "render/renderwin.h"

#include "app/apptypewin.h"
#include "app/log.h"
#include "app/stats.h"
#include "app/userapp3d.h"
#include "platform/window/glcontext.h"
#include "platform/window/monitors.h"
#include "platform/window/window.h"
#include "render/monitorinfo.h"
#include "render/rendercontext.h"
#include "render/texturemanager.h"

#include <cstdio>
#include <cstring>

namespace {
const char* kClassName = "ZQClass";

// The copy is cut at 127 characters and always ends with a terminator.
void CopyName(char (&dst)[128], const std::string& src)
{
    std::snprintf(dst, sizeof(dst), "%s", src.c_str());
}
} // namespace

CRenderWin::CRenderWin(HINSTANCE hInstance, CUserApp3d* userApp)
    : m_pUserApp(userApp), m_hInstance(hInstance)
{
    QString name = userApp ? userApp->GetAppName() : QString();
    std::snprintf(m_Title, sizeof(m_Title), "%s Visualizer", name.toLocal8Bit().constData());
}

CRenderWin::~CRenderWin()
{
    // The pictures read are written (a few at most); the requests no frame took are not.
    DropWaitingScreenshots();
    m_Screenshot.FinishScreenshots();
    // The managers are released before the GL context is deleted, so anything they free goes while
    // the context still exists. The monitors are freed, the context is deleted, and only then are
    // the screens released.
    if (m_pRenderContext) {
        m_pRenderContext->ReleaseManagers();
        if (m_pRenderContext->m_GLContext)
            platform::DeleteGLContext(m_pRenderContext->m_GLContext);
        m_pRenderContext->m_GLContext = nullptr;
        m_pRenderContext->FreeMonitors();
        delete m_pRenderContext;
        m_pRenderContext = nullptr;
    }
    ReleaseScreens();
}

namespace {
SScreenRect ToScreenRect(const RECT& r)
{
    SScreenRect s;
    s.left = r.left;
    s.top = r.top;
    s.right = r.right;
    s.bottom = r.bottom;
    return s;
}
} // namespace

SScreenRect CRenderWin::GetVirtualScreen() const
{
    return ToScreenRect(m_VirtualScreen);
}

SScreenRect CRenderWin::GetCurrentRenderSection() const
{
    return ToScreenRect(m_CurrentSection);
}

bool CRenderWin::GetRenderWindowMonitor(int index, SScreenRect* monitor) const
{
    // The result is false for an index out of range and for a screen that is not a monitor window.
    // A null `monitor` only tests whether the screen has one.
    if (index < 0 || index >= GetScreenCount())
        return false;
    const CRenderScreen& s = m_Screens[static_cast<size_t>(index)];
    if (!s.m_MonitorWindow || !s.m_pMonitor)
        return false;
    if (monitor)
        *monitor = ToScreenRect(s.m_pMonitor->m_Rect);
    return true;
}

QString CRenderWin::TakeScreenshot(const QString& path, bool hiRes)
{
    // The owner is set again on every use, not just once at start-up.
    m_Screenshot.SetOwner(this);
    return m_Screenshot.TakeScreenshot(path, hiRes);
}

void CRenderWin::RequestScreenshot(const QString& path, bool hiRes)
{
    // When the queue is full, extra requests are dropped, and only the first drop is logged. The
    // flag is cleared once the queue has drained, so the next overflow is logged again.
    if (m_ScreenshotRequests.size() >= kMaxWaitingScreenshots) {
        if (!m_DroppingScreenshots)
            CLog::Log("Screenshots are asked for faster than they can be written: requests "
                      "beyond %d waiting are dropped",
                      static_cast<int>(kMaxWaitingScreenshots));
        m_DroppingScreenshots = true;
        return;
    }
    m_ScreenshotRequests.push_back({path, hiRes});
}

void CRenderWin::TakeRequestedScreenshots()
{
    // At most one request is passed on per call. Writes that have finished are reported first,
    // which can make room in the writer.
    m_Screenshot.ReportWrittenScreenshots();
    // While the writer is full the requests wait: reading more pictures would only hold
    // more screens of pixels, and the frame would wait for the writer.
    if (m_ScreenshotRequests.empty() || !m_Screenshot.CanQueueScreenshot())
        return;
    const SScreenshotRequest request = m_ScreenshotRequests.front();
    m_ScreenshotRequests.pop_front();
    if (m_ScreenshotRequests.empty())
        m_DroppingScreenshots = false;
    m_Screenshot.SetOwner(this);
    m_Screenshot.QueueScreenshot(request.path);
}

void CRenderWin::DropWaitingScreenshots()
{
    if (!m_ScreenshotRequests.empty())
        CLog::Log("%d screenshots asked for were not taken: the renderer ended first",
                  static_cast<int>(m_ScreenshotRequests.size()));
    m_ScreenshotRequests.clear();
    m_DroppingScreenshots = false;
}

QList<CMonitorInfo*>& CRenderWin::GetMonitors()
{
    // With no render context, callers get a shared empty list, so they can loop over the result
    // without a null check.
    static QList<CMonitorInfo*> s_None;
    return m_pRenderContext ? m_pRenderContext->m_Monitors : s_None;
}

bool CRenderWin::Init(bool enumerateMonitors)
{
    CCallTrace trace("CRenderWin::Init");
    // The timer and fps restart here, so the title rate is measured from Init.
    m_Timer = CTimer();
    m_Fps = 0.0f;
    m_Screenshot.SetOwner(this);
    platform::SDesktop desk = platform::GetDesktop();
    m_PrimaryWidth = desk.primaryWidth;
    m_PrimaryHeight = desk.primaryHeight;
    m_ColorDepth = desk.colorDepth;
    CStats* stats = CStats::Get();
    stats->desktopsize =
        QString::asprintf("%ldx%ldx%ld", static_cast<long>(m_PrimaryWidth),
                          static_cast<long>(m_PrimaryHeight), static_cast<long>(m_ColorDepth));
    stats->virtualsize = QString::asprintf("%ldx%ld", static_cast<long>(desk.virtualWidth),
                                           static_cast<long>(desk.virtualHeight));
    CLog::Log("Desktop primary: %ldx%ldx%ld Virtual:%ldx%ld", static_cast<long>(m_PrimaryWidth),
              static_cast<long>(m_PrimaryHeight), static_cast<long>(m_ColorDepth),
              static_cast<long>(desk.virtualWidth), static_cast<long>(desk.virtualHeight));
    if (enumerateMonitors && m_pRenderContext) {
        EnumerateMonitors();
        // Each monitor's section is its rectangle as fractions of the virtual desktop. For
        // example, with a virtual size of 3840×1080, the monitor 1920,0–3840,1080 gets x 0.5, y 0,
        // width 0.5 and height 1.
        float vw = static_cast<float>(desk.virtualWidth);
        float vh = static_cast<float>(desk.virtualHeight);
        for (CMonitorInfo* m : m_pRenderContext->m_Monitors) {
            double x = m->m_Rect.left / vw;
            double y = m->m_Rect.top / vh;
            m->m_SectionX = x;
            m->m_SectionY = y;
            m->m_SectionWidth = m->m_Rect.right / vw - x;
            m->m_SectionHeight = m->m_Rect.bottom / vh - y;
            CLog::Log("Monitor: \"%s\" \"%s\" \"%s\" Render section: %ld,%ld,%ld,%ld",
                      m->m_AdapterName, m->m_MonitorDescription, m->m_AdapterDescription,
                      static_cast<long>(m->m_Rect.left), static_cast<long>(m->m_Rect.top),
                      static_cast<long>(m->m_Rect.right), static_cast<long>(m->m_Rect.bottom));
        }
        stats->nummonitors = static_cast<int32_t>(m_pRenderContext->m_Monitors.size());
    }
    return true;
}

void CRenderWin::EnumerateMonitors()
{
    // Monitors from an earlier enumeration are freed first, so calling this again does not keep
    // stale entries.
    m_pRenderContext->FreeMonitors();
    std::vector<platform::SMonitor> monitors = platform::EnumerateMonitors();
    uintptr_t handle = 0;
    for (const platform::SMonitor& src : monitors) {
        auto* m = new CMonitorInfo;
        CopyName(m->m_AdapterName, src.deviceName);
        CopyName(m->m_AdapterDescription, src.adapterDescription);
        CopyName(m->m_MonitorDescription, src.monitorDescription);
        m->m_Rect = src.rect;
        // Every monitor the display reports is part of the desktop.
        m->m_hMonitor = ++handle;
        m_pRenderContext->m_Monitors.append(m);
    }
}

bool CRenderWin::NeedsExtraPixel() const
{
    // The extra pixel is only used with more than one monitor, and only for the three application
    // kinds listed below.
    if (!g_pAppType || !m_pRenderContext || m_pRenderContext->m_Monitors.size() <= 1)
        return false;
    int kind = g_pAppType->m_AppKind;
    return kind == AK_Winamp || kind == AK_WMP || kind == AK_iTunes;
}

void CRenderWin::UpdateMonitorRects()
{
    CCallTrace trace("CRenderWin::UpdateMonitorRects");
    if (!m_pRenderContext)
        return;
    std::vector<platform::SMonitor> monitors = platform::EnumerateMonitors();
    // Stored rectangles are refreshed by matching device names. A monitor that no longer reports
    // keeps its old rectangle.
    for (CMonitorInfo* m : m_pRenderContext->m_Monitors) {
        if (!m->m_hMonitor)
            continue;
        for (const platform::SMonitor& src : monitors)
            if (src.deviceName == m->m_AdapterName)
                m->m_Rect = src.rect;
    }
    for (size_t i = 0; i < m_Screens.size(); ++i) {
        CRenderScreen& s = m_Screens[i];
        if (!s.m_MonitorWindow || !s.m_hWnd || !s.m_pMonitor)
            continue;
        const RECT& r = s.m_pMonitor->m_Rect;
        int height = r.bottom - r.top;
        // The first screen, when it sits on the first monitor, gets one extra row, just as it does
        // when CreateScreen makes it.
        if (i == 0 && NeedsExtraPixel() && s.m_pMonitor == m_pRenderContext->m_Monitors[0])
            ++height;
        platform::SetWindowPos(s.m_hWnd, r.left, r.top, r.right - r.left, height, true);
        CLog::Log("SetWindowPos: %ld %ld %ld %ld", static_cast<long>(r.left),
                  static_cast<long>(r.top), static_cast<long>(r.right - r.left),
                  static_cast<long>(height));
    }
}

bool CRenderWin::CreateScreen(ERunMode mode, HWND parent, bool visible)
{
    CCallTrace trace("CRenderWin::CreateScreen");
    uint32_t visibleStyle = visible ? static_cast<uint32_t>(WS_VISIBLE) : 0u;
    platform::SWindowDesc desc;
    desc.className = kClassName;
    desc.title = m_Title;
    desc.param = this;

    auto addScreen = [this](HWND hwnd, CMonitorInfo* monitor) {
        CRenderScreen s;
        s.m_hWnd = hwnd;
        s.m_pMonitor = monitor;
        s.m_MonitorWindow = monitor != nullptr;
        if (monitor) {
            s.m_SectionX = monitor->m_SectionX;
            s.m_SectionY = monitor->m_SectionY;
            s.m_SectionWidth = monitor->m_SectionWidth;
            s.m_SectionHeight = monitor->m_SectionHeight;
        }
        // The list may move when it grows: keep the current screen pointing into it.
        ptrdiff_t current = m_pCurrentScreen ? m_pCurrentScreen - m_Screens.data() : -1;
        m_Screens.push_back(s);
        if (current >= 0)
            m_pCurrentScreen = &m_Screens[static_cast<size_t>(current)];
    };
    // The requested size is that of the client area: AdjustWindowRect widens the rectangle by the
    // frame of the given style. Windowed mode, for instance, asks for a 1280×720 client area at
    // 50,50. A failed creation returns the result of LogError and adds no screen.
    auto single = [&](const char* logLine, const char* error, uint32_t style, uint32_t exStyle,
                      int x, int y, int w, int h, HWND parentWnd) {
        CLog::Log("%s", logLine);
        RECT rc;
        rc.left = x;
        rc.top = y;
        rc.right = x + w;
        rc.bottom = y + h;
        platform::AdjustWindowRect(&rc, style, exStyle);
        desc.style = style | visibleStyle;
        desc.exStyle = exStyle;
        desc.x = rc.left;
        desc.y = rc.top;
        desc.width = rc.right - rc.left;
        desc.height = rc.bottom - rc.top;
        desc.parent = parentWnd;
        HWND hwnd = platform::CreateWindowEx(desc);
        if (!hwnd)
            return CLog::LogError("%s", error);
        addScreen(hwnd, nullptr);
        return true;
    };

    std::string previewTitle = std::string(m_Title) + " Preview";
    RECT parentRect;
    bool ok = true;
    switch (mode) {
    case RM_Preview:
        desc.title = previewTitle.c_str();
        // If the parent's client rectangle cannot be read, the creation line is still logged,
        // followed by the error, and nothing is made. Otherwise the window fills the parent's
        // client area.
        if (!platform::GetClientRect(parent, &parentRect)) {
            CLog::Log("Creating preview window");
            return CLog::LogError("Unable to create preview window");
        }
        ok = single("Creating preview window", "Unable to create preview window",
                    WS_CHILD | WS_CLIPCHILDREN, 0, 0, 0, parentRect.right, parentRect.bottom,
                    parent);
        break;
    case RM_FullScreen: {
        QList<CMonitorInfo*>& monitors = GetMonitors();
        for (int i = 0; i < monitors.size(); ++i) {
            CMonitorInfo* m = monitors[i];
            // Monitors that are not on the desktop are skipped, but i still counts them, so the
            // MonitorNr in the log is their place in the full list.
            if (!m->m_hMonitor)
                continue; // not on the desktop; the number in the log still counts it
            RECT rc = m->m_Rect;
            if (i == 0 && NeedsExtraPixel())
                ++rc.bottom;
            platform::AdjustWindowRect(&rc, WS_POPUP, WS_EX_TOPMOST);
            CLog::Log("Creating full screen window. MonitorNr:%ld (%ld %ld %ld x %ld)",
                      static_cast<long>(i + 1), static_cast<long>(rc.left),
                      static_cast<long>(rc.top), static_cast<long>(rc.right - rc.left),
                      static_cast<long>(rc.bottom - rc.top));
            desc.style = WS_POPUP | visibleStyle;
            desc.exStyle = WS_EX_TOPMOST;
            desc.x = rc.left;
            desc.y = rc.top;
            desc.width = rc.right - rc.left;
            desc.height = rc.bottom - rc.top;
            desc.parent = GetMainWindow(); // later windows are owned by the first
            HWND hwnd = platform::CreateWindowEx(desc);
            if (!hwnd)
                return CLog::LogError("Unable to create full window");
            addScreen(hwnd, m);
        }
        break;
    }
    case RM_Windowed:
        ok = single("Creating window", "Unable to create window", WS_OVERLAPPEDWINDOW,
                    WS_EX_TOPMOST, 50, 50, 1280, 720, 0);
        break;
    case RM_Child: {
        char line[64];
        // A line longer than the 64-byte buffer is cut short.
        std::snprintf(line, sizeof(line), "Creating child window. Parent: %lx",
                      static_cast<unsigned long>(parent));
        if (!platform::GetClientRect(parent, &parentRect)) {
            CLog::Log("%s", line);
            return CLog::LogError("Unable to create child window");
        }
        ok = single(line, "Unable to create child window", WS_CHILD | WS_CLIPCHILDREN, 0, 0, 0,
                    parentRect.right, parentRect.bottom, parent);
        break;
    }
    case RM_Record:
        ok = single("Creating record window", "Unable to create record window",
                    WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 20, 20, 1920, 1080, 0);
        break;
    case RM_Screenshot:
        ok = single("Creating screenshot window", "Unable to create screenshot window",
                    WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 50, 50, 1280, 1024, 0);
        break;
    default:
        break;
    }
    if (!ok)
        return false;
    // In full screen mode both rectangles are left as they were. In every other mode both take the
    // first window's client area when it can be read.
    if (mode != RM_FullScreen && !m_Screens.empty()) {
        RECT client;
        // The window manager may not have sized the window yet: the asked size holds.
        if (platform::GetClientRect(m_Screens[0].m_hWnd, &client)) {
            m_VirtualScreen = client;
            m_CurrentSection = client;
        }
    }
    CLog::Log("Window(s) created. Current %ld,%ld,%ld,%ld.",
              static_cast<long>(m_CurrentSection.left), static_cast<long>(m_CurrentSection.top),
              static_cast<long>(m_CurrentSection.right - m_CurrentSection.left),
              static_cast<long>(m_CurrentSection.bottom - m_CurrentSection.top));
    return true;
}

int CRenderWin::CreateWin(HWND parent, HWND* lastWindow)
{
    // The result is -1 on failure and otherwise the screen count, with the newest window stored in
    // *lastWindow.
    if (!CreateScreen(RM_Preview, parent, true))
        return -1;
    if (lastWindow)
        *lastWindow = m_Screens.back().m_hWnd;
    return GetScreenCount();
}

void CRenderWin::DestroyScreen()
{
    CCallTrace trace("CRenderWin::DestroyScreen");
    // Only the first window is destroyed here; every screen is then released and the list cleared.
    if (!m_Screens.empty() && platform::IsWindow(m_Screens[0].m_hWnd))
        platform::DestroyWindow(m_Screens[0].m_hWnd);
    ReleaseScreens();
}

void CRenderWin::ReleaseScreens()
{
    for (CRenderScreen& s : m_Screens)
        s.Release();
    m_Screens.clear();
    // The current-screen pointer points into the cleared vector, so it is reset together with it.
    m_pCurrentScreen = nullptr;
}

bool CRenderWin::IsRenderWindow(HWND hwnd)
{
    // Screens that are set to stay black do not count as render windows, and neither does any
    // window that is not in the list.
    for (const CRenderScreen& s : m_Screens)
        if (s.m_hWnd == hwnd)
            return !s.IsLeaveBlack();
    return false;
}

int CRenderWin::OnWindowMessage(HWND hwnd, UINT message, WPARAM, LPARAM)
{
    if (message != WM_SIZE)
        return 0;
    for (const CRenderScreen& s : m_Screens) {
        if (s.m_hWnd != hwnd)
            continue;
        RECT client;
        // The current section follows whichever screen was resized. The virtual screen follows
        // only windows that are not monitor windows, because a monitor window's layout comes from
        // the monitors.
        if (platform::GetClientRect(hwnd, &client)) {
            m_CurrentSection = client;
            if (!s.m_MonitorWindow)
                m_VirtualScreen = client;
        }
        // The frame's targets of the old size would stay pooled for good: the next frame
        // makes them at the new one.
        if (CTextureManager* textures = GetTextureManager())
            textures->DeleteFreeFrameTargets();
        break;
    }
    return 0;
}

void CRenderWin::UpdateWindowTitle()
{
    if (!g_pAppType || g_pAppType->m_RunMode != RM_Windowed || m_Screens.empty())
        return;
    // Frames are counted on every call, but the rate and title are only updated once more than a
    // second has passed. For example, 90 frames over 1.5 s give 60 fps.
    ++m_TitleFrames;
    double now = m_Timer.GetTimeMs() / 1000.0;
    double seconds = now - m_LastTitleTime;
    if (seconds <= 1.0)
        return;
    m_Fps = static_cast<float>(m_TitleFrames / seconds);
    m_TitleFrames = 0;
    m_LastTitleTime = now;
    QString version = m_pUserApp ? m_pUserApp->GetVersion() : QString();
    QString scene = m_pUserApp ? m_pUserApp->GetSceneName() : QString();
    char title[512];
    std::snprintf(title, sizeof(title), "Glimra v%s - %s", version.toLocal8Bit().constData(),
                  scene.toLocal8Bit().constData());
    platform::SetWindowText(m_Screens[0].m_hWnd, title);
}
