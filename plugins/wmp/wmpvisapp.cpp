/*
 * Hosts the visualization engine inside the media player's window. Create builds the user app and
 * the music-vis app type for the host window. Render runs one engine frame each time the player
 * calls it, and Destroy tears both objects down. Create calls Destroy first, so a second Create
 * for another window replaces the engine, and the destructor calls Destroy, so releasing the last
 * use count also ends the engine. Each Render dispatches pending display messages, moves the first
 * render window when the host's client rectangle has changed, feeds the waveform to the sound
 * analyser and then calls RunFrame.
 */
#include "plugins/wmp/wmpvisapp.h"

#include "app/apprender.h"
#include "app/apprenderogl.h"
#include "app/log.h"
#include "app/windowappsystem.h"
#include "platform/messagebox.h"
#include "platform/window/window.h"
#include "plugins/wmp/apptypemusicvis.h"
#include "sound/soundanalyzer.h"

#include <QDateTime>

// Gives the time stamps of the init log lines below; UTC keeps them independent of the machine's
// time zone.
QString GetUtcDateTimeText()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

CWMPVisAppSingelton::~CWMPVisAppSingelton()
{
    CCallTrace trace("CWMPVisAppSingelton::~CWMPVisAppSingelton");
    CLog::Log("-- Shutdown singelton instance --");
    // With no engine left, Destroy changes nothing, so deleting a host the player has already
    // destroyed does no second teardown.
    Destroy();
}

HRESULT CWMPVisAppSingelton::Create(HWND hWnd)
{
    CCallTrace trace("CWMPVisAppSingelton::Create");
    CLog::Log("-- Creation and init of singelton instance started --");
    // A null window fails before any existing engine is touched.
    if (!hWnd)
        return E_FAIL;

    // Tears down the engine of an earlier window before its pointers are overwritten, so its
    // objects are not lost.
    Destroy();
    m_hHostWnd = hWnd;

    if (s_UseSystemShell) {
        // Function-local static: made on the first Create and shared by every later one, so the
        // default app system outlives each engine.
        static CWindowAppSystem windowSystem;
        SetDefaultAppSystem(&windowSystem);
        CAppTypeWin::SetRenderFactory(CreateAppRenderOGL);
    }

    // The pointers are stored before Init runs, so a failed Init still leaves them for Destroy to
    // free.
    m_pUserApp = new CWMPVisApp();
    m_pAppType = new CAppTypeMusicVis(m_pUserApp);
    m_pAppType->m_hParentWnd = hWnd;
    // Destroying the render window must not post a quit message into the player's thread.
    m_pAppType->m_PostQuitOnDestroy = false;

    CLog::Log("Initializing plugin at %s", GetUtcDateTimeText().toLatin1().constData());
    if (!m_pAppType->Init()) {
        platform::CMessageBox::Show(hWnd, QString::fromLocal8Bit(CLog::GetFirstError()),
                                    QStringLiteral("Failed to init plugin"), platform::MB_OK);
        // S_FALSE is not a failure code: m_Initialised stays false, so Render returns S_OK without
        // drawing until Destroy or another Create.
        return S_FALSE;
    }
    // An empty last rectangle makes the first Render see a size change and place and show the
    // render window, unless the host's client area is itself empty.
    m_LastClientRect = RECT{};
    CLog::Log("-- Init completed at %s", GetUtcDateTimeText().toLatin1().constData());
    m_Initialised = true;
    return S_OK;
}

HRESULT CWMPVisAppSingelton::Destroy()
{
    CCallTrace trace("CWMPVisAppSingelton::Destroy");
    // An engine whose initialisation failed is torn down as well: its objects and any
    // window it made would otherwise stay until the process ends.
    if (m_Initialised || m_pAppType || m_pUserApp) {
        if (m_pAppType) {
            CLog::Log("ShutdownApp");
            m_pAppType->ShutdownApp();
        }
        CLog::Log("Cleanup");
        if (m_pUserApp)
            m_pUserApp->Free();
        delete m_pUserApp;
        m_pUserApp = nullptr;
        delete m_pAppType;
        m_pAppType = nullptr;
        // Clearing the host window makes Render return E_UNEXPECTED until the next Create.
        m_hHostWnd = 0;
        m_Initialised = false;
    }
    return S_OK;
}

HRESULT CWMPVisAppSingelton::Render(const TimedLevel* pLevels)
{
    if (!m_hHostWnd)
        return E_UNEXPECTED;
    if (!pLevels)
        return E_POINTER;
    // An engine whose initialisation failed draws nothing.
    if (!m_Initialised || !m_pAppType)
        return S_OK;

    // The player's own message loop knows nothing of our render windows' display
    // connection: their keys, clicks and closes are handed out here, once a frame.
    for (int i = 0; i < kMessagesPerFrame; ++i) {
        bool quit = false;
        // At most kMessagesPerFrame (64) messages are dispatched per call, so a flood of input
        // cannot hold up the player's render call; a false return ends the loop early.
        if (!m_pAppType->m_pSystem->PeekAndDispatch(&quit))
            break;
    }
    // Messages are still dispatched for a hidden window, but no frame is run and the analyser gets
    // no data.
    if (!platform::IsWindowVisible(m_hHostWnd))
        return S_OK;

    RECT client;
    // Acts only on a change. For example, going from 0,0,640,480 to 0,0,800,600 logs width 800 and
    // height 600, stores the rectangle and moves the first render window to it.
    if (platform::GetClientRect(m_hHostWnd, &client) &&
        (client.left != m_LastClientRect.left || client.top != m_LastClientRect.top ||
         client.right != m_LastClientRect.right || client.bottom != m_LastClientRect.bottom)) {
        const long width = client.right - client.left;
        const long height = client.bottom - client.top;
        CLog::Log("Window size changed %ld %ld %ld %ld", long(client.left), long(client.top), width,
                  height);
        m_LastClientRect = client;
        if (m_pAppType->m_pAppRender) {
            if (const HWND first = m_pAppType->m_pAppRender->GetFirstWindow()) {
                // A zero or negative size keeps the render window's old size but still shows it.
                if (width > 0 && height > 0)
                    platform::SetWindowPos(first, client.left, client.top, int(width), int(height),
                                           true);
                platform::ShowWindow(first, true);
            }
        }
    }

    if (CSoundAnalyzer* analyzer = m_pAppType->m_pSoundAnalyzer) {
        analyzer->SetEnabled(true);
        analyzer->m_MusicPresent = true;
        // 1024 samples starting at the first channel's waveform, flagged as unsigned 8-bit planar;
        // the analyser is enabled and marked as having music on every call.
        analyzer->ProcessBlock(1024, &pLevels->waveform[0][0], SBF_U8Planar);
    }
    // Exactly one engine frame per render call, so the player's call rate sets the frame rate.
    m_pAppType->RunFrame();
    return S_OK;
}
