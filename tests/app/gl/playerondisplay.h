#pragma once
// The built player started on the X display in a test's private world, with the means
// to wait for what it does, read its log and close it as a user would.
#include "app/image.h"
#include "platform/window/window.h"
#include "tests/app/appenvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <csignal>
#include <functional>

// The screenshots (PNG files) anywhere below folder.
inline QSet<QString> PicturesBelow(const QString& folder)
{
    QSet<QString> found;
    QDirIterator it(folder, {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.insert(it.next());
    return found;
}

// The pixels of a 24-bit picture (B, G, R bytes) that are not pure red.
inline int PixelsNotRed(const CImage& picture)
{
    int notRed = 0;
    for (int y = 0; y < picture.GetHeight(); ++y) {
        const unsigned char* row = picture.GetBits() + size_t(y) * size_t(picture.GetPitch());
        for (int x = 0; x < picture.GetWidth(); ++x)
            notRed += !(row[x * 3] == 0 && row[x * 3 + 1] == 0 && row[x * 3 + 2] == 255);
    }
    return notRed;
}

class PlayerOnDisplayTest : public AppEnvironment {
protected:
    void SetUp() override
    {
        if (!platform::HasDisplay())
            GTEST_SKIP() << "no X display";
        AppEnvironment::SetUp();
    }
    void Start(const QStringList& arguments)
    {
        StartProgram(m_Process, QStringLiteral(GLIMRA_PLAYER_PATH), arguments);
    }
    // A player in a world of its own below `root`, for players that run side by side.
    static void StartIn(const QString& root, QProcess& process, const QStringList& arguments)
    {
        StartProgramIn(root, process, QStringLiteral(GLIMRA_PLAYER_PATH), arguments);
    }
    QString ReadLog() { return ReadLogIn(m_Root); }
    static QString ReadLogIn(const QString& root)
    {
        QFile log(root + "/data/Glimra/log.txt");
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
    // Closes the player (SIGTERM closes its windows) and returns its exit code.
    int Close(int signal = SIGTERM) { return Close(m_Process, signal); }
    static int Close(QProcess& process, int signal = SIGTERM)
    {
        // A player that has ended has no process id left to signal (0 would signal this
        // test's whole process group).
        if (process.state() == QProcess::Running && process.processId() > 0)
            ::kill(pid_t(process.processId()), signal);
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "the player did not end on a close";
            return -1;
        }
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        return process.exitCode();
    }

    // Whether a player that ended with `status` ended cleanly. Now and then the leak
    // checker's own tracer crashes after the program has ended normally, while a thread of
    // the system libraries is still going away, and ends it with status 1; that says
    // nothing of the program. A leak or any other sanitizer report still fails.
    static ::testing::AssertionResult EndedCleanly(int status, QProcess& process)
    {
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        const bool tracerOnly = errors.contains("LeakSanitizer has encountered a fatal error") &&
                                !errors.contains("detected memory leaks") &&
                                !errors.contains("ERROR: AddressSanitizer") &&
                                !errors.contains("runtime error:");
        if (status == 0 || tracerOnly)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "status " << status << "\n" << errors.toStdString();
    }

    // Start-up under the sanitizers on a loaded machine takes a while: wait for what
    // the player does instead of a fixed time. False when the player ended first.
    bool WaitFor(const std::function<bool()>& done, int timeoutMs = 60000)
    {
        return WaitFor(m_Process, done, timeoutMs);
    }
    static bool WaitFor(const QProcess& process, const std::function<bool()>& done,
                        int timeoutMs = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            if (done())
                return true;
            if (process.state() != QProcess::Running)
                return false;
            QThread::msleep(100);
        }
        return done();
    }

    // Waits until the player has kept a drawn frame for its crash report: the window's
    // content, as the report's reader sees it.
    bool WaitForCrashReportPicture()
    {
        return WaitFor(
            [this] { return ReadLog().contains("Crash reports hold a picture of the window"); });
    }
    // Ends the player with a crash (SIGSEGV) and gives the picture file of its one crash
    // report; empty, with a failure, when it did not end or left no single report. Its
    // standard error goes to `errors`.
    QString CrashForReportPicture(QString* errors = nullptr)
    {
        ::kill(pid_t(m_Process.processId()), SIGSEGV);
        const bool ended = m_Process.waitForFinished(60000);
        const QString standardError = QString::fromUtf8(m_Process.readAllStandardError());
        if (errors)
            *errors = standardError;
        const QDir reports(m_Root + "/data/Glimra/crashreports");
        const QStringList folders = reports.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        if (!ended || folders.size() != 1) {
            ADD_FAILURE() << (ended ? "" : "the player did not end on SIGSEGV; ") << folders.size()
                          << " crash reports\n"
                          << standardError.toStdString();
            return QString();
        }
        return reports.filePath(folders[0]) + "/screenshot.bmp";
    }

    QProcess m_Process;
};
