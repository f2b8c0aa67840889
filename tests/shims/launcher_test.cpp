#include "shims/launcher/launcher.h"

#include "platform/filenamecodec.h"
#include "platform/ownpath.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace {

using shims::SelectLauncherMode;

const char* const kKey = "SOFTWARE/Microsoft/Windows/CurrentVersion/App Paths/Glimra.exe";
const char* const kRegistryText =
    "Glimra: Failed to get application path from registry\nPlease reinstall the application";

TEST(LauncherMode, SwitchesAreFoundAnywhereAndTheLaterGroupWins)
{
    struct Case {
        const char* commandLine;
        char mode;
    } const cases[] = {
        {"", 'c'},
        {"/c:1234", 'c'},
        {"-C", 'c'},
        {"/p 1234", 'p'},
        {"-P 77", 'p'},
        {"/s", 's'},
        {"-S", 's'},
        {"/S /p 5", 's'},
        {"/p 5 /c", 'p'},
        {"/c /s", 's'},
        {"/a", 'c'},
        {"x", 'c'},
        {"song-sample.wav", 's'}, // "-s" inside a longer word still counts
        {"/x:p", 'c'},            // no switch character before the letter
        {"s p c", 'c'},           // letters alone are no switches
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectLauncherMode(QString::fromUtf8(c.commandLine)), c.mode) << c.commandLine;
}

// A temporary install folder with stand-in programs, a registry store and a record of
// what the stand-ins saw. A stand-in writes its name, working folder and arguments,
// then waits until the test lets it go and notes that it ended.
class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Root.isValid());
        m_Install = m_Root.path() + "/Glimra 2.0";
        ASSERT_TRUE(QDir().mkpath(m_Install));
        for (const char* name : {"Glimra", "Glimra.Config"})
            WriteStandIn(m_Install + "/" + name, name);
    }

    void WriteStandIn(const QString& path, const QString& name)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            QStringLiteral(
                "#!/bin/sh\n"
                "exec >/dev/null 2>&1\n"
                "{ echo \"program %1\"; echo \"cwd $(pwd)\"; echo \"argc $#\";\n"
                "  for a in \"$@\"; do echo \"arg $a\"; done; } > \"$LAUNCH_RECORD.tmp\"\n"
                "mv \"$LAUNCH_RECORD.tmp\" \"$LAUNCH_RECORD\"\n"
                "i=0\n"
                "while [ ! -e \"$LAUNCH_GO\" ] && [ $i -lt 300 ]; do sleep 0.05; i=$((i+1)); done\n"
                "echo ended >> \"$LAUNCH_RECORD\"\n")
                .arg(name)
                .toUtf8());
        file.close();
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void SetPath(const QVariant& value)
    {
        QSettings settings(m_Root.path() + "/registry/machine/registry.ini", QSettings::IniFormat);
        settings.setValue(QString(kKey) + "/Path", value);
        settings.sync();
    }

    QString RecordPath() const { return m_Root.path() + "/record.txt"; }
    QString GoPath() const { return m_Root.path() + "/go"; }

    void StartLauncher(QProcess& process, const QStringList& args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("GLIMRA_REGISTRY_DIR", m_Root.path() + "/registry");
        env.insert("LAUNCH_RECORD", RecordPath());
        env.insert("LAUNCH_GO", GoPath());
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(m_Root.path());
        process.start(GLIMRA_LAUNCHER_PATH, args);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // The stand-in's record once it has written it (empty after 10 s without one).
    QStringList WaitForRecord()
    {
        QElapsedTimer timer;
        timer.start();
        while (!QFile::exists(RecordPath()) && timer.elapsed() < 10000)
            QThread::msleep(10);
        return ReadRecord();
    }
    QStringList ReadRecord() const
    {
        QFile file(RecordPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    void LetStandInEnd()
    {
        QFile go(GoPath());
        ASSERT_TRUE(go.open(QIODevice::WriteOnly));
        go.close();
        QElapsedTimer timer;
        timer.start();
        while (!ReadRecord().contains("ended") && timer.elapsed() < 10000)
            QThread::msleep(10);
        EXPECT_TRUE(ReadRecord().contains("ended"));
    }

    QTemporaryDir m_Root;
    QString m_Install;
};

TEST_F(LauncherTest, StartsTheProgramOfTheModeWithTheArgumentsUnchanged)
{
    struct Case {
        QStringList args;
        const char* program;
    } const cases[] = {
        {{}, "Glimra.Config"},
        {{"/c:1234"}, "Glimra.Config"},
        {{"/p", "1234"}, "Glimra"},
        {{"/a"}, "Glimra.Config"},
        {{"-p", "5", "two words; $(rm -rf x) *"}, "Glimra"},
    };
    SetPath(m_Install);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QFile::remove(RecordPath());
        QFile::remove(GoPath());
        QProcess launcher;
        StartLauncher(launcher, c.args);
        // Configure and preview do not wait: the launcher ends while the program runs.
        ASSERT_TRUE(launcher.waitForFinished(10000));
        EXPECT_EQ(launcher.exitCode(), 1);
        EXPECT_EQ(launcher.readAllStandardError(), QByteArray());

        QStringList expected = {QString("program ") + c.program, "cwd " + m_Install,
                                QString("argc %1").arg(c.args.size())};
        for (const QString& arg : c.args)
            expected << "arg " + arg;
        EXPECT_EQ(WaitForRecord(), expected);
        LetStandInEnd();
    }
}

// Arguments of any bytes and quotes reach the program as they were given, and an install
// folder whose name is no UTF-8 is where the program is started from and in: a path made
// of other bytes would name no program, or a folder that is not there.
TEST_F(LauncherTest, ArgumentsOfAnyBytesReachTheProgramUnchanged)
{
    QTextCodec* const previous = QTextCodec::codecForLocale();
    platform::KeepFileNameBytes(); // this test hands the launcher bytes, not text
    struct SRestore {
        QTextCodec* codec;
        ~SRestore() { QTextCodec::setCodecForLocale(codec); }
    } restore{previous};
    const std::vector<QByteArray> args = {"/p", "5", "sc\xe9ne\xff.zqc", "\"m.avi", "a \"\" b"};
    QStringList given;
    for (const QByteArray& arg : args)
        given << QFile::decodeName(arg);
    const QByteArray oddInstall = QFile::encodeName(m_Root.path()) + "/Gl\xe9mra\xff 2.0";
    // Removed while the codec that names it is still set (the temporary folder is not).
    struct SRemover {
        QString folder;
        ~SRemover() { QDir(folder).removeRecursively(); }
    } remover{QFile::decodeName(oddInstall)};
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(oddInstall)));
    for (const char* name : {"Glimra", "Glimra.Config"})
        WriteStandIn(QFile::decodeName(oddInstall + "/" + name), name);
    for (const QByteArray& install : {QFile::encodeName(m_Install), oddInstall}) {
        SCOPED_TRACE(install.toStdString());
        QFile::remove(RecordPath());
        QFile::remove(GoPath());
        SetPath(QFile::decodeName(install));
        QProcess launcher;
        StartLauncher(launcher, given);
        ASSERT_TRUE(launcher.waitForFinished(10000));
        EXPECT_EQ(launcher.readAllStandardError(), QByteArray());
        ASSERT_FALSE(WaitForRecord().isEmpty());
        QFile file(RecordPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray expected = "program Glimra\ncwd " + install + "\nargc 5\n";
        for (const QByteArray& arg : args)
            expected += "arg " + arg + "\n";
        EXPECT_EQ(file.readAll().toStdString(), expected.toStdString());
        LetStandInEnd();
    }
}

TEST_F(LauncherTest, ScreensaverModeWaitsForThePlayerToEnd)
{
    SetPath(m_Install + "/");
    QProcess launcher;
    StartLauncher(launcher, {"/S", "/p", "5"});
    const QStringList record = WaitForRecord();
    ASSERT_FALSE(record.isEmpty());
    EXPECT_EQ(record.first(), QString("program Glimra"));
    EXPECT_EQ(launcher.state(), QProcess::Running);
    EXPECT_FALSE(record.contains("ended"));

    QFile go(GoPath());
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    ASSERT_TRUE(launcher.waitForFinished(20000));
    EXPECT_EQ(launcher.exitCode(), 1);
    // The player had ended before the launcher did.
    EXPECT_TRUE(ReadRecord().contains("ended"));
}

TEST_F(LauncherTest, WithoutAppPathsValueTheLaunchersOwnFolderIsTheInstallFolder)
{
    // A copy of the launcher installed beside the programs, and no registry at all; the
    // working folder holds programs of the same names, which must never run.
    for (const char* name : {"Glimra", "Glimra.Config"})
        WriteStandIn(m_Root.path() + "/" + name, "decoy");
    const QString launcher = m_Install + "/launcher";
    ASSERT_TRUE(QFile::copy(GLIMRA_LAUNCHER_PATH, launcher));
    ASSERT_TRUE(
        QFile::setPermissions(launcher, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("GLIMRA_REGISTRY_DIR", m_Root.path() + "/registry");
    env.insert("LAUNCH_RECORD", RecordPath());
    env.insert("LAUNCH_GO", GoPath());
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_Root.path());
    process.start(launcher, {"/p", "7"});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(process.readAllStandardError(), QByteArray());
    EXPECT_EQ(WaitForRecord(),
              QStringList({"program Glimra", "cwd " + m_Install, "argc 2", "arg /p", "arg 7"}));
    LetStandInEnd();
}

// Where /proc cannot be read, only an absolute argv[0] tells the launcher's own folder: a
// bare or relative one would name the working folder, whose programs of the same names
// must never run. Without a folder nothing starts and the registry text says so.
TEST_F(LauncherTest, WithoutProcOnlyAnAbsoluteArgv0TellsTheLaunchersOwnFolder)
{
    const QString launcher = m_Install + "/launcher";
    ASSERT_TRUE(QFile::copy(GLIMRA_LAUNCHER_PATH, launcher));
    for (const char* name : {"Glimra", "Glimra.Config"})
        WriteStandIn(m_Root.path() + "/" + name, "decoy");
    const QByteArray absolute = launcher.toLocal8Bit();
    struct Case {
        const char* argv0;
        bool starts;
    } const cases[] = {
        {absolute.constData(), true},
        {"./launcher", false},
        {"launcher", false},
    };
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_Root.path()));
    qputenv("GLIMRA_REGISTRY_DIR", (m_Root.path() + "/registry").toLocal8Bit());
    qputenv("LAUNCH_RECORD", RecordPath().toLocal8Bit());
    qputenv("LAUNCH_GO", GoPath().toLocal8Bit());
    char* const argv0 = program_invocation_name;
    platform::SetOwnPathUnreadableForTesting(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv0);
        QFile::remove(RecordPath());
        QFile::remove(GoPath());
        program_invocation_name = const_cast<char*>(c.argv0);
        testing::internal::CaptureStderr();
        const int status = shims::RunLauncher({"/p", "7"});
        const std::string said = testing::internal::GetCapturedStderr();
        program_invocation_name = argv0;
        EXPECT_EQ(status, 1);
        if (c.starts) {
            EXPECT_EQ(said, "");
            EXPECT_EQ(WaitForRecord(), QStringList({"program Glimra", "cwd " + m_Install, "argc 2",
                                                    "arg /p", "arg 7"}));
            LetStandInEnd();
        } else {
            EXPECT_EQ(QString::fromStdString(said).trimmed(), kRegistryText);
            EXPECT_FALSE(QFile::exists(RecordPath()));
        }
    }
    platform::SetOwnPathUnreadableForTesting(false);
    QDir::setCurrent(before);
    qunsetenv("GLIMRA_REGISTRY_DIR");
    qunsetenv("LAUNCH_RECORD");
    qunsetenv("LAUNCH_GO");
}

TEST_F(LauncherTest, UnusableInstallFolderShowsTheRegistryTextAndFails)
{
    struct Case {
        const char* name;
        QVariant value;
    } const cases[] = {
        {"empty", QString()},
        {"list", QStringList{"/opt/a", "/opt/b"}},
        {"bytes", QByteArray("/opt/glimra")},
        {"rect", QRect(0, 0, 1, 1)},
        {"relative", QString("Glimra 2.0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_Root.path() + "/registry/machine/registry.ini");
        SetPath(c.value);
        QProcess launcher;
        StartLauncher(launcher, {"/s"});
        ASSERT_TRUE(launcher.waitForFinished(10000));
        EXPECT_EQ(launcher.exitCode(), 1); // nothing started: no success
        EXPECT_EQ(QString::fromUtf8(launcher.readAllStandardError()).trimmed(), kRegistryText);
        EXPECT_FALSE(QFile::exists(RecordPath()));
    }
}

TEST_F(LauncherTest, ProgramThatCannotStartShowsTheLaunchText)
{
    struct Case {
        const char* name;
        QString folder;
    } const cases[] = {
        {"no such folder", m_Root.path() + "/gone"},
        // "/", n letters and "/Glimra" make n + 8 bytes: with n = limit - 8 the path
        // fills the limit and its zero is one byte over. Refused, not cut.
        {"overlong", "/" + QString(shims::kLauncherMaxPath - 8, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetPath(c.folder);
        QProcess launcher;
        StartLauncher(launcher, {"/p", "1"});
        ASSERT_TRUE(launcher.waitForFinished(10000));
        EXPECT_EQ(launcher.exitCode(), 1);
        EXPECT_EQ(QString::fromUtf8(launcher.readAllStandardError()).trimmed(),
                  "Glimra: Failed to launch \"" + c.folder +
                      "/Glimra\".\n"
                      "Please reinstall the application");
        EXPECT_FALSE(QFile::exists(RecordPath()));
    }
}

TEST_F(LauncherTest, ProgramPathIsStartedUpToTheLimitAndRefusedPastIt)
{
    // Real folders with the program in them, whose program path with its zero takes
    // exactly the limit, or one byte more.
    for (const int pathBytes : {shims::kLauncherMaxPath - 1, shims::kLauncherMaxPath}) {
        SCOPED_TRACE(pathBytes);
        const bool fits = pathBytes < shims::kLauncherMaxPath;
        QString folder = m_Root.path() + (fits ? "/fits/" : "/over/");
        const int fill = pathBytes - folder.toUtf8().size() - int(sizeof("/Glimra.Config")) + 1;
        ASSERT_GT(fill, 0);
        // Folder names are at most 255 bytes: build the rest from several levels.
        QString rest(fill, 'd');
        for (int i = 200; i < rest.size(); i += 201)
            rest[i] = '/';
        folder += rest;
        ASSERT_EQ((folder + "/Glimra.Config").toUtf8().size(), pathBytes);
        ASSERT_TRUE(QDir().mkpath(folder));
        WriteStandIn(folder + "/Glimra.Config", "Glimra.Config");
        SetPath(folder);
        QFile::remove(RecordPath());
        QFile::remove(GoPath());

        QProcess launcher;
        StartLauncher(launcher, {});
        ASSERT_TRUE(launcher.waitForFinished(10000));
        EXPECT_EQ(launcher.exitCode(), 1);
        if (fits) {
            EXPECT_EQ(launcher.readAllStandardError(), QByteArray());
            const QStringList record = WaitForRecord();
            ASSERT_FALSE(record.isEmpty());
            EXPECT_EQ(record.first(), QString("program Glimra.Config"));
            LetStandInEnd();
        } else {
            EXPECT_EQ(QString::fromUtf8(launcher.readAllStandardError()).trimmed(),
                      "Glimra: Failed to launch \"" + folder +
                          "/Glimra.Config\".\nPlease reinstall the application");
            EXPECT_FALSE(QFile::exists(RecordPath()));
        }
    }
}

} // namespace
