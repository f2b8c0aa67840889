// The crash handler: the report folder, its contents, the callback, and a real crash.
#include "app/apptypewin.h"
#include "app/crashhandler.h"
#include "tests/app/appenvironment.h"

#include <QDir>
#include <QFile>

#include <csignal>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class CrashHandlerTest : public AppEnvironment {
protected:
    void TearDown() override
    {
        CCrashHandler::Uninstall();
        AppEnvironment::TearDown();
    }
    QStringList Reports()
    {
        return QDir(m_Root + "/crashreports").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
    static int CountingCallback(const SCrashInfo& info, void* user)
    {
        auto* self = static_cast<CrashHandlerTest*>(user);
        ++self->m_Callbacks;
        self->m_CallbackSignal = info.signal;
        return CrashReporterCallback(info, nullptr); // the player's own: closes the log
    }
    int m_Callbacks = 0;
    int m_CallbackSignal = 0;
};

TEST_F(CrashHandlerTest, ReportHoldsTheErrorTextTheOpenScopesAndTheLog)
{
    ASSERT_TRUE(CCrashHandler::Install("Glimra", "2.0.0"));
    CaptureLog();
    ASSERT_TRUE(CCrashHandler::AddFile(m_LogPath, "Log File"));
    CCrashHandler::SetCrashCallback(CountingCallback, this);
    CLog::LogError("Unable to create window(s)");
    CLog::Log("last line before the crash");

    QString folder;
    QByteArray logAtCrash;
    {
        CCallTrace outer("CAppTypeWin::RunApp");
        CCallStackScope inner("CAppTypeWin::WinProc");
        folder = CCrashHandler::WriteReport(SIGSEGV);
        logAtCrash = ReadAll(m_LogPath);
    }
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.startsWith(m_Root + "/crashreports/Glimra-")) << folder.toStdString();
    EXPECT_EQ(m_Callbacks, 1);
    EXPECT_EQ(m_CallbackSignal, SIGSEGV);

    const QByteArray report = ReadAll(folder + "/crash.txt");
    EXPECT_TRUE(report.contains("Application: Glimra 2.0.0\n")) << report.constData();
    EXPECT_TRUE(report.contains("Signal: 11 SIGSEGV"));
    EXPECT_TRUE(report.contains("Error text: Unable to create window(s)\n"));
    EXPECT_TRUE(report.contains("  CAppTypeWin::RunApp\n  CAppTypeWin::WinProc\n"));

    // The copy is whole: the log was closed before it was taken.
    const QByteArray copy = ReadAll(folder + "/test-log.txt");
    EXPECT_FALSE(copy.isEmpty());
    EXPECT_EQ(copy, logAtCrash);
}

TEST_F(CrashHandlerTest, AFatalSignalWritesAReportAndStillKillsTheProcess)
{
    CaptureLog();
    const QString logPath = m_LogPath;
    EXPECT_EXIT(
        {
            InstallCrashReporter();
            CCrashHandler::AddFile(logPath, "Log File");
            CLog::LogError("the reason");
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "A crash report was written to");
    const QStringList reports = Reports();
    ASSERT_EQ(reports.size(), 1);
    const QString folder = m_Root + "/crashreports/" + reports[0];
    EXPECT_TRUE(ReadAll(folder + "/crash.txt").contains("Error text: the reason\n"));
    EXPECT_TRUE(ReadAll(folder + "/test-log.txt").contains("!ERROR! : the reason"));
}

TEST_F(CrashHandlerTest, InstallFailureIsLoggedAndTheProgramRunsOn)
{
    ASSERT_TRUE(CCrashHandler::Install("Glimra", "2.0.0"));
    CaptureLog();
    InstallCrashReporter(); // a second install fails
    EXPECT_TRUE(LogContains("!ERROR! : Failed to install crash handler: already installed"));
    EXPECT_TRUE(CCrashHandler::IsInstalled());
    CCrashHandler::Uninstall();
    EXPECT_FALSE(CCrashHandler::IsInstalled());
    CCrashHandler::Uninstall(); // harmless
}

TEST_F(CrashHandlerTest, TheApplicationAttachesItsLogFile)
{
    ASSERT_TRUE(CCrashHandler::Install("Glimra", "2.0.0"));
    CCrashHandler::SetCrashCallback(CrashReporterCallback, nullptr);
    CNamedUserApp userApp;
    CAppTypeWin app(0, &userApp);
    CLog::Log("written by the application");
    const QString folder = CCrashHandler::WriteReport(SIGABRT);
    ASSERT_FALSE(folder.isEmpty());
    // Reports go next to the log, in the user folder.
    EXPECT_TRUE(folder.startsWith(app.m_UserPath + "/crashreports/")) << folder.toStdString();
    EXPECT_TRUE(ReadAll(folder + "/log.txt").contains("written by the application"));
}

} // namespace
