// The player program: the screensaver, the windowed and full-screen player, the
// screenshot window and the movie recorder, chosen by the command line.
#include "app/apprenderogl.h"
#include "app/apptypescreensaver.h"
#include "app/commandline.h"
#include "app/crashhandler.h"
#include "app/endwatchdog.h"
#include "app/log.h"
#include "app/processsettings.h"
#include "app/screensaverua.h"
#include "app/screenshot.h"
#include "app/windowappsystem.h"
#include "platform/filesizesignal.h"
#include "platform/messagebox.h"
#include "platform/window/window.h"
#include "util/workclock.h"

#include <csignal>
#include <string>

namespace {

// Seconds the watchdog waits for a frame being written to the movie before it ends the
// program without finishing the movie.
constexpr double kMovieWriteWaitSeconds = 3.0;

// An end request from outside reaches the work under way (long loops check the work
// clock and stop), and arms the watchdog for work that no check reaches (a draw stuck in
// the driver). Async-signal-safe.
void RequestEnd()
{
    WorkClock::RequestEnd();
    EndWatchdog::Arm();
}

// A termination request closes the windows as the window manager's close would, so the
// program ends through its normal teardown.
void OnTerminate(int)
{
    CAppTypeWin::RequestClose();
    RequestEnd();
}

// The watchdog's last words: the movie being recorded keeps every frame completely
// written, and plays; the forced-end line names it, and says when it could not be
// written whole.
std::string FinishMovie()
{
    return CScreenshot::FinishMoviesForExit(kMovieWriteWaitSeconds);
}

} // namespace

int main(int argc, char** argv)
{
    // Settings of this program only (the heap's, and the codec of file names): the
    // renderer also runs inside other programs, whose processes are theirs to set. First,
    // so that every name from the system, the command line's among them, is read
    // through the codec that keeps its bytes.
    ApplyPlayerProcessSettings();
    SetProcessCommandLine(JoinCommandLine(argc, argv));
    InstallCrashReporter();
    EndWatchdog::Start(EndWatchdog::kGraceSeconds, FinishMovie);
    // The window manager's close reaches the program even while its loop is stuck.
    platform::WatchCloseRequests(RequestEnd);
    CAppTypeWin::SetOutsideCloseHandler(RequestEnd);
    std::signal(SIGTERM, OnTerminate);
    std::signal(SIGINT, OnTerminate);
    std::signal(SIGHUP, OnTerminate); // the terminal went away: end as on a close
    platform::IgnoreFileSizeSignal();

    // The render windows' message queue and the OpenGL renderer.
    static CWindowAppSystem windowSystem;
    SetDefaultAppSystem(&windowSystem);
    CAppTypeWin::SetRenderFactory(CreateAppRenderOGL);

    CScreensaverUA* pUserApp = new CScreensaverUA();
    CAppTypeScreensaver* pApp = new CAppTypeScreensaver(0, pUserApp);

    int exitCode = 0;
    if (!pApp->Init()) {
        platform::CMessageBox::Show(0, QString::fromLocal8Bit(CLog::GetFirstError()),
                                    QStringLiteral("Failed to init screensaver"), platform::MB_OK);
        exitCode = 1; // a start-up failure must not look like success to the caller
    } else {
        exitCode = pApp->Run();
    }

    pUserApp->Free();
    delete pUserApp;
    delete pApp;
    SetDefaultAppSystem(nullptr);
    CCrashHandler::Uninstall();
    return exitCode;
}
