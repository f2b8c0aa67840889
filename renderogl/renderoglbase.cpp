#include "renderogl/renderoglbase.h"

#include "app/apptypewin.h"
#include "app/log.h"
#include "app/stats.h"
#include "app/userapp3d.h"
#include "platform/messagebox.h"
#include "platform/window/glcontext.h"
#include "platform/window/window.h"
#include "render/monitorinfo.h"
#include "render/rendercontext.h"
#include "renderogl/gl.h"
#include "renderogl/noisetextures.h"
#include "renderogl/renderstatemanagerogl.h"
#include "renderogl/texturemanagerogl.h"

#include <algorithm>
#include <cstring>

CRenderOGLBase::FxManagerFactory CRenderOGLBase::s_pCreateFxManager = nullptr;
void (*CRenderOGLBase::s_pBeforeBackBufferReadForTesting)(CRenderOGLBase*) = nullptr;
bool CRenderOGLBase::s_SwitchErrorLogged = false;

namespace {
const char* kNeedsGL2 =
    "This program needs a graphics card with drivers that supports at least OpenGL 2.0\n\n"
    "You probably only need to update your graphics card driver.\n"
    "Please go to you graphics card vendors web site and download the latest drivers.\n\n"
    "You might also be able to download the drivers using windows update.\n"
    "Start windows update and see if you can download any update relating to 'Display'";

void DeleteNoiseTextures(CNoiseTextures* noise)
{
    delete noise;
}

RECT UnionRect(const RECT& a, const RECT& b)
{
    if (a.right <= a.left || a.bottom <= a.top)
        return b;
    if (b.right <= b.left || b.bottom <= b.top)
        return a;
    RECT r;
    r.left = std::min(a.left, b.left);
    r.top = std::min(a.top, b.top);
    r.right = std::max(a.right, b.right);
    r.bottom = std::max(a.bottom, b.bottom);
    return r;
}
} // namespace

CRenderOGLBase::CRenderOGLBase(HINSTANCE hInstance, CUserApp3d* userApp)
    : CRenderWin(hInstance, userApp)
{
}

CRenderOGLBase::~CRenderOGLBase()
{
    // The quad buffers and the pools need the context current to free their GL names.
    if (m_pRenderContext && m_pRenderContext->m_GLContext) {
        for (int i = 0; i < GetScreenCount(); ++i)
            if (MakeCurrentOn(i))
                break;
    }
    ReleaseFrameCopies();
    ReleaseDeviceObjects();
}

bool CRenderOGLBase::Init()
{
    CCallTrace trace("CRender::Init");
    if (!m_pRenderContext)
        m_pRenderContext = new CRenderContext;
    CRenderWin::Init(true);
    return true;
}

void CRenderOGLBase::RefreshMonitorRects()
{
    UpdateMonitorRects();
}

void CRenderOGLBase::RefreshMonitorLayout()
{
    UpdateMonitorRects();
}

bool CRenderOGLBase::SwitchToDevice(int index)
{
    return index == 0;
}

bool CRenderOGLBase::MakeCurrentOn(int index)
{
    CRenderScreen* s = GetScreen(index);
    return m_pRenderContext && s->m_PixelFormatSet &&
           platform::MakeCurrent(s->GetDC(), m_pRenderContext->m_GLContext);
}

bool CRenderOGLBase::InitOpenGL(int screenIndex)
{
    CCallTrace trace("CRenderOGLBase::InitOpenGL");
    CRenderScreen* screen = GetScreen(screenIndex);
    HWND dc = screen->GetDC();
    platform::SPixelFormat pf;
    // The visual was chosen when the window was made; here it is only checked.
    if (!platform::GetWindowPixelFormat(dc, &pf))
        return CLog::LogError("ChoosePixelFormat failed");
    m_pRenderContext->m_PixelFormat = pf;
    screen->m_PixelFormatSet = true;
    CLog::Log("Pixelformat: %ld Color: %ld Depth: %ld Stencil: %ld DoubleBuffer: %ld Software: "
              "%ld mcd: %ld icd: %ld",
              static_cast<long>(pf.id), static_cast<long>(pf.colorBits),
              static_cast<long>(pf.depthBits), static_cast<long>(pf.stencilBits),
              static_cast<long>(pf.doubleBuffer), static_cast<long>(pf.software), 0L,
              static_cast<long>(!pf.software));

    m_pRenderContext->m_GLContext = platform::CreateGLContext(dc);
    if (!m_pRenderContext->m_GLContext)
        return CLog::LogError("wglCreateContext failed. LastError: %lx",
                              platform::GetLastGLError());
    if (!platform::MakeCurrent(dc, m_pRenderContext->m_GLContext))
        return CLog::LogError("wglMakeCurrent failed. LastError: %lx", platform::GetLastGLError());

    auto str = [](GLenum name) {
        const GLubyte* s = glGetString(name);
        return s ? reinterpret_cast<const char*>(s) : "";
    };
    CLog::Log("OGLInfo : %s, %s, %s", str(GL_VENDOR), str(GL_RENDERER), str(GL_VERSION));
    CStats::Get()->opengl =
        QString::asprintf("%s, %s, %s", str(GL_VENDOR), str(GL_RENDERER), str(GL_VERSION));

    const char* failure = nullptr;
    GLenum glewResult = glewInit();
    if (glewResult != GLEW_OK) {
        CLog::LogError("Failed to init Glew %s",
                       reinterpret_cast<const char*>(glewGetErrorString(glewResult)));
        m_GLUnusable = true;
    } else if (!GLEW_VERSION_2_0) {
        failure = kNeedsGL2;
    }
    if (!m_GLUnusable && !failure) {
        CRenderContext* c = m_pRenderContext;
        c->m_pRenderStateManager = new CRenderStateManagerOGL(c);
        c->m_pTextureManager = new CTextureManagerOGL(c);
        if (s_pCreateFxManager && !s_pCreateFxManager(c))
            failure = "Failed to init the FxManager";
        c->m_pNoiseTextures = new CNoiseTextures(c);
        c->m_pDeleteNoiseTextures = DeleteNoiseTextures;
    }
    if (failure) {
        m_GLUnusable = true;
        CLog::LogError("%s", failure);
        bool quiet = g_pAppType && g_pAppType->m_AppKind == AK_Screensaver &&
                     g_pAppType->m_RunMode != RM_Preview;
        if (!quiet)
            platform::CMessageBox::Show(0, QString::fromLocal8Bit(failure), "Glimra visualizer",
                                        platform::MB_OK);
    }
    if (m_GLUnusable)
        return false;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    platform::SetSwapInterval(dc, 1);
    return true;
}

bool CRenderOGLBase::Initialize3DEnvironment(ERunMode)
{
    CCallTrace trace("CRender::Initialize3DEnvironment");
    if (m_Screens.empty() || !m_pRenderContext)
        return false;
    m_VirtualScreen = RECT();
    int firstRendering = -1;
    for (int i = 0; i < GetScreenCount(); ++i) {
        CRenderScreen* s = GetScreen(i);
        if (s->IsLeaveBlack()) {
            platform::ShowWindow(s->m_hWnd, true);
            continue;
        }
        if (m_pRenderContext->m_GLContext) {
            platform::SPixelFormat pf;
            HWND dc = s->GetDC();
            if (!platform::GetWindowPixelFormat(dc, &pf))
                return CLog::LogError("(Shared) ChoosePixelFormat failed");
            if (pf.id != m_pRenderContext->m_PixelFormat.id)
                return CLog::LogError("(Shared) SetPixelFormat failed");
            s->m_PixelFormatSet = true;
        } else if (!InitOpenGL(i)) {
            return false;
        }
        if (firstRendering < 0)
            firstRendering = i;
        if (s->m_MonitorWindow && s->m_pMonitor)
            m_VirtualScreen = UnionRect(m_VirtualScreen, s->m_pMonitor->m_Rect);
    }
    if (firstRendering < 0) {
        // Without a window that renders there is no context to draw or make textures with.
        for (CRenderScreen& s : m_Screens)
            platform::ShowWindow(s.m_hWnd, true);
        return CLog::LogError("No render window: every monitor is left black");
    }
    // Window 0 when it renders; a left-black window cannot take the context.
    SwitchToRenderWindow(firstRendering);
    // Copies of frames drawn for earlier windows are no pictures of these.
    ReleaseFrameCopies();
    if (GetScreenCount() == 1)
        m_VirtualScreen = m_CurrentSection;
    CLog::Log("Virtual screen size %ld,%ld %ldx%ld", static_cast<long>(m_VirtualScreen.left),
              static_cast<long>(m_VirtualScreen.top),
              static_cast<long>(m_VirtualScreen.right - m_VirtualScreen.left),
              static_cast<long>(m_VirtualScreen.bottom - m_VirtualScreen.top));
    // The context is current on a window that renders, so the textures can be made.
    if (!m_GLUnusable && m_pRenderContext->m_pNoiseTextures)
        m_pRenderContext->m_pNoiseTextures->Create(m_pRenderContext->m_pTextureManager);
    for (CRenderScreen& s : m_Screens)
        platform::ShowWindow(s.m_hWnd, true);
    return true;
}

bool CRenderOGLBase::SwitchToRenderWindow(int index)
{
    if (index < 0 || index >= GetScreenCount())
        return false;
    CRenderScreen* s = GetScreen(index);
    m_pCurrentScreen = s;
    if (s->m_MonitorWindow && s->m_pMonitor) {
        m_CurrentSection = s->m_pMonitor->m_Rect;
    } else {
        RECT client;
        if (platform::GetClientRect(s->m_hWnd, &client)) {
            m_CurrentSection = client;
            m_VirtualScreen = client;
        }
    }
    // A window left black never takes the context (it has no pixel format): the context
    // stays where it is, as it does when a screenshot passes over such a window.
    if (GetScreenCount() > 1 && m_pRenderContext && !s->IsLeaveBlack()) {
        if (!MakeCurrentOn(index) && !s_SwitchErrorLogged) {
            s_SwitchErrorLogged = true;
            CLog::LogError("Unable to switch to ogl render unit: %lx. First and only error of "
                           "this type printed",
                           platform::GetLastGLError());
        }
    }
    return true;
}

bool CRenderOGLBase::Render3DEnvironment(bool black)
{
    return RenderFrame(black, false);
}

bool CRenderOGLBase::RenderFrameForPicture()
{
    if (m_DrawingFrame || !m_WindowsDrawn || m_Screens.empty())
        return false;
    RenderFrame(m_LastFrameBlack, true);
    for (int i = 0; i < GetScreenCount() && size_t(i) < m_FrameCopies.size(); ++i)
        if (!GetScreen(i)->IsLeaveBlack() && m_FrameCopies[size_t(i)] &&
            m_FrameCopies[size_t(i)]->HoldsFrame())
            return true;
    return false;
}

bool CRenderOGLBase::RenderFrame(bool black, bool forPicture)
{
    if (m_Screens.empty()) {
        if (m_pUserApp && !forPicture)
            m_pUserApp->FrameFinished();
        return true;
    }
    // A frame drawn for its picture is not one of the loop's: the title's frame rate
    // does not count it.
    if (!forPicture)
        UpdateWindowTitle();
    m_DrawingFrame = true;
    // Only a frame whose picture somebody reads pays for the copy; what is asked for
    // while it is drawn waits for the next frame.
    const bool screenshotWaiting = IsScreenshotWaiting();
    const bool pictureWanted = forPicture || screenshotWaiting || m_Screenshot.IsRecording();
    int lastDrawn = -1;
    for (int i = 0; i < GetScreenCount(); ++i)
        if (!GetScreen(i)->IsLeaveBlack())
            lastDrawn = i;
    for (int i = 0; i < GetScreenCount(); ++i) {
        CRenderScreen* s = GetScreen(i);
        // Left-black windows have no pixel format and never get the context.
        if (s->IsLeaveBlack())
            continue;
        if (!SwitchToRenderWindow(i))
            break;
        const bool intoCopy = BeginWindowFrame(i, pictureWanted);
        // The window's size at the frame's start tells, after the crash report's picture
        // is read from the window, whether it was resized meanwhile.
        RECT windowSize{};
        const bool keepCrashFrame =
            m_KeepCrashFrame && (intoCopy || platform::GetClientRect(s->m_hWnd, &windowSize));
        DrawCurrentWindow(black);
        if (intoCopy)
            FrameCopyOf(i)->SetDrawn();
        if (m_KeepCrashFrame) {
            m_KeepCrashFrame = false;
            m_CrashFrameKept = keepCrashFrame && KeepCrashPicture(intoCopy, windowSize);
        }
        // A screenshot asked for is taken once every window's frame is drawn, from the
        // frames' copies; reading them moves the context over the windows, so it comes
        // back to this one to present it. Pictures written meanwhile are reported by
        // every frame.
        if (i == lastDrawn && screenshotWaiting) {
            TakeRequestedScreenshots();
            if (m_pCurrentScreen != s)
                SwitchToRenderWindow(i);
        } else if (i == lastDrawn && m_Screenshot.HasScreenshotsToReport()) {
            m_Screenshot.ReportWrittenScreenshots();
        }
        EndWindowFrame(i, intoCopy);
        // Presented before the context moves on: Mesa's software GL drops a window's back
        // buffer when the one context is made current on another window.
        platform::SwapBuffers(s->GetDC());
    }
    m_DrawingFrame = false;
    if (lastDrawn >= 0) {
        m_WindowsDrawn = true;
        m_LastFrameBlack = black;
    }
    if (m_pUserApp && !forPicture)
        m_pUserApp->FrameFinished();
    return true;
}

bool CRenderOGLBase::KeepCrashPicture(bool intoCopy, const RECT& windowSize)
{
    // A frame in the copy is read from there, as every reader's is.
    if (intoCopy)
        return m_Screenshot.KeepFrameForCrashReport();
    // Otherwise from the window's back buffer, before it is presented: no copy is made for
    // a picture due every now and then, and the frame is the one shown.
    m_CrashReadWindowSize = &windowSize;
    const bool kept = m_Screenshot.KeepFrameForCrashReport();
    m_CrashReadWindowSize = nullptr;
    return kept;
}

bool CRenderOGLBase::RenderKeepingFrameForCrashReport()
{
    m_KeepCrashFrame = true;
    m_CrashFrameKept = false;
    Render3DEnvironment(false);
    m_KeepCrashFrame = false;
    return m_CrashFrameKept;
}

void CRenderOGLBase::Cleanup3DEnvironment()
{
    CCallTrace trace("CRender::Cleanup3DEnvironment");
    CRender::Cleanup3DEnvironment();
    if (m_pUserApp)
        m_pUserApp->InvalidateDeviceObjects();
    ReleaseFrameCopies();
    ReleaseScreens();
}

void CRenderOGLBase::DrawCurrentWindow(bool black)
{
    if (m_GLUnusable || black || !m_pUserApp) {
        static const float kBlack[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        Clear(kBlack, 1.0f, CF_Color | CF_Depth);
    } else {
        m_pUserApp->Render(this);
    }
}

CFrameCopyOGL* CRenderOGLBase::FrameCopyOf(int index)
{
    if (m_FrameCopies.size() <= size_t(index))
        m_FrameCopies.resize(size_t(index) + 1);
    std::unique_ptr<CFrameCopyOGL>& copy = m_FrameCopies[size_t(index)];
    if (!copy)
        copy = std::make_unique<CFrameCopyOGL>();
    return copy.get();
}

const CFrameCopyOGL* CRenderOGLBase::CurrentFrameCopy() const
{
    for (size_t i = 0; i < m_Screens.size() && i < m_FrameCopies.size(); ++i)
        if (&m_Screens[i] == m_pCurrentScreen)
            return m_FrameCopies[i].get();
    return nullptr;
}

bool CRenderOGLBase::MakeFrameCopy(CFrameCopyOGL* copy, int width, int height)
{
    // Without framebuffer objects (no usable GL) there is nothing to make one with.
    if (!m_pRenderContext || !glGenFramebuffers || !glBlitFramebuffer)
        return false;
    const platform::SPixelFormat& pixelFormat = m_pRenderContext->m_PixelFormat;
    SFrameCopyFormat format;
    format.alpha = pixelFormat.alphaBits > 0;
    format.depthBits = pixelFormat.depthBits;
    format.stencilBits = pixelFormat.stencilBits;
    return copy->Prepare(width, height, format);
}

bool CRenderOGLBase::BeginWindowFrame(int index, bool pictureWanted)
{
    CFrameCopyOGL* copy = FrameCopyOf(index);
    if (pictureWanted)
        copy->m_FramesUnused = 0;
    else if (copy->m_FramesUnused < kFramesToKeepUnusedCopy)
        ++copy->m_FramesUnused;
    if (!pictureWanted) {
        // Drawn straight into the window: the copy no longer holds the window's last
        // frame, and once it is no longer kept it is freed. Its memory stays with the
        // process, where the driver's per-frame buffers reuse it: handing the heap back
        // to the kernel would return their working memory too, and have the next frames
        // fault it in again page by page.
        copy->SetStale();
        if (copy->GetFramebuffer() && copy->m_FramesUnused >= kFramesToKeepUnusedCopy)
            copy->Free();
        if (m_pRenderContext && glBindFramebuffer) {
            m_pRenderContext->m_WindowFramebuffer = 0;
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
        return false;
    }
    const int width = GetWidth();
    const int height = GetHeight();
    if (!MakeFrameCopy(copy, width, height)) {
        // The frame is still drawn, straight into the window; only reading it back fails.
        copy->Free();
        if (!copy->m_RefusalLogged) {
            copy->m_RefusalLogged = true;
            CLog::LogError("Unable to make the off-screen copy of a %dx%d frame: it is drawn "
                           "into the window and cannot be read back",
                           width, height);
        }
        if (m_pRenderContext && glBindFramebuffer) {
            m_pRenderContext->m_WindowFramebuffer = 0;
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
        return false;
    }
    copy->m_RefusalLogged = false;
    m_pRenderContext->m_WindowFramebuffer = copy->GetFramebuffer();
    glBindFramebuffer(GL_FRAMEBUFFER, copy->GetFramebuffer());
    return true;
}

void CRenderOGLBase::EndWindowFrame(int index, bool intoCopy)
{
    CFrameCopyOGL* copy = FrameCopyOf(index);
    if (intoCopy && copy->GetFramebuffer())
        copy->PresentToWindow();
    if (m_pRenderContext)
        m_pRenderContext->m_WindowFramebuffer = 0;
}

void CRenderOGLBase::ReleaseFrameCopies()
{
    const bool current = m_pRenderContext && m_pRenderContext->m_GLContext &&
                         platform::GetCurrentContext() == m_pRenderContext->m_GLContext;
    for (std::unique_ptr<CFrameCopyOGL>& copy : m_FrameCopies) {
        if (!copy)
            continue;
        // Without the context current its names cannot be deleted; deleting the
        // context frees them.
        if (current)
            copy->Free();
        else
            copy->Forget();
    }
    m_FrameCopies.clear();
    m_WindowsDrawn = false;
    m_LastFrameBlack = false;
    if (m_pRenderContext)
        m_pRenderContext->m_WindowFramebuffer = 0;
}

SScreenRect CRenderOGLBase::GetCurrentPictureSize() const
{
    SScreenRect size;
    if (m_CrashReadWindowSize && !IsFramebufferBound()) {
        size.right = m_CrashReadWindowSize->right - m_CrashReadWindowSize->left;
        size.bottom = m_CrashReadWindowSize->bottom - m_CrashReadWindowSize->top;
        return size;
    }
    const CFrameCopyOGL* copy = CurrentFrameCopy();
    if (copy && copy->HoldsFrame()) {
        size.right = copy->GetWidth();
        size.bottom = copy->GetHeight();
    }
    return size;
}

bool CRenderOGLBase::IsRenderWindowDrawn(int index) const
{
    return index >= 0 && index < GetScreenCount() && !m_Screens[size_t(index)].IsLeaveBlack();
}

bool CRenderOGLBase::ReadPixels(void* destination, int width, int height)
{
    if (!destination || width <= 0 || height <= 0)
        return false;
    if (IsFramebufferBound()) {
        // A render target has the size it was begun with, and is read while bound.
        ReadFramebufferPicture(destination, width, height, GetWidth(), GetHeight());
        return true;
    }
    if (m_CrashReadWindowSize)
        return ReadWindowBackBuffer(destination, width, height, *m_CrashReadWindowSize);
    // A window: its last frame as drawn, at the size it was drawn at.
    const CFrameCopyOGL* copy = CurrentFrameCopy();
    return copy && copy->Read(destination, width, height);
}

bool CRenderOGLBase::ReadWindowBackBuffer(void* destination, int width, int height,
                                          const RECT& windowSize)
{
    // The driver reallocates the window's buffer, empty, when it sees the window resized:
    // only a window that kept its size from the frame's start until after the read held
    // the whole frame throughout.
    auto keptItsSize = [&] {
        RECT now;
        return m_pCurrentScreen && platform::GetClientRect(m_pCurrentScreen->m_hWnd, &now) &&
               now.right - now.left == windowSize.right - windowSize.left &&
               now.bottom - now.top == windowSize.bottom - windowSize.top;
    };
    if (!keptItsSize())
        return false;
    if (s_pBeforeBackBufferReadForTesting)
        s_pBeforeBackBufferReadForTesting(this);
    GLint previousFramebuffer = 0, previousBuffer = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glGetIntegerv(GL_READ_BUFFER, &previousBuffer);
    glReadBuffer(GL_BACK);
    ReadFramebufferPicture(destination, width, height, windowSize.right - windowSize.left,
                           windowSize.bottom - windowSize.top);
    glReadBuffer(GLenum(previousBuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousFramebuffer));
    return keptItsSize();
}
