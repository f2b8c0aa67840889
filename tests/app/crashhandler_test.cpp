// The crash handler: the report folder, its contents, the callback, and a real crash.
#include "app/apptypewin.h"
#include "app/crashhandler.h"
#include "app/image.h"
#include "tests/app/appenvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// Returns an empty array when the file cannot be opened, so a missing report file fails the checks
// as empty content.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// TearDown uninstalls the handler, so every test starts with none installed. Install fails while a
// handler is already in place, as the install-failure test shows.
class CrashHandlerTest : public AppEnvironment {
protected:
    void TearDown() override
    {
        CCrashHandler::Uninstall();
        AppEnvironment::TearDown();
    }
    // Lists the report folders under the test root. The tests that crash a child process read the
    // report it left on disk this way.
    QStringList Reports()
    {
        return QDir(m_Root + "/crashreports").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
    // Counts the calls and keeps the signal, then hands on to the player's own
    // CrashReporterCallback. That way the report is still written as it is in the player.
    static int CountingCallback(const SCrashInfo& info, void* user)
    {
        auto* self = static_cast<CrashHandlerTest*>(user);
        ++self->m_Callbacks;
        self->m_CallbackSignal = info.signal;
        return CrashReporterCallback(info, nullptr); // the player's own
    }
    int m_Callbacks = 0;
    int m_CallbackSignal = 0;
};

TEST_F(CrashHandlerTest, ReportHoldsTheErrorTextTheOpenScopesAndTheLog)
{
    // Installed before CaptureLog and AddFile, in the same order the player follows.
    ASSERT_TRUE(CCrashHandler::Install("Glimra", "2.0.0"));
    CaptureLog();
    ASSERT_TRUE(CCrashHandler::AddFile(m_LogPath, "Log File"));
    // Passes this as user data, which CountingCallback casts back to reach the counters.
    CCrashHandler::SetCrashCallback(CountingCallback, this);
    CLog::LogError("Unable to create window(s)");
    CLog::Log("last line before the crash");

    QString folder;
    QByteArray logAtCrash;
    {
        // Both scopes are open while WriteReport runs, so the report lists them outer first:
        // RunApp, then WinProc.
        CCallTrace outer("CAppTypeWin::RunApp");
        CCallStackScope inner("CAppTypeWin::WinProc");
        folder = CCrashHandler::WriteReport(SIGSEGV);
        // The log is read right after the report, with nothing logged in between, so it can be
        // compared with the copy in the report.
        logAtCrash = ReadAll(m_LogPath);
    }
    ASSERT_FALSE(folder.isEmpty());
    // The folder name begins with the application name given to Install.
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
    // The block runs in a child process. It must die by SIGSEGV and must print "A crash report was
    // written to", so the handler writes its report and then lets the signal end the process.
    EXPECT_EXIT(
        {
            InstallCrashReporter();
            CCrashHandler::AddFile(logPath, "Log File");
            CLog::LogError("the reason");
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "A crash report was written to");
    // Checked in the parent after the child died: exactly one report folder must be on disk.
    const QStringList reports = Reports();
    ASSERT_EQ(reports.size(), 1);
    const QString folder = m_Root + "/crashreports/" + reports[0];
    EXPECT_TRUE(ReadAll(folder + "/crash.txt").contains("Error text: the reason\n"));
    EXPECT_TRUE(ReadAll(folder + "/test-log.txt").contains("!ERROR! : the reason"));
}

// A crash can come while another thread holds the log's stream (or while the crashed
// thread is inside malloc): the report must not wait for a lock. alarm() turns a report
// that waits into a death by SIGALRM instead of a hang.
TEST_F(CrashHandlerTest, AReportIsWrittenWhileAnotherThreadHoldsTheLog)
{
    CaptureLog();
    const QString logPath = m_LogPath;
    EXPECT_EXIT(
        {
            InstallCrashReporter();
            CCrashHandler::AddFile(logPath, "Log File");
            CLog::Log("the last line");
            std::atomic<bool> held{false};
            std::thread holder([&held] {
                // Holds the log stream's lock forever, so any report step that locks that stream
                // would block. That block becomes a SIGALRM death instead of the expected SIGSEGV.
                flockfile(CLog::m_pFile);
                // The main thread waits for this flag, so the crash is raised only once the lock
                // is really held.
                held = true;
                for (;;)
                    pause();
            });
            holder.detach();
            while (!held)
                std::this_thread::yield();
            alarm(20);
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "A crash report was written to");
    const QStringList reports = Reports();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(ReadAll(m_Root + "/crashreports/" + reports[0] + "/test-log.txt")
                    .contains("the last line"));
}

// The folder is stamped with the UTC date and time of the crash.
TEST_F(CrashHandlerTest, TheReportFolderIsStampedWithTheTimeInUtc)
{
    ASSERT_TRUE(CCrashHandler::Install("Glimra", "2.0.0"));
    // Reports go under the test root, so the folder can be found and named without depending on
    // where CaptureLog would put them.
    CCrashHandler::SetReportRoot(m_Root);
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QString folder = CCrashHandler::WriteReport(SIGSEGV);
    const QDateTime after = QDateTime::currentDateTimeUtc();
    ASSERT_FALSE(folder.isEmpty());
    // The name is split on '-' into four parts. For "Glimra-20240102-030405-123",
    // parts[1]+parts[2] gives the 14 digits read below.
    const QString name = QDir(folder).dirName(); // Glimra-YYYYMMDD-HHMMSS-<pid>
    const QStringList parts = name.split('-');
    ASSERT_EQ(parts.size(), 4) << name.toStdString();
    QDateTime utc = QDateTime::fromString(parts[1] + parts[2], "yyyyMMddHHmmss");
    // fromString yields local time, so the spec is set to UTC to read the digits as the UTC stamp
    // they are.
    utc.setTimeSpec(Qt::UTC);
    ASSERT_TRUE(utc.isValid()) << name.toStdString();
    // Compared at whole seconds, since the stamp has no finer unit. The stamp must fall between
    // the two clock readings taken around WriteReport.
    EXPECT_GE(utc.toSecsSinceEpoch(), before.toSecsSinceEpoch()) << name.toStdString();
    EXPECT_LE(utc.toSecsSinceEpoch(), after.toSecsSinceEpoch()) << name.toStdString();
    // The last part is this process's id, so two reports in the same second from different
    // processes get different folders.
    EXPECT_EQ(parts[3], QString::number(::getpid()));
}

// The stamp is computed without the C library (a crash may hold its locks): every day
// from 1900 to 2200 is stamped as the C library stamps it, and seconds within a day.
TEST(CrashTimeStampTest, EveryDayIsStampedAsTheCLibraryStampsIt)
{
    // kFirst is negative, so dates before 1970 are covered too. The loop walks about 109,574 days.
    constexpr time_t kDay = 86400;
    constexpr time_t kFirst = -2208988800; // 1900-01-01
    constexpr time_t kLast = 7258118400;   // 2200-01-01
    int failures = 0;
    // Stops after five failures, so a wrong formula gives a few messages instead of thousands.
    for (time_t day = kFirst; day <= kLast && failures < 5; day += kDay) {
        // Three times in each day: midnight, 3723 s (3600+120+3, stamped 010203) and the day's
        // last second (235959).
        for (const time_t second : {time_t(0), time_t(3723), kDay - 1}) {
            const time_t t = day + second;
            struct tm utc = {};
            ASSERT_NE(gmtime_r(&t, &utc), nullptr);
            char expected[32];
            // The C library's stamp for the same instant is the expected text, in the same
            // "YYYYMMDD-HHMMSS" form as the folder name.
            strftime(expected, sizeof expected, "%Y%m%d-%H%M%S", &utc);
            char stamp[CCrashHandler::kTimeStampSize];
            CCrashHandler::FormatTimeStamp(t, stamp);
            if (std::strcmp(stamp, expected) != 0) {
                ADD_FAILURE() << "at " << static_cast<long long>(t) << ": " << stamp
                              << " instead of " << expected;
                ++failures;
            }
        }
    }
}

TEST_F(CrashHandlerTest, InstallFailureIsLoggedAndTheProgramRunsOn)
{
    ASSERT_TRUE(CCrashHandler::Install("Glimra", "2.0.0"));
    CaptureLog();
    // The failure is only logged. The handler from the first Install stays installed, as
    // IsInstalled shows next.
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
    // Uses the player's callback directly, with no user data, as the player installs it.
    CCrashHandler::SetCrashCallback(CrashReporterCallback, nullptr);
    CNamedUserApp userApp;
    // Constructing the application is enough here: the report gets the application's log as
    // log.txt, with no AddFile in the test.
    CAppTypeWin app(0, &userApp);
    CLog::Log("written by the application");
    const QString folder = CCrashHandler::WriteReport(SIGABRT);
    ASSERT_FALSE(folder.isEmpty());
    // Reports go next to the log, in the user folder.
    EXPECT_TRUE(folder.startsWith(app.m_UserPath + "/crashreports/")) << folder.toStdString();
    EXPECT_TRUE(ReadAll(folder + "/log.txt").contains("written by the application"));
}

TEST_F(CrashHandlerTest, AReportHoldsTheLastFrameKeptForIt)
{
    ASSERT_TRUE(CCrashHandler::Install("Glimra", "2.0.0"));
    CCrashHandler::SetReportRoot(m_Root);
    // 5 x 3 pixels, 24-bit BGR rows of 16 bytes (15 and one pad), bottom row first.
    std::vector<uint8_t> frame(16 * 3, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            // Pixel (x, y) starts at byte 16*y + 3*x; for x=4, y=2 that is 44, and its three bytes
            // are blue 40, green 100, red 200.
            uint8_t* p = &frame[size_t(16 * y + 3 * x)];
            p[0] = uint8_t(10 * x); // blue
            p[1] = uint8_t(50 * y); // green
            p[2] = 200;             // red
        }

    // Without the screenshot option a report has no picture.
    EXPECT_FALSE(CCrashHandler::IsScreenshotWanted());
    // The frame is kept even while no screenshot is wanted. The refused sizes below leave this
    // copy as the one the later report writes.
    ASSERT_TRUE(CCrashHandler::KeepFrame(5, 3, 16, frame.data()));
    QString folder = CCrashHandler::WriteReport(SIGSEGV);
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_FALSE(QFile::exists(folder + "/screenshot.bmp"));
    QDir(folder).removeRecursively();

    // Turns the screenshot option on. From now on WriteReport adds screenshot.bmp from the kept
    // frame.
    CCrashHandler::SetScreenshotOption(10, 95);
    EXPECT_TRUE(CCrashHandler::IsScreenshotWanted());
    // Sizes it cannot hold leave the last good copy in place.
    const struct {
        int width, height, pitch;
    } refused[] = {{0, 3, 16}, {5, 0, 16}, {5, 3, 15}, {5, 3, 14}, {20000, 1, 60000}};
    for (const auto& r : refused)
        EXPECT_FALSE(CCrashHandler::KeepFrame(r.width, r.height, r.pitch, frame.data()))
            << r.width << "x" << r.height << " pitch " << r.pitch;
    // A null pixel pointer is refused as well.
    EXPECT_FALSE(CCrashHandler::KeepFrame(5, 3, 16, nullptr));

    folder = CCrashHandler::WriteReport(SIGSEGV);
    ASSERT_FALSE(folder.isEmpty());
    const QByteArray bmp = ReadAll(folder + "/screenshot.bmp");
    // A 54-byte header followed by 48 pixel bytes: three rows of 16, so the rows are kept with
    // their padding byte.
    ASSERT_EQ(bmp.size(), 54 + 48);
    EXPECT_EQ(bmp.left(2), QByteArray("BM"));
    // The pixel bytes equal the frame byte for byte, so rows are written in the order given,
    // bottom row first, with no conversion.
    EXPECT_EQ(QByteArray(bmp.constData() + 54, 48),
              QByteArray(reinterpret_cast<const char*>(frame.data()), 48));
    // Loading through CImage shows that the header describes the file as a 5 x 3, 24-bit picture.
    CImage image; // what any picture viewer reads
    ASSERT_TRUE(image.Load(folder + "/screenshot.bmp"));
    EXPECT_EQ(image.GetWidth(), 5);
    EXPECT_EQ(image.GetHeight(), 3);
    EXPECT_EQ(image.GetBpp(), 24);
}

} // namespace
