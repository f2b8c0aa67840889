#include "app/path.h"

#include "app/apptypewin.h"
#include "platform/ownpath.h"
#include "platform/registry.h"
#include "tests/app/appenvironment.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <string>

namespace {

const char* const kAppPathsKey = "SOFTWARE/Microsoft/Windows/CurrentVersion/App Paths/Glimra.exe";

TEST(PathTest, ConstructionAndAssignmentTurnBackslashesIntoSlashes)
{
    EXPECT_EQ(CPath("c:\\x\\y.txt"), QString("c:/x/y.txt"));
    EXPECT_EQ(CPath(QString("a\\b/c")), QString("a/b/c"));
    CPath path;
    EXPECT_TRUE(path.isEmpty());
    path = "d\\e";
    EXPECT_EQ(path, QString("d/e"));
    path = QString("f\\g");
    EXPECT_EQ(path, QString("f/g"));
}

TEST(PathTest, NameParts)
{
    struct Case {
        const char* path;
        const char* fileName;
        const char* baseName;
        const char* extension;
        const char* directory;
    };
    const Case cases[] = {
        {"c:/x/readme", "readme", "", "", "c:/x/readme"},
        {"c:/x.y/readme", "readme", "readme", "", "c:/x.y/readme"},
        {"c:/x/a.b.c", "a.b.c", "a.b", "c", "c:/x/"},
        {"c:/x/y.txt", "y.txt", "y", "txt", "c:/x/"},
        {"y.txt", "y.txt", "y", "txt", ""},
        {"plain", "plain", "", "", "plain"},
        {"c:/programs/visualizer 2.0", "visualizer 2.0", "visualizer 2", "0", "c:/programs/"},
        {"c:/x/", "", "", "", "c:/x/"},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        const CPath path(c.path);
        EXPECT_EQ(path.GetFileName(), QString(c.fileName)) << c.path;
        EXPECT_EQ(path.GetBaseName(), QString(c.baseName)) << c.path;
        EXPECT_EQ(path.GetExtension(), QString(c.extension)) << c.path;
        EXPECT_EQ(path.GetDirectory(), QString(c.directory)) << c.path;
    }
}

TEST(PathTest, Combine)
{
    struct Case {
        const char* a;
        const char* b;
        const char* combined;
    };
    const Case cases[] = {
        {"", "b", "b"}, {"a/", "b", "a/b"}, {"a", "b", "a/b"}, {"a\\", "b\\c", "a/b/c"}};
    for (const Case& c : cases)
        EXPECT_EQ(CPath::Combine(CPath(c.a), CPath(c.b)), QString(c.combined)) << c.a;
}

class PathMacroTest : public AppEnvironment {
protected:
    CNamedUserApp m_UserApp;
};

TEST_F(PathMacroTest, ExpandAndCompact)
{
    CAppTypeWin app(0, &m_UserApp);
    app.m_AppPath = "/opt/Glimra";
    app.m_UserPath = "/home/Ann/.local/share/Glimra";

    struct Case {
        const char* stored;
        const char* expanded;
    };
    const Case cases[] = {
        {"[apppath]scenes/a.zqc", "/opt/Glimra/scenes/a.zqc"},
        {"[userpath]playlists\\mine.zqp", "/home/Ann/.local/share/Glimra/playlists/mine.zqp"},
        {"[apppath]a;[userpath]b;[apppath]c",
         "/opt/Glimra/a;/home/Ann/.local/share/Glimra/b;/opt/Glimra/c"},
        {"/elsewhere/x.zqc", "/elsewhere/x.zqc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExpandPath(c.stored), QString(c.expanded)) << c.stored;
        EXPECT_EQ(CompactPath(ExpandPath(c.stored)), CPath(c.stored)) << c.stored;
    }

    // Folding is case-sensitive: a differently spelt folder stays as it is.
    EXPECT_EQ(CompactPath("/OPT/GLIMRA/scenes/a.zqc"), QString("/OPT/GLIMRA/scenes/a.zqc"));
    EXPECT_EQ(CompactPath("/opt/glimra/scenes/a.zqc"), QString("/opt/glimra/scenes/a.zqc"));
    // The macros themselves are case-sensitive too.
    EXPECT_EQ(ExpandPath("[AppPath]x"), QString("[AppPath]x"));

    // When both folders are the same, the application folder wins.
    app.m_UserPath = app.m_AppPath;
    EXPECT_EQ(CompactPath("/opt/Glimra/x"), QString("[apppath]x"));

    EXPECT_EQ(GetAppPath(), QString("/opt/Glimra"));
    EXPECT_EQ(GetUserPath(), QString("/opt/Glimra"));

    // An unset folder folds nothing: "" + "/" would turn every '/' into a macro.
    app.m_AppPath.clear();
    app.m_UserPath = "/home/Ann";
    EXPECT_EQ(CompactPath("/srv/a/b.zqc"), QString("/srv/a/b.zqc"));
    EXPECT_EQ(CompactPath("/home/Ann/b.zqc"), QString("[userpath]b.zqc"));
    app.m_AppPath = "/opt/Glimra";
    app.m_UserPath.clear();
    EXPECT_EQ(CompactPath("/srv/a/b.zqc"), QString("/srv/a/b.zqc"));
}

TEST_F(PathMacroTest, MacrosStayWithoutAnApplicationObject)
{
    ASSERT_EQ(g_pAppType, nullptr);
    EXPECT_EQ(ExpandPath("[apppath]a\\b"), QString("[apppath]a/b"));
    EXPECT_EQ(CompactPath("/x/y"), QString("/x/y"));
    EXPECT_TRUE(GetAppPath().isEmpty());
}

class InitPathsTest : public PathMacroTest {
protected:
    void RegisterInstallFolder(const QString& value)
    {
        ASSERT_TRUE(platform::CRegistry::WriteString(platform::ERegistryHive::LocalMachine,
                                                     kAppPathsKey, "Path", value));
    }
};

TEST_F(InitPathsTest, RegisteredInstallFolderBecomesTheApplicationFolder)
{
    // Upper case and a '.' in the last element: the folder is taken as it is.
    const QString install = MakeDir("Programs/Visualizer 2.0");
    const QString started = MakeDir("started");
    struct Case {
        QString value;
        QString appPath;
    };
    QString backslashed = install;
    backslashed.replace('/', '\\');
    const Case cases[] = {
        {install, install},
        {install + "/", install},
        {backslashed, install},
        {install + "/Glimra.exe", install}, // a program file names its folder
    };
    for (const Case& c : cases) {
        QDir::setCurrent(started);
        RegisterInstallFolder(c.value);
        CAppTypeWin app(0, &m_UserApp);
        EXPECT_EQ(app.m_AppPath, c.appPath) << c.value.toStdString();
        EXPECT_EQ(QDir::currentPath(), c.appPath);
    }
}

// An App Paths value that cannot be used (a folder that is not there, a value too long
// for its buffer) does not leave the data in the folder the program was started from:
// the program's own folder answers, as without a value.
TEST_F(InitPathsTest, UnusableRegistryValuesLeaveTheProgramFolder)
{
    const QString started = MakeDir("Started");
    const QString exeFolder = QFileInfo(QFile::symLinkTarget("/proc/self/exe")).absolutePath();
    QDir::setCurrent(started);

    // A folder that does not exist: the error line.
    RegisterInstallFolder(m_Root + "/missing");
    {
        CAppTypeWin app(0, &m_UserApp);
        EXPECT_EQ(app.m_AppPath, exeFolder);
        EXPECT_EQ(QDir::currentPath(), exeFolder);
        EXPECT_STREQ(CLog::GetFirstError(), "Unable to change dir");
    }

    // A value that does not fit the value buffer is ignored without a line.
    ResetLog();
    QDir::setCurrent(started);
    RegisterInstallFolder(m_Root + "/" + QString(600, 'x'));
    {
        CAppTypeWin app(0, &m_UserApp);
        EXPECT_EQ(app.m_AppPath, exeFolder);
        EXPECT_EQ(QDir::currentPath(), exeFolder);
        EXPECT_STREQ(CLog::GetFirstError(), "");
    }
}

TEST_F(InitPathsTest, WithoutRegistryValueTheProgramFolderAnswers)
{
    QDir::setCurrent(MakeDir("started"));
    CAppTypeWin app(0, &m_UserApp);
    const QString exeFolder = QFileInfo(QFile::symLinkTarget("/proc/self/exe")).absolutePath();
    EXPECT_EQ(app.m_AppPath, exeFolder);
    EXPECT_EQ(QDir::currentPath(), exeFolder);
}

// Where /proc cannot be read the program's own path is empty: an absolute argv[0] still
// tells the folder (the data and the effect compiler's helper lie beside the program),
// a bare or relative one would name whatever folder the program was started from. The
// data folder follows: without a folder the program does not start (one error line),
// and the current folder is not taken for it.
TEST_F(InitPathsTest, WithoutItsOwnPathOnlyAnAbsoluteArgv0TellsTheProgramFolder)
{
    const QString bin = MakeDir("bin");
    const QString program = bin + "/Glimra";
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QByteArray absolute = program.toLocal8Bit();
    const QByteArray throughDots = (bin + "/../bin/Glimra").toLocal8Bit();
    const QByteArray folderItself = bin.toLocal8Bit();
    QDir::setCurrent(bin);
    struct Case {
        std::string ownPath;
        const char* argv0;
        QString folder;
    };
    const Case cases[] = {
        {"/opt/glimra/Glimra", absolute.constData(), "/opt/glimra"},
        {"", absolute.constData(), bin},
        {"", throughDots.constData(), bin},
        {"", "Glimra", ""},
        {"", "./Glimra", ""},
        {"", "bin/Glimra", ""},
        {"", nullptr, ""},
        {"", "/nowhere/Glimra", ""},
        {"", folderItself.constData(), ""}, // a folder is no program file
    };
    for (const Case& c : cases) {
        const QString file = QString::fromStdString(platform::ProgramFileFrom(c.ownPath, c.argv0));
        EXPECT_EQ((file.isEmpty() ? QString() : QFileInfo(file).absolutePath()).toStdString(),
                  c.folder.toStdString())
            << c.ownPath << " " << (c.argv0 ? c.argv0 : "(none)");
    }

    // The data folder itself, with /proc unreadable.
    const QString started = MakeDir("started");
    char* const argv0 = program_invocation_name;
    platform::SetOwnPathUnreadableForTesting(true);
    struct DataCase {
        const char* argv0;
        QString appPath;
        QString current;
    };
    const DataCase dataCases[] = {
        {absolute.constData(), bin, bin},
        {"./Glimra", "", started},
        {"Glimra", "", started},
    };
    for (const DataCase& c : dataCases) {
        SCOPED_TRACE(c.argv0);
        ResetLog();
        QDir::setCurrent(started);
        program_invocation_name = const_cast<char*>(c.argv0);
        {
            CAppTypeWin app(0, &m_UserApp);
            EXPECT_EQ(app.m_AppPath, c.appPath);
            EXPECT_EQ(QDir::currentPath(), c.current);
            EXPECT_EQ(app.CheckAppFolder(), !c.appPath.isEmpty());
            if (c.appPath.isEmpty()) {
                EXPECT_FALSE(app.Init());
                EXPECT_STREQ(CLog::GetFirstError(),
                             "Unable to find the application folder: no App Paths value names "
                             "it, and neither /proc/self/exe nor an absolute argv[0] tells this "
                             "program's own folder");
            }
        }
        // A registered install folder still answers.
        RegisterInstallFolder(bin);
        QDir::setCurrent(started);
        {
            CAppTypeWin app(0, &m_UserApp);
            EXPECT_EQ(app.m_AppPath, bin);
            EXPECT_TRUE(app.CheckAppFolder());
        }
        ASSERT_TRUE(platform::CRegistry::WriteString(platform::ERegistryHive::LocalMachine,
                                                     kAppPathsKey, "Path", QString()));
    }
    program_invocation_name = argv0;
    platform::SetOwnPathUnreadableForTesting(false);
}

// Init itself refuses to start a program without an application folder, whatever its
// caller checked before: it says why before it reads settings or makes a renderer, even
// when a renderer could be made.
TEST_F(InitPathsTest, WithoutAnApplicationFolderInitStopsBeforeTheRenderer)
{
    QDir::setCurrent(MakeDir("started"));
    char* const argv0 = program_invocation_name;
    program_invocation_name = const_cast<char*>("./Glimra");
    platform::SetOwnPathUnreadableForTesting(true);
    static int s_Made = 0;
    s_Made = 0;
    CAppTypeWin::SetRenderFactory([](CAppTypeWin&) -> CAppRender* {
        ++s_Made;
        return nullptr;
    });
    {
        CAppTypeWin app(0, &m_UserApp);
        EXPECT_TRUE(app.m_AppPath.isEmpty());
        ResetLog(); // only Init's own lines count
        EXPECT_FALSE(app.Init());
        EXPECT_STREQ(CLog::GetFirstError(),
                     "Unable to find the application folder: no App Paths value names it, and "
                     "neither /proc/self/exe nor an absolute argv[0] tells this program's own "
                     "folder");
        EXPECT_EQ(s_Made, 0);
    }
    CAppTypeWin::SetRenderFactory(nullptr);
    program_invocation_name = argv0;
    platform::SetOwnPathUnreadableForTesting(false);
}

TEST_F(InitPathsTest, SourceCheckoutKeepsItsCurrentFolder)
{
    RegisterInstallFolder(MakeDir("install"));
    const QString checkout = MakeDir("git/Glimra/build");
    QDir::setCurrent(checkout);
    CAppTypeWin app(0, &m_UserApp);
    EXPECT_EQ(app.m_AppPath, checkout);
}

TEST_F(InitPathsTest, UserFolderSettingsAndLogFile)
{
    QDir::setCurrent(MakeDir("started"));
    CAppTypeWin app(0, &m_UserApp);
    const QString user = m_Root + "/data/Glimra";
    EXPECT_EQ(app.m_UserPath, user);
    EXPECT_TRUE(QFileInfo(user).isDir());
    EXPECT_EQ(app.m_SettingsFile, user + "/config.xml");
    EXPECT_EQ(QString::fromLocal8Bit(CLog::m_FileName), user + "/log.txt");
}

} // namespace
