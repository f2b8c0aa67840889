/*
 * Hosts the 3D visualizer as a plugin inside a music player, with its render windows either
 * embedded in a parent window (child mode) or shown fullscreen. Init sets the engine up in child
 * mode. WinProc filters window messages, forwards keys to the player and routes commands and
 * system commands to OnKeyUp, OnCommand and OnSysCommand. ToggleFullscreen tears the screen down
 * and builds it again in the other mode. The methods share m_RunMode, m_EmbedState, m_Randomize,
 * m_Paused and the player record m_pWinampModule, and talk to the player through appmsg::kUser
 * messages that carry an IPC code.
 */
#include "plugins/wmp/apptypemusicvis.h"

#include "app/appmessages.h"
#include "app/apprender.h"
#include "app/log.h"
#include "app/userapp3d.h"
#include "platform/messagebox.h"
#include "platform/window/foreignwindow.h"
#include "platform/window/window.h"

#include <QFileInfo>
#include <QProcess>

#include <cstring>

// Passed to the base window type by the constructor, so it holds whatever was set before the
// object is built, or 0.
HINSTANCE g_hPluginInstance = 0;

namespace {

// Message identifiers compared against WinProc's message argument, alongside the ones in appmsg.
constexpr UINT kCreate = 0x0001;
constexpr UINT kKeyUp = 0x0101;
constexpr UINT kSysKeyUp = 0x0105;
constexpr UINT kWindowPosChanging = 0x0046;
constexpr UINT kNcActivate = 0x0086;
constexpr UINT kCommand = 0x0111;
constexpr UINT kRButtonUp = 0x0205;

// Key codes compared against wParam in the key messages.
constexpr WPARAM kVkEscape = 0x1B;
constexpr WPARAM kVkSpace = 0x20;
constexpr WPARAM kVkF1 = 0x70;
constexpr WPARAM kVkF2 = 0x71;
constexpr WPARAM kVkF3 = 0x72;
constexpr WPARAM kVkF4 = 0x73;

// System command values that OnSysCommand switches on.
constexpr WPARAM kScSize = 0xF000;
constexpr WPARAM kScMove = 0xF010;
constexpr WPARAM kScMaximize = 0xF030;
constexpr WPARAM kScKeyMenu = 0xF100;

// Minimum track width enforced in kGetMinMaxInfo: a smaller value from the host, such as 40, is
// raised to 64.
constexpr int kMinTrackWidth = 64;

// Shown in a message box when F1 is released (OnKeyUp).
const char* const kHelpText =
    "Note: Only scenes that are selected in the configuration window under \nthe music "
    "visualizer tab is shown in the winamp context menus.\n\nShortcut keys (Detached mode "
    "only):\nF2/F3 - Next scene\nF4 - Toggle scene randomization\nSpace - Goto random scene";

} // namespace

// There is no player record until m_pWinampModule is set elsewhere; while it is null, SendToPlayer
// sends nothing and returns 0. Randomization starts on.
CAppTypeMusicVis::CAppTypeMusicVis(CUserApp3d* pUserApp)
    : CAppTypeWin(g_hPluginInstance, pUserApp), m_pWinampModule(nullptr), m_EmbedState{},
      m_Randomize(true)
{
    // The destructor deletes only m_pAppRender, and m_pRender is never owned here.
    m_pRender = nullptr;
    m_MaxFps = 0.0f;
    m_AppKind = AK_WMP;
}

CAppTypeMusicVis::~CAppTypeMusicVis()
{
    // The adapter owns the renderer behind it.
    delete m_pAppRender;
    m_pAppRender = nullptr;
    // Cleared as well, so no pointer into the deleted adapter remains.
    m_pRender = nullptr;
}

bool CAppTypeMusicVis::Init()
{
    CCallTrace trace("CAppTypeMusicVis::Init");
    CAppTypeWin::Init(); // a renderer that failed is caught below, at CreateScreen
    // Child mode is chosen before CreateScreen, so the windows are made inside m_hParentWnd.
    m_RunMode = RM_Child;
    if (!m_pUserApp || !m_pUserApp->Init())
        return false;
    CreateWindowsClass();
    if (!m_pAppRender || !m_pAppRender->CreateScreen(m_RunMode, m_hParentWnd, true))
        return CLog::LogError("Unable to create window(s)");
    // Without a 3D environment nothing can be drawn: the host must not run the engine.
    if (!m_pAppRender->Initialize3DEnvironment(m_RunMode))
        return false;
    // A device that is not OK is reported to the user with the first logged error, yet Init still
    // returns true.
    if (!m_pAppRender->IsDeviceOk())
        platform::CMessageBox::Show(0, QString::fromLocal8Bit(CLog::GetFirstError()),
                                    QStringLiteral("Failed to init plugin"), platform::MB_OK);
    return true;
}

void CAppTypeMusicVis::ShutdownApp()
{
    // Adds only a call trace, then defers to the base shutdown.
    CCallTrace trace("CAppTypeMusicVis::ShutdownApp");
    CAppTypeWin::ShutdownApp();
}

// Sends appmsg::kUser to the player window, with the IPC code as lParam. A reply of 0 looks the
// same as having no player at all.
LRESULT CAppTypeMusicVis::SendToPlayer(WPARAM wParam, LPARAM code)
{
    if (!m_pWinampModule)
        return 0;
    return m_pSystem->SendMessage(m_pWinampModule->hwndParent, appmsg::kUser, wParam, code);
}

// A case that returns skips the base handler; a case that breaks falls through to
// CAppTypeWin::WinProc at the end.
LRESULT CAppTypeMusicVis::WinProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The render windows carry the player's module record, when there is one.
    winampVisModule* record = GetWindowRecord(hWnd);
    // Is 0 for windows without a record; each use below is guarded by a check on record.
    const HWND player = record ? record->hwndParent : 0;

    switch (message) {
    case kCreate:
        return 0;
    case appmsg::kSize:
        if (m_RunMode == RM_Child)
            CLog::Log("WM_SIZE: %ld %ld", long(lParam & 0xFFFF), long((lParam >> 16) & 0xFFFF));
        break;
    case appmsg::kEraseBkgnd:
        // A drawn render window with no record reports the background erased without drawing.
        // While the player answers 1 to kIpcIsPlaying, nothing is drawn here. Otherwise a single
        // frame is rendered and 0 is returned.
        if (m_pAppRender && m_pAppRender->IsDrawnRenderWindow(hWnd)) {
            if (!record)
                return 1;
            if (m_pSystem->SendMessage(player, appmsg::kUser, 0, kIpcIsPlaying) == 1)
                return 1;
            m_pAppRender->Render3DEnvironment(false);
            return 0;
        }
        break;
    case appmsg::kSetCursor:
        // In fullscreen the pointer is hidden and the message is reported handled.
        if (m_RunMode == RM_FullScreen) {
            m_pSystem->ShowCursor(false);
            return 1;
        }
        break;
    case appmsg::kGetMinMaxInfo:
        // A null lParam is skipped; in both cases 0 is returned without calling the base.
        if (auto* info = reinterpret_cast<appmsg::SMinMaxInfo*>(lParam)) {
            if (info->minTrackWidth < kMinTrackWidth)
                info->minTrackWidth = kMinTrackWidth;
        }
        return 0;
    // Position changes are swallowed here and never reach the base handler.
    case kWindowPosChanging:
        return 0;
    case kNcActivate:
        // Deactivation (wParam 0) in fullscreen returns 0 without the base handling it.
        if (wParam == 0 && m_RunMode == RM_FullScreen)
            return 0;
        break;
    case appmsg::kKeyDown:
        // These keys act on key-up in OnKeyUp, so their key-down is swallowed and not forwarded.
        // Every other key-down is posted to the player when there is a record.
        if (wParam == kVkF1 || wParam == kVkF2 || wParam == kVkF3 || wParam == kVkF4 ||
            wParam == kVkSpace)
            return 0;
        if (record)
            m_pSystem->PostMessage(player, message, wParam, lParam);
        return 0;
    case kKeyUp:
        // OnKeyUp sees every key-up. The player still gets the key-ups of F1–F4 and Space; only
        // Escape is held back.
        OnKeyUp(hWnd, wParam);
        if (record && wParam != kVkEscape)
            m_pSystem->PostMessage(player, message, wParam, lParam);
        return 0;
    case appmsg::kSysKeyDown:
        // Alt+Return toggles fullscreen, but only after at least one frame has been counted;
        // before that it is handled like any other system key.
        if (wParam == appmsg::kVkReturn && m_FrameCount > 0) {
            ToggleFullscreen();
            return 0;
        }
        // In child mode other system keys go to the player, and the result is 1 when the post
        // succeeded.
        if (m_pWinampModule && m_RunMode == RM_Child)
            return m_pSystem->PostMessage(m_pWinampModule->hwndParent, message, wParam, lParam) ? 1
                                                                                                : 0;
        break;
    case kSysKeyUp:
        if (m_pWinampModule && m_RunMode == RM_Child)
            return m_pSystem->PostMessage(m_pWinampModule->hwndParent, message, wParam, lParam) ? 1
                                                                                                : 0;
        break;
    case kCommand:
        // The message still reaches the base handler after OnCommand.
        OnCommand(hWnd, wParam, record);
        break;
    case appmsg::kSysCommand: {
        bool handled = false;
        // OnSysCommand sets handled; when it stays false the base handler processes the command.
        const LRESULT result = OnSysCommand(hWnd, wParam, lParam, &handled);
        if (handled)
            return result;
        break;
    }
    case appmsg::kLButtonDblClk:
        // After the first frame, double-clicks are swallowed; before it, they reach the base.
        if (m_FrameCount > 0)
            return 0;
        break;
    case kRButtonUp:
        CLog::Log("Open menu (RMB)");
        OpenMenu(hWnd);
        break;
    case appmsg::kPowerBroadcast:
        // Suspend pauses and resume unpauses; both return 1 without calling the base.
        if (wParam == appmsg::kPbtApmSuspend) {
            CLog::Log("PBT_APMSUSPEND detected. Pausing visualizer.");
            m_Paused = true;
            return 1;
        }
        if (wParam == appmsg::kPbtApmResumeSuspend) {
            CLog::Log("PBT_APMRESUMESUSPEND detected. Resuming visualizer.");
            m_Paused = false;
            return 1;
        }
        break;
    default:
        break;
    }
    return CAppTypeWin::WinProc(hWnd, message, wParam, lParam);
}

void CAppTypeMusicVis::OpenMenu(HWND hWnd)
{
    // The menu opens where the pointer is on the screen, not at the click's position
    // inside the window.
    int x = 0;
    int y = 0;
    GetCursorPos(&x, &y);
    if (m_pUserApp)
        m_pUserApp->ShowContextMenu(hWnd, x, y);
}

// Escape leaves fullscreen; in child mode it instead posts kClose to the window itself.
void CAppTypeMusicVis::OnKeyUp(HWND hWnd, WPARAM key)
{
    switch (key) {
    case kVkEscape:
        if (m_RunMode == RM_FullScreen) {
            CLog::Log("Exiting fullscreen");
            ToggleFullscreen();
        } else {
            m_pSystem->PostMessage(hWnd, appmsg::kClose, 0, 0);
        }
        break;
    case kVkF1:
        CLog::Log("Key: Help pressed");
        platform::CMessageBox::Show(hWnd, QString::fromLatin1(kHelpText),
                                    QStringLiteral("Glimra Help"), platform::MB_OK);
        break;
    case kVkF2:
        CLog::Log("Key: Previous preset pressed");
        if (m_pUserApp)
            m_pUserApp->PreviousPreset();
        break;
    case kVkF3:
        CLog::Log("Key: Next preset pressed.");
        if (m_pUserApp)
            m_pUserApp->NextPreset();
        break;
    case kVkF4:
        // F4 flips the flag and applies it without jumping (false). Space below keeps the flag and
        // passes true to jump to a random preset.
        m_Randomize = !m_Randomize;
        CLog::Log("Key: Toggle random preset: %ld", m_Randomize ? 1L : 0L);
        if (m_pUserApp)
            m_pUserApp->SetRandomPresets(m_Randomize, false);
        break;
    case kVkSpace:
        CLog::Log("Key: Goto random preset");
        if (m_pUserApp)
            m_pUserApp->SetRandomPresets(m_Randomize, true);
        break;
    default:
        break;
    }
}

void CAppTypeMusicVis::OnCommand(HWND hWnd, WPARAM wParam, winampVisModule* record)
{
    // The low word is the command id and the high word carries extra data: wParam 0x0001xxxx with
    // the random-presets id turns randomization on.
    const int id = int(wParam & 0xFFFF);
    const unsigned high = unsigned((wParam >> 16) & 0xFFFF);
    switch (id) {
    case kCmdToggleFullscreen:
        ToggleFullscreen();
        break;
    case kCmdExit:
        m_pSystem->PostMessage(hWnd, appmsg::kClose, 0, 0);
        break;
    case kCmdShowConfig:
        if (m_pUserApp)
            m_pUserApp->ShowConfiguration();
        break;
    case kCmdWebPage: {
        const char* page = "https://glimra.example/";
        // The page depends on m_AppKind, which the constructor sets to AK_WMP.
        if (m_AppKind == AK_Winamp)
            page = "https://glimra.example/winamp";
        else if (m_AppKind == AK_iTunes)
            page = "https://glimra.example/itunes";
        else if (m_AppKind == AK_WMP)
            page = "https://glimra.example/wmp";
        OpenWebPage(QString::fromLatin1(page));
        break;
    }
    case kCmdNextPreset:
        CLog::Log("Next preset clicked.");
        if (m_pUserApp)
            m_pUserApp->NextPreset();
        break;
    case kCmdPreviousPreset:
        CLog::Log("Previous preset clicked");
        if (m_pUserApp)
            m_pUserApp->PreviousPreset();
        break;
    case kCmdRandomPresets:
        // A high word of 0xFFFF is a query: the current flag is sent to the player with
        // kIpcRandomFlag. Any other value sets the flag, with 0 off and nonzero on.
        if (high == 0xFFFF) {
            if (record)
                m_pSystem->SendMessage(record->hwndParent, appmsg::kUser, m_Randomize ? 1 : 0,
                                       kIpcRandomFlag);
        } else {
            m_Randomize = high != 0;
            CLog::Log("Toggle random preset: %ld", m_Randomize ? 1L : 0L);
            if (m_pUserApp)
                m_pUserApp->SetRandomPresets(m_Randomize, false);
        }
        break;
    case kCmdGoFullscreen:
        CLog::Log("Go fullscreen clicked");
        break;
    case kCmdShowConfigClicked:
        CLog::Log("Show config clicked");
        if (m_pUserApp)
            m_pUserApp->ShowConfiguration();
        break;
    case kCmdOpenMenu:
        CLog::Log("Open menu");
        OpenMenu(hWnd);
        break;
    default:
        // Ids not handled above are passed to the user app unchanged.
        if (m_pUserApp)
            m_pUserApp->OnMenuCommand(id);
        break;
    }
}

LRESULT CAppTypeMusicVis::OnSysCommand(HWND, WPARAM wParam, LPARAM lParam, bool* handled)
{
    // The handled flag tells WinProc whether to skip the base handler.
    const bool fullScreen = m_RunMode == RM_FullScreen;
    *handled = false;
    switch (wParam) {
    case kScSize:
    case kScMove:
    case kScMaximize:
    case kScKeyMenu:
        // In fullscreen, size, move, maximize and key-menu are swallowed with 1; in child mode
        // they go to the base.
        if (fullScreen) {
            *handled = true;
            return 1;
        }
        return 0;
    case appmsg::kScScreensave:
        // Claiming the command in fullscreen keeps the screensaver from starting; in child mode
        // the base gets it.
        if (fullScreen) {
            CLog::Log("SC_SCREENSAVE detected. In fullscreen. Preventing screensaver from "
                      "activating");
            *handled = true;
            return 0;
        }
        return 0;
    case appmsg::kScMonitorPower:
        *handled = true;
        if (fullScreen)
            return 1;
        if (lParam == 1 || lParam == 2) {
            CLog::Log("SC_MONITORPOWER %ld detected. Pausing visualizer", long(lParam));
            m_Paused = true;
        } else {
            CLog::Log("SC_MONITORPOWER -1 detected. Resuming visualizer");
            m_Paused = false;
        }
        return 1;
    default:
        return 0;
    }
}

// Child to fullscreen: abort if the player reports fullscreen video, set the player's fullscreen
// flag, destroy the screen and embed window, and parent to the player window. Back to child: clear
// the flag, destroy the screen, and get a new frame from the player's embed function. Both paths
// then rebuild the screen and 3D state.
void CAppTypeMusicVis::ToggleFullscreen()
{
    CCallTrace trace("CAppTypeMusicVis::ToggleFullscreen");
    if (!m_pAppRender)
        return;
    winampVisModule* record = m_pWinampModule;
    const HWND player = record ? record->hwndParent : 0;
    // The render windows are destroyed and made again: that must not end the host's
    // message loop. The flag comes back afterwards as the host had set it.
    const bool quitOnDestroy = m_PostQuitOnDestroy;

    if (m_RunMode == RM_Child) {
        // A reply above 1 means the player's video is fullscreen; replies of 0 or 1 continue.
        if (record && SendToPlayer(0, kIpcIsVideoFullscreen) > 1) {
            CLog::Log("Video is fullscreen. Aborting");
            return;
        }
        if (record)
            SendToPlayer(1, kIpcFullscreenFlag);
        m_pAppRender->Cleanup3DEnvironment();
        m_PostQuitOnDestroy = false;
        m_pAppRender->DestroyScreen();
        m_PostQuitOnDestroy = quitOnDestroy;
        if (record && m_EmbedState.me) {
            BringToFront(player);
            m_pSystem->DestroyWindow(m_EmbedState.me);
            m_EmbedState.me = 0;
            m_hParentWnd = player;
        }
        if (m_pUserApp)
            m_pUserApp->InvalidateScene();
        m_RunMode = RM_FullScreen;
    } else {
        CLog::Log("ToggleFullscreen: Leaving");
        if (record)
            SendToPlayer(0, kIpcFullscreenFlag);
        m_pAppRender->Cleanup3DEnvironment();
        m_PostQuitOnDestroy = false;
        m_pAppRender->DestroyScreen();
        m_PostQuitOnDestroy = quitOnDestroy;
        m_RunMode = RM_Child;
        if (record) {
            // State is zeroed, then given a default 1048×808 rectangle at 64,64.
            std::memset(&m_EmbedState, 0, sizeof(m_EmbedState));
            m_EmbedState.left = 64;
            m_EmbedState.top = 64;
            m_EmbedState.right = 1112;
            m_EmbedState.bottom = 872;
            // The player's reply is used as the embed function's address. A reply of 0 calls
            // nothing, so me stays 0 and m_hParentWnd becomes 0.
            const LRESULT function = SendToPlayer(0, kIpcGetEmbedFunction);
            if (function) {
                auto embed = reinterpret_cast<EmbedFunction>(function);
                if (const HWND embedded = embed(&m_EmbedState))
                    SetTitle(embedded, record->description);
            }
            m_hParentWnd = m_EmbedState.me;
        }
    }

    if (!m_pAppRender->CreateScreen(m_RunMode, m_hParentWnd, true)) {
        CLog::LogError("Unable to create window(s)");
        return;
    }
    if (!m_pAppRender->Initialize3DEnvironment(m_RunMode))
        return;
    if (m_pUserApp)
        m_pUserApp->RestoreDeviceObjects();
    if (m_RunMode == RM_Child) {
        RECT child, parent;
        // Snapping needs the windows that were just created so their rects can be read.
        if (GetSnapRects(&child, &parent))
            SnapEmbedRect(m_EmbedState, child, parent);
        if (record) {
            const HWND first = m_pAppRender->GetFirstWindow();
            // The record is stored on the first window so WinProc finds it there; the player then
            // gets that window as wParam with kIpcSetVisWindow.
            SetWindowRecord(first, record);
            SendToPlayer(first, kIpcSetVisWindow);
        }
        ShowParent();
    }
}

// Returns unchanged if any edge is -1. Otherwise it widens by the border gaps, moves the origin
// out by the left/top gaps, and rounds the size down to multiples of 25 and 29. Example:
// 64,64–1112,872 with gaps 11,20,11,34 gives width 1070 and height 862, so the result is
// 53,44–1103,885.
void CAppTypeMusicVis::SnapEmbedRect(SEmbedWindowState& state, const RECT& child,
                                     const RECT& parent)
{
    if (state.left == -1 || state.top == -1 || state.right == -1 || state.bottom == -1)
        return;
    const int dl = child.left - parent.left;
    const int dt = child.top - parent.top;
    const int dr = parent.right - child.right;
    const int db = parent.bottom - child.bottom;
    const int width = (state.right - state.left) + dl + dr;
    const int height = (state.bottom - state.top) + dt + db;
    state.left -= dl;
    state.top -= dt;
    state.right = state.left + 25 * (width / 25);
    state.bottom = state.top + 29 * (height / 29);
}

bool CAppTypeMusicVis::GetSnapRects(RECT* child, RECT* parent)
{
    // Returns false with no renderer, no first window, no parent, or a failed rect query. Because
    // of short-circuiting, the parent is not queried if the child query fails.
    const HWND first = m_pAppRender ? m_pAppRender->GetFirstWindow() : 0;
    return first && m_hParentWnd && platform::GetWindowRect(first, child) &&
           platform::GetWindowRect(m_hParentWnd, parent);
}

void CAppTypeMusicVis::ShowParent()
{
    if (m_hParentWnd)
        platform::ShowWindowWithFocus(m_hParentWnd);
}

winampVisModule* CAppTypeMusicVis::GetWindowRecord(HWND hWnd)
{
    // Reads back the pointer that SetWindowRecord stored as the window's user data.
    return static_cast<winampVisModule*>(platform::GetWindowUserData(hWnd));
}

void CAppTypeMusicVis::SetWindowRecord(HWND hWnd, winampVisModule* record)
{
    platform::SetWindowUserData(hWnd, record);
}

void CAppTypeMusicVis::BringToFront(HWND hWnd)
{
    platform::BringWindowToFront(hWnd);
}

void CAppTypeMusicVis::SetTitle(HWND hWnd, const char* title)
{
    platform::SetWindowText(hWnd, title);
}

bool CAppTypeMusicVis::GetCursorPos(int* x, int* y)
{
    return platform::GetCursorPos(x, y);
}

void CAppTypeMusicVis::OpenWebPage(const QString& url)
{
    // The desktop's opener, by full path and with the address as one argument.
    const QString opener = QStringLiteral("/usr/bin/xdg-open");
    // Nothing launches if the opener is not an executable file; startDetached does not wait for
    // it.
    if (QFileInfo(opener).isExecutable())
        QProcess::startDetached(opener, {url});
}
