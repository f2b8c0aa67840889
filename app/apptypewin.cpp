#include "app/apptypewin.h"

#include "app/appmessages.h"
#include "app/apprender.h"
#include "app/cfg.h"
#include "app/crashhandler.h"
#include "app/log.h"
#include "app/path.h"
#include "app/screenshot.h"
#include "app/stats.h"
#include "app/userapp3d.h"
#include "platform/messagebox.h"
#include "platform/qtpluginpaths.h"
#include "platform/registry.h"
#include "sound/soundanalyzer.h"
#include "util/random.h"
#include "util/safeint.h"
#include "util/workclock.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

CAppTypeWin::RenderFactory s_RenderFactory = nullptr;
volatile std::sig_atomic_t s_CloseRequested = 0;
void (*s_OutsideCloseHandler)() = nullptr;
bool s_ClosingItself = false; // ShutdownApp's own close is being handled

// Ring values above this many seconds are moved back to zero (see EstimateFps).
constexpr float kFrameClockRebase = 1024.0f;

// Index into the frame-time ring for any (also negative) position.
inline int RingIndex(int position)
{
    return position & (CAppTypeWin::kFrameClockSize - 1);
}

const char* const kAppPathsKey = "SOFTWARE/Microsoft/Windows/CurrentVersion/App Paths/";
// The registry value is read into a buffer of this many bytes, terminator included.
constexpr int kAppPathsValueSize = 512;

// An end request has come: a termination request the loop has not closed on yet, or the
// window manager's close, which the work clock hears as soon as it arrives (its message
// may still be on its way to the loop).
bool IsEndRequested()
{
    return s_CloseRequested || WorkClock::IsEndRequested();
}

// A record-mode stop line: an error line in the log, and the same on standard error, so
// that a user at a terminal sees why the recording ended.
void SayRecordStop(const QString& line)
{
    const QByteArray text = line.toLocal8Bit();
    CLog::LogError("%s", text.constData());
    std::fprintf(stderr, "%s\n", text.constData());
}

void MessageBoxToLog(const QString& line)
{
    CLog::Log("%s", line.toLocal8Bit().constData());
}

QString Slashed(QString path)
{
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// The install folder the App Paths "Path" value names; empty without a usable value.
QString RegisteredInstallFolder(const QString& appName)
{
    QString value;
    if (!platform::CRegistry::ReadString(platform::ERegistryHive::LocalMachine,
                                         QLatin1String(kAppPathsKey) + appName + ".exe",
                                         QStringLiteral("Path"), &value) ||
        value.isEmpty() || value.toLocal8Bit().size() >= kAppPathsValueSize)
        return QString();
    const QString install = Slashed(value);
    // The value names a folder; only a file path is cut to its folder.
    return QFileInfo(install).isDir() ? install : CPath(install).GetDirectory();
}

} // namespace

CAppTypeWin::CAppTypeWin(HINSTANCE hInstance, CUserApp3d* pUserApp)
    : m_AppKind(AK_Window), m_RunMode(RM_FullScreen), m_hInstance(0), m_pUserApp(nullptr),
      m_hParentWnd(0), m_MaxFps(60.0f), m_StepAccumulator(0.0f), m_StepTime(1.0f / 30.0f),
      m_PostQuitOnDestroy(true), m_SystemSaverNoted(false), m_Paused(false), m_pRender(nullptr),
      m_pSoundAnalyzer(nullptr), m_pCfg(nullptr), m_Fps(30.0f), m_FrameWorkMs(0.0f),
      m_FrameCount(0), m_FrameClock{}, m_FrameClockIndex(0), m_LimiterLastTick(0),
      m_pAppRender(nullptr), m_pSystem(DefaultAppSystem()), m_MovieFrameCount(0), m_MovieTime(0.0),
      m_RecordFailed(false), m_MovieFramesAdded(0)
{
    qInstallMessageHandler(QtMessageToLog);
    platform::CMessageBox::SetLogSink(MessageBoxToLog);

    m_pCfg = new CCfg();
    m_pSoundAnalyzer = new CSoundAnalyzer();

    m_Timer = CTimer();
    m_pUserApp = pUserApp;

    InitPaths();

    g_pAppType = this;
    m_hInstance = hInstance;

    const unsigned int seed = ClockSeed();
    std::srand(seed);
    SeedRandom(seed);

    m_StepAccumulator = 0.0f;
    m_StepTime = 1.0f / 30.0f;
    m_PostQuitOnDestroy = true;
    m_SystemSaverNoted = false;
}

CAppTypeWin::~CAppTypeWin()
{
    CCallTrace trace("CAppTypeWin::~CAppTypeWin");
    m_pSystem->UnregisterWindowClass(kWindowClassName);
    delete m_pSoundAnalyzer;
    m_pSoundAnalyzer = nullptr;
    delete m_pCfg;
    m_pCfg = nullptr;
    if (g_pAppType == this)
        g_pAppType = nullptr;
}

bool CAppTypeWin::Init()
{
    CCallTrace trace("CAppTypeWin::Init");
    if (!CheckAppFolder())
        return false;
    m_pCfg->Load(m_SettingsFile);

    if (!m_pAppRender && s_RenderFactory)
        m_pAppRender = s_RenderFactory(*this);
    if (!m_pAppRender || !m_pAppRender->IsDeviceOk() || !m_pAppRender->Init())
        return CLog::LogError("Unable to initialize OpenGL!");

    CStats::Get()->SetEnabled(m_pCfg->SendAnonymousUsageInfo);

    const int monitorCount = m_pAppRender->GetMonitorCount();
    for (int i = 0; i < monitorCount; ++i) {
        SAppMonitor monitor = m_pAppRender->GetMonitor(i);
        for (const CCfgScreen& screen : m_pCfg->Screens) {
            if (screen.Id == monitor.deviceName) {
                monitor.leaveBlack = screen.LeaveBlack;
                monitor.sectionX = screen.SectionX;
                monitor.sectionY = screen.SectionY;
                monitor.sectionWidth = screen.SectionWidth;
                monitor.sectionHeight = screen.SectionHeight;
            }
        }
        m_pAppRender->SetMonitor(i, monitor);
        const QString line =
            QStringLiteral("Actual setup screen \"%1\" LeaveBlack:%2 SectionToRender:%3,%4,%5,%6")
                .arg(monitor.deviceName)
                .arg(monitor.leaveBlack ? 1 : 0)
                .arg(monitor.sectionX, 0, 'g', 6)
                .arg(monitor.sectionY, 0, 'g', 6)
                .arg(monitor.sectionWidth, 0, 'g', 6)
                .arg(monitor.sectionHeight, 0, 'g', 6);
        CLog::Log("%s", line.toLocal8Bit().constData());
    }
    return true;
}

void CAppTypeWin::ShutdownApp()
{
    CCallTrace trace("CAppTypeWin::ShutdownApp");
    const HWND first = m_pAppRender ? m_pAppRender->GetFirstWindow() : 0;
    if (first) {
        s_ClosingItself = true;
        m_pSystem->SendMessage(first, appmsg::kClose, 0, 0);
        s_ClosingItself = false;
    }
}

LRESULT CAppTypeWin::WinProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CCallStackScope scope("CAppTypeWin::WinProc");
    switch (message) {
    case appmsg::kDestroy:
        CLog::Log("Received WM_DESTROY. Do postquit %ld", m_PostQuitOnDestroy ? 1L : 0L);
        if (m_PostQuitOnDestroy)
            m_pSystem->PostQuitMessage(0);
        break;
    case appmsg::kClose:
        CLog::Log("Received WM_CLOSE");
        if (!s_ClosingItself && s_OutsideCloseHandler)
            s_OutsideCloseHandler();
        if (m_pAppRender)
            m_pAppRender->Cleanup3DEnvironment();
        m_pSystem->DestroyWindow(hWnd);
        return 0;
    case appmsg::kEraseBkgnd:
        return 1;
    default:
        if (m_pAppRender)
            m_pAppRender->OnWindowMessage(hWnd, message, wParam, lParam);
        break;
    }
    return m_pSystem->DefWindowProc(hWnd, message, wParam, lParam);
}

bool CAppTypeWin::CreateWindowsClass()
{
    CCallTrace trace("CAppTypeWin::CreateWindowsClass");
    const long error = m_pSystem->RegisterWindowClass(kWindowClassName, StaticWndProc);
    if (error != 0)
        return CLog::LogError("Failed to register class: %ld", error);
    return true;
}

bool CAppTypeWin::RunApp()
{
    CCallTrace trace("CAppTypeWin::RunApp");
    m_pSystem->ResetTimer(m_Timer);
    CLog::Log("Max fps set to %ld", static_cast<long>(SafeFloatToInt(m_MaxFps)));

    if (m_pUserApp)
        m_pUserApp->Update(0.0001f);

    m_MovieFrameCount = 0;
    m_MovieTime = 0.0;
    m_RecordFailed = false;
    m_MovieFramesAdded = 0;
    if (m_RunMode == RM_Record) {
        NameRecordMovie();
        // The step above opened the song: a movie without it would pass for one with it.
        if (HasRecordSongFailed()) {
            SayRecordStop(QStringLiteral("Unable to play the song \"%1\". Stopping record mode; "
                                         "no movie was made")
                              .arg(m_pCfg->SongFile));
            ShutdownApp();
            return false;
        }
        // Without a movie file there is nothing to record: stop instead of running
        // the scene for minutes with nothing written.
        if (!m_pAppRender || !m_pAppRender->StartMovie(m_pCfg->MovieFile, false)) {
            const QByteArray movie = GetMovieFile().toLocal8Bit();
            CLog::LogError("Unable to create the movie file \"%s\". Stopping record mode",
                           movie.constData());
            // A user at a terminal sees why the recording ended, not only the log.
            std::fprintf(stderr, "Unable to create the movie file \"%s\". Stopping record mode\n",
                         movie.constData());
            if (m_pAppRender)
                m_pAppRender->StopMovie(true);
            ShutdownApp();
            return false;
        }
    }

    CLog::Log("** Entering main message loop ** ");
    bool quit = false;
    while (!quit) {
        if (s_CloseRequested) {
            s_CloseRequested = 0;
            CLog::Log("Close requested. Closing the render windows");
            ShutdownApp();
        }
        if (m_pSystem->PeekAndDispatch(&quit))
            continue;
        if (m_Paused) {
            if (m_pAppRender)
                m_pAppRender->Render3DEnvironment(true);
            m_pSystem->Sleep(10);
        } else if (m_RunMode != RM_Record) {
            RunFrame();
        } else {
            RunRecordFrame();
        }
    }

    if (m_RunMode == RM_Record)
        StopRecording();
    CLog::Log("** Exiting main message loop ** ");
    return !m_RecordFailed;
}

void CAppTypeWin::RunRecordFrame()
{
    m_Fps = 30.0f;
    // A movie cut short by an end request ends with the last frame drawn before the
    // request came. A step or a draw under way when it comes stops short (long work gives
    // up at an end request), so its picture would depend on when the request came: the
    // same run on a quiet and on a loaded machine would end in different pictures.
    if (IsEndRequested()) {
        // The loop's next pass closes on a termination request; a close that only the
        // work clock heard of is closed here, without waiting for its message.
        if (!s_CloseRequested)
            ShutdownApp();
        return;
    }
    if (m_pUserApp)
        m_pUserApp->Update(1.0f / 30.0f);
    if (!m_RecordFailed && HasRecordSongFailed()) {
        // The song was opened only now (its first step came late): the frames so far were
        // made without it and the rest would be too.
        SayRecordStop(QStringLiteral("Unable to play the song \"%1\". Stopping record mode; "
                                     "the movie file \"%2\" is incomplete")
                          .arg(m_pCfg->SongFile, GetMovieFile()));
        m_RecordFailed = true;
        if (m_pAppRender)
            m_pAppRender->StopMovie(true);
        ShutdownApp();
        return;
    }
    ++m_MovieFrameCount;
    m_MovieTime = double(m_MovieFrameCount) / double(m_Fps);

    const bool withSong = !m_pCfg->SongFile.isEmpty();
    const double leadIn = withSong ? 0.0 : kRecordLeadIn;
    const double length = withSong ? kRecordSongLength : kRecordLength;

    if (m_pAppRender)
        m_pAppRender->Render3DEnvironment(false);
    // A request that came while this frame was stepped or drawn: the frame is not the
    // one a run without the request draws, and is left out.
    if (m_MovieTime >= leadIn && !IsEndRequested()) {
        if (m_pAppRender && !m_pAppRender->AddMovieFrame(static_cast<int>(m_Fps))) {
            // The movie writer gave up (a full disk): rendering on would write nothing. A
            // first frame that could not be written made no file: an earlier movie of the
            // name is left as it was, and the line says so. The system's reason, when the
            // disk gave one, tells the user what to free or change.
            m_pAppRender->StopMovie(true);
            const bool made = m_pAppRender->WasMovieMade();
            const int refusal = m_pAppRender->GetMovieRefusal();
            if (m_pAppRender->HasMovieLostItsName())
                SayRecordStop(MovieLostItsName() + QStringLiteral(". Stopping record mode"));
            else
                SayRecordStop(QStringLiteral(
                                  "Unable to add a movie frame to \"%1\"%2. Stopping record mode%3")
                                  .arg(GetMovieFile(),
                                       refusal != 0
                                           ? QStringLiteral(": ") +
                                                 QString::fromLocal8Bit(std::strerror(refusal))
                                           : QString(),
                                       made ? QString() : QStringLiteral("; no movie was made")));
            m_RecordFailed = true;
            ShutdownApp();
        } else {
            ++m_MovieFramesAdded;
            if (m_MovieTime > leadIn + length) {
                StopRecording();
                ShutdownApp();
            }
        }
    }
    ++m_FrameCount;
}

void CAppTypeWin::StopRecording()
{
    if (!m_pAppRender)
        return;
    const bool whole = m_pAppRender->StopMovie(true);
    if (m_RecordFailed)
        return; // said when it failed
    const QByteArray movie = GetMovieFile().toLocal8Bit();
    if (!whole && m_pAppRender->HasMovieLostItsName()) {
        // The frames went to a file that is no longer at the movie's name: whatever is
        // there now (nothing, another run's movie, a user's file) is not this movie.
        SayRecordStop(MovieLostItsName());
        m_RecordFailed = true;
    } else if (!whole) {
        // The frames so far may play, but the movie is not the one asked for: a run
        // that ends with it is a failure, as one whose frame could not be written.
        CLog::LogError("The movie file \"%s\" could not be written whole", movie.constData());
        std::fprintf(stderr, "The movie file \"%s\" could not be written whole\n",
                     movie.constData());
        m_RecordFailed = true;
    } else if (m_MovieFramesAdded == 0) {
        // Ended before the first movie frame (during the lead-in, or a scene that never
        // finished a frame): the movie's file is made with its first frame, so none was,
        // and an earlier movie of the name is left as it was.
        SayRecordStop(QStringLiteral("The movie \"%1\" was not made: no frame was recorded")
                          .arg(GetMovieFile()));
        m_RecordFailed = true;
    }
}

bool CAppTypeWin::HasRecordSongFailed() const
{
    return m_RunMode == RM_Record && m_pSoundAnalyzer && m_pSoundAnalyzer->HasSongFailed();
}

QString CAppTypeWin::MovieLostItsName() const
{
    return QString::fromStdString(CScreenshot::MovieLostItsNameLine(GetMovieFile().toStdString()));
}

QString CAppTypeWin::GetMovieFile() const
{
    const QString tried = m_pAppRender ? m_pAppRender->GetMovieFile() : QString();
    return tried.isEmpty() ? m_pCfg->MovieFile : tried;
}

void CAppTypeWin::NameRecordMovie()
{
    if (m_pCfg->MovieFile.isEmpty())
        m_pCfg->MovieFile = QStringLiteral("movie.avi");
    CScreenshot::SetMovieToMake(m_pCfg->MovieFile);
}

void CAppTypeWin::RunFrame()
{
    if (m_AppKind != AK_Screensaver) {
        if (m_pSystem->IsScreensaverRunning()) {
            if (!m_SystemSaverNoted)
                CLog::Log("Screensaver is running. Pausing visualizer");
            m_pSystem->Sleep(20);
            m_SystemSaverNoted = true;
            return;
        }
        if (m_SystemSaverNoted) {
            m_SystemSaverNoted = false;
            CLog::Log("Screensaver has stopped running. Resuming visualizer");
        }
    }

    EstimateFps();

    const bool counter = m_Timer.m_HasPerformanceCounter;
    const int64_t start =
        counter ? m_pSystem->PerformanceCounter() : static_cast<int64_t>(m_pSystem->TimeGetTime());

    m_StepAccumulator += m_Timer.m_Elapsed;
    if (m_StepAccumulator > 0.5f)
        m_StepAccumulator = m_StepTime; // a long stall counts as exactly one step

    bool stepped = false;
    while (m_StepAccumulator >= m_StepTime) {
        m_StepAccumulator -= m_StepTime;
        if (m_pUserApp)
            m_pUserApp->Update(m_StepTime);
        stepped = true;
    }
    const float threshold = stepped ? 0.01f : 0.0001f;
    if (m_StepAccumulator > threshold) {
        if (m_pUserApp)
            m_pUserApp->Update(m_StepAccumulator);
        m_StepAccumulator = 0.0f;
    }

    if (m_pAppRender) {
        // A crash report shows a recent picture: the copy is made here, on the main
        // loop, since the crash handler itself must not touch GL, and inside the frame,
        // before the picture is presented: a window being resized may have a buffer of
        // another size by the time the next read would come. Only windows of our own are
        // read: a window inside another program's (the preview) can vanish with its
        // host at any moment, and Mesa's read-back then reads freed buffers.
        if (CCrashHandler::IsScreenshotWanted() && m_RunMode != RM_Preview && !m_hParentWnd &&
            (m_FramesSinceCrashFrame < 0 || ++m_FramesSinceCrashFrame >= kCrashFrameInterval)) {
            const bool first = m_FramesSinceCrashFrame < 0;
            if (m_pAppRender->RenderKeepingFrameForCrashReport() && first)
                CLog::Log("Crash reports hold a picture of the window");
            m_FramesSinceCrashFrame = 0;
        } else {
            m_pAppRender->Render3DEnvironment(false);
        }
    }

    if (counter) {
        const int64_t end = m_pSystem->PerformanceCounter();
        m_FrameWorkMs =
            static_cast<float>(double(end - start) / double(m_Timer.m_Frequency) * 1000.0);
    } else {
        // The millisecond count wraps; the difference is taken in 32 bits.
        const uint32_t end = m_pSystem->TimeGetTime();
        m_FrameWorkMs =
            static_cast<float>(double(uint32_t(end - uint32_t(start))) / 1000.0 * 1000.0);
    }

    LimitFrameRate();
    ++m_FrameCount;
}

void CAppTypeWin::EstimateFps()
{
    m_pSystem->TickTimer(m_Timer);
    float dt = m_Timer.m_Elapsed;
    const int n = m_FrameCount;
    const bool counter = m_Timer.m_HasPerformanceCounter;

    if (n == 0) {
        m_Fps = 30.0f;
        m_FrameClockIndex = 0;
    }
    int window = counter ? 64 : 128;
    const int i = m_FrameClockIndex;

    if (n > kFrameClockSize) {
        if (m_Fps < 60.0f)
            window = SafeFloatToInt((m_Fps / 60.0f * 0.9f + 0.1f) * float(window));
        if (dt > 5.0f / m_Fps || dt > 1.0f || dt < 0.0f)
            dt = 1.0f / 30.0f;
        const float oldest = m_FrameClock[RingIndex(i - window)];
        const float newest = m_FrameClock[RingIndex(i - 1)] + dt;
        m_FrameClock[i] = newest;
        m_FrameClockIndex = RingIndex(i + 1);
        const float instant = float(window) / (newest - oldest);
        const float k = counter ? 0.87f : 0.93f;
        if (std::fabs(m_Fps - instant) > 3.0f)
            m_Fps = instant;
        else
            m_Fps = m_Fps * k + instant * (1.0f - k);
        // The ring holds running sums in float: after a day a frame time no longer
        // adds whole (the estimate drifts), after about twelve it adds nothing (the
        // estimate becomes infinite). Only differences matter, so the ring is moved
        // back to zero now and then; nearby floats subtract exactly.
        if (newest > kFrameClockRebase) {
            for (float& clock : m_FrameClock)
                clock -= newest;
        }
    } else {
        const float k = counter ? 0.6f : 0.8f;
        if (n < 2)
            dt = 1.0f / 30.0f;
        else if (dt > 1.0f || dt < 0.0f)
            dt = 1.0f / m_Fps;
        const float first = m_FrameClock[0];
        const float newest = m_FrameClock[RingIndex(i - 1)] + dt;
        m_FrameClock[i] = newest;
        m_FrameClockIndex = RingIndex(i + 1);
        if (n > 0)
            m_Fps = (float(n) / (newest - first)) * (1.0f - k) + m_Fps * k;
    }
}

void CAppTypeWin::LimitFrameRate()
{
    if (m_MaxFps <= 0.0f)
        return;

    // k - 1/k = 0.002 * max: the frame times 1/low and 1/high lie exactly 2 ms apart
    // around 1/max whatever the limit.
    const double d = -0.002 * double(m_MaxFps);
    const double k = (std::sqrt(d * d + 4.0) - d) / 2.0;
    double low = m_MaxFps;
    double high = m_MaxFps;
    if (k > 1.0) {
        low = m_MaxFps / k;
        high = m_MaxFps * k;
    }

    if (!m_Timer.m_HasPerformanceCounter) {
        m_pSystem->Sleep(
            static_cast<unsigned int>(SafeFloatToIntClamped(1000.0 / m_MaxFps, 0, INT_MAX)));
        return;
    }

    int64_t now = m_pSystem->PerformanceCounter();
    if (m_LimiterLastTick == 0) {
        m_LimiterLastTick = now; // the first frame does not wait
        return;
    }
    const int64_t frequency = m_Timer.m_Frequency;
    const int64_t minTicks = static_cast<int64_t>(double(frequency) / high);
    const int64_t targetTicks = static_cast<int64_t>(double(frequency) / low);
    for (;;) {
        now = m_pSystem->PerformanceCounter();
        const int64_t elapsed = now - m_LimiterLastTick;
        if (elapsed >= minTicks || now < m_LimiterLastTick)
            break;
        const int64_t remaining = targetTicks - elapsed;
        m_pSystem->Sleep(remaining > frequency / 100 ? 5 : 1);
    }
    m_LimiterLastTick = now;
}

void CAppTypeWin::RequestClose()
{
    s_CloseRequested = 1;
}

void CAppTypeWin::SetOutsideCloseHandler(void (*handler)())
{
    s_OutsideCloseHandler = handler;
}

void CAppTypeWin::SetRenderFactory(RenderFactory factory)
{
    s_RenderFactory = factory;
}

void CAppTypeWin::SetMaxFps(float fps)
{
    if (fps > 0.0f)
        m_Fps = fps;
    m_MaxFps = fps;
    for (float& clock : m_FrameClock)
        clock = 0.0f;
    m_FrameClockIndex = 0;
    m_LimiterLastTick = 0;
}

void CAppTypeWin::InitPaths()
{
    const QString appName = m_pUserApp ? m_pUserApp->GetAppName() : QStringLiteral("Glimra");

    // Native code only from the program's own folder and Qt's own folders: a folder the
    // user happens to be in (a cloned repository, say) may hold libraries of any name.
    platform::UseOwnLibraryPaths();

    m_StartFolder = QDir::currentPath();
    m_AppPath.clear();
    if (CPath(Slashed(m_StartFolder)).GetDirectory().contains(QLatin1String("/git/"))) {
        // A program started from a source checkout takes its data from there.
        m_AppPath = Slashed(m_StartFolder);
    } else {
        const QString install = RegisteredInstallFolder(appName);
        bool moved = false;
        if (!install.isEmpty()) {
            moved = QDir::setCurrent(install);
            if (!moved)
                CLog::LogError("Unable to change dir");
        }
        // The data lies beside the program, never in whatever folder it was started from.
        const QString own = platform::OwnFolder();
        if (!moved && !own.isEmpty())
            moved = QDir::setCurrent(own);
        if (moved)
            m_AppPath = Slashed(QDir::currentPath());
    }

    m_UserPath = m_AppPath;
    m_SettingsFile = QStringLiteral("config.xml");

    const QString dataFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!dataFolder.isEmpty()) {
        m_UserPath = CPath::Combine(CPath(dataFolder), CPath(appName));
        QDir().mkpath(m_UserPath);
        m_SettingsFile = CPath::Combine(CPath(m_UserPath), CPath("config.xml"));
    }

    const QString logFile = CPath::Combine(CPath(m_UserPath), CPath("log.txt"));
    CLog::SetFile(logFile);
    if (CCrashHandler::IsInstalled())
        CCrashHandler::AddFile(logFile, QStringLiteral("Log File"));
    // Both folders keep their case: on a case-sensitive file system a lower-cased
    // folder would be another folder.
}

bool CAppTypeWin::CheckAppFolder() const
{
    if (!m_AppPath.isEmpty())
        return true;
    return CLog::LogError("Unable to find the application folder: no App Paths value names "
                          "it, and neither /proc/self/exe nor an absolute argv[0] tells "
                          "this program's own folder");
}

LRESULT StaticWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return g_pAppType ? g_pAppType->WinProc(hWnd, message, wParam, lParam) : 0;
}

void QtMessageToLog(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    const char* format = nullptr;
    switch (type) {
    case QtDebugMsg:
        format = "Debug: %s (%s:%u, %s)\n";
        break;
    case QtWarningMsg:
        format = "Warning: %s (%s:%u, %s)\n";
        break;
    case QtCriticalMsg:
        format = "Critical: %s (%s:%u, %s)\n";
        break;
    case QtFatalMsg:
        format = "Fatal: %s (%s:%u, %s)\n";
        break;
    default:
        return;
    }
    const QByteArray local = text.toLocal8Bit();
    // Release builds of Qt leave the context empty.
    CLog::Log(format, local.constData(), context.file ? context.file : "",
              static_cast<unsigned>(context.line), context.function ? context.function : "");
    if (type == QtFatalMsg)
        std::abort();
}
