#include "app/apptypewin.h"

#include "app/cfg.h"
#include "app/log.h"
#include "app/path.h"
#include "app/userapp3d.h"
#include "platform/messagebox.h"
#include "platform/registry.h"
#include "util/random.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdlib>
#include <ctime>

CAppTypeWin* g_pAppType = nullptr;

namespace {

const char* const kAppPathsKey = "SOFTWARE/Microsoft/Windows/CurrentVersion/App Paths/";
// The registry value is read into a buffer of this many bytes, terminator included.
constexpr int kAppPathsValueSize = 512;

void MessageBoxToLog(const QString& line)
{
    CLog::Log("%s", line.toLocal8Bit().constData());
}

QString Slashed(QString path)
{
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// The folder of the running program, when the system can tell it.
QString ExecutableFolder()
{
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (exe.isEmpty())
        return QString();
    return QFileInfo(exe).absolutePath();
}

// The install folder: the App Paths "Path" value of the program, or, without one,
// the folder of the running program. Empty when neither is known.
QString InstallFolder(const QString& appName)
{
    QString value;
    if (platform::CRegistry::ReadString(platform::ERegistryHive::LocalMachine,
                                        QLatin1String(kAppPathsKey) + appName + ".exe",
                                        QStringLiteral("Path"), &value)) {
        if (value.toLocal8Bit().size() < kAppPathsValueSize)
            return Slashed(value);
        return QString();
    }
    return ExecutableFolder();
}

} // namespace

CAppTypeWin::CAppTypeWin(HINSTANCE hInstance, CUserApp3d* pUserApp)
    : m_AppKind(AK_Window), m_RunMode(RM_FullScreen), m_hInstance(0), m_pUserApp(nullptr),
      m_hParentWnd(0), m_MaxFps(60.0f), m_StepAccumulator(0.0f), m_StepTime(1.0f / 30.0f),
      m_PostQuitOnDestroy(true), m_SystemSaverNoted(false), m_Paused(false), m_pRender(nullptr),
      m_pSoundAnalyzer(nullptr), m_pCfg(nullptr), m_Fps(30.0f), m_FrameWorkMs(0.0f),
      m_FrameCount(0), m_FrameClock{}, m_FrameClockIndex(0), m_LimiterLastTick(0)
{
    qInstallMessageHandler(QtMessageToLog);
    platform::CMessageBox::SetLogSink(MessageBoxToLog);

    m_pCfg = new CCfg();
    // The sound analyser joins when the analysis subsystem is linked in.

    m_Timer = CTimer();
    m_pUserApp = pUserApp;

    InitPaths();

    g_pAppType = this;
    m_hInstance = hInstance;

    const unsigned int seed = static_cast<unsigned int>(std::time(nullptr));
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
    delete m_pCfg;
    m_pCfg = nullptr;
    if (g_pAppType == this)
        g_pAppType = nullptr;
}

bool CAppTypeWin::Init()
{
    CCallTrace trace("CAppTypeWin::Init");
    return CLog::LogError("CAppTypeWin::Init: no renderer in this build");
}

void CAppTypeWin::ShutdownApp()
{
    CCallTrace trace("CAppTypeWin::ShutdownApp");
}

LRESULT CAppTypeWin::WinProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CCallStackScope scope("CAppTypeWin::WinProc");
    (void)hWnd;
    (void)message;
    (void)wParam;
    (void)lParam;
    return 0;
}

bool CAppTypeWin::CreateWindowsClass()
{
    CCallTrace trace("CAppTypeWin::CreateWindowsClass");
    return CLog::LogError("Failed to register class: %ld", 0L);
}

bool CAppTypeWin::RunApp()
{
    CCallTrace trace("CAppTypeWin::RunApp");
    return true;
}

void CAppTypeWin::RunFrame() {}

void CAppTypeWin::EstimateFps() {}

void CAppTypeWin::LimitFrameRate() {}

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

    m_AppPath = Slashed(QDir::currentPath());

    // A program started from a source checkout keeps its current folder.
    if (!CPath(m_AppPath).GetDirectory().contains(QLatin1String("/git/"))) {
        const QString install = InstallFolder(appName);
        if (!install.isEmpty()) {
            // The value names a folder; only a file path is cut to its folder.
            const QString folder =
                QFileInfo(install).isDir() ? install : CPath(install).GetDirectory();
            if (!QDir::setCurrent(folder))
                CLog::LogError("Unable to change dir");
        }
        m_AppPath = Slashed(QDir::currentPath());
    }

    // Added in front of Qt's own plug-in folders, which must stay reachable here.
    QCoreApplication::addLibraryPath(CPath(m_AppPath).GetDirectory());

    m_UserPath = m_AppPath;
    m_SettingsFile = QStringLiteral("config.xml");

    const QString dataFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!dataFolder.isEmpty()) {
        m_UserPath = CPath::Combine(CPath(dataFolder), CPath(appName));
        QDir().mkpath(m_UserPath);
        m_SettingsFile = CPath::Combine(CPath(m_UserPath), CPath("config.xml"));
    }

    CLog::SetFile(CPath::Combine(CPath(m_UserPath), CPath("log.txt")));
    // Both folders keep their case: on a case-sensitive file system a lower-cased
    // folder would be another folder.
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
