// The music-player app type fed message by message: its key, command and
// system-command tables, the full-screen toggle in both directions and the snapping
// of the embedded window's rectangle.
#include "plugins/wmp/apptypemusicvis.h"

#include "platform/messagebox.h"
#include "tests/app/appenvironment.h"
#include "tests/app/fakeshell.h"

#include <memory>

namespace {

// Every message is sent to this handle, so anything the app type posts to kWindow, such as the
// close after Esc, is aimed at its own render window.
constexpr HWND kWindow = CFakeAppRender::kFirstWindow;
// The host's window: SetUp makes it the parent, and Init and the return from full screen put the
// render window back under it.
constexpr HWND kHost = 0x4000;
// The player's main window; CPlayerSystem logs every SendMessage to this handle separately and
// answers it from a table.
constexpr HWND kPlayer = 0x5000;

constexpr UINT kKeyUp = 0x0101;
constexpr UINT kSysKeyUp = 0x0105;
constexpr UINT kCommand = 0x0111;
constexpr UINT kRButtonUp = 0x0205;
constexpr UINT kWindowPosChanging = 0x0046;
constexpr UINT kNcActivate = 0x0086;

// A user application that writes down the preset and menu calls.
class CPresetUserApp : public CRecordingUserApp {
public:
    void NextPreset() override { m_Calls.push_back("Next"); }
    void PreviousPreset() override { m_Calls.push_back("Previous"); }
    void SetRandomPresets(bool random, bool jumpNow) override
    {
        // The random flag becomes "1" or "0" and jumpNow adds " jump"; the Space key is expected
        // to log "Random 1 jump".
        m_Calls.push_back(std::string("Random ") + (random ? "1" : "0") + (jumpNow ? " jump" : ""));
    }
    void ShowContextMenu(HWND, int x, int y) override
    {
        m_Calls.push_back("Menu " + std::to_string(x) + " " + std::to_string(y));
    }
    void OnMenuCommand(int id) override { m_Calls.push_back("Command " + std::to_string(id)); }
    void InvalidateScene() override { m_Calls.push_back("Invalidate scene"); }
    void ShowConfiguration() override { m_Calls.push_back("Configuration"); }
    // Returns the log and empties it in one step, so each table case sees only the calls its own
    // message caused.
    std::vector<std::string> Take() { return std::exchange(m_Calls, {}); }
    std::vector<std::string> m_Calls;
};

// The player's main window answers the visualization messages.
class CPlayerSystem : public CFakeAppSystem {
public:
    // Only messages to kPlayer are logged and answered here; every other handle goes to the base
    // fake.
    LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (hWnd == kPlayer) {
            m_ToPlayer.push_back({hWnd, message, wParam, lParam});
            // The answer is chosen by lParam; a query with no entry in m_Answers gets 0, so tests
            // set only the answers they need.
            auto answer = m_Answers.find(lParam);
            return answer == m_Answers.end() ? 0 : answer->second;
        }
        return CFakeAppSystem::SendMessage(hWnd, message, wParam, lParam);
    }
    std::vector<SPostedMessage> m_ToPlayer;
    std::map<LPARAM, LRESULT> m_Answers;
};

// The app type with the window services written down instead of done.
class CTestMusicVis : public CAppTypeMusicVis {
public:
    CTestMusicVis(CUserApp3d* userApp, CFakeAppSystem* system)
        : CAppTypeMusicVis(userApp), m_pFakeSystem(system)
    {
    }
    // Window user data kept per handle; GetWindowRecord returns nullptr for a handle with no
    // entry, which is the no-record case the tests check first.
    std::map<HWND, winampVisModule*> m_Records;
    std::vector<std::string> m_WindowCalls;
    // While false, GetSnapRects reports failure even though it still copies out m_Child and
    // m_Parent.
    bool m_HasRects = false;
    RECT m_Child{};
    RECT m_Parent{};
    // The screen position GetCursorPos reports; the menu tests expect these numbers, not the click
    // position.
    int m_CursorX = 300;
    int m_CursorY = 400;

protected:
    bool GetSnapRects(RECT* child, RECT* parent) override
    {
        *child = m_Child;
        *parent = m_Parent;
        return m_HasRects;
    }
    void ShowParent() override { m_WindowCalls.push_back("Show " + std::to_string(m_hParentWnd)); }
    winampVisModule* GetWindowRecord(HWND hWnd) override
    {
        auto found = m_Records.find(hWnd);
        return found == m_Records.end() ? nullptr : found->second;
    }
    void SetWindowRecord(HWND hWnd, winampVisModule* record) override { m_Records[hWnd] = record; }
    void BringToFront(HWND hWnd) override
    {
        // Whether the embedded window was already gone when the player came forward.
        m_WindowCalls.push_back("Front " + std::to_string(hWnd) + " after " +
                                std::to_string(m_pFakeSystem->m_Destroyed.size()) + " destroyed");
    }
    void SetTitle(HWND hWnd, const char* title) override
    {
        m_WindowCalls.push_back("Title " + std::to_string(hWnd) + " " + title);
    }
    bool GetCursorPos(int* x, int* y) override
    {
        *x = m_CursorX;
        *y = m_CursorY;
        return true;
    }

private:
    // Kept only so BringToFront can read how many windows the fake system has destroyed at that
    // moment.
    CFakeAppSystem* m_pFakeSystem;
};

class MusicVisTest : public AppEnvironment {
protected:
    void SetUp() override
    {
        AppEnvironment::SetUp();
        // The app type gets the fixture's user application and system; m_pSystem is also set
        // directly, so both paths reach the same fake.
        m_App = std::make_unique<CTestMusicVis>(&m_UserApp, &m_System);
        m_App->m_pSystem = &m_System;
        m_App->m_SettingsFile = m_Root + "/no-config.xml";
        // Init and the return from full screen create the render window under this handle.
        m_App->m_hParentWnd = kHost;
        // Keeps destroy from posting a quit message; the toggle test checks that the flag survives
        // a round trip.
        m_App->m_PostQuitOnDestroy = false;
        m_Render = new CFakeAppRender();
        // The factory hands the app the render that s_pNext points to at that moment; it is set
        // before the factory is installed, so any render the app creates is the fixture's
        // m_Render.
        s_pNext = m_Render;
        CAppTypeWin::SetRenderFactory(CreateFake);
        platform::CMessageBox::SetEchoToStderr(false);
        // Message boxes are logged with their owner and "caption: text" instead of being shown, so
        // tests can check both.
        platform::CMessageBox::SetHandler(
            [this](HWND owner, const QString& text, const QString& caption, UINT) {
                m_Boxes.push_back({owner, caption + ": " + text});
            });
        CaptureLog();
    }
    void TearDown() override
    {
        platform::CMessageBox::SetHandler(nullptr);
        platform::CMessageBox::SetEchoToStderr(true);
        CAppTypeWin::SetRenderFactory(nullptr);
        // The render is deleted here only while the app holds no pointer to it; Running and Init
        // give it to the app, and then it is left to the app's reset.
        if (!m_App->m_pAppRender)
            delete m_Render;
        m_App.reset();
        AppEnvironment::TearDown();
    }
    // Static, and it ignores the app type, so it reaches the prepared render only through s_pNext.
    static CAppRender* CreateFake(CAppTypeWin&) { return s_pNext; }

    // The engine in the hosted window, frames drawn.
    void Running(ERunMode mode = RM_Child, int frames = 20)
    {
        m_App->m_RunMode = mode;
        m_App->m_pAppRender = m_Render;
        m_App->m_FrameCount = frames;
    }
    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return m_App->WinProc(kWindow, message, wParam, lParam);
    }
    // The base procedure saw the message (it reaches the default procedure).
    bool ReachedBase(UINT message) const
    {
        // Every message that fell through to the default procedure is in m_DefaultHandled; the
        // callers clear it first, so an earlier message is not counted.
        for (UINT m : m_System.m_DefaultHandled)
            if (m == message)
                return true;
        return false;
    }

    static CFakeAppRender* s_pNext;
    CPlayerSystem m_System;
    CPresetUserApp m_UserApp;
    CFakeAppRender* m_Render = nullptr;
    std::unique_ptr<CTestMusicVis> m_App;
    std::vector<std::pair<HWND, QString>> m_Boxes;
    winampVisModule m_Module{};
};

CFakeAppRender* MusicVisTest::s_pNext = nullptr;

TEST_F(MusicVisTest, ConstructorMakesAMediaPlayerHost)
{
    // A new app type has the media-player kind, no frame-rate cap, random presets on, no module
    // record and no render, and it registers itself as the global app type.
    EXPECT_EQ(m_App->m_AppKind, AK_WMP);
    EXPECT_EQ(m_App->m_MaxFps, 0.0f);
    EXPECT_TRUE(m_App->m_Randomize);
    EXPECT_EQ(m_App->m_pWinampModule, nullptr);
    EXPECT_EQ(m_App->m_pRender, nullptr);
    EXPECT_EQ(m_App->m_EmbedState.me, 0u);
    EXPECT_EQ(m_App->m_EmbedState.right, 0);
    EXPECT_EQ(g_pAppType, m_App.get());
}

TEST_F(MusicVisTest, InitMakesTheRenderWindowAChildOfTheHost)
{
    // Init with all fakes working: the render window is a child of kHost, created before the 3D
    // environment, and no box appears.
    ASSERT_TRUE(m_App->Init());
    EXPECT_EQ(m_App->m_RunMode, RM_Child);
    EXPECT_EQ(m_UserApp.m_InitCalls, 1);
    EXPECT_EQ(m_System.m_RegisteredClass, "ZQClass");
    EXPECT_EQ(m_Render->m_Calls,
              std::vector<std::string>({"CreateScreen", "Initialize3DEnvironment"}));
    EXPECT_EQ(m_Render->m_ScreenMode, RM_Child);
    EXPECT_EQ(m_Render->m_ScreenParent, kHost);
    EXPECT_TRUE(m_Boxes.empty());
}

TEST_F(MusicVisTest, InitFailures)
{
    struct Case {
        const char* name;
        bool userInit, createScreen, init3d, deviceOk;
        bool result;
        const char* box;
        const char* errorLine;
    } const cases[] = {
        {"user application", false, true, true, true, false, nullptr, nullptr},
        {"windows", true, false, true, true, false, nullptr,
         "!ERROR! : Unable to create window(s)"},
        {"3D environment", true, true, false, true, false, nullptr, nullptr},
        {"unusable OpenGL", true, true, true, false, true, "Failed to init plugin: ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // TearDown and then SetUp give each case a new app and render, so failure flags from the
        // case before cannot carry over.
        TearDown();
        SetUp();
        m_UserApp.m_InitOk = c.userInit;
        m_Render->m_CreateScreenOk = c.createScreen;
        m_Render->m_Initialize3DOk = c.init3d;
        m_Render->m_DeviceOk = c.deviceOk;
        // m_InitOk stays true, so every case fails in the stage it names and not later.
        m_Render->m_InitOk = true;
        EXPECT_EQ(m_App->Init(), c.result);
        if (c.box) {
            ASSERT_EQ(m_Boxes.size(), 1u);
            EXPECT_TRUE(m_Boxes[0].second.startsWith(c.box));
        } else {
            EXPECT_TRUE(m_Boxes.empty());
        }
        if (c.errorLine) {
            EXPECT_TRUE(LogContains(c.errorLine));
        }
    }
}

TEST_F(MusicVisTest, KeysOnKeyUp)
{
    Running();
    struct Case {
        WPARAM key;
        std::vector<std::string> calls;
        const char* line;
    } const cases[] = {
        {0x71, {"Previous"}, "Key: Previous preset pressed"},
        {0x72, {"Next"}, "Key: Next preset pressed."},
        {0x73, {"Random 0"}, "Key: Toggle random preset: 0"},
        {0x73, {"Random 1"}, "Key: Toggle random preset: 1"}, // twice: back to true
        {0x20, {"Random 1 jump"}, "Key: Goto random preset"},
        {0x41, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(Send(kKeyUp, c.key), 0);
        EXPECT_EQ(m_UserApp.Take(), c.calls);
        if (c.line) {
            EXPECT_TRUE(LogContains(c.line));
        }
    }
    EXPECT_TRUE(m_App->m_Randomize);
    // Without a module record nothing goes to another window.
    EXPECT_TRUE(m_System.m_Posted.empty());
    EXPECT_TRUE(m_System.m_ToPlayer.empty());

    // Key 0x70 shows the help text in a box owned by the render window, and returns 0 as the other
    // keys do.
    EXPECT_EQ(Send(kKeyUp, 0x70), 0);
    ASSERT_EQ(m_Boxes.size(), 1u);
    EXPECT_EQ(m_Boxes[0].first, kWindow);
    EXPECT_TRUE(m_Boxes[0].second.startsWith("Glimra Help: Note: Only scenes that are selected"));
    EXPECT_TRUE(m_Boxes[0].second.endsWith("Space - Goto random scene"));
}

TEST_F(MusicVisTest, EscClosesTheHostedWindowAndLeavesFullScreen)
{
    Running(RM_Child);
    // In a hosted window Esc posts a close to the render window.
    EXPECT_EQ(Send(kKeyUp, 0x1B), 0);
    ASSERT_EQ(m_System.m_Posted.size(), 1u);
    EXPECT_EQ(m_System.m_Posted[0].hWnd, kWindow);
    EXPECT_EQ(m_System.m_Posted[0].message, appmsg::kClose);

    m_System.m_Posted.clear();
    Running(RM_FullScreen);
    // In full screen Esc posts nothing; it returns to the hosted window and logs that it is
    // leaving.
    EXPECT_EQ(Send(kKeyUp, 0x1B), 0);
    EXPECT_TRUE(m_System.m_Posted.empty());
    EXPECT_EQ(m_App->m_RunMode, RM_Child);
    EXPECT_TRUE(LogContains("Exiting fullscreen"));
}

TEST_F(MusicVisTest, KeyDownConsumesTheShortcutKeys)
{
    Running();
    // Key down returns 0 for every key, shortcut or not, and none of them reaches the base or the
    // user app; the actions happen on key up.
    for (WPARAM key :
         {WPARAM(0x70), WPARAM(0x71), WPARAM(0x72), WPARAM(0x73), WPARAM(0x20), WPARAM(0x41)})
        EXPECT_EQ(Send(appmsg::kKeyDown, key), 0) << key;
    EXPECT_TRUE(m_UserApp.Take().empty());
    EXPECT_TRUE(m_System.m_DefaultHandled.empty());
}

TEST_F(MusicVisTest, CommandTable)
{
    Running();
    struct Case {
        int id;
        unsigned high;
        std::vector<std::string> calls;
        const char* line;
    } const cases[] = {
        {38003, 0, {"Configuration"}, nullptr},
        {40382, 0, {"Next"}, "Next preset clicked."},
        {40383, 0, {"Previous"}, "Previous preset clicked"},
        {40384, 0, {"Random 0"}, "Toggle random preset: 0"},
        {40384, 1, {"Random 1"}, "Toggle random preset: 1"},
        {40384, 0xFFFF, {}, nullptr}, // only reported to a player's main window
        {40389, 0, {}, "Go fullscreen clicked"},
        {40390, 0, {"Configuration"}, "Show config clicked"},
        {40385, 0, {"Command 40385"}, nullptr},
        {38100, 0, {"Command 38100"}, nullptr},
        {38105, 0, {"Command 38105"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        m_System.m_DefaultHandled.clear();
        // wParam is built as (high << 16) | id; for example high 1 and id 40384 give 0x19DC0.
        Send(kCommand, (WPARAM(c.high) << 16) | WPARAM(c.id));
        EXPECT_EQ(m_UserApp.Take(), c.calls);
        if (c.line) {
            EXPECT_TRUE(LogContains(c.line));
        }
        EXPECT_TRUE(ReachedBase(kCommand)); // commands also go on to the base
    }
    EXPECT_TRUE(m_System.m_ToPlayer.empty());
    // 40389 only logs here; the mode is still RM_Child after all the cases.
    EXPECT_EQ(m_App->m_RunMode, RM_Child); // 40389 changed nothing

    // Command 38002 posts the close message, as Esc does in a hosted window.
    Send(kCommand, 38002);
    ASSERT_FALSE(m_System.m_Posted.empty());
    EXPECT_EQ(m_System.m_Posted.back().message, appmsg::kClose);

    // The menu opens at the pointer on the screen, not at the click inside the window.
    Send(kRButtonUp, 0, appmsg::MakeLParam(12, 34));
    m_App->m_CursorX = 310;
    Send(kCommand, 40391);
    EXPECT_EQ(m_UserApp.Take(), std::vector<std::string>({"Menu 300 400", "Menu 310 400"}));
    EXPECT_TRUE(LogContains("Open menu (RMB)"));
}

TEST_F(MusicVisTest, SystemCommandsDependOnTheRunMode)
{
    struct Case {
        ERunMode mode;
        WPARAM command;
        LPARAM lParam;
        LRESULT result;
        bool base;
        bool paused;
    } const cases[] = {
        {RM_FullScreen, 0xF000, 0, 1, false, false}, // size
        {RM_FullScreen, 0xF010, 0, 1, false, false}, // move
        {RM_FullScreen, 0xF030, 0, 1, false, false}, // maximise
        {RM_FullScreen, 0xF100, 0, 1, false, false}, // keyboard menu
        {RM_FullScreen, 0xF140, 0, 0, false, false}, // screensaver
        {RM_FullScreen, 0xF170, 2, 1, false, false}, // monitor power
        {RM_FullScreen, 0xF060, 0, 0, true, false},  {RM_Child, 0xF000, 0, 0, true, false},
        {RM_Child, 0xF010, 0, 0, true, false},       {RM_Child, 0xF030, 0, 0, true, false},
        {RM_Child, 0xF100, 0, 0, true, false},       {RM_Child, 0xF140, 0, 0, true, false},
        {RM_Child, 0xF170, 1, 1, false, true},       {RM_Child, 0xF170, 2, 1, false, true},
        {RM_Child, 0xF170, -1, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.mode << " " << std::hex << c.command << " " << c.lParam);
        Running(c.mode);
        // The pause flag starts opposite to the expected result, so each monitor-power case must
        // change it. With lParam 1 and 2 it starts false and must become true; with -1 it starts
        // true and must become false. Other cases start false and are not checked.
        m_App->m_Paused = !c.paused && c.command == 0xF170 && c.mode == RM_Child;
        m_System.m_DefaultHandled.clear();
        // In full screen, size, move, maximise, keyboard menu and monitor power return 1 without
        // the base. The screensaver returns 0, also without the base, and close goes on to the
        // base. In a hosted window only monitor power is handled here.
        EXPECT_EQ(Send(appmsg::kSysCommand, c.command, c.lParam), c.result);
        EXPECT_EQ(ReachedBase(appmsg::kSysCommand), c.base);
        if (c.command == 0xF170 && c.mode == RM_Child) {
            EXPECT_EQ(m_App->m_Paused, c.paused);
        }
    }
    EXPECT_TRUE(LogContains("SC_MONITORPOWER 2 detected. Pausing visualizer"));
    EXPECT_TRUE(LogContains("SC_MONITORPOWER -1 detected. Resuming visualizer"));
    EXPECT_TRUE(LogContains(
        "SC_SCREENSAVE detected. In fullscreen. Preventing screensaver from activating"));
}

TEST_F(MusicVisTest, OtherMessages)
{
    // Frame count 0: nothing has been drawn yet.
    Running(RM_Child, 0);
    // Before the first frame a double click and Alt+Enter go on as usual.
    EXPECT_EQ(Send(appmsg::kLButtonDblClk), 0);
    EXPECT_TRUE(ReachedBase(appmsg::kLButtonDblClk));
    Send(appmsg::kSysKeyDown, appmsg::kVkReturn);
    EXPECT_EQ(m_App->m_RunMode, RM_Child);
    EXPECT_TRUE(ReachedBase(appmsg::kSysKeyDown));

    m_System.m_DefaultHandled.clear();
    // From one frame on, the double click is used up here, and messages 0x0001 and
    // kWindowPosChanging also return 0 without reaching the base.
    m_App->m_FrameCount = 1;
    EXPECT_EQ(Send(appmsg::kLButtonDblClk), 0);
    EXPECT_FALSE(ReachedBase(appmsg::kLButtonDblClk));
    EXPECT_EQ(Send(0x0001), 0);
    EXPECT_EQ(Send(kWindowPosChanging), 0);
    EXPECT_TRUE(m_System.m_DefaultHandled.empty());

    // Minimum tracking width raised to 64, height untouched.
    for (int width : {0, 63, 64, 500}) {
        appmsg::SMinMaxInfo info;
        info.minTrackWidth = width;
        info.minTrackHeight = 7;
        EXPECT_EQ(Send(appmsg::kGetMinMaxInfo, 0, reinterpret_cast<LPARAM>(&info)), 0);
        EXPECT_EQ(info.minTrackWidth, std::max(width, 64));
        EXPECT_EQ(info.minTrackHeight, 7);
    }

    // The cursor is hidden only in full screen; the inactive frame only refused there.
    EXPECT_EQ(Send(appmsg::kSetCursor), 0);
    EXPECT_TRUE(m_System.m_CursorShown.empty());
    Running(RM_FullScreen);
    EXPECT_EQ(Send(appmsg::kSetCursor), 1);
    EXPECT_EQ(m_System.m_CursorShown, std::vector<bool>({false}));
    m_System.m_DefaultHandled.clear();
    // With wParam 0, meaning the frame would go inactive, full screen answers 0 and the base never
    // sees it.
    EXPECT_EQ(Send(kNcActivate, 0), 0);
    EXPECT_FALSE(ReachedBase(kNcActivate));

    // Suspend and resume.
    EXPECT_EQ(Send(appmsg::kPowerBroadcast, appmsg::kPbtApmSuspend), 1);
    EXPECT_TRUE(m_App->m_Paused);
    EXPECT_EQ(Send(appmsg::kPowerBroadcast, appmsg::kPbtApmResumeSuspend), 1);
    EXPECT_FALSE(m_App->m_Paused);
    EXPECT_TRUE(LogContains("PBT_APMSUSPEND detected. Pausing visualizer."));

    // A render window's background: nothing without a module record.
    EXPECT_EQ(Send(appmsg::kEraseBkgnd), 1);
    EXPECT_EQ(m_Render->m_Frames, 0);
}

TEST_F(MusicVisTest, ToggleFullscreenBothWaysKeepsTheQuitFlag)
{
    // One frame drawn, so Alt+Enter toggles full screen rather than going to the base.
    Running(RM_Child, 1);
    m_App->m_PostQuitOnDestroy = false;
    Send(appmsg::kSysKeyDown, appmsg::kVkReturn);
    EXPECT_EQ(m_App->m_RunMode, RM_FullScreen);
    EXPECT_EQ(m_Render->m_ScreenMode, RM_FullScreen);
    // Going full screen drops the old 3D environment, creates the screen again and sets it up
    // again. The user app has its scene invalidated and its device restored.
    EXPECT_EQ(m_UserApp.Take(), std::vector<std::string>({"Invalidate scene"}));
    EXPECT_EQ(m_UserApp.m_DeviceCalls, std::vector<std::string>({"Restore"}));
    EXPECT_EQ(m_Render->m_Calls, std::vector<std::string>({"Cleanup3DEnvironment", "CreateScreen",
                                                           "Initialize3DEnvironment"}));
    EXPECT_FALSE(m_App->m_PostQuitOnDestroy);

    m_Render->m_Calls.clear();
    EXPECT_TRUE(m_App->m_WindowCalls.empty());
    // Command 38001 is the toggle as well; from full screen it returns to the host's window.
    Send(kCommand, 38001);
    EXPECT_EQ(m_App->m_RunMode, RM_Child);
    EXPECT_EQ(m_Render->m_ScreenParent, kHost);
    // Back in the host's window, that window is shown with the keyboard focus.
    EXPECT_EQ(m_App->m_WindowCalls, std::vector<std::string>({"Show " + std::to_string(kHost)}));
    EXPECT_TRUE(LogContains("ToggleFullscreen: Leaving"));
    // The host had cleared the flag: a later close must still post no quit message.
    EXPECT_FALSE(m_App->m_PostQuitOnDestroy);
    // A destroy with the flag still false leaves the message queue empty, so no quit was posted.
    m_App->WinProc(kWindow, appmsg::kDestroy, 0, 0);
    EXPECT_TRUE(m_System.m_Queue.empty());

    // A failed window creation after the mode changed.
    m_Render->m_CreateScreenOk = false;
    Send(kCommand, 38001);
    EXPECT_EQ(m_App->m_RunMode, RM_FullScreen);
    EXPECT_TRUE(LogContains("!ERROR! : Unable to create window(s)"));
}

TEST_F(MusicVisTest, PlayerModuleRecordForwardsKeysAndMessages)
{
    m_Module.hwndParent = kPlayer;
    m_Module.description = "Glimra";
    // The app's own record gives the player's handle. The render window's user data is a separate
    // record, looked up per window.
    m_App->m_pWinampModule = &m_Module;
    Running(RM_Child, 1);

    // The window procedure finds the record in the window's user data: without it keys
    // stay here; the system keys go by the app type's own record.
    Send(kKeyUp, 0x41, 5);
    Send(kSysKeyUp, 0x12, 6);
    ASSERT_EQ(m_System.m_Posted.size(), 1u);
    EXPECT_EQ(m_System.m_Posted[0].hWnd, kPlayer);
    EXPECT_EQ(m_System.m_Posted[0].message, kSysKeyUp);
    m_System.m_Posted.clear();
    m_App->m_Records[kWindow] = &m_Module;

    // With the record, key down and key up are posted to the player with their lParam unchanged.
    // Esc still posts the close to the render window, and system keys still go to the player.
    Send(appmsg::kKeyDown, 0x41, 7);
    Send(kKeyUp, 0x41, 8);
    Send(kKeyUp, 0x1B, 9); // Esc stays here
    Send(kSysKeyUp, 0x12, 10);
    ASSERT_EQ(m_System.m_Posted.size(), 4u);
    EXPECT_EQ(m_System.m_Posted[0].hWnd, kPlayer);
    EXPECT_EQ(m_System.m_Posted[0].lParam, 7);
    EXPECT_EQ(m_System.m_Posted[1].lParam, 8);
    EXPECT_EQ(m_System.m_Posted[2].hWnd, kWindow); // the close of Esc
    EXPECT_EQ(m_System.m_Posted[3].message, kSysKeyUp);

    // Random flag reported to the player.
    Send(kCommand, (WPARAM(0xFFFF) << 16) | 40384);
    ASSERT_EQ(m_System.m_ToPlayer.size(), 1u);
    EXPECT_EQ(m_System.m_ToPlayer[0].lParam, 628);
    EXPECT_EQ(m_System.m_ToPlayer[0].wParam, 1u);

    // Background: playing (1) draws nothing; otherwise one frame.
    m_System.m_Answers[104] = 1;
    EXPECT_EQ(Send(appmsg::kEraseBkgnd), 1);
    EXPECT_EQ(m_Render->m_Frames, 0);
    m_System.m_Answers[104] = 0;
    EXPECT_EQ(Send(appmsg::kEraseBkgnd), 0);
    EXPECT_EQ(m_Render->m_Frames, 1);

    // A video shown full screen stops the toggle.
    m_System.m_ToPlayer.clear();
    // The player's answer to 501 decides the toggle: 2 stops it with the mode unchanged, 1 lets it
    // go full screen. The last message to the player then carries 631 with wParam 1.
    m_System.m_Answers[501] = 2;
    m_App->ToggleFullscreen();
    EXPECT_EQ(m_App->m_RunMode, RM_Child);
    EXPECT_TRUE(LogContains("Video is fullscreen. Aborting"));
    m_System.m_Answers[501] = 1;
    m_App->ToggleFullscreen();
    EXPECT_EQ(m_App->m_RunMode, RM_FullScreen);
    ASSERT_GE(m_System.m_ToPlayer.size(), 3u);
    EXPECT_EQ(m_System.m_ToPlayer.back().lParam, 631);
    EXPECT_EQ(m_System.m_ToPlayer.back().wParam, 1u);
}

constexpr HWND kOldEmbedded = 0x6000;
constexpr HWND kEmbedded = 0x7000;
// The player's answer to query 505 is this function's address cast to LRESULT. When called, it
// stores kEmbedded in the state's me and returns it.
HWND FakeEmbed(SEmbedWindowState* state)
{
    state->me = kEmbedded;
    return kEmbedded;
}

TEST_F(MusicVisTest, ToggleWithThePlayersRecordUsesItsEmbeddedWindow)
{
    m_Module.hwndParent = kPlayer;
    m_Module.description = "Glimra";
    m_App->m_pWinampModule = &m_Module;
    // The state already names an embedded window, which going full screen must destroy.
    m_App->m_EmbedState.me = kOldEmbedded;
    m_System.m_Answers[505] = LRESULT(reinterpret_cast<uintptr_t>(&FakeEmbed));
    Running(RM_Child, 1);

    // Into full screen: the player comes forward before its embedded window goes.
    m_App->ToggleFullscreen();
    ASSERT_EQ(m_App->m_RunMode, RM_FullScreen);
    EXPECT_EQ(m_System.m_Destroyed, std::vector<HWND>({kOldEmbedded}));
    EXPECT_EQ(m_App->m_WindowCalls, std::vector<std::string>({"Front " + std::to_string(kPlayer) +
                                                              " after 0 destroyed"}));
    EXPECT_EQ(m_App->m_hParentWnd, kPlayer);
    m_App->m_WindowCalls.clear();

    // Back: the new embedded window is titled, the rectangle snapped to its frame, the
    // record kept in the render window, the player told, the parent shown with focus.
    m_App->m_HasRects = true;
    m_App->m_Child = {10, 30, 1058, 838};
    m_App->m_Parent = {0, 0, 1068, 848};
    m_System.m_ToPlayer.clear();
    m_App->ToggleFullscreen();
    ASSERT_EQ(m_App->m_RunMode, RM_Child);
    EXPECT_EQ(m_App->m_hParentWnd, kEmbedded);
    EXPECT_EQ(m_App->m_WindowCalls,
              std::vector<std::string>({"Title " + std::to_string(kEmbedded) + " Glimra",
                                        "Show " + std::to_string(kEmbedded)}));
    // The snapped outer size is 1050 x 841: 1050 is 42 x 25 and 841 is 29 x 29, the whole steps
    // the snap test checks.
    EXPECT_EQ(m_App->m_EmbedState.left, 54);
    EXPECT_EQ(m_App->m_EmbedState.top, 34);
    EXPECT_EQ(m_App->m_EmbedState.right, 54 + 1050);
    EXPECT_EQ(m_App->m_EmbedState.bottom, 34 + 841);
    EXPECT_EQ(m_App->m_Records[kWindow], &m_Module);
    ASSERT_FALSE(m_System.m_ToPlayer.empty());
    // The player is told 611 with wParam set to the render window's handle, after the record is
    // stored in that window.
    EXPECT_EQ(m_System.m_ToPlayer.back().lParam, 611);
    EXPECT_EQ(m_System.m_ToPlayer.back().wParam, WPARAM(kWindow));
}

// SnapEmbedRect is static and works on plain values, so these cases need no fixture.
TEST(MusicVisSnap, EmbeddedRectangleBecomesTheOuterFrameInWholeSteps)
{
    struct Case {
        SEmbedWindowState in;
        RECT child, parent;
        int left, top, right, bottom;
    };
    auto state = [](int l, int t, int r, int b) {
        SEmbedWindowState s{};
        s.left = l;
        s.top = t;
        s.right = r;
        s.bottom = b;
        return s;
    };
    const Case cases[] = {
        // Frame of 11 left/right, 20 top and 14 bottom: outer 1070 x 842 becomes 1050 x 841.
        {state(64, 64, 1112, 872), {111, 120, 1159, 928}, {100, 100, 1170, 942}, 53, 44, 1103, 885},
        // Exact multiples stay the same size.
        {state(0, 0, 100, 58), {0, 0, 100, 58}, {0, 0, 100, 58}, 0, 0, 100, 58},
        // Smaller than one step: width and height 0.
        {state(10, 10, 30, 30), {10, 10, 30, 30}, {10, 10, 30, 30}, 10, 10, 10, 10},
        // Any -1 leaves the state alone.
        {state(-1, 5, 200, 300), {0, 0, 1, 1}, {0, 0, 9, 9}, -1, 5, 200, 300},
        {state(5, 5, 200, -1), {0, 0, 1, 1}, {0, 0, 9, 9}, 5, 5, 200, -1},
    };
    for (const Case& c : cases) {
        SEmbedWindowState s = c.in;
        CAppTypeMusicVis::SnapEmbedRect(s, c.child, c.parent);
        EXPECT_EQ(s.left, c.left);
        EXPECT_EQ(s.top, c.top);
        EXPECT_EQ(s.right, c.right);
        EXPECT_EQ(s.bottom, c.bottom);
        // Apart from the -1 cases, the result's width is a multiple of 25 and its height a
        // multiple of 29.
        if (c.in.left != -1 && c.in.bottom != -1) {
            EXPECT_EQ((s.right - s.left) % 25, 0);
            EXPECT_EQ((s.bottom - s.top) % 29, 0);
        }
    }
}

} // namespace
