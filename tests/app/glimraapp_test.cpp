// The visualizer's user application: what runs at start-up (a layered start file, a
// single scene, a playlist, the default playlist and its fallback), the frame calls
// that an empty virtual screen skips, the device loop, the preset and name
// operations, and handing over to the configuration program.
#include "app/glimraapp.h"

#include "app/appmessages.h"
#include "app/apptypewin.h"
#include "app/cfg.h"
#include "app/log.h"
#include "nodes/nodefactory.h"
#include "platform/messagebox.h"
#include "scene/glimra.h"
#include "scene/scene.h"
#include "scene/scenelayered.h"
#include "sound/soundanalyzer.h"
#include "tests/app/appenvironment.h"
#include "tests/app/fakeshell.h"
#include "tests/sound/wavfile.h"
#include "tests/support/fakerender.h"
#include "tests/support/filenamebytes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// One render device, a virtual screen of the given size.
class COneDeviceRender : public testnodes::CFakeRender {
public:
    bool SwitchToDevice(int index) override
    {
        ++m_Switches;
        return index == 0;
    }
    int m_Switches = 0;
};

class GlimraAppTest : public AppEnvironment {
protected:
    void SetUp() override
    {
        AppEnvironment::SetUp();
        m_pApp = new CAppTypeWin(0, &m_UserApp);
        ResetLog();
        CaptureLog();
        m_pApp->m_pSystem = &m_System;
        m_pApp->m_RunMode = RM_Windowed;
        m_Render.m_VirtualScreen = {0, 0, 640, 480};
        m_pApp->m_pRender = &m_Render;
        m_pFactory = CNodeFactory::GetInstance();
        m_pFactory->Init();
    }
    void TearDown() override
    {
        m_UserApp.Free();
        m_pApp->m_pRender = nullptr;
        delete m_pApp;
        m_pFactory->Release();
        platform::CMessageBox::SetHandler(nullptr);
        AppEnvironment::TearDown();
    }
    CCfg* Cfg() { return m_pApp->m_pCfg; }
    QString WriteScene(const QString& name)
    {
        CScene scene;
        scene.CreateNode("Screen");
        scene.CreateNode("Clear");
        scene.Connect("Clear1.Render", "Screen1.Render");
        scene.GenerateId();
        const QString path = m_Root + "/" + name;
        EXPECT_TRUE(scene.Save(path, false));
        return path;
    }
    QString WriteFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_Root + "/" + name;
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        EXPECT_EQ(out.write(bytes), bytes.size());
        return path;
    }
    QString WritePlaylist(const QString& name, const QStringList& scenes)
    {
        QString text = QStringLiteral("<Glimra><Scenes>");
        for (const QString& scene : scenes)
            text += QStringLiteral("<Scene File=\"%1\"/>").arg(scene);
        return WriteFile(name, (text + QStringLiteral("</Scenes></Glimra>")).toUtf8());
    }
    QString MakeFifo(const QString& name)
    {
        const QString path = m_Root + "/" + name;
        EXPECT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return path;
    }
    static std::string StopLine(const QString& file)
    {
        return "Unable to load a scene from \"" + QFile::encodeName(file).toStdString() +
               "\". Stopping record mode; no movie was made";
    }
    static std::string NoSceneLine(const QString& file) { return "!ERROR! : " + StopLine(file); }
    bool LogHas(const std::string& part)
    {
        for (const std::string& line : LogLines())
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    CGlimra* Manager() { return m_UserApp.GetGlimra(); }

    CGlimraApp m_UserApp;
    CFakeAppSystem m_System;
    COneDeviceRender m_Render;
    CAppTypeWin* m_pApp = nullptr;
    CNodeFactory* m_pFactory = nullptr;
};

TEST_F(GlimraAppTest, LayeredStartFileShowsOneLayeredSceneForALongTime)
{
    const QString bg = WriteScene("bg.zqc");
    const QString fg = WriteScene("fg.zqc");
    const QString pp = WriteScene("pp.zqc");
    for (ERunMode mode : {RM_FullScreen, RM_Windowed, RM_Record}) {
        m_pApp->m_RunMode = mode;
        Cfg()->StartFile = bg + ";" + fg + ";" + pp;
        ASSERT_TRUE(m_UserApp.Init());
        CSceneBase* active = Manager()->m_pActiveScene;
        ASSERT_NE(active, nullptr);
        EXPECT_EQ(active->m_Kind, CSceneBase::SK_Layered);
        EXPECT_EQ(active->GetFile(), bg + ";" + fg + ";" + pp);
        EXPECT_EQ(Manager()->m_ShowTime, 10000.0f);
        EXPECT_EQ(Manager()->m_ForegroundScenes.size(), 1);
        // The foreground lost its Clear node: it must not clear the background.
        EXPECT_EQ(Manager()->m_ForegroundScenes[0]->FindNode("Clear1"), nullptr);
    }
}

TEST_F(GlimraAppTest, SingleSceneStartFileIsShownWithoutTransition)
{
    const QString scene = WriteScene("one.zqc");
    Cfg()->StartFile = scene;
    ASSERT_TRUE(m_UserApp.Init());
    ASSERT_NE(Manager()->m_pActiveScene, nullptr);
    EXPECT_EQ(Manager()->m_pActiveScene->GetFile(), scene);
    EXPECT_EQ(Manager()->m_TransitionIndex, 0);
    EXPECT_TRUE(LogContains("Using the \"" + scene.toStdString() + "\" scene"));
    EXPECT_EQ(m_UserApp.GetSceneName(), "one");
    EXPECT_EQ(m_UserApp.GetScreenshotName(), "one.png");
}

TEST_F(GlimraAppTest, PlaylistStartFileLoadsItsScenes)
{
    const QString a = WriteScene("a.zqc");
    const QString b = WriteScene("b.zqc");
    const QString playlist = m_Root + "/list.zqp";
    QFile out(playlist);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QStringLiteral("<Glimra><Scenes><Scene File=\"%1\"/><Scene File=\"%2\"/>"
                             "</Scenes></Glimra>")
                  .arg(a, b)
                  .toUtf8());
    out.close();
    Cfg()->StartFile = playlist;
    Cfg()->RandomizeScene = false;
    ASSERT_TRUE(m_UserApp.Init());
    EXPECT_EQ(Manager()->m_Scenes.size(), 2);
    ASSERT_NE(Manager()->m_pActiveScene, nullptr);
    EXPECT_EQ(Manager()->m_pActiveScene->GetFile(), a);
    EXPECT_TRUE(LogContains("Using the \"" + playlist.toStdString() + "\" playlist"));
}

TEST_F(GlimraAppTest, SemicolonInAPlaylistNameIsNoLayerList)
{
    Cfg()->StartFile = m_Root + "/odd;name.zqp";
    EXPECT_TRUE(m_UserApp.Init()); // falls back to the default beside the current folder
    EXPECT_TRUE(LogContains("Unable to load \"" + m_Root.toStdString() +
                            "/odd;name.zqp\" falling back to default playlist file"));
    // The default playlist may hold layered combinations of its own; none comes from
    // the name.
    for (CSceneBase* scene : Manager()->m_Scenes)
        EXPECT_FALSE(scene->GetFile().contains("odd")) << scene->GetFile().toStdString();
}

TEST_F(GlimraAppTest, PipesNamedAsStartFilesOrPlaylistEntriesAreNeverOpened)
{
    // Nobody writes into the FIFOs: a start that opened one would wait here for ever.
    const QString scenePipe = m_Root + "/pipe.zqs";
    const QString playlistPipe = m_Root + "/pipe.zqp";
    for (const QString& fifo : {scenePipe, playlistPipe})
        ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString scene = WriteScene("one.zqc");
    const QString playlist = m_Root + "/list.zqp";
    QFile out(playlist);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QStringLiteral("<Glimra><Scenes><Scene File=\"%1\"/><Scene File=\"%2\"/>"
                             "</Scenes></Glimra>")
                  .arg(scenePipe, scene)
                  .toUtf8());
    out.close();

    Cfg()->StartFile = scenePipe;
    ASSERT_TRUE(m_UserApp.Init());
    EXPECT_TRUE(
        LogContains("!ERROR! : Unable to load scene file \"" + scenePipe.toStdString() + "\"."));
    m_UserApp.Free();

    Cfg()->StartFile = playlistPipe;
    EXPECT_TRUE(m_UserApp.Init()); // the default playlist beside the current folder instead
    EXPECT_TRUE(LogContains("Unable to load \"" + playlistPipe.toStdString() +
                            "\" falling back to default playlist file"));
    m_UserApp.Free();

    Cfg()->StartFile = playlist;
    ASSERT_TRUE(m_UserApp.Init());
    ASSERT_EQ(Manager()->m_Scenes.size(), 1) << "the pipe's entry is dropped";
    EXPECT_EQ(Manager()->m_Scenes[0]->GetFile(), scene);
}

TEST_F(GlimraAppTest, EmptySettingsUseTheDefaultPlaylist)
{
    Cfg()->StartFile.clear();
    Cfg()->Playlist.clear();
    m_UserApp.Init();
    const std::string expected = (m_pApp->m_AppPath + "/playlists/default.zqp").toStdString();
    EXPECT_TRUE(LogContains("Playlist file is empty. Using \"" + expected + "\" instead"));
}

TEST_F(GlimraAppTest, RecordModeSwitchesAutomaticChangesOn)
{
    m_pApp->m_RunMode = RM_Record;
    Cfg()->AutoGotoNextScene = false;
    Cfg()->StartFile = WriteScene("r.zqc");
    ASSERT_TRUE(m_UserApp.Init());
    EXPECT_TRUE(Cfg()->AutoGotoNextScene);
}

TEST_F(GlimraAppTest, EmptyVirtualScreenSkipsTheFrame)
{
    Cfg()->StartFile = WriteScene("s.zqc");
    ASSERT_TRUE(m_UserApp.Init());
    m_Render.m_VirtualScreen = {0, 0, 0, 0};
    EXPECT_TRUE(m_UserApp.Update(1.0f));
    EXPECT_TRUE(m_UserApp.Render(&m_Render));
    EXPECT_EQ(Manager()->m_SceneTime, 0.0f);
    m_Render.m_VirtualScreen = {0, 0, 640, 480};
    EXPECT_TRUE(m_UserApp.Update(0.5f));
    EXPECT_EQ(Manager()->m_SceneTime, 0.5f);
}

TEST_F(GlimraAppTest, DeviceOperationsRunForEveryDeviceAndStopAtAFailure)
{
    Cfg()->StartFile = WriteScene("d.zqc");
    ASSERT_TRUE(m_UserApp.Init());
    CSceneBase* shown = Manager()->m_pActiveScene;
    ASSERT_NE(shown, nullptr);
    // With a scene the manager needs the renderer's effects, which this one lacks.
    EXPECT_FALSE(m_UserApp.RestoreDeviceObjects());
    EXPECT_EQ(m_Render.m_Switches, 1);
    Manager()->m_pActiveScene = nullptr; // the scene stays in the manager's list
    m_Render.m_Switches = 0;
    EXPECT_TRUE(m_UserApp.RestoreDeviceObjects());
    EXPECT_EQ(m_Render.m_Switches, 2); // device 0, then the end of the list
    EXPECT_TRUE(m_UserApp.InvalidateDeviceObjects());
    EXPECT_EQ(m_Render.m_Switches, 4);
}

TEST_F(GlimraAppTest, FreeTwiceReleasesOnce)
{
    ASSERT_TRUE(m_UserApp.Init());
    m_UserApp.Free();
    EXPECT_EQ(CNodeFactory::GetRefCount(), 1); // the test's own
    m_UserApp.Free();
    EXPECT_EQ(CNodeFactory::GetRefCount(), 1);
    EXPECT_EQ(Manager(), nullptr);
    EXPECT_EQ(CGlimra::GetAppManager(), nullptr);
}

TEST_F(GlimraAppTest, PresetCallsReachTheSceneManager)
{
    Cfg()->StartFile = WriteScene("Preset.zqc");
    ASSERT_TRUE(m_UserApp.Init());
    EXPECT_EQ(m_UserApp.GetPresetCount(), 1);
    char title[CUserApp3d::kPresetTitleSize] = {};
    m_UserApp.GetPresetTitle(0, title);
    EXPECT_STREQ(title, "Preset");
    EXPECT_EQ(m_UserApp.GetAppName(), "Glimra");
    EXPECT_EQ(m_UserApp.GetVersion(), "2.0");
}

TEST_F(GlimraAppTest, ShowConfigurationHandsOverAndClosesTheVisualizer)
{
    ASSERT_TRUE(m_UserApp.Init());
    QString boxText;
    platform::CMessageBox::SetEchoToStderr(false);
    platform::CMessageBox::SetHandler(
        [&boxText](HWND, const QString& text, const QString&, UINT) { boxText = text; });
    // An application folder without the configuration program (the build folder has
    // one, which would start and stay open).
    const QString appPath = g_pAppType->m_AppPath;
    g_pAppType->m_AppPath = m_Root;
    m_UserApp.ShowConfiguration();
    g_pAppType->m_AppPath = appPath;
    platform::CMessageBox::SetEchoToStderr(true);
    EXPECT_EQ(boxText, "Failed to launch the configuration");
    ASSERT_FALSE(m_System.m_Posted.empty());
    EXPECT_EQ(m_System.m_Posted.back().message, appmsg::kClose);
}

// A record run makes a movie of its start file: when that gives no scene that reads, the
// start fails with a line naming the file (nothing blocks on a FIFO), where any other run
// goes on as before (an empty scene, the default playlist in a missing one's place).
TEST_F(GlimraAppTest, ARecordRunWhoseStartFileGivesNoSceneFailsNamingIt)
{
    const QString good = WriteScene("good.zqc");
    // A plain scene file cut short after its first node.
    const QString truncated =
        WriteFile("truncated.zqs", "<?xml version=\"1.0\"?><GlimraScene><Nodes>"
                                   "<Node Type=\"Screen\" Name=\"Screen1\"/><Node Type=\"Cle");
    const QString garbage = WriteFile("garbage.zqs", "this is no scene\n");
    const QString otherRoot = WriteFile("other.zqs", "<?xml version=\"1.0\"?><Other/>");
    const QString notZip = WriteFile("notzip.zqc", "PK not really");
    const QString folder = MakeDir("folder.zqs");
    const QString missing = m_Root + "/missing.zqs";
    const QString scenePipe = MakeFifo("pipe.zqs");
    const QString archivePipe = MakeFifo("pipe.zqc");
    const QString playlistPipe = MakeFifo("pipe.zqp");

    struct Case {
        const char* what;
        QString start;
        QString named = {}; // the file the stop line names, when not the start file
    };
    const Case cases[] = {
        {"missing scene", missing},
        {"FIFO as the scene", scenePipe},
        {"FIFO as an archive", archivePipe},
        {"folder as the scene", folder},
        {"text that is no XML", garbage},
        {"another root", otherRoot},
        {"cut short", truncated},
        {"archive that is no zip", notZip},
        // The first layer that fails is named.
        {"layers that fail", missing + ";" + garbage + ";" + good, missing},
        {"playlist whose entries all fail",
         WritePlaylist("allfail.zqp", {missing, scenePipe, folder, garbage, truncated})},
        // The second entry of a file waits for its first show: it reads as the first did.
        {"playlist of one malformed file twice", WritePlaylist("twice.zqp", {garbage, garbage})},
        {"playlist without entries", WritePlaylist("empty.zqp", {})},
        {"playlist that is no XML", WriteFile("garbage.zqp", "no playlist")},
        {"missing playlist", m_Root + "/missing.zqp"},
        {"FIFO as the playlist", playlistPipe},
        // A playlist read as a scene gave an empty scene that looked as if it had read.
        {"playlist naming itself", WritePlaylist("self.zqp", {m_Root + "/self.zqp"})},
        {"playlist naming a playlist of good scenes",
         WritePlaylist("outer.zqp", {WritePlaylist("inner.zqp", {good})})},
        {"playlist naming a file of another root", WritePlaylist("otherroot.zqp", {otherRoot})},
        {"playlist named like a scene", WritePlaylist("list.zqs", {good})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_pApp->m_RunMode = RM_Record;
        Cfg()->StartFile = c.start;
        EXPECT_FALSE(m_UserApp.Init());
        EXPECT_TRUE(LogContains(NoSceneLine(c.named.isEmpty() ? c.start : c.named)));
        // No default playlist in the named one's place.
        EXPECT_FALSE(LogHas("falling back to default playlist file"));
        m_UserApp.Free();

        m_pApp->m_RunMode = RM_Windowed;
        EXPECT_TRUE(m_UserApp.Init());
        m_UserApp.Free();
        ResetLog();
        CaptureLog();
    }
}

// Each layer named for a record run is part of the movie asked for: one that does not read
// (missing, a folder, a device, a file that is no scene; a name of any bytes) stops the
// start before a movie is made, the layer named on standard error. A window run draws the
// layers that read, without the one that does not.
TEST_F(GlimraAppTest, ARecordRunStopsAtALayerThatDoesNotRead)
{
    testsupport::CFileNameBytes bytes;
    const QString good = WriteScene("good.zqc");
    const QString garbage = WriteFile("garbage.zqs", "this is no scene\n");
    const QString folder = MakeDir("folder.zqs");
    const QString missing = m_Root + "/missing.zqs";
    const QString oddBytes = QFile::decodeName(QFile::encodeName(m_Root) + "/r\xe9"
                                                                           "d\xff.zqs");
    struct Case {
        const char* what;
        QString start;
        QString layer; // the one that does not read
    };
    const Case cases[] = {
        {"missing foreground", good + ";" + missing, missing},
        {"folder as the foreground", good + ";" + folder, folder},
        {"device as the foreground", good + ";/dev/zero", "/dev/zero"},
        {"missing background", missing + ";" + good + ";", missing},
        {"post-processing that is no scene", good + ";" + good + ";" + garbage, garbage},
        {"missing foreground named by bytes", good + ";" + oddBytes, oddBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_pApp->m_RunMode = RM_Record;
        Cfg()->StartFile = c.start;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(m_UserApp.Init());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), StopLine(c.layer) + "\n");
        EXPECT_TRUE(LogContains(NoSceneLine(c.layer)));
        m_UserApp.Free();

        m_pApp->m_RunMode = RM_Windowed;
        ASSERT_TRUE(m_UserApp.Init());
        const CSceneBase* active = Manager()->m_pActiveScene;
        ASSERT_NE(active, nullptr);
        ASSERT_EQ(active->m_Kind, CSceneBase::SK_Layered);
        const auto* layered = static_cast<const CSceneLayered*>(active);
        const CScene* layers[3] = {layered->m_pBackground, layered->m_pForeground,
                                   layered->m_pPostprocessing};
        const QStringList parts = c.start.split(';');
        for (int i = 0; i < 3; ++i) {
            const QString part = i < parts.size() ? parts[i] : QString();
            SCOPED_TRACE(i);
            if (part.isEmpty() || part == c.layer) {
                EXPECT_TRUE(!layers[i] || layers[i]->m_ReadFailed);
            } else {
                ASSERT_NE(layers[i], nullptr);
                EXPECT_FALSE(layers[i]->m_ReadFailed);
            }
        }
        m_UserApp.Free();
        ResetLog();
        CaptureLog();
    }
}

// A record run whose movie could never be made stops before its start file is read
// (neither a scene loaded nor an effect compiled): the run could only fail at its first
// frame. The name given may fit its folder while the movie's first file, numbered, does
// not. The line names that file and gives the system's reason; being the run's first
// error, the player's failure message shows it. A first file whose name is as long as
// the folder takes starts; nothing is left beside it.
TEST_F(GlimraAppTest, ARecordRunWhoseMovieCannotBeMadeStopsBeforeItsScene)
{
    const QString scene = WriteScene("good.zqc");
    MakeDir("movies");
    const QString folder = m_Root + "/movies/";
    // "<base>_1.avi": 6 bytes past the base.
    const QString longest = QString(255 - 6, QLatin1Char('m'));
    const QString tooLong = QString(256 - 6, QLatin1Char('m'));
    struct SCase {
        const char* what;
        QString movie;
        QString file; // the first file named in the line
        int why;      // 0: the run starts
    };
    const SCase cases[] = {
        {"a first file's name one byte longer than the folder takes", folder + tooLong + ".avi",
         folder + tooLong + "_1.avi", ENAMETOOLONG},
        {"the same without an extension", folder + tooLong, folder + tooLong + "_1.avi",
         ENAMETOOLONG},
        {"a missing folder", m_Root + "/missing/clip.avi", m_Root + "/missing/clip_1.avi", ENOENT},
        {"a first file's name as long as the folder takes", folder + longest + ".avi", {}, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_pApp->m_RunMode = RM_Record;
        Cfg()->StartFile = scene;
        Cfg()->MovieFile = c.movie;
        testing::internal::CaptureStderr();
        EXPECT_EQ(m_UserApp.Init(), c.why == 0);
        const std::string errors = testing::internal::GetCapturedStderr();
        if (c.why == 0) {
            EXPECT_NE(Manager()->m_pActiveScene, nullptr);
            EXPECT_FALSE(LogHas("Stopping record mode"));
        } else {
            const std::string line =
                "Unable to create the movie file \"" + QFile::encodeName(c.file).toStdString() +
                "\": " + std::strerror(c.why) + ". Stopping record mode; no movie was made";
            EXPECT_TRUE(LogContains("!ERROR! : " + line));
            EXPECT_EQ(CLog::GetFirstError(), line);
            EXPECT_TRUE(errors.empty()) << "said twice: " << errors;
            EXPECT_EQ(Manager(), nullptr) << "the start went on";
            EXPECT_FALSE(LogHas("Using the")) << "a scene was loaded";
        }
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList());
        m_UserApp.Free();
        ResetLog();
        CaptureLog();
    }
    Cfg()->MovieFile.clear();
}

// A record run makes a movie of its song: a song named on the command line that does not
// open and decode ends the start with a line naming it (after the scene is known to read);
// an empty song argument is a run without a song. A window run goes on whatever it names.
TEST_F(GlimraAppTest, ARecordRunWhoseSongDoesNotPlayFailsNamingIt)
{
    const QString scene = WriteScene("good.zqc");
    const QString wav = m_Root + "/song.wav";
    ASSERT_TRUE(soundtest::WriteWav(wav.toStdString(), 22050, 1, 2205,
                                    [](int i, int) { return float(i % 50) / 100.0f; }));
    const QString module = m_Root + "/song.mod";
    ASSERT_TRUE(soundtest::WriteModule(module.toStdString(), 4));
    // A header that opens, with no sound behind it.
    const QString silentWav = m_Root + "/noframes.wav";
    ASSERT_TRUE(
        soundtest::WriteWav(silentWav.toStdString(), 22050, 1, 0, [](int, int) { return 0.0f; }));
    const QString locked = m_Root + "/locked.wav";
    ASSERT_TRUE(QFile::copy(wav, locked));
    ASSERT_EQ(chmod(QFile::encodeName(locked).constData(), 0), 0);
    const bool root = geteuid() == 0;

    struct Case {
        const char* what;
        QString song;
        bool plays;
        bool unreadable = false; // root reads it all the same
    };
    const Case cases[] = {
        {"text file", WriteFile("notes.wav", QByteArray(5000, 'x')), false},
        {"empty file", WriteFile("empty.ogg", {}), false},
        {"folder", MakeDir("folder.ogg"), false},
        {"missing", m_Root + "/missing.ogg", false},
        {"FIFO", MakeFifo("pipe.wav"), false},
        {"no frames", silentWav, false},
        {"unreadable", locked, false, true},
        {"empty argument", {}, true},
        {"sampled song", wav, true},
        {"tracker module", module, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.unreadable && root) {
            std::printf("[  SKIPPED ] the unreadable-song row: root reads a file of mode 000\n");
            continue;
        }
        m_pApp->m_RunMode = RM_Record;
        Cfg()->StartFile = scene;
        Cfg()->SongFile = c.song;
        EXPECT_EQ(m_UserApp.Init(), c.plays);
        EXPECT_EQ(LogHas("!ERROR! : Unable to play the song \"" + c.song.toStdString() +
                         "\". Stopping record mode; no movie was made"),
                  !c.plays);
        EXPECT_FALSE(LogHas("Unable to load a scene"));
        if (c.plays) {
            EXPECT_FALSE(LogHas("Stopping record mode"));
        }
        m_UserApp.Free();

        m_pApp->m_RunMode = RM_Windowed;
        EXPECT_TRUE(m_UserApp.Init());
        m_UserApp.Free();
        ResetLog();
        CaptureLog();
    }
}

// A record run plays the song it saw decode at its start: removed, or replaced by a text
// file, between the start and the first step, the song plays all the same, from its start
// (the analysis finds its tone), and nothing says that it cannot be played.
TEST_F(GlimraAppTest, ARecordRunPlaysTheSongItSawDecode)
{
    const QString scene = WriteScene("good.zqc");
    const QString song = m_Root + "/song.wav";
    const struct {
        const char* what;
        QByteArray inItsPlace; // null: nothing
    } cases[] = {{"removed", QByteArray()}, {"replaced by a text file", QByteArray(5000, 'x')}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A tone on bin 37 of the analysis.
        ASSERT_TRUE(soundtest::WriteWav(song.toStdString(), 44100, 2, 20000, [](int i, int) {
            return 0.5f * std::sin(2.0f * 3.14159265f * 37.0f * float(i) / 1024.0f);
        }));
        delete m_pApp->m_pSoundAnalyzer; // one that has not played yet
        m_pApp->m_pSoundAnalyzer = new CSoundAnalyzer();
        m_pApp->m_RunMode = RM_Record;
        Cfg()->StartFile = scene;
        Cfg()->SongFile = song;
        ASSERT_TRUE(m_UserApp.Init());

        ASSERT_TRUE(QFile::remove(song));
        if (!c.inItsPlace.isNull())
            WriteFile("song.wav", c.inItsPlace);
        ASSERT_TRUE(m_UserApp.Update(0.0001f)); // opens the song, as the main loop's first step
        for (int step = 0; step < 10; ++step)
            ASSERT_TRUE(m_UserApp.Update(1.0f / 30.0f));

        const CSoundAnalyzer& analyzer = *m_pApp->m_pSoundAnalyzer;
        EXPECT_FALSE(analyzer.HasSongFailed());
        EXPECT_FALSE(LogHas("Can't play file"));
        EXPECT_TRUE(LogHas("Start playing song: " + song.toStdString()));
        EXPECT_GE(analyzer.m_BlockCounter, 20);
        EXPECT_TRUE(analyzer.m_MusicPresent);
        const float* spectrum = analyzer.m_Spectrum[0][0];
        EXPECT_EQ(std::max_element(spectrum, spectrum + CSoundAnalyzer::kSpectrumBins) - spectrum,
                  37);
        m_UserApp.Free();
        ResetLog();
        CaptureLog();
    }
}

// A failed record start says its cause once on standard error. The player shows the run's
// first error in its message box, which writes it there; the start writes its stop line
// only when that is not the same text. The first error of a playlist that names a playlist
// (read as a scene) names that file. A start file that cannot be opened says so: a scene in
// the scene reader's words, a playlist in the same words with the reason.
TEST_F(GlimraAppTest, AFailedRecordStartSaysItsCauseOnce)
{
    testsupport::CFileNameBytes bytes;
    const QString scene = WriteScene("good.zqc");
    // Start playlists that are not XML, or XML of another root, named by bytes of no UTF-8.
    const QByteArray folder = QFile::encodeName(m_Root) + "/";
    const QByteArray noXml = folder + "n\xe9xml\xff.zqp";
    const QByteArray otherRoot = folder + "r\xe9root\xff.zqp";
    WriteFile(QFile::decodeName(noXml).mid(m_Root.size() + 1), "no playlist");
    WriteFile(QFile::decodeName(otherRoot).mid(m_Root.size() + 1),
              "<?xml version=\"1.0\"?><Playlist/>");
    const QString textSong = WriteFile("notes.wav", QByteArray(5000, 'x'));
    const QString self = m_Root + "/self.zqp";
    WritePlaylist("self.zqp", {self});
    // Start files that cannot be opened: missing, a FIFO, a folder.
    const QString goneScene = m_Root + "/gone.zqs";
    const QByteArray goneList = folder + "g\xe9one\xff.zqp";
    const QString pipeList = MakeFifo("pipe.zqp");
    const QString folderList = MakeDir("folder.zqp");
    const auto unopened = [](const char* kind, const QByteArray& file, const char* why = "") {
        return std::string("Unable to load ") + kind + " file \"" + file.toStdString() + "\"" +
               why + ".\n";
    };
    const std::string songLine = "Unable to play the song \"" + textSong.toStdString() +
                                 "\". Stopping record mode; no movie was made";
    const std::string sceneLine = "Unable to load a scene from \"" + self.toStdString() +
                                  "\". Stopping record mode; no movie was made";
    const struct {
        const char* what;
        QString start;
        QString song;
        bool earlierError; // an error line before the start's own
        std::string stop;
        std::string first; // the start of the run's first error
    } cases[] = {
        {"song that does not play", scene, textSong, false, songLine, songLine},
        {"song that does not play after another error", scene, textSong, true, songLine,
         "Some earlier failure"},
        {"playlist naming a playlist",
         self,
         {},
         false,
         sceneLine,
         "Failed to read scene file \"" + self.toStdString() + "\" at "},
        // The reader's error when it has one; a whole line where it has none.
        {"playlist that is no XML",
         QFile::decodeName(noXml),
         {},
         false,
         StopLine(QFile::decodeName(noXml)),
         "Failed to read playlist file \"" + noXml.toStdString() +
             "\" at 1, 1: Start tag expected.\n"},
        {"playlist of another root",
         QFile::decodeName(otherRoot),
         {},
         false,
         StopLine(QFile::decodeName(otherRoot)),
         "Failed to read playlist file \"" + otherRoot.toStdString() + "\" at 1, 32\n"},
        {"missing scene",
         goneScene,
         {},
         false,
         StopLine(goneScene),
         unopened("scene", QFile::encodeName(goneScene))},
        {"missing playlist",
         QFile::decodeName(goneList),
         {},
         false,
         StopLine(QFile::decodeName(goneList)),
         unopened("playlist", goneList, ": No such file or directory")},
        {"FIFO as the playlist",
         pipeList,
         {},
         false,
         StopLine(pipeList),
         unopened("playlist", QFile::encodeName(pipeList), ": it is not an ordinary file")},
        {"folder as the playlist",
         folderList,
         {},
         false,
         StopLine(folderList),
         unopened("playlist", QFile::encodeName(folderList), ": Is a directory")},
    };
    auto count = [](const std::string& text, const std::string& part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_pApp->m_RunMode = RM_Record;
        Cfg()->StartFile = c.start;
        Cfg()->SongFile = c.song;
        if (c.earlierError)
            CLog::LogError("Some earlier failure");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(m_UserApp.Init());
        // What the player does with a start that failed.
        platform::CMessageBox::Show(0, QString::fromLocal8Bit(CLog::GetFirstError()),
                                    QStringLiteral("Failed to init screensaver"));
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(count(errors, c.stop), 1) << errors;
        EXPECT_EQ(count(errors, "Failed to init screensaver: " + c.first), 1) << errors;
        EXPECT_EQ(errors.find("\"\""), std::string::npos) << errors;
        EXPECT_TRUE(LogHas("!ERROR! : " + c.stop));
        m_UserApp.Free();
        ResetLog();
        CaptureLog();
    }
}

// A record run whose start file gives at least one scene that reads records: entries that
// fail are left out as in any run, a scene with a node type this build lacks still reads,
// and a playlist of the settings that cannot be opened gives way to the default one (the
// run was given no file of its own).
TEST_F(GlimraAppTest, ARecordRunWithSomeSceneThatReadsStarts)
{
    const QString good = WriteScene("good.zqc");
    const QString garbage = WriteFile("garbage.zqs", "this is no scene\n");
    const QString unknownType = WriteFile(
        "unknown.zqs", "<?xml version=\"1.0\"?><GlimraScene><Nodes>"
                       "<Node Type=\"NoSuchNodeType\" Name=\"x\"/></Nodes></GlimraScene>");
    struct Case {
        const char* what;
        QString start;
        QString settingsPlaylist;
    };
    const Case cases[] = {
        {"playlist with one good entry last",
         WritePlaylist("some.zqp", {m_Root + "/missing.zqs", garbage, good}),
         {}},
        {"layers with a foreground only", ";" + good + ";", {}},
        {"scene with an unknown node type", unknownType, {}},
        {"missing playlist of the settings", {}, m_Root + "/gone.zqp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_pApp->m_RunMode = RM_Record;
        Cfg()->StartFile = c.start;
        Cfg()->Playlist = c.settingsPlaylist;
        EXPECT_TRUE(m_UserApp.Init());
        EXPECT_NE(Manager()->m_pActiveScene, nullptr);
        EXPECT_FALSE(LogHas("Stopping record mode"));
        m_UserApp.Free();
        ResetLog();
        CaptureLog();
    }
}

} // namespace
