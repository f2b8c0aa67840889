// The player's application type: start-up for each mode, the preview wait, running
// the modes, and the screensaver rules of its window procedure fed message by message.
#include "app/apptypescreensaver.h"
#include "app/cfg.h"
#include "app/commandline.h"
#include "app/endwatchdog.h"
#include "app/screenshot.h"
#include "tests/app/appenvironment.h"
#include "tests/app/fakeshell.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <unistd.h>

namespace {

constexpr HWND kWindow = CFakeAppRender::kFirstWindow;

class ScreensaverTest : public AppEnvironment {
protected:
    void SetUp() override
    {
        AppEnvironment::SetUp();
        SetEnv("HOME", m_Root + "/home");
        m_App = std::make_unique<CAppTypeScreensaver>(0, &m_UserApp);
        m_App->m_pSystem = &m_System;
        m_App->m_SettingsFile = m_Root + "/no-config.xml";
        m_Render = new CFakeAppRender();
        s_pNext = m_Render;
        CAppTypeWin::SetRenderFactory(CreateFake);
        m_SavedCommandLine = GetProcessCommandLine();
        CAppTypeScreensaver::s_LastMouseX = -1;
        CAppTypeScreensaver::s_LastMouseY = -1;
        CaptureLog();
    }
    void TearDown() override
    {
        CAppTypeWin::SetRenderFactory(nullptr);
        if (!m_App->m_pAppRender)
            delete m_Render; // never handed over
        m_App.reset();       // deletes the renderer it took
        SetProcessCommandLine(m_SavedCommandLine);
        AppEnvironment::TearDown();
    }
    static CAppRender* CreateFake(CAppTypeWin&) { return s_pNext; }

    bool InitWith(const char* commandLine)
    {
        SetProcessCommandLine(commandLine);
        return m_App->Init();
    }
    // The application object with the given mode, windows made, frames run.
    void Running(ERunMode mode, int frames = 20)
    {
        m_App->m_RunMode = mode;
        m_App->m_pAppRender = m_Render;
        m_App->m_FrameCount = frames;
    }
    bool Stopped() const { return m_System.CountSent(appmsg::kClose) > 0; }

    static CFakeAppRender* s_pNext;
    CFakeAppSystem m_System;
    CRecordingUserApp m_UserApp;
    CFakeAppRender* m_Render = nullptr; // owned by m_App once handed over
    std::unique_ptr<CAppTypeScreensaver> m_App;
    QByteArray m_SavedCommandLine;
};
CFakeAppRender* ScreensaverTest::s_pNext = nullptr;

TEST_F(ScreensaverTest, ConstructorMakesAPlayer)
{
    EXPECT_EQ(m_App->m_AppKind, AK_Screensaver);
    EXPECT_EQ(m_App->m_MaxFps, 60.0f);
    EXPECT_EQ(m_App->m_pRender, nullptr);
    EXPECT_EQ(m_App->m_MouseMoveCount, 0u);
    EXPECT_FALSE(m_App->m_InSizeMove);
    EXPECT_FALSE(m_App->m_WaitForPreviewTimer);
}

TEST_F(ScreensaverTest, InitShowsScenesOnlyInTheModesThatShowThem)
{
    struct Case {
        const char* line;
        bool userAppInit;
    };
    const Case cases[] = {
        {"Glimra", false},         {"Glimra -c", false}, {"Glimra -s", true},
        {"Glimra -w", true},       {"Glimra -e", true},  {"Glimra -r a.avi b.zqs", true},
        {"Glimra -f x.zqs", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        m_UserApp.m_InitCalls = 0;
        m_Render->m_Calls.clear();
        m_App->m_pAppRender = nullptr;
        s_pNext = m_Render;
        EXPECT_TRUE(InitWith(c.line));
        EXPECT_EQ(m_UserApp.m_InitCalls, c.userAppInit ? 1 : 0);
        EXPECT_EQ(m_Render->m_Calls.size(), c.userAppInit ? 1u : 0u);
        if (c.userAppInit) {
            EXPECT_EQ(m_Render->m_ScreenMode, m_App->m_RunMode);
            EXPECT_FALSE(m_Render->m_ScreenVisible);
            EXPECT_EQ(m_System.m_RegisteredClass, "ZQClass");
        }
    }
    EXPECT_GE(m_System.m_PriorityCalls, 1);
}

TEST_F(ScreensaverTest, RecordModeKeepsRandomOrderOffWhateverTheSettingsSay)
{
    const QString settings = m_Root + "/config.xml";
    ASSERT_TRUE(QFile::copy(QStringLiteral(GLIMRA_TEST_DATA_DIR "/app/cfg_screens.xml"), settings));
    m_App->m_SettingsFile = settings; // RandomizeScene="1"
    ASSERT_TRUE(InitWith("Glimra -r out.avi scene.zqc song.ogg"));
    EXPECT_EQ(m_App->m_RunMode, RM_Record);
    EXPECT_FALSE(m_App->m_pCfg->RandomizeScene);
    // The movie's name is taken relative to the folder the player was started in.
    EXPECT_EQ(m_App->m_pCfg->MovieFile, QDir(m_App->m_StartFolder).absoluteFilePath("out.avi"));
}

// Names typed on the command line are the user's, relative to where the user stands: each
// layer of a list of layers on its own, any other start file whole (a playlist's name may
// hold a ';'). Macros, absolute and empty names stay.
TEST_F(ScreensaverTest, CommandLineFilesAreFoundFromTheStartFolder)
{
    struct Case {
        ERunMode mode;
        const char* start;
        const char* resolved; // "@" stands for the start folder
    };
    const Case cases[] = {
        {RM_Record, "T/a.zqc;T/b.zqc", "@/T/a.zqc;@/T/b.zqc"},
        {RM_Windowed, "T/a.zqc;T/b.zqc;p.zqc", "@/T/a.zqc;@/T/b.zqc;@/p.zqc"},
        {RM_FullScreen, "a.zqc;[apppath]scenes/b.zqc;", "@/a.zqc;[apppath]scenes/b.zqc;"},
        {RM_Windowed, ";/abs/b.zqc", ";/abs/b.zqc"},
        // The last part runs to the end, ';' and all, as the scene manager reads it.
        {RM_Record, "a;b;c;d.zqc", "@/a;@/b;@/c;d.zqc"},
        {RM_Record, "my;list.zqp", "@/my;@/list.zqp"},
        // Not read as layers: one name.
        {RM_Windowed, "my;list.zqp", "@/my;list.zqp"},
        {RM_FullScreen, "T/a.zqc", "@/T/a.zqc"},
        {RM_Windowed, "[apppath]playlists/x.zqp", "[apppath]playlists/x.zqp"},
        {RM_Windowed, "", ""},
    };
    const QString folder = m_Root + "/start";
    m_App->m_StartFolder = folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        m_App->m_RunMode = c.mode;
        m_App->m_pCfg->StartFile = QString::fromUtf8(c.start);
        m_App->m_pCfg->MovieFile = QStringLiteral("clip.avi");
        m_App->m_pCfg->SongFile = QStringLiteral("a;b.wav");
        m_App->ResolveCommandLineFiles();
        EXPECT_EQ(m_App->m_pCfg->StartFile, QString::fromUtf8(c.resolved).replace("@", folder));
        EXPECT_EQ(m_App->m_pCfg->MovieFile, folder + "/clip.avi");
        EXPECT_EQ(m_App->m_pCfg->SongFile, folder + "/a;b.wav");
    }
}

// The last words of the player's end watchdog, with a short wait for a frame being
// written.
std::string FinishMoviesForTheWatchdog()
{
    return CScreenshot::FinishMoviesForExit(0.2);
}

// A scene that holds the program for good (a draw stuck in the driver), where an end
// request comes meanwhile.
[[noreturn]] void RequestEndAndHoldForGood()
{
    EndWatchdog::Arm();
    for (;;)
        pause();
}

// A record run held before its movie's file is created (in the scene's load, in its
// first step) and ended by force is a failure whose line names the movie it was to
// make, as not made. Held for good, it gives the same line whatever the grace time.
TEST_F(ScreensaverTest, AForcedEndBeforeTheMovieFileExistsNamesTheMovieToMake)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The runs' own temporary folders go inside this test's: they end without removing
    // them.
    SetEnv("TMPDIR", m_Root);
    struct SCase {
        const char* name;
        const char* commandLine;
        bool heldInTheLoad; // else in the first step
        const char* line;
    };
    const SCase cases[] = {
        {"held in the scene's load", "Glimra -r out.avi scene.zqc song.ogg", true,
         "The program was ended by force. The movie \"[^\"]*/out_1\\.avi\" was not made\n"},
        {"held in the first step", "Glimra -r out.avi scene.zqc song.ogg", false,
         "The program was ended by force. The movie \"[^\"]*/out_1\\.avi\" was not made\n"},
        {"held without a movie named", "Glimra -r", true,
         "The program was ended by force. The movie \"movie_1\\.avi\" was not made\n"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                EndWatchdog::Start(0.0, FinishMoviesForTheWatchdog);
                if (c.heldInTheLoad)
                    m_UserApp.m_OnInit = RequestEndAndHoldForGood;
                else
                    m_UserApp.m_OnUpdate = RequestEndAndHoldForGood;
                if (InitWith(c.commandLine))
                    m_App->Run();
                _exit(2); // the run was not held
            },
            testing::ExitedWithCode(EndWatchdog::kForcedEndStatus), c.line);
    }
}

TEST_F(ScreensaverTest, StartUpFailures)
{
    // The user application refuses: no line of the shell's own.
    m_UserApp.m_InitOk = false;
    EXPECT_FALSE(InitWith("Glimra -w"));
    EXPECT_FALSE(LogContains("!ERROR! : Unable to create window(s)"));

    // No windows: refused, or "made" without a single window.
    m_UserApp.m_InitOk = true;
    m_Render->m_CreateScreenOk = false;
    EXPECT_FALSE(InitWith("Glimra -w"));
    EXPECT_TRUE(LogContains("!ERROR! : Unable to create window(s)"));
    CaptureLog();
    m_Render->m_CreateScreenOk = true;
    m_Render->m_FirstWindow = 0;
    EXPECT_FALSE(InitWith("Glimra -w"));
    EXPECT_TRUE(LogContains("!ERROR! : Unable to create window(s)"));
}

TEST_F(ScreensaverTest, WithoutARendererTheStartUpEndsCleanly)
{
    s_pNext = nullptr;
    EXPECT_FALSE(InitWith("Glimra -s"));
    const std::vector<std::string> lines = LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "!ERROR! : Unable to initialize OpenGL!"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "!ERROR! : Unable to create window(s)"),
              lines.end());
    EXPECT_STREQ(CLog::GetFirstError(), "Unable to initialize OpenGL!");
}

TEST_F(ScreensaverTest, PreviewWaitsForItsTimer)
{
    const int64_t start = m_System.m_Now;
    ASSERT_TRUE(InitWith("Glimra /p 4242"));
    EXPECT_EQ(m_App->m_RunMode, RM_Preview);
    EXPECT_EQ(m_Render->m_ScreenParent, 4242u);
    ASSERT_EQ(m_System.m_Posted.size(), 1u);
    EXPECT_EQ(m_System.m_Posted[0].hWnd, kWindow);
    EXPECT_EQ(m_System.m_Posted[0].message, appmsg::kUser);
    EXPECT_FALSE(m_App->m_WaitForPreviewTimer);
    EXPECT_EQ(m_System.m_Now - start, 500 * 1000000LL); // the 500 ms timer fired
    EXPECT_TRUE(m_System.m_Timers.empty());             // and was killed
}

TEST_F(ScreensaverTest, PreviewWaitEndsOnQuitAndOnALostWindow)
{
    // A quit during the wait is posted again for the main loop.
    m_System.m_Queue.push_back({0, appmsg::kQuit, 0, 0});
    ASSERT_TRUE(InitWith("Glimra /p 1"));
    ASSERT_FALSE(m_System.m_Queue.empty());
    EXPECT_EQ(m_System.m_Queue.back().message, appmsg::kQuit);

    // The window went away before its timer: the wait ends instead of spinning.
    m_System.m_Queue.clear();
    m_System.m_WindowGone = true;
    m_System.m_GetCount = 0;
    EXPECT_TRUE(InitWith("Glimra /p 1"));
    EXPECT_EQ(m_System.m_GetCount, 1);
    EXPECT_FALSE(m_App->m_WaitForPreviewTimer);
}

TEST_F(ScreensaverTest, RunDispatchesTheMode)
{
    struct Case {
        ERunMode mode;
        int exitCode;
        int configureCalls;
        bool loop;
        const char* errorLine;
    };
    const Case cases[] = {
        {RM_Configure, 0, 1, false, nullptr},
        {RM_Windowed, 0, 0, true, nullptr},
        {RM_Child, 1, 0, false, "!ERROR! : Unknown screensaver mode. Exiting"},
        {ERunMode(7), 1, 0, false, "!ERROR! : Unknown screensaver mode. Exiting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        CaptureLog();
        m_UserApp.m_ConfigureCalls = 0;
        m_Render->m_Calls.clear();
        m_System.m_Queue.clear();
        m_System.PostQuitMessage(0);
        m_App->m_RunMode = c.mode;
        m_App->m_pAppRender = m_Render;
        EXPECT_EQ(m_App->Run(), c.exitCode);
        EXPECT_EQ(m_UserApp.m_ConfigureCalls, c.configureCalls);
        EXPECT_EQ(!m_Render->m_Calls.empty(), c.loop);
        const std::string modeLine = "Screensave mode: " + std::to_string(int(c.mode));
        EXPECT_TRUE(LogContains(modeLine));
        if (c.errorLine) {
            EXPECT_TRUE(LogContains(c.errorLine));
        }
    }
}

TEST_F(ScreensaverTest, FullScreenTellsTheSystemThatAScreensaverRuns)
{
    Running(RM_FullScreen);
    m_System.PostQuitMessage(0);
    EXPECT_TRUE(m_App->RunSaver());
    m_App->ShutdownApp();
    EXPECT_EQ(m_System.m_SaverStates, (std::vector<bool>{true, false}));

    // No usable OpenGL: the state is cleared again and the exit code says so.
    m_System.m_SaverStates.clear();
    m_Render->m_Initialize3DOk = false;
    EXPECT_EQ(m_App->Run(), 1);
    EXPECT_EQ(m_System.m_SaverStates, (std::vector<bool>{true, false}));

    // Other modes leave the system alone.
    m_System.m_SaverStates.clear();
    Running(RM_Windowed);
    m_App->RunSaver();
    m_App->ShutdownApp();
    EXPECT_TRUE(m_System.m_SaverStates.empty());
}

TEST_F(ScreensaverTest, InputStopsTheSaverOnlyOutsideTheQuietModes)
{
    struct Input {
        const char* name;
        UINT message;
        WPARAM wParam;
        const char* line;
    };
    const Input inputs[] = {
        {"deactivation", appmsg::kActivateApp, 0, "WM_ACTIVATEAPP detected. Stopping visualizer."},
        {"key", appmsg::kKeyDown, 'A', "Keyboard press detected. Stopping visualizer."},
        {"escape", appmsg::kKeyDown, 0x1B, "Keyboard press detected. Stopping visualizer."},
        {"left button", appmsg::kLButtonDown, 0, "Mouse click detected. Stopping visualizer."},
        {"right button", appmsg::kRButtonDown, 0, "Mouse click detected. Stopping visualizer."},
        {"middle button", appmsg::kMButtonDown, 0, "Mouse click detected. Stopping visualizer."},
        {"alt+key", appmsg::kSysKeyDown, 'X', "Mouse click detected. Stopping visualizer."},
    };
    struct Mode {
        ERunMode mode;
        bool logs;  // the stop line is written
        bool stops; // the program is closed
    };
    const Mode modes[] = {{RM_FullScreen, true, true},
                          {RM_Preview, true, false},
                          {RM_Windowed, false, false},
                          {RM_Record, false, false},
                          {RM_Screenshot, false, false}};
    for (const Mode& mode : modes) {
        for (const Input& input : inputs) {
            SCOPED_TRACE(std::string(input.name) + " in mode " + std::to_string(int(mode.mode)));
            CaptureLog();
            m_System.m_Sent.clear();
            Running(mode.mode);
            m_App->WinProc(kWindow, input.message, input.wParam, 0);
            EXPECT_EQ(LogContains(input.line), mode.logs);
            EXPECT_EQ(Stopped(), mode.stops);
        }
    }
    // Activation does nothing.
    m_System.m_Sent.clear();
    Running(RM_FullScreen);
    m_App->WinProc(kWindow, appmsg::kActivateApp, 1, 0);
    EXPECT_FALSE(Stopped());
}

TEST_F(ScreensaverTest, ScreenshotKeysNeverStopTheSaver)
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + "/Glimra Screenshots";
    struct Case {
        const char* sceneName;
        QString path;
    };
    const Case cases[] = {
        {"Aurora.png", folder + "/Aurora.png"},
        // Folder parts of a scene name stay out of the path.
        {"Special/Intro.png", folder + "/Intro.png"},
        {"..\\..\\escape.png", folder + "/escape.png"},
        {"", folder},
    };
    Running(RM_FullScreen);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sceneName);
        m_UserApp.m_ScreenshotName = QString::fromUtf8(c.sceneName);
        m_Render->m_Screenshots.clear();
        m_App->WinProc(kWindow, appmsg::kKeyDown, appmsg::kVkF9, 0);
        m_App->WinProc(kWindow, appmsg::kKeyDown, appmsg::kVkF8, 0);
        ASSERT_EQ(m_Render->m_Screenshots.size(), 2u);
        EXPECT_EQ(m_Render->m_Screenshots[0].first, c.path);
        EXPECT_TRUE(m_Render->m_Screenshots[0].second);
        EXPECT_EQ(m_Render->m_Screenshots[1].first, c.path);
        EXPECT_FALSE(m_Render->m_Screenshots[1].second);
    }
    EXPECT_FALSE(Stopped());
}

TEST_F(ScreensaverTest, TheSixthLargeMouseMoveStops)
{
    Running(RM_FullScreen);
    const auto move = [&](int x, int y) {
        m_App->WinProc(kWindow, appmsg::kMouseMove, 0, appmsg::MakeLParam(x, y));
    };
    move(100, 100); // from (-1, -1): counts
    move(105, 100); // exactly 5: ignored, and the last position stays
    move(100, 105);
    EXPECT_EQ(m_App->m_MouseMoveCount, 1u);
    move(106, 100); // 6 from the last position that counted
    move(106, 94);
    move(0, 0);
    move(-20, -20); // signed halves
    EXPECT_EQ(m_App->m_MouseMoveCount, 5u);
    EXPECT_EQ(CAppTypeScreensaver::s_LastMouseX, -20);
    EXPECT_FALSE(Stopped());
    move(-20, 30);
    EXPECT_EQ(m_App->m_MouseMoveCount, 6u);
    EXPECT_TRUE(Stopped());
    EXPECT_TRUE(LogContains("Mouse movement detected (0 50). Stopping visualizer."));

    // Quiet modes do not count.
    m_App->m_MouseMoveCount = 0;
    Running(RM_Windowed);
    move(500, 500);
    EXPECT_EQ(m_App->m_MouseMoveCount, 0u);
}

TEST_F(ScreensaverTest, FullScreenToggle)
{
    // Alt+Enter after the first frame toggles in windowed and full-screen mode.
    for (ERunMode mode : {RM_Windowed, RM_FullScreen}) {
        Running(mode, 1);
        m_System.m_Toggles = 0;
        m_System.m_Sent.clear();
        EXPECT_EQ(m_App->WinProc(kWindow, appmsg::kSysKeyDown, appmsg::kVkReturn, 0), 0);
        EXPECT_FALSE(m_System.m_Framed);
        EXPECT_EQ(m_App->WinProc(kWindow, appmsg::kSysKeyDown, appmsg::kVkReturn, 0), 0);
        EXPECT_TRUE(m_System.m_Framed);
        EXPECT_EQ(m_System.m_Toggles, 2);
        EXPECT_FALSE(Stopped());
    }
    // Before the first frame it ends the full-screen saver like any other key.
    Running(RM_FullScreen, 0);
    m_System.m_Toggles = 0;
    m_App->WinProc(kWindow, appmsg::kSysKeyDown, appmsg::kVkReturn, 0);
    EXPECT_EQ(m_System.m_Toggles, 0);
    EXPECT_TRUE(Stopped());

    // A double click toggles in every mode.
    for (ERunMode mode : {RM_Preview, RM_Record, RM_Screenshot}) {
        Running(mode, 0);
        m_System.m_Toggles = 0;
        EXPECT_EQ(m_App->WinProc(kWindow, appmsg::kLButtonDblClk, 0, 0), 0);
        EXPECT_EQ(m_System.m_Toggles, 1);
    }
}

TEST_F(ScreensaverTest, MonitorPowerAndSuspendPause)
{
    Running(RM_FullScreen);
    for (WPARAM command :
         {appmsg::kScNextWindow, appmsg::kScPrevWindow, appmsg::kScClose, appmsg::kScScreensave}) {
        m_System.m_DefaultHandled.clear();
        EXPECT_EQ(m_App->WinProc(kWindow, appmsg::kSysCommand, command, 0), 0);
        EXPECT_TRUE(m_System.m_DefaultHandled.empty());
    }

    struct Step {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool paused;
        const char* line;
    };
    const Step steps[] = {
        {appmsg::kSysCommand, appmsg::kScMonitorPower, 2, true,
         "SC_MONITORPOWER 2 detected. Pausing screensaver"},
        {appmsg::kSysCommand, appmsg::kScMonitorPower, -1, false,
         "SC_MONITORPOWER -1 detected. Resuming screensaver"},
        {appmsg::kSysCommand, appmsg::kScMonitorPower, 1, true,
         "SC_MONITORPOWER 1 detected. Pausing screensaver"},
        {appmsg::kSysCommand, appmsg::kScMonitorPower, 0, false,
         "SC_MONITORPOWER -1 detected. Resuming screensaver"},
        {appmsg::kPowerBroadcast, appmsg::kPbtApmSuspend, 0, true,
         "PBT_APMSUSPEND detected. Pausing screensaver."},
        {appmsg::kPowerBroadcast, appmsg::kPbtApmResumeSuspend, 0, false,
         "PBT_APMRESUMESUSPEND detected. Resuming screensaver."},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.line);
        CaptureLog();
        const LRESULT result = m_App->WinProc(kWindow, s.message, s.wParam, s.lParam);
        EXPECT_EQ(m_App->m_Paused, s.paused);
        EXPECT_TRUE(LogContains(s.line));
        if (s.message == appmsg::kPowerBroadcast) {
            EXPECT_EQ(result, 1);
        }
    }

    // Monitor power is only watched in full-screen mode; the command is compared whole.
    Running(RM_Windowed);
    m_App->WinProc(kWindow, appmsg::kSysCommand, appmsg::kScMonitorPower, 2);
    EXPECT_FALSE(m_App->m_Paused);
    Running(RM_FullScreen);
    m_App->WinProc(kWindow, appmsg::kSysCommand, appmsg::kScMonitorPower | 1, 2);
    EXPECT_FALSE(m_App->m_Paused);
    EXPECT_FALSE(Stopped());
}

TEST_F(ScreensaverTest, SizeChangesRebuildTheDeviceObjects)
{
    struct Case {
        ERunMode mode;
        int frames;
        bool inSizeMove;
        bool rebuilt;
    };
    const Case cases[] = {
        {RM_Windowed, 11, false, true},   {RM_Windowed, 10, false, false},
        {RM_Windowed, 50, true, false},   {RM_FullScreen, 50, false, false},
        {RM_Screenshot, 50, false, true},
    };
    const std::vector<std::string> pair = {"Invalidate", "Restore"};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode) * 1000 + c.frames);
        Running(c.mode, c.frames);
        m_App->m_InSizeMove = c.inSizeMove;
        m_UserApp.m_DeviceCalls.clear();
        m_Render->m_WindowMessages.clear();
        m_App->WinProc(kWindow, appmsg::kSize, 0, appmsg::MakeLParam(640, 480));
        EXPECT_EQ(m_UserApp.m_DeviceCalls, c.rebuilt ? pair : std::vector<std::string>{});
        EXPECT_EQ(m_Render->m_WindowMessages, std::vector<UINT>{appmsg::kSize});
    }

    // A size-move rebuilds once, at its end.
    Running(RM_Windowed);
    m_UserApp.m_DeviceCalls.clear();
    m_App->m_InSizeMove = false;
    m_App->WinProc(kWindow, appmsg::kEnterSizeMove, 0, 0);
    EXPECT_TRUE(m_App->m_InSizeMove);
    m_App->WinProc(kWindow, appmsg::kSize, 0, appmsg::MakeLParam(600, 400));
    m_App->WinProc(kWindow, appmsg::kSize, 0, appmsg::MakeLParam(500, 400));
    EXPECT_TRUE(m_UserApp.m_DeviceCalls.empty());
    m_App->WinProc(kWindow, appmsg::kExitSizeMove, 0, 0);
    EXPECT_FALSE(m_App->m_InSizeMove);
    EXPECT_EQ(m_UserApp.m_DeviceCalls, pair);
}

TEST_F(ScreensaverTest, CursorSizeLimitsAndBackground)
{
    Running(RM_FullScreen);
    EXPECT_EQ(m_App->WinProc(kWindow, appmsg::kSetCursor, 0, 0), 1);
    EXPECT_EQ(m_System.m_CursorShown, std::vector<bool>{false});
    Running(RM_Windowed);
    m_App->WinProc(kWindow, appmsg::kSetCursor, 0, 0);
    EXPECT_EQ(m_System.m_CursorShown.size(), 1u);

    for (ERunMode mode : {RM_FullScreen, RM_Windowed}) {
        Running(mode);
        appmsg::SMinMaxInfo info;
        m_App->WinProc(kWindow, appmsg::kGetMinMaxInfo, 0, reinterpret_cast<LPARAM>(&info));
        const int expected = mode == RM_Windowed ? 0 : 10000;
        EXPECT_EQ(info.maxWidth, expected);
        EXPECT_EQ(info.maxTrackHeight, expected);
    }

    // Render windows are not erased; other windows get the default handling.
    EXPECT_EQ(m_App->WinProc(kWindow, appmsg::kEraseBkgnd, 0, 0), 1);
    m_System.m_DefaultHandled.clear();
    EXPECT_EQ(m_App->WinProc(0x999, appmsg::kEraseBkgnd, 0, 0), 0);
    EXPECT_EQ(m_System.m_DefaultHandled, std::vector<UINT>{appmsg::kEraseBkgnd});
}

} // namespace
