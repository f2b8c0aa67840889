/*
 * Runs the program as a screensaver. Init parses the command line into a run mode and makes its
 * file arguments absolute. It then creates hidden render windows through the renderer adapter and,
 * in preview mode, blocks until a 500 ms timer has fired. Run either opens the configuration or
 * starts the 3D set-up and the shell's main loop. While the saver runs, WinProc ends it on keys,
 * clicks, mouse movement and loss of activation, except in the quiet modes (windowed, record,
 * screenshot). It also toggles full screen, takes screenshots, and pauses on suspend or monitor
 * power-off before handing every message it does not consume to CAppTypeWin::WinProc.
 */
#include "app/apptypescreensaver.h"

#include "app/appmessages.h"
#include "app/apprender.h"
#include "app/cfg.h"
#include "app/commandline.h"
#include "app/log.h"
#include "app/path.h"
#include "app/screenshot.h"
#include "app/userapp3d.h"

#include <QDir>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Shared by every instance and starting at -1, so the first mouse message at any position beyond
// (4,4) already counts as a move.
int CAppTypeScreensaver::s_LastMouseX = -1;
int CAppTypeScreensaver::s_LastMouseY = -1;

namespace {

// Mouse moves of more than this many pixels on either axis count.
constexpr int kMouseMoveThreshold = 5;
// The saver ends on the move that brings the count above this.
constexpr uint32_t kMouseMovesAllowed = 5;
// Size changes reach the scenes only once the first frames have run.
constexpr int kFramesBeforeDeviceReset = 10;
constexpr unsigned int kPreviewTimerMs = 500;
constexpr uintptr_t kPreviewTimerId = 1;

// The decimal number at the first digit from pos on; 0 when there is none.
HWND ReadWindowHandle(const QByteArray& text, int pos)
{
    // Example: for "/p 12345" reading starts at the blank after the letter, skips it, and returns
    // 12345.
    while (pos < text.size() && !std::isdigit(static_cast<unsigned char>(text[pos])))
        ++pos;
    if (pos >= text.size())
        return 0;
    // strtoul stops at the first non-digit and saturates instead of overflowing.
    return static_cast<HWND>(std::strtoul(text.constData() + pos, nullptr, 10));
}

} // namespace

CAppTypeScreensaver::CAppTypeScreensaver(HINSTANCE hInstance, CUserApp3d* pUserApp)
    : CAppTypeWin(hInstance, pUserApp), m_MouseMoveCount(0), m_InSizeMove(false),
      m_WaitForPreviewTimer(false)
{
    CLog::Log("-------------------------- Starting Screensaver --------------------------");
    // No renderer yet: it is tied to the adapter that the shell creates, and both pointers are
    // cleared together in the destructor.
    m_pRender = nullptr;
    // Frame rate limit of the shell's main loop for the saver.
    m_MaxFps = 60.0f;
    m_AppKind = AK_Screensaver;
}

CAppTypeScreensaver::~CAppTypeScreensaver()
{
    CCallTrace trace("CAppTypeScreensaver::~CAppTypeScreensaver");
    // The adapter owns the renderer behind it.
    delete m_pAppRender;
    // Both pointers are cleared because the renderer pointer refers into the adapter just deleted.
    m_pAppRender = nullptr;
    m_pRender = nullptr;
}

bool CAppTypeScreensaver::Init()
{
    CCallTrace trace("CAppTypeScreensaver::Init");
    // No folder to read the scenes and effects from: nothing to show.
    if (!CheckAppFolder())
        return false;
    // Parsing comes before CAppTypeWin::Init, which reads the settings; the resolved file names
    // therefore overwrite what that reading would leave only where the switch set them.
    m_pSystem->SetNormalThreadPriority();
    m_RunMode = ParseCommandLine(GetProcessCommandLine().constData());
    ResolveCommandLineFiles();
    // Named before the scene is loaded: a run held in its load or its first step, before
    // the movie's file is made, and ended by force says which movie it did not make.
    if (m_RunMode == RM_Record)
        NameRecordMovie();

    CAppTypeWin::Init(); // without OpenGL the start-up goes on and fails below

    if (m_RunMode == RM_Record)
        m_pCfg->RandomizeScene = false; // the settings file must not switch it back on

    // Only the five drawing modes go on to windows; configure (and any other mode) returns success
    // here and is handled in Run.
    switch (m_RunMode) {
    case RM_Preview:
    case RM_FullScreen:
    case RM_Windowed:
    case RM_Record:
    case RM_Screenshot:
        break;
    default:
        return true;
    }

    if (!m_pUserApp || !m_pUserApp->Init())
        return false;
    // The window class is registered before CreateScreen, whose windows use it; the windows start
    // hidden (visible false).
    CreateWindowsClass();
    // A renderer that made no window at all (no display) has not made the screen either.
    if (!m_pAppRender || !m_pAppRender->CreateScreen(m_RunMode, m_hParentWnd, false) ||
        !m_pAppRender->GetFirstWindow())
        return CLog::LogError("Unable to create window(s)");

    // Preview start-up handshake: the posted kUser message makes WinProc start a 500 ms timer,
    // whose kTimer message clears m_WaitForPreviewTimer and ends this loop, so Init returns about
    // half a second after the window exists.
    if (m_RunMode == RM_Preview) {
        m_WaitForPreviewTimer = true;
        const HWND first = m_pAppRender->GetFirstWindow();
        m_pSystem->PostMessage(first, appmsg::kUser, 0, 0);
        while (m_WaitForPreviewTimer) {
            const EGetMessageResult result = m_pSystem->GetAndDispatch(first);
            if (result == GMR_Quit) {
                m_pSystem->PostQuitMessage(0); // the main loop must see it too
                break;
            }
            if (result == GMR_Error)
                break; // the window is gone: waiting longer would never end
        }
        // Cleared on every exit from the loop, so a later timer message finds nothing waiting.
        m_WaitForPreviewTimer = false;
    }
    return true;
}

int CAppTypeScreensaver::Run()
{
    CCallTrace trace("CAppTypeScreensaver::Run");
    CLog::Log("Screensave mode: %ld", static_cast<long>(m_RunMode));
    switch (m_RunMode) {
    case RM_Configure:
        if (m_pUserApp)
            m_pUserApp->Configure();
        return 0;
    case RM_Preview:
    case RM_FullScreen:
    case RM_Windowed:
    case RM_Record:
    case RM_Screenshot:
        // Exit code 0 when the saver ran and ended normally, 1 when its set-up or run failed.
        return RunSaver() ? 0 : 1;
    default:
        CLog::LogError("Unknown screensaver mode. Exiting");
        return 1;
    }
}

bool CAppTypeScreensaver::RunSaver()
{
    CCallTrace trace("CAppTypeScreensaver::RunSaver");
    // Set before the 3D set-up, so the system knows the saver runs while it starts; every path out
    // undoes it, either here on failure or in ShutdownApp.
    if (m_RunMode == RM_FullScreen)
        m_pSystem->SetScreensaverRunning(true);
    // Each run starts with no mouse movement counted, so earlier moves cannot end it early.
    m_MouseMoveCount = 0;
    if (!m_pAppRender || !m_pAppRender->Initialize3DEnvironment(m_RunMode)) {
        if (m_RunMode == RM_FullScreen)
            m_pSystem->SetScreensaverRunning(false);
        return false;
    }
    return RunApp();
}

ERunMode CAppTypeScreensaver::ParseCommandLine(const char* text)
{
    CCallTrace trace("CAppTypeScreensaver::ParseCommandLine");
    // A null text is read as an empty line, which gives RM_Configure.
    const QByteArray line(text ? text : "");
    m_pCfg->CommandLine = QString::fromLocal8Bit(line);
    // Cleared first, so only /c and /p leave a parent window.
    m_hParentWnd = 0;

    // Skip the program name: quoted, or up to the first blank.
    const int size = line.size();
    QString program;
    int s = ReadCommandLineTokenAt(line, 0, &program);
    // The switch may start with '/' or '-'; text before it after the program name is skipped.
    while (s < size && line[s] != '/' && line[s] != '-')
        ++s;
    if (s >= size)
        return RM_Configure;

    // The letter is lowercased ("/P" and "-p" both mean preview); a switch character at the very
    // end gives 0 and falls to full screen.
    const char letter =
        s + 1 < size ? char(std::tolower(static_cast<unsigned char>(line[s + 1]))) : 0;
    switch (letter) {
    case 'c':
        m_hParentWnd = ReadWindowHandle(line, s + 2);
        return RM_Configure;
    case 'p':
        m_hParentWnd = ReadWindowHandle(line, s + 2);
        return RM_Preview;
    case 'e':
        return RM_Screenshot;
    case 'w':
        m_pCfg->MovieFile.clear();
        m_pCfg->StartFile.clear();
        if (s + 2 < size) {
            ReadCommandLineToken(line, s + 2, &m_pCfg->StartFile);
            CLog::Log("File specified: \"%s\"", m_pCfg->StartFile.toLocal8Bit().constData());
        }
        return RM_Windowed;
    case 'f': {
        m_pCfg->MovieFile.clear();
        m_pCfg->StartFile.clear();
        // The letter and one separator are skipped, whatever the separator is.
        ReadCommandLineTokenAt(line, s + 3, &m_pCfg->StartFile);
        CLog::Log("File specified: \"%s\"", m_pCfg->StartFile.toLocal8Bit().constData());
        return RM_FullScreen;
    }
    case 'r': {
        // Record arguments, in order: the movie file, the start file, the song; each read starts
        // where the previous token ended. Example: "/r out.avi scene.xml song.mp3".
        int at = s + 3 < size ? s + 3 : size;
        at = ReadCommandLineToken(line, at, &m_pCfg->MovieFile);
        at = ReadCommandLineToken(line, at, &m_pCfg->StartFile);
        ReadCommandLineToken(line, at, &m_pCfg->SongFile);
        m_pCfg->RandomizeScene = false;
        CLog::Log("Record mode active: \"%s\" -> \"%s\". Using song \"%s\" and disabling "
                  "randomize scene mode",
                  m_pCfg->StartFile.toLocal8Bit().constData(),
                  m_pCfg->MovieFile.toLocal8Bit().constData(),
                  m_pCfg->SongFile.toLocal8Bit().constData());
        return RM_Record;
    }
    default:
        // Any other letter, "/s" included, runs full screen.
        return RM_FullScreen;
    }
}

void CAppTypeScreensaver::ResolveCommandLineFiles()
{
    // With no start folder the names are kept exactly as typed.
    if (m_StartFolder.isEmpty())
        return;
    const QDir folder(m_StartFolder);
    // Stored paths may begin with a folder macro; those are not the user's typing.
    auto resolved = [&folder](const QString& file) {
        // Empty names, names starting with a '[' folder macro, and absolute paths are kept; any
        // other name is taken relative to the start folder.
        if (file.isEmpty() || file.startsWith(QLatin1Char('[')) || QDir::isAbsolutePath(file))
            return file;
        return folder.absoluteFilePath(file);
    };
    m_pCfg->MovieFile = resolved(m_pCfg->MovieFile);
    m_pCfg->SongFile = resolved(m_pCfg->SongFile);
    QString& start = m_pCfg->StartFile;
    if (!IsLayeredStartFile(start, m_RunMode)) {
        start = resolved(start);
        return;
    }
    // Each layer is looked up on its own: split as the scene manager splits the list
    // (background, foreground, and the rest as the post-processing scene).
    const int first = start.indexOf(QLatin1Char(';'));
    // Example: "bg.xml;fg.xml;post;more" becomes resolved "bg.xml", resolved "fg.xml" and resolved
    // "post;more", since the third layer keeps everything after the second ';'.
    const int second = start.indexOf(QLatin1Char(';'), first + 1);
    QString layers = resolved(start.left(first)) + QLatin1Char(';');
    // With a single ';' there are only two layers, and the rest after it is resolved whole.
    if (second < 0)
        layers += resolved(start.mid(first + 1));
    else
        layers += resolved(start.mid(first + 1, second - first - 1)) + QLatin1Char(';') +
                  resolved(start.mid(second + 1));
    start = layers;
}

void CAppTypeScreensaver::ShutdownApp()
{
    CCallTrace trace("CAppTypeScreensaver::ShutdownApp");
    // Undoes the running state set in RunSaver, before the base shutdown ends the run.
    if (m_RunMode == RM_FullScreen)
        m_pSystem->SetScreensaverRunning(false);
    CAppTypeWin::ShutdownApp();
}

void CAppTypeScreensaver::InterruptSaver()
{
    CCallTrace trace("CAppTypeScreensaver::InterruptSaver");
    // Preview and configure are not ended by input: in preview the picture lives inside the parent
    // window and keeps running.
    switch (m_RunMode) {
    case RM_FullScreen:
    case RM_Windowed:
    case RM_Record:
    case RM_Screenshot:
        ShutdownApp();
        break;
    default:
        break;
    }
}

void CAppTypeScreensaver::ToggleFullscreen()
{
    CCallTrace trace("CAppTypeScreensaver::ToggleFullscreen");
    const HWND window = m_pAppRender ? m_pAppRender->GetFirstWindow() : 0;
    if (!window)
        return;
    // A framed window goes full screen, with its placement saved; an unframed one goes back to
    // that saved placement.
    if (m_pSystem->IsWindowFramed(window))
        m_pSystem->MakeWindowFullScreen(window);
    else
        m_pSystem->RestoreWindowFrame(window);
}

QString CAppTypeScreensaver::GetScreenshotPath()
{
    const CPath folder = CScreenshot::GetScreenshotFolder();
    // Without a user application there is no scene name, and the folder itself is returned.
    if (!m_pUserApp)
        return folder;
    // A scene name may carry folders ("Special/Intro"); the picture goes into the
    // screenshot folder all the same.
    return CScreenshot::MakeScreenshotPath(folder, m_pUserApp->GetScreenshotName());
}

bool CAppTypeScreensaver::IsQuietMode() const
{
    // Quiet modes are those where input does not end the saver: keys, clicks, moves and
    // deactivation are only acted on outside them.
    return m_RunMode == RM_Windowed || m_RunMode == RM_Record || m_RunMode == RM_Screenshot;
}

void CAppTypeScreensaver::Stop(const char* line)
{
    // The reason is logged even when InterruptSaver then ends nothing (preview, configure).
    CLog::Log("%s", line);
    InterruptSaver();
}

void CAppTypeScreensaver::ResetDeviceObjectsAfterSize()
{
    // Device objects are rebuilt only outside a drag, after more than 10 frames (from the 11th
    // on), and never in full screen. During a drag the single rebuild happens at kExitSizeMove
    // instead of on each size step.
    if (!m_InSizeMove && m_pUserApp && m_FrameCount > kFramesBeforeDeviceReset &&
        m_RunMode != RM_FullScreen) {
        m_pUserApp->InvalidateDeviceObjects();
        m_pUserApp->RestoreDeviceObjects();
    }
}

LRESULT CAppTypeScreensaver::WinProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const bool fullScreen = m_RunMode == RM_FullScreen;
    switch (message) {
    case appmsg::kSize: {
        // The base handles the new size first, and its result is returned here, so the message is
        // not passed to the base a second time at the end.
        const LRESULT result = CAppTypeWin::WinProc(hWnd, message, wParam, lParam);
        ResetDeviceObjectsAfterSize();
        return result;
    }
    case appmsg::kEraseBkgnd:
        // Nonzero tells the system the background is handled, so a window that is drawn into is
        // not erased; windows left black get the default handling.
        if (m_pAppRender && m_pAppRender->IsDrawnRenderWindow(hWnd))
            return 1;
        return m_pSystem->DefWindowProc(hWnd, message, wParam, lParam);
    case appmsg::kActivateApp:
        // wParam 0 means the application lost activation.
        if (wParam == 0 && !IsQuietMode())
            Stop("WM_ACTIVATEAPP detected. Stopping visualizer.");
        break;
    case appmsg::kSetCursor:
        // In full screen the pointer is hidden and the message is consumed, so the base cannot set
        // a cursor again.
        if (fullScreen) {
            m_pSystem->ShowCursor(false);
            return 1;
        }
        break;
    case appmsg::kGetMinMaxInfo:
        if (m_RunMode != RM_Windowed) {
            // Outside windowed mode the largest window and tracking sizes become 10000 pixels, and
            // returning 0 here keeps the base from changing them.
            if (auto* info = reinterpret_cast<appmsg::SMinMaxInfo*>(lParam)) {
                info->maxWidth = info->maxHeight = 10000;
                info->maxTrackWidth = info->maxTrackHeight = 10000;
            }
            return 0;
        }
        break;
    case appmsg::kKeyDown:
        // F9 asks for a high-resolution picture and F8 for a normal one; neither ends the saver in
        // any mode.
        if (wParam == appmsg::kVkF9 || wParam == appmsg::kVkF8) {
            // Taken from the next frame drawn: between frames a window being resized
            // has a buffer with nothing drawn in it.
            if (m_pAppRender)
                m_pAppRender->RequestScreenshot(GetScreenshotPath(), wParam == appmsg::kVkF9);
        } else if (!IsQuietMode()) {
            Stop("Keyboard press detected. Stopping visualizer.");
        }
        break;
    case appmsg::kSysKeyDown:
        // Alt+Enter toggles full screen only in windowed or full-screen mode, and only once a
        // frame has been drawn; it is consumed so the base does not see it.
        if (wParam == appmsg::kVkReturn && (m_RunMode == RM_Windowed || fullScreen) &&
            m_FrameCount >= 1) {
            ToggleFullscreen();
            return 0;
        }
        if (!IsQuietMode())
            Stop("Mouse click detected. Stopping visualizer.");
        break;
    case appmsg::kLButtonDown:
    case appmsg::kRButtonDown:
    case appmsg::kMButtonDown:
        if (!IsQuietMode())
            Stop("Mouse click detected. Stopping visualizer.");
        break;
    case appmsg::kLButtonDblClk:
        // A double click toggles in every mode, quiet or not, and is consumed.
        ToggleFullscreen();
        return 0;
    case appmsg::kSysCommand:
        if (fullScreen) {
            switch (wParam) {
            case appmsg::kScNextWindow:
            // In full screen, switching windows, closing and starting a screensaver from the
            // system menu are swallowed (0 returned, no base handling).
            case appmsg::kScPrevWindow:
            case appmsg::kScClose:
            case appmsg::kScScreensave:
                return 0;
            case appmsg::kScMonitorPower:
                // lParam 1 (low power) or 2 (off) pauses drawing; any other value, the -1 of
                // power-on among them, resumes.
                if (lParam == 1 || lParam == 2) {
                    CLog::Log("SC_MONITORPOWER %ld detected. Pausing screensaver",
                              static_cast<long>(lParam));
                    m_Paused = true;
                } else {
                    CLog::Log("SC_MONITORPOWER -1 detected. Resuming screensaver");
                    m_Paused = false;
                }
                break;
            default:
                break;
            }
        }
        break;
    case appmsg::kTimer:
        m_WaitForPreviewTimer = false;
        // The timer is killed on its first message, so the preview wait fires once.
        m_pSystem->KillTimer(hWnd, kPreviewTimerId);
        break;
    case appmsg::kUser:
        // Starts the preview wait that Init posted for.
        m_pSystem->SetTimer(hWnd, kPreviewTimerId, kPreviewTimerMs);
        break;
    case appmsg::kMouseMove:
        if (!IsQuietMode()) {
            // The halves are read signed, so positions on monitors left of or above the primary
            // stay negative.
            const int x = appmsg::LoWordSigned(lParam);
            const int y = appmsg::HiWordSigned(lParam);
            const int dx = x - s_LastMouseX;
            const int dy = y - s_LastMouseY;
            // The last position moves only on a counted move, so slow drift adds up against it:
            // from (0,0), a move to (3,2) is not counted, but a later one to (7,2) is (dx 7).
            if (std::abs(dx) > kMouseMoveThreshold || std::abs(dy) > kMouseMoveThreshold) {
                ++m_MouseMoveCount;
                // The sixth counted move ends the saver.
                if (m_MouseMoveCount > kMouseMovesAllowed) {
                    char line[128];
                    std::snprintf(line, sizeof(line),
                                  "Mouse movement detected (%ld %ld). Stopping visualizer.",
                                  static_cast<long>(dx), static_cast<long>(dy));
                    Stop(line);
                }
                s_LastMouseX = x;
                s_LastMouseY = y;
            }
        }
        break;
    case appmsg::kPowerBroadcast:
        if (wParam == appmsg::kPbtApmSuspend) {
            CLog::Log("PBT_APMSUSPEND detected. Pausing screensaver.");
            m_Paused = true;
            // TRUE is returned for both suspend and resume, without base handling.
            return 1;
        }
        if (wParam == appmsg::kPbtApmResumeSuspend) {
            CLog::Log("PBT_APMRESUMESUSPEND detected. Resuming screensaver.");
            m_Paused = false;
            return 1;
        }
        break;
    case appmsg::kEnterSizeMove:
        // A drag is in progress: size messages then skip the device reset until kExitSizeMove.
        m_InSizeMove = true;
        break;
    case appmsg::kExitSizeMove:
        m_InSizeMove = false;
        ResetDeviceObjectsAfterSize();
        break;
    default:
        break;
    }
    // Every message not returned above reaches the shell's window procedure, including those that
    // stopped the saver.
    return CAppTypeWin::WinProc(hWnd, message, wParam, lParam);
}
