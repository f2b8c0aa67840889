/*
 * Adapts the OpenGL renderer (CRenderOGL) to the shell's CAppRender interface. Most calls forward
 * one to one; the monitor calls copy fields between SAppMonitor and the renderer's CMonitorInfo
 * records. The movie calls go to the renderer's m_Screenshot writer. The adapter creates the
 * renderer in its constructor and deletes it in its destructor. CreateAppRenderOGL also gives the
 * raw renderer pointer to the application object, and that pointer is valid only while the adapter
 * lives.
 */
#include "app/apprenderogl.h"

#include "app/apptypewin.h"
#include "render/monitorinfo.h"
#include "renderogl/renderogl.h"

#include <algorithm>
#include <thread>

CAppRenderOGL::CAppRenderOGL(HINSTANCE hInstance, CUserApp3d* pUserApp)
    : m_pRender(new CRenderOGL(hInstance, pUserApp))
{
}

CAppRenderOGL::~CAppRenderOGL()
{
    // The renderer goes with the adapter, so anything holding GetRender() or app.m_pRender must
    // drop it before this point.
    delete m_pRender;
}

bool CAppRenderOGL::IsDeviceOk()
{
    return m_pRender->IsDeviceOk();
}

bool CAppRenderOGL::Init()
{
    return m_pRender->Init();
}

int CAppRenderOGL::GetMonitorCount()
{
    return m_pRender->GetMonitors().size();
}

SAppMonitor CAppRenderOGL::GetMonitor(int index)
{
    // index must be below GetMonitorCount(); the record is read through the renderer's list, not
    // cached here.
    const CMonitorInfo* info = m_pRender->GetMonitors().at(index);
    SAppMonitor monitor;
    // The adapter name is converted from the local 8-bit encoding, so it compares with the names
    // the settings' screens use.
    monitor.deviceName = QString::fromLocal8Bit(info->m_AdapterName);
    monitor.leaveBlack = info->m_LeaveBlack;
    monitor.sectionX = info->m_SectionX;
    monitor.sectionY = info->m_SectionY;
    monitor.sectionWidth = info->m_SectionWidth;
    monitor.sectionHeight = info->m_SectionHeight;
    return monitor;
}

void CAppRenderOGL::SetMonitor(int index, const SAppMonitor& monitor)
{
    // The device name is not written back: only the black flag and the section rectangle can be
    // changed from the shell.
    CMonitorInfo* info = m_pRender->GetMonitors().at(index);
    info->m_LeaveBlack = monitor.leaveBlack;
    info->m_SectionX = monitor.sectionX;
    info->m_SectionY = monitor.sectionY;
    info->m_SectionWidth = monitor.sectionWidth;
    info->m_SectionHeight = monitor.sectionHeight;
}

bool CAppRenderOGL::CreateScreen(ERunMode mode, HWND parent, bool visible)
{
    return m_pRender->CreateScreen(mode, parent, visible);
}

bool CAppRenderOGL::Initialize3DEnvironment(ERunMode mode)
{
    return m_pRender->Initialize3DEnvironment(mode);
}

bool CAppRenderOGL::Render3DEnvironment(bool black)
{
    return m_pRender->Render3DEnvironment(black);
}

void CAppRenderOGL::Cleanup3DEnvironment()
{
    m_pRender->Cleanup3DEnvironment();
}

void CAppRenderOGL::DestroyScreen()
{
    m_pRender->DestroyScreen();
}

HWND CAppRenderOGL::GetFirstWindow()
{
    return m_pRender->GetMainWindow();
}

bool CAppRenderOGL::IsDrawnRenderWindow(HWND hWnd)
{
    return m_pRender->IsRenderWindow(hWnd);
}

void CAppRenderOGL::OnWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    m_pRender->OnWindowMessage(hWnd, message, wParam, lParam);
}

void CAppRenderOGL::RequestScreenshot(const QString& path, bool hiRes)
{
    m_pRender->RequestScreenshot(path, hiRes);
}

bool CAppRenderOGL::RenderKeepingFrameForCrashReport()
{
    return m_pRender->RenderKeepingFrameForCrashReport();
}

bool CAppRenderOGL::StartMovie(const QString& path, bool showCompressionDialog)
{
    // The pictures are encoded beside the drawing of the next frames: a 1080p picture
    // takes about as long to encode as a frame to draw.
    const int cores = int(std::thread::hardware_concurrency());
    // One encoder thread per four cores, kept between 1 and 3: 8 cores give 2 threads, 16 give 4
    // clamped to 3, and a count of 0 (unknown) gives 1.
    m_pRender->m_Screenshot.SetEncoderThreads(std::clamp(cores / 4, 1, 3));
    return m_pRender->m_Screenshot.StartMovie(path, showCompressionDialog);
}

bool CAppRenderOGL::AddMovieFrame(int fps)
{
    m_pRender->m_Screenshot.AddMovieFrame(fps);
    // The result is whether the writer is still recording after the frame, not whether this one
    // frame was stored.
    return m_pRender->m_Screenshot.IsRecording();
}

bool CAppRenderOGL::StopMovie(bool shutdown)
{
    return m_pRender->m_Screenshot.StopMovie(shutdown);
}

bool CAppRenderOGL::WasMovieMade()
{
    return m_pRender && m_pRender->m_Screenshot.WasMovieMade();
}

bool CAppRenderOGL::HasMovieLostItsName()
{
    return m_pRender && m_pRender->m_Screenshot.HasMovieLostItsName();
}

int CAppRenderOGL::GetMovieRefusal()
{
    return m_pRender ? m_pRender->m_Screenshot.GetMovieRefusal() : 0;
}

QString CAppRenderOGL::GetMovieFile()
{
    return m_pRender->m_Screenshot.GetMovieFile();
}

CAppRender* CreateAppRenderOGL(CAppTypeWin& app)
{
    auto* adapter = new CAppRenderOGL(app.m_hInstance, app.m_pUserApp);
    // The shell keeps both pointers: the adapter (returned, owned by the shell) and the renderer
    // behind it, which the adapter deletes.
    app.m_pRender = adapter->GetRender();
    return adapter;
}
