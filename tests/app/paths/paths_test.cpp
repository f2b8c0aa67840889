// Where the programs take native code and data from, run as a user starts them: a probe
// program sets its paths as the player, the configuration program or a plug-in library
// does, from a working folder whose "imageformats/" holds a Qt image plug-in that leaves
// a mark when it is loaded, and then decodes an image of that plug-in's kind. Plug-ins of
// kinds of their own lie beside the probe and beside the probe's test library, so that a
// case that must find them there shows the search works at all.
#include "platform/ownpath.h"
#include "platform/qtpluginpaths.h"
#include "tests/app/appenvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const char* const kPluginName = "libglimra_tests_markplugin.so";

class ProgramPathsTest : public AppEnvironment {
protected:
    void SetUp() override
    {
        AppEnvironment::SetUp();
        m_Probe = QFileInfo(GLIMRA_PATH_PROBE).canonicalFilePath();
        m_ProbeFolder = QFileInfo(m_Probe).absolutePath();
        m_OwnMark = m_ProbeFolder + "/imageformats/" + kPluginName + ".loaded";
        m_ModuleMark = m_ProbeFolder + "/module/imageformats/" + kPluginName + ".loaded";
        ASSERT_TRUE(QFileInfo::exists(m_ProbeFolder + "/imageformats/" + kPluginName));
        // A cloned repository the user works in, and an ordinary folder, each holding a
        // plug-in folder of its own.
        m_Checkout = MakeDecoyFolder("home/git/project");
        m_Started = MakeDecoyFolder("home/started");
    }

    QString MakeDecoyFolder(const QString& relative, const QString& plugin = GLIMRA_DECOY_PLUGIN)
    {
        const QString folder = MakeDir(relative);
        EXPECT_TRUE(QDir().mkpath(folder + "/imageformats"));
        EXPECT_TRUE(QFile::copy(plugin, folder + "/imageformats/" + kPluginName));
        return folder;
    }
    static QString DecoyMark(const QString& folder)
    {
        return folder + "/imageformats/" + kPluginName + ".loaded";
    }

    struct SRun {
        int status = -1;
        std::map<std::string, std::string> said;
        QByteArray errors; // what it wrote to standard error
        std::string Said(const char* key) const
        {
            const auto it = said.find(key);
            return it == said.end() ? std::string("(nothing)") : it->second;
        }
    };

    // More for a run of the probe: environment entries ("NAME=value"), arguments after
    // the mode, and another copy of the probe to run (its path's bytes).
    struct SProbeExtra {
        std::vector<std::string> env;
        std::vector<QByteArray> args;
        QByteArray program;
    };

    // Runs the probe in `cwd` with `argv0` as its argv[0]; `noProc`: its own path cannot
    // be read from /proc.
    SRun RunProbe(const char* mode, const QByteArray& cwd, const QByteArray& argv0, bool noProc,
                  const SProbeExtra& extra = SProbeExtra())
    {
        QFile::remove(m_OwnMark);
        QFile::remove(m_ModuleMark);
        QFile::remove(DecoyMark(m_Checkout));
        QFile::remove(DecoyMark(m_Started));

        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("GLIMRA_PROBE_NO_PROC=", 0) != 0 &&
                entry.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
                entry.rfind("QT_QPA_PLATFORM_PLUGIN_PATH=", 0) != 0 &&
                entry.rfind("QT_PLUGIN_PATH=", 0) != 0)
                env.push_back(entry);
        }
        env.insert(env.end(), extra.env.begin(), extra.env.end());
        env.push_back("QT_QPA_PLATFORM=minimal");
        if (noProc)
            env.push_back("GLIMRA_PROBE_NO_PROC=1");
        std::vector<char*> envp;
        for (std::string& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        std::vector<QByteArray> arguments{argv0, mode};
        arguments.insert(arguments.end(), extra.args.begin(), extra.args.end());
        std::vector<char*> argv;
        for (QByteArray& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const QByteArray out = QFile::encodeName(m_Root + "/probe-out.txt");
        const QByteArray err = QFile::encodeName(m_Root + "/probe-err.txt");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, cwd.constData());
        posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = 0;
        SRun run;
        const QByteArray program =
            extra.program.isEmpty() ? QFile::encodeName(m_Probe) : extra.program;
        const int error =
            posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0)
            return run;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        QFile file(m_Root + "/probe-out.txt");
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                const int space = line.indexOf(' ');
                if (space > 0)
                    run.said[line.left(space).toStdString()] = line.mid(space + 1).toStdString();
            }
        }
        QFile errors(m_Root + "/probe-err.txt");
        if (errors.open(QIODevice::ReadOnly))
            run.errors = errors.readAll();
        return run;
    }
    SRun RunProbe(const char* mode, const QString& cwd, const QByteArray& argv0, bool noProc,
                  const SProbeExtra& extra = SProbeExtra())
    {
        return RunProbe(mode, QFile::encodeName(cwd), argv0, noProc, extra);
    }

    QString m_Probe;
    QString m_ProbeFolder;
    QString m_OwnMark;
    QString m_ModuleMark;
    QString m_Checkout;
    QString m_Started;
};

// Qt's plug-ins come from the program's own folder (from /proc/self/exe or an absolute
// argv[0]) and Qt's own folders, never from the working folder, also when the working
// folder is a source checkout whose data the program takes. Without its own folder the
// program uses Qt's folders alone.
TEST_F(ProgramPathsTest, QtPluginsComeOnlyFromTheProgramsOwnFolder)
{
    const QByteArray absolute = m_Probe.toLocal8Bit();
    struct Case {
        const char* mode;
        bool noProc;
        QByteArray argv0;
        bool ownFolderKnown;
    };
    const Case cases[] = {
        {"player", false, absolute, true},
        {"player", false, "glimra_tests_pathprobe", true},
        {"player", true, absolute, true},
        {"player", true, "./glimra_tests_pathprobe", false},
        {"player", true, "glimra_tests_pathprobe", false},
        {"config", false, absolute, true},
        {"config", false, "./glimra_tests_pathprobe", true},
        {"config", true, absolute, true},
        {"config", true, "./glimra_tests_pathprobe", false},
        {"config", true, "glimra_tests_pathprobe", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " argv[0] " + c.argv0.toStdString() +
                     (c.noProc ? " without /proc" : ""));
        const SRun run = RunProbe(c.mode, m_Checkout, c.argv0, c.noProc);
        ASSERT_EQ(run.status, 0);
        EXPECT_EQ(run.Said("decoded"), "1");
        // The data of a source checkout is its working folder.
        EXPECT_EQ(run.Said("app"), m_Checkout.toStdString());
        EXPECT_EQ(run.Said("cwd"), m_Checkout.toStdString());
        EXPECT_FALSE(QFileInfo::exists(DecoyMark(m_Checkout)));
        EXPECT_EQ(QString::fromStdString(run.Said("paths")).contains(m_Checkout), false)
            << run.Said("paths");
        EXPECT_EQ(QFileInfo::exists(m_OwnMark), c.ownFolderKnown) << run.Said("paths");
    }
}

// QT_PLUGIN_PATH is the user's own setting and extends Qt's folders, but only with the
// absolute folders it names: a relative entry would name a folder of the working folder.
TEST_F(ProgramPathsTest, OnlyAbsoluteQtPluginPathEntriesCount)
{
    const QString extra = MakeDecoyFolder("home/extra", GLIMRA_EXTRA_PLUGIN);
    struct Case {
        const char* mode;
        std::string pluginPath;
        bool extraLoaded;
    };
    const Case cases[] = {
        {"player", ".", false},
        {"player", "imageformats/..", false},
        {"player", ".:" + extra.toStdString(), true},
        {"config", ".", false},
        {"config", "project:" + extra.toStdString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " QT_PLUGIN_PATH=" + c.pluginPath);
        QFile::remove(DecoyMark(extra));
        const SRun run = RunProbe(c.mode, m_Checkout, m_Probe.toLocal8Bit(), false,
                                  {{"QT_PLUGIN_PATH=" + c.pluginPath}, {}, {}});
        ASSERT_EQ(run.status, 0);
        EXPECT_EQ(run.Said("decoded"), "1");
        EXPECT_FALSE(QFileInfo::exists(DecoyMark(m_Checkout)));
        EXPECT_EQ(QFileInfo::exists(DecoyMark(extra)), c.extraLoaded) << run.Said("paths");
        EXPECT_TRUE(QFileInfo::exists(m_OwnMark));
    }
}

// The folder of display plug-ins that QT_QPA_PLATFORM_PLUGIN_PATH or the command line
// ("-platformpluginpath", also with two dashes) names is the user's as QT_PLUGIN_PATH is:
// Qt loads every display plug-in of the kind asked for from there while the application
// object is made, so it counts only when absolute. Both folders hold a display plug-in of
// the kind the probe runs with, which leaves a mark.
TEST_F(ProgramPathsTest, OnlyAnAbsoluteDisplayPluginFolderCounts)
{
    const QString plugin = QFileInfo(GLIMRA_PLATFORM_DECOY_PLUGIN).fileName();
    const QString absolute = MakeDir("home/display");
    ASSERT_TRUE(QFile::copy(GLIMRA_PLATFORM_DECOY_PLUGIN, absolute + "/" + plugin));
    ASSERT_TRUE(QDir().mkpath(m_Checkout + "/platforms"));
    ASSERT_TRUE(QFile::copy(GLIMRA_PLATFORM_DECOY_PLUGIN, m_Checkout + "/platforms/" + plugin));
    const QString relativeMark = m_Checkout + "/platforms/" + plugin + ".loaded";
    const QString absoluteMark = absolute + "/" + plugin + ".loaded";
    const std::string variable = "QT_QPA_PLATFORM_PLUGIN_PATH=";
    const QByteArray folder = QFile::encodeName(absolute);
    struct Case {
        SProbeExtra extra;
        bool absoluteLoaded;
    };
    const Case cases[] = {
        {{{variable + "platforms"}, {}, {}}, false},
        {{{variable + "./platforms"}, {}, {}}, false},
        {{{variable + "platforms/../platforms"}, {}, {}}, false},
        {{{variable + absolute.toStdString()}, {}, {}}, true},
        {{{}, {"-platformpluginpath", "platforms"}, {}}, false},
        {{{}, {"--platformpluginpath", "platforms"}, {}}, false},
        {{{}, {"-platformpluginpath", folder}, {}}, true},
        // A relative folder on the command line, which would win over the variable's, is
        // dropped: the variable's absolute folder stays.
        {{{variable + absolute.toStdString()}, {"-platformpluginpath", "platforms"}, {}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            (c.extra.env.empty() ? std::string() : c.extra.env.front()) + " " +
            (c.extra.args.empty() ? QByteArray() : c.extra.args.front() + " " + c.extra.args.back())
                .toStdString());
        QFile::remove(relativeMark);
        QFile::remove(absoluteMark);
        const SRun run = RunProbe("config", m_Checkout, m_Probe.toLocal8Bit(), false, c.extra);
        ASSERT_EQ(run.status, 0) << run.errors.toStdString();
        EXPECT_EQ(run.Said("decoded"), "1");
        EXPECT_FALSE(QFileInfo::exists(relativeMark));
        EXPECT_EQ(QFileInfo::exists(absoluteMark), c.absoluteLoaded);
        EXPECT_FALSE(QFileInfo::exists(DecoyMark(m_Checkout)));
    }
}

// The Qt application object of the configuration program takes the plug-in folder of
// its argv[0] while it is made: it gets the program's own file, and without one a path in
// Qt's own plug-in folder, never a name that leads to the working folder.
TEST_F(ProgramPathsTest, TheQtApplicationGetsAnArgv0OutsideTheWorkingFolder)
{
    QDir::setCurrent(m_Checkout);
    EXPECT_EQ(QString::fromLocal8Bit(platform::QtArgumentZero()),
              QFileInfo(QFile::symLinkTarget("/proc/self/exe")).canonicalFilePath());

    char* const argv0 = program_invocation_name;
    program_invocation_name = const_cast<char*>("./glimra_tests_app_paths");
    platform::SetOwnPathUnreadableForTesting(true);
    const QString zero = QString::fromLocal8Bit(platform::QtArgumentZero());
    program_invocation_name = argv0;
    platform::SetOwnPathUnreadableForTesting(false);

    const QString qtFolder =
        QFileInfo(QLibraryInfo::location(QLibraryInfo::PluginsPath)).canonicalFilePath();
    ASSERT_FALSE(qtFolder.isEmpty());
    EXPECT_TRUE(QDir::isAbsolutePath(zero)) << zero.toStdString();
    EXPECT_TRUE(QFileInfo::exists(zero)) << zero.toStdString();
    // Qt takes the folder of that path as the program's.
    EXPECT_EQ(QFileInfo(zero).absolutePath(), qtFolder);
}

// A library inside another program (the media-player plug-in) takes Qt's plug-ins from
// its own file's folder: neither the host program's folder nor the working folder.
// A host may load the library by a name relative to its working folder and change
// folders afterwards (the engine moves to its application folder): the library's own
// folder stays the one it was loaded from.
TEST_F(ProgramPathsTest, ALibrarysOwnFolderIsItsFilesFolder)
{
    for (const char* mode : {"module", "relmodule"})
        for (bool noProc : {false, true}) {
            SCOPED_TRACE(std::string(mode) + (noProc ? " without /proc" : " with /proc"));
            const SRun run = RunProbe(mode, m_Checkout, "glimra_tests_pathprobe", noProc);
            ASSERT_EQ(run.status, 0) << run.Said("error");
            EXPECT_EQ(run.Said("own"), (m_ProbeFolder + "/module").toStdString());
            EXPECT_TRUE(QFileInfo::exists(m_ModuleMark));
            EXPECT_FALSE(QFileInfo::exists(m_OwnMark));
            EXPECT_FALSE(QFileInfo::exists(DecoyMark(m_Checkout)));
        }
}

// Outside a source checkout (and without an App Paths value) the data folder is the
// program's own folder and becomes the current folder; where neither /proc/self/exe nor
// an absolute argv[0] tells that folder, the program does not start, with a line saying
// why, rather than read its data and scenes from wherever it was started.
TEST_F(ProgramPathsTest, TheDataFolderIsTheProgramsOwnFolderOrTheProgramDoesNotStart)
{
    const QByteArray absolute = m_Probe.toLocal8Bit();
    struct Case {
        const char* mode;
        bool noProc;
        QByteArray argv0;
        bool known;
    };
    const Case cases[] = {
        {"player", false, "./glimra_tests_pathprobe", true},
        {"player", true, absolute, true},
        {"player", true, "./glimra_tests_pathprobe", false},
        {"player", true, "glimra_tests_pathprobe", false},
        {"config", true, absolute, true},
        {"config", true, "glimra_tests_pathprobe", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " argv[0] " + c.argv0.toStdString() +
                     (c.noProc ? " without /proc" : ""));
        const SRun run = RunProbe(c.mode, m_Started, c.argv0, c.noProc);
        ASSERT_EQ(run.status, 0);
        EXPECT_EQ(run.Said("app"), c.known ? m_ProbeFolder.toStdString() : std::string());
        EXPECT_EQ(run.Said("ok"), c.known ? "1" : "0");
        EXPECT_EQ(run.Said("cwd"), (c.known ? m_ProbeFolder : m_Started).toStdString());
        EXPECT_FALSE(QFileInfo::exists(DecoyMark(m_Started)));
    }
}

// The programs may be installed in a folder whose name is not UTF-8 (bytes such as 0x80
// and 0xff, from a name in another encoding) or is UTF-8 beyond ASCII: they find their
// own folder there, take it as the data folder and take Qt's plug-ins from it. A copy of
// the probe, with its marking plug-in, lies in such a folder and is started elsewhere.
TEST_F(ProgramPathsTest, AFolderNameOfAnyBytesHoldsThePrograms)
{
    const QByteArray root = QFile::encodeName(m_Root);
    const QByteArray names[] = {"inst\x80\xff"
                                "ed",
                                "Programme \xc3\xa4"};
    // One copy, renamed from one name to the next. Qt's temporary folder cannot name it
    // to remove it.
    struct SRemover {
        std::string folder;
        ~SRemover()
        {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } remover{(root + "/" + names[0]).toStdString()};
    const std::string plugin = std::string("imageformats/") + kPluginName;
    std::filesystem::create_directories(remover.folder + "/imageformats");
    std::error_code error;
    std::filesystem::copy_file(QFile::encodeName(m_Probe).toStdString(),
                               remover.folder + "/glimra_tests_pathprobe", error);
    ASSERT_FALSE(error) << error.message();
    std::filesystem::copy_file(QFile::encodeName(m_ProbeFolder).toStdString() + "/" + plugin,
                               remover.folder + "/" + plugin, error);
    ASSERT_FALSE(error) << error.message();

    for (const QByteArray& name : names) {
        const std::string folder = (root + "/" + name).toStdString();
        std::filesystem::rename(remover.folder, folder, error);
        ASSERT_FALSE(error) << error.message();
        remover.folder = folder;
        const QByteArray program = QByteArray::fromStdString(folder + "/glimra_tests_pathprobe");
        const std::string mark = folder + "/" + plugin + ".loaded";
        struct Case {
            const char* mode;
            bool noProc;
        };
        for (const Case& c : {Case{"player", false}, Case{"player", true}, Case{"config", false},
                              Case{"config", true}}) {
            SCOPED_TRACE(std::string(c.mode) + " in " + name.toHex().toStdString() +
                         (c.noProc ? " without /proc" : ""));
            std::filesystem::remove(mark, error);
            const SRun run = RunProbe(c.mode, m_Started, program, c.noProc, {{}, {}, program});
            ASSERT_EQ(run.status, 0) << run.errors.toStdString();
            EXPECT_EQ(run.Said("ok"), "1") << run.errors.toStdString();
            EXPECT_EQ(run.Said("app"), folder);
            EXPECT_EQ(run.Said("cwd"), folder);
            EXPECT_EQ(run.Said("decoded"), "1");
            EXPECT_TRUE(std::filesystem::exists(mark)) << run.Said("paths");
            EXPECT_FALSE(QFileInfo::exists(DecoyMark(m_Started)));
        }
    }
}

// The configuration program's screens lie in its own folder only. Without that folder it
// does not start, even in a source checkout, whose folder would be its data folder: it
// says why in one line (on standard error and in the log) and ends with status 1, and
// no screen is looked for.
TEST_F(ProgramPathsTest, TheConfigurationProgramWithoutItsOwnFolderSaysWhyInOneLine)
{
    const char* const line = "Unable to find the application folder: neither /proc/self/exe "
                             "nor an absolute argv[0] tells this program's own folder, which "
                             "holds its screens";
    // Qt's own note about a missing runtime folder would be a line of its own.
    const QString runtime = MakeDir("runtime");
    ASSERT_TRUE(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner));
    for (const char* argv0 : {"./glimra_tests_pathprobe", "glimra_tests_pathprobe"}) {
        SCOPED_TRACE(argv0);
        QFile::remove(m_Root + "/data/Glimra/log.txt");
        const SRun run = RunProbe("configmain", m_Checkout, argv0, true,
                                  {{"XDG_RUNTIME_DIR=" + runtime.toStdString()}, {}, {}});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors.toStdString(), std::string("Glimra: ") + line + "\n");
        QFile log(m_Root + "/data/Glimra/log.txt");
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QByteArray logged = log.readAll();
        EXPECT_TRUE(logged.contains(line)) << logged.toStdString();
        EXPECT_FALSE(logged.contains("qml")) << logged.toStdString();
    }
}

} // namespace
