// The configuration program end to end: ConfigMain in this process with its real
// screens (Glimra.Config.rcc beside the test program), a temporary application and
// user folder and a stand-in player; and the built program run as a user runs it.
#include "config/configapp.h"
#include "config/configviewmodel.h"
#include "config/objectlistmodel.h"
#include "config/playlistviewmodel.h"
#include "config/scenesfilterviewmodel.h"
#include "config/sceneviewmodel.h"
#include "tests/config/configfixture.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <map>

namespace {

class ConfigProgramTest : public AppEnvironment {
protected:
    void SetUp() override
    {
        AppEnvironment::SetUp();
        m_AppDir = MakeDir("app");
        ASSERT_TRUE(platform::CRegistry::WriteString(
            platform::ERegistryHive::LocalMachine,
            "SOFTWARE/Microsoft/Windows/CurrentVersion/App Paths/Glimra.exe", "Path", m_AppDir));
        m_UserDir = m_Root + "/data/Glimra";
        // Qt Quick's software renderer: the screens are the same, and no GL driver is
        // loaded and unloaded behind the leak checker's back.
        SetEnv("QT_QUICK_BACKEND", "software");
    }

    // The stand-in player writes its arguments and working folder, one a line.
    void WriteStandInPlayer()
    {
        const QString path = m_AppDir + "/Glimra";
        QFile script(path);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n"
                     "out=\"$(dirname \"$0\")/player-run.txt\"\n"
                     "pwd > \"$out.tmp\"\n"
                     "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.tmp\"; done\n"
                     "mv \"$out.tmp\" \"$out\"\n");
        script.close();
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner);
    }

    // The item of that name in the window's visual tree (delegates included).
    static QQuickItem* Find(QQuickItem* item, const QString& name)
    {
        if (item->objectName() == name)
            return item;
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = Find(child, name))
                return found;
        }
        return nullptr;
    }
    static QQuickItem* Item(QQuickWindow* window, const char* name)
    {
        return Find(window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                        : window->contentItem(),
                    QString::fromLatin1(name));
    }

    static bool WaitFor(const std::function<bool()>& done, int ms = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < ms)
            QTest::qWait(20);
        return done();
    }

    static void Click(QQuickWindow* window, QQuickItem* item)
    {
        ASSERT_NE(item, nullptr);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    QString m_AppDir;
    QString m_UserDir;
};

TEST_F(ConfigProgramTest, ListsScenesFiltersByTagSavesPlaylistsAndStartsThePreview)
{
    const QString shipped = m_AppDir + "/scenes";
    ASSERT_TRUE(ConfigFixture::WriteScene({shipped + "/Aurora.zqc", 0, {"Calm"}, true, "id-a"}));
    ASSERT_TRUE(ConfigFixture::WriteScene({shipped + "/Blue Lake.zqc", 1, {"Water"}, true}));
    ASSERT_TRUE(ConfigFixture::WriteScene({shipped + "/Glow.zqc", 4, {}, true}));
    ASSERT_TRUE(ConfigFixture::WriteScene({shipped + "/Secret.zqc", 0x800, {}, true}));
    ASSERT_TRUE(ConfigFixture::WriteZip(
        shipped + "/Pictured.zqc",
        {{"scene.xml", "<?xml version=\"1.0\"?><Glimra><Scene Name=\"Pictured\"/></Glimra>"},
         {"preview.jpg", ConfigFixture::Jpeg(160, 100, Qt::darkGreen)}}));
    ASSERT_TRUE(ConfigFixture::WritePlaylist(m_AppDir + "/playlists/default.zqp",
                                             {{"[apppath]scenes/Aurora.zqc", "id-a"}}));
    WriteStandInPlayer();

    struct SSeen {
        int allScenes = -1;
        int filtered = -1;
        int gridAll = -1;
        int gridFiltered = -1;
        bool windowShown = false;
        QString title;
        int colours = 0;
        QSize shot;
        QString playlistToRun;
        bool anyActive = true;
        bool previewShown = false;
        bool createdOnDisk = false;
        bool newActive = false;
        QString playerProgram;
    } seen;

    SetConfigStartedHook([&](QQuickWindow* window) {
        QTimer::singleShot(0, [&, window] {
            seen.windowShown = QTest::qWaitForWindowExposed(window);
            seen.title = window->title();
            CConfigViewModel* vm = g_pConfigViewModel;
            seen.allScenes = vm->GetAllScenes()->rowCount();
            seen.playlistToRun = vm->GetPlaylistToRun();
            seen.anyActive = vm->GetActivePlaylist() != nullptr;
            QQuickItem* grid = Item(window, "sceneGrid");
            if (grid) {
                WaitFor([&] { return grid->property("count").toInt() > 0; });
                seen.gridAll = grid->property("count").toInt();
            }

            // A click on a tag filters the grid.
            QQuickItem* tag = nullptr;
            WaitFor([&] { return (tag = Item(window, "tag_Water")) != nullptr; });
            if (tag)
                Click(window, tag);
            seen.filtered = vm->GetFilteredScenes()->rowCount();
            if (grid)
                seen.gridFiltered = grid->property("count").toInt();
            if (tag)
                Click(window, tag); // and a second click shows all again

            // A new playlist from the screens is written at once and becomes active.
            if (QQuickItem* field = Item(window, "playlistName"))
                field->setProperty("text", QStringLiteral("Party"));
            Click(window, Item(window, "newPlaylistButton"));
            seen.createdOnDisk = QFile::exists(m_UserDir + "/playlists/Party.zqp");
            seen.newActive =
                vm->GetActivePlaylist() && vm->GetActivePlaylist()->GetName() == "Party";

            // A playlist edit: the scene joins the active playlist, saved at quit.
            for (QObject* object : vm->GetAllScenes()->GetObjects()) {
                auto* scene = qobject_cast<CSceneViewModel*>(object);
                if (scene->GetName() == "Blue Lake")
                    scene->setSelected(true);
                if (scene->GetName() == "Glow")
                    vm->setActiveScene(scene);
            }

            // The preview button starts the player beside this program; the stand-in
            // of the application folder plays its part.
            vm->SetProcessStarter(
                [&](const QString& program, const QStringList& args, const QString& dir) {
                    seen.playerProgram = program;
                    return QProcess::startDetached(m_AppDir + "/Glimra", args, dir);
                });
            QTest::qWait(50);
            Click(window, Item(window, "previewButton"));
            WaitFor([&] { return QFile::exists(m_AppDir + "/player-run.txt"); });

            // A screenshot of the window holds more than a blank surface.
            WaitFor([&] {
                const QImage shot = window->grabWindow();
                QSet<QRgb> colours;
                for (int y = 0; y < shot.height(); y += 4) {
                    for (int x = 0; x < shot.width(); x += 4) {
                        const QRgb pixel = shot.pixel(x, y);
                        colours.insert(pixel);
                        // The dark green preview picture of "Pictured", from its archive.
                        if (qGreen(pixel) > 100 && qRed(pixel) < 40 && qBlue(pixel) < 40)
                            seen.previewShown = true;
                    }
                }
                seen.colours = colours.size();
                seen.shot = shot.size();
                return seen.colours > 20 && seen.previewShown;
            });
            QCoreApplication::quit();
        });
    });

    static char name[] = "Glimra.Config";
    static char* argv[] = {name, nullptr};
    const int result = ConfigMain(1, argv);
    SetConfigStartedHook(nullptr);

    EXPECT_EQ(result, 0);
    EXPECT_TRUE(seen.windowShown);
    EXPECT_EQ(seen.title, QString("Glimra v2.0"));
    EXPECT_EQ(seen.allScenes, 4); // the hidden scene is not listed
    EXPECT_EQ(seen.gridAll, 4);
    EXPECT_EQ(seen.filtered, 1);
    EXPECT_EQ(seen.gridFiltered, 1);
    EXPECT_GT(seen.colours, 20);
    EXPECT_TRUE(seen.previewShown);
    EXPECT_FALSE(seen.shot.isEmpty());

    // The playlists were copied for the user on this first run; default is not the
    // playlist to run (that names the application's copy), so nothing was active and
    // the selection went nowhere.
    EXPECT_TRUE(QFile::exists(m_UserDir + "/playlists/default.zqp"));
    EXPECT_EQ(seen.playlistToRun, m_AppDir + "/playlists/default.zqp");
    EXPECT_FALSE(seen.anyActive);
    EXPECT_TRUE(seen.createdOnDisk);
    EXPECT_TRUE(seen.newActive);
    // Quit wrote the selection into the active playlist (read back without an
    // application object, so the folder macro stays), and the settings.
    EXPECT_EQ(ConfigFixture::PlaylistFiles(m_UserDir + "/playlists/Party.zqp", "BackgroundScenes"),
              QStringList({"[apppath]scenes/Blue Lake.zqc"}));
    EXPECT_TRUE(QFile::exists(m_UserDir + "/config.xml"));
    EXPECT_EQ(g_pAppType, nullptr);

    EXPECT_EQ(seen.playerProgram,
              QFileInfo(QFile::symLinkTarget("/proc/self/exe")).absolutePath() + "/Glimra");
    QFile run(m_AppDir + "/player-run.txt");
    ASSERT_TRUE(run.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(run.readAll()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines, QStringList({m_AppDir, "-f",
                                  "[apppath]scenes/Special/PostprocessingBackground.zqc;;" +
                                      shipped + "/Glow.zqc"}));
}

TEST_F(ConfigProgramTest, PlaylistEditIsSavedWhenTheProgramQuits)
{
    const QString shipped = m_AppDir + "/scenes";
    ASSERT_TRUE(ConfigFixture::WriteScene({shipped + "/Aurora.zqc", 0, {"Calm"}, true, "id-a"}));
    ASSERT_TRUE(ConfigFixture::WriteScene({shipped + "/Blue Lake.zqc", 1, {"Water"}, true}));
    const QString mine = m_UserDir + "/playlists/Mine.zqp";
    ASSERT_TRUE(ConfigFixture::WritePlaylist(mine, {{shipped + "/Aurora.zqc", "id-a"}}));
    // The settings name Mine as the playlist to run, so it is active at start-up.
    {
        CNamedUserApp user;
        CAppTypeWin app(0, &user);
        app.m_pCfg->Playlist = mine;
        ASSERT_TRUE(app.m_pCfg->Save(app.m_SettingsFile));
    }

    bool active = false;
    int selected = -1;
    SetConfigStartedHook([&](QQuickWindow*) {
        QTimer::singleShot(0, [&] {
            CConfigViewModel* vm = g_pConfigViewModel;
            active = vm->GetActivePlaylist() && vm->GetActivePlaylist()->GetName() == "Mine";
            selected = vm->GetScenesSelected();
            for (QObject* object : vm->GetAllScenes()->GetObjects()) {
                auto* scene = qobject_cast<CSceneViewModel*>(object);
                scene->setSelected(scene->GetName() == "Blue Lake");
            }
            QCoreApplication::quit();
        });
    });
    static char name[] = "Glimra.Config";
    static char* argv[] = {name, nullptr};
    EXPECT_EQ(ConfigMain(1, argv), 0);
    SetConfigStartedHook(nullptr);

    EXPECT_TRUE(active);
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(ConfigFixture::PlaylistFiles(mine), QStringList());
    // Read back without an application object: the folder macro stays as written.
    EXPECT_EQ(ConfigFixture::PlaylistFiles(mine, "BackgroundScenes"),
              QStringList({"[apppath]scenes/Blue Lake.zqc"}));
}

TEST_F(ConfigProgramTest, FreshUserFolderShowsTheShippedPlaylistAndScenesWithoutErrors)
{
    for (const char* folder : {"scenes", "playlists"}) {
        const QString from = QStringLiteral(GLIMRA_SOURCE_DIR "/") + folder;
        QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString target = m_AppDir + "/" + folder + file.mid(from.size());
            ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
            ASSERT_TRUE(QFile::copy(file, target));
        }
    }
    QStringList playlists;
    int comboCount = -1;
    std::map<QString, QString> types;
    SetConfigStartedHook([&](QQuickWindow* window) {
        QTimer::singleShot(0, [&, window] {
            for (CPlaylistViewModel* playlist : g_pConfigViewModel->GetPlaylists())
                playlists << playlist->GetName();
            if (QQuickItem* combo = Item(window, "playlistCombo"))
                comboCount = combo->property("count").toInt();
            for (QObject* object : g_pConfigViewModel->GetAllScenes()->GetObjects()) {
                auto* scene = qobject_cast<CSceneViewModel*>(object);
                types[scene->GetFilepath().mid(m_AppDir.size() + 8)] = scene->GetType();
            }
            QCoreApplication::quit();
        });
    });
    static char name[] = "Glimra.Config";
    static char* argv[] = {name, nullptr};
    EXPECT_EQ(ConfigMain(1, argv), 0);
    SetConfigStartedHook(nullptr);

    EXPECT_EQ(playlists, QStringList({"default"}));
    EXPECT_EQ(comboCount, 1);
    EXPECT_EQ(types.size(), 22u);
    EXPECT_EQ(types["Layers/TextureGarden.zqc"], QString("Background"));
    EXPECT_EQ(types["Layers/Words.zqc"], QString("Foreground"));
    EXPECT_EQ(types["Layers/Glow.zqc"], QString("Postprocessing"));
    EXPECT_EQ(types["Glimra/Scope.zqc"], QString("Standalone"));
    EXPECT_EQ(types["Transitions/Wipe.zqc"], QString("Transition"));
    EXPECT_EQ(types.count("Special/PostprocessingBackground.zqc"), 0u);
    // Nothing failed, so the log it shares with the player holds no error.
    QFile log(m_UserDir + "/log.txt");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_FALSE(text.contains("!ERROR!")) << text.toStdString();
}

TEST_F(ConfigProgramTest, BuiltProgramImportsAndReportsAMissingPackage)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "minimal"); // nothing is shown
    env.remove("DISPLAY");
    env.insert("XDG_DATA_HOME", m_Root + "/data");
    env.insert("XDG_CONFIG_HOME", m_Root + "/config");
    env.insert("GLIMRA_REGISTRY_DIR", m_Root + "/registry");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_Root);
    process.start(QStringLiteral(GLIMRA_CONFIG_PATH), {"-i", "missing.zqd"});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1); // a failed import is no success
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError())
                    .contains("Unable to find the \"missing.zqd\" file to import"));
    // Nothing but the log was written.
    EXPECT_FALSE(QFile::exists(m_Root + "/data/Glimra/config.xml"));

    process.start(QStringLiteral(GLIMRA_CONFIG_PATH), {"--help"});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardOutput()).contains("-i <file>"));
}

TEST_F(ConfigProgramTest, ScreensComeOnlyFromTheProgramsOwnFolder)
{
    // A copy of the program in a folder without the screens, started in a folder that
    // holds them: it must not take them from there, and its failed start is no success.
    const QString folder = MakeDir("copy");
    ASSERT_TRUE(QFile::copy(QStringLiteral(GLIMRA_CONFIG_PATH), folder + "/Glimra.Config"));
    QFile::setPermissions(folder + "/Glimra.Config",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString started = MakeDir("started");
    ASSERT_TRUE(QFile::copy(QFileInfo(QStringLiteral(GLIMRA_CONFIG_PATH)).absolutePath() +
                                "/Glimra.Config.rcc",
                            started + "/Glimra.Config.rcc"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "minimal");
    env.remove("DISPLAY");
    env.insert("XDG_DATA_HOME", m_Root + "/data");
    env.insert("XDG_CONFIG_HOME", m_Root + "/config");
    env.insert("GLIMRA_REGISTRY_DIR", m_Root + "/registry");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(started);
    process.start(folder + "/Glimra.Config", QStringList());
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    QFile log(m_UserDir + "/log.txt");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("Error: Root item has to be a Window."));
}

} // namespace
