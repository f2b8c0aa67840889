/*
 * Checks what building a CAppTypeWin does to process-wide state and to its own fields. Each test
 * builds its own instance from the fixture's m_UserApp. The constructor registers the instance in
 * g_pAppType, reseeds g_Random from the wall clock and sends Qt messages to the log through
 * QtMessageToLog; the destructor clears g_pAppType again. SetMaxFps is checked for restarting the
 * frame clock and limiter, and message boxes for reaching the log. Two tests put Qt's default
 * handler back before they return.
 */
#include "app/apptypewin.h"

#include "app/cfg.h"
#include "platform/messagebox.h"
#include "tests/app/appenvironment.h"
#include "util/random.h"

#include <QFileInfo>

#include <cmath>
#include <ctime>

namespace {

class AppTypeWinTest : public AppEnvironment {
protected:
    CNamedUserApp m_UserApp;
};

TEST_F(AppTypeWinTest, ConstructorSetsTheInitialRecord)
{
    // A registration left over from another test would make the registration checks below
    // meaningless, so the test stops here instead.
    ASSERT_EQ(g_pAppType, nullptr);
    {
        // The inner scope ends the instance's life before the final check, which shows that the
        // destructor clears g_pAppType.
        CAppTypeWin app(42, &m_UserApp);
        EXPECT_EQ(g_pAppType, &app);

        EXPECT_EQ(app.m_AppKind, AK_Window);
        EXPECT_EQ(app.m_RunMode, RM_FullScreen);
        EXPECT_EQ(app.m_hInstance, 42u);
        EXPECT_EQ(app.m_pUserApp, &m_UserApp);
        EXPECT_EQ(app.m_hParentWnd, 0u);
        EXPECT_EQ(app.m_MaxFps, 60.0f);
        EXPECT_EQ(app.m_StepAccumulator, 0.0f);
        // The fixed step is 1/30 s even though the frame cap starts at 60, and the estimate m_Fps
        // starts at the same 30.
        EXPECT_EQ(app.m_StepTime, 1.0f / 30.0f);
        EXPECT_TRUE(app.m_PostQuitOnDestroy);
        EXPECT_FALSE(app.m_SystemSaverNoted);
        EXPECT_FALSE(app.m_Paused);
        EXPECT_EQ(app.m_pRender, nullptr);
        ASSERT_NE(app.m_pCfg, nullptr);
        EXPECT_EQ(app.m_pCfg->MaxSilenceTime, 10); // a fresh settings record
        EXPECT_EQ(app.m_Fps, 30.0f);
        EXPECT_EQ(app.m_FrameWorkMs, 0.0f);
        EXPECT_EQ(app.m_FrameCount, 0);
        EXPECT_EQ(app.m_FrameClockIndex, 0);
        EXPECT_EQ(app.m_LimiterLastTick, 0);
        for (float clock : app.m_FrameClock)
            EXPECT_EQ(clock, 0.0f);
        EXPECT_FALSE(app.m_AppPath.isEmpty());
        EXPECT_FALSE(app.m_UserPath.isEmpty());
    }
    EXPECT_EQ(g_pAppType, nullptr);
}

TEST_F(AppTypeWinTest, SeedsTheProcessWideGeneratorFromTheClock)
{
    // Reseeding with a fixed value first means a matching draw can only come from the
    // constructor's own reseed.
    g_Random.Seed(1);
    const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
    CAppTypeWin app(0, &m_UserApp);
    const uint32_t after = static_cast<uint32_t>(std::time(nullptr));

    const uint32_t drawn = g_Random.Next();
    bool matches = false;
    // The window from before to after covers a clock second that ticks during construction; each
    // candidate seed's first draw is compared with the draw taken from g_Random.
    for (uint32_t seed = before; seed <= after; ++seed)
        matches = matches || CRandom(seed).Next() == drawn;
    EXPECT_TRUE(matches);
}

TEST_F(AppTypeWinTest, SetMaxFpsRestartsEstimatorAndLimiter)
{
    CAppTypeWin app(0, &m_UserApp);
    struct Case {
        float fps;
        float expectedMax;
        float expectedEstimate; // the estimate before the call was 30
    };
    // A positive value becomes both the cap and the new estimate; zero and negative values are
    // stored as the cap unchanged, while the estimate stays at 30.
    const Case cases[] = {{75.0f, 75.0f, 75.0f}, {0.0f, 0.0f, 30.0f}, {-5.0f, -5.0f, 30.0f}};
    for (const Case& c : cases) {
        app.m_Fps = 30.0f;
        app.m_FrameClock[0] = 1.0f;
        app.m_FrameClock[127] = 2.0f;
        app.m_FrameClockIndex = 17;
        app.m_LimiterLastTick = 12345;

        app.SetMaxFps(c.fps);

        EXPECT_EQ(app.m_MaxFps, c.expectedMax) << c.fps;
        EXPECT_EQ(app.m_Fps, c.expectedEstimate) << c.fps;
        EXPECT_EQ(app.m_FrameClock[0], 0.0f);
        EXPECT_EQ(app.m_FrameClock[127], 0.0f);
        EXPECT_EQ(app.m_FrameClockIndex, 0);
        EXPECT_EQ(app.m_LimiterLastTick, 0);
    }
}

TEST_F(AppTypeWinTest, QtMessagesBecomeLogLines)
{
    CAppTypeWin app(0, &m_UserApp);
    CaptureLog();
    const QMessageLogContext context("scene.cpp", 42, "void Load()", "default");
    QtMessageToLog(QtDebugMsg, context, QStringLiteral("d"));
    QtMessageToLog(QtWarningMsg, context, QStringLiteral("w"));
    QtMessageToLog(QtCriticalMsg, context, QStringLiteral("c"));
    // Info-level messages write nothing.
    QtMessageToLog(QtInfoMsg, context, QStringLiteral("ignored"));
    QtMessageToLog(QtWarningMsg, QMessageLogContext(), QStringLiteral("no context"));

    // The format's own newline plus the line end leave an empty line after each.
    const std::vector<std::string> expected = {
        "Debug: d (scene.cpp:42, void Load())",
        "",
        "Warning: w (scene.cpp:42, void Load())",
        "",
        "Critical: c (scene.cpp:42, void Load())",
        "",
        "Warning: no context (:0, )",
        "",
    };
    EXPECT_EQ(LogLines(), expected);
}

TEST_F(AppTypeWinTest, QtMessageHandlerIsInstalled)
{
    CAppTypeWin app(0, &m_UserApp);
    CaptureLog();
    // qWarning never names QtMessageToLog, so a matching line shows the constructor installed it
    // as Qt's handler; rfind at position 0 tests for the prefix.
    qWarning("routed %d", 7);
    bool found = false;
    for (const std::string& line : LogLines())
        found = found || line.rfind("Warning: routed 7 (", 0) == 0;
    EXPECT_TRUE(found);
    // Puts Qt's default handler back so later tests' Qt messages do not go to the log.
    qInstallMessageHandler(nullptr);
}

TEST_F(AppTypeWinTest, QtFatalMessageAborts)
{
    CAppTypeWin app(0, &m_UserApp);
    const QMessageLogContext context("a.cpp", 1, "f", "default");
    // An empty pattern accepts any output; only that the process dies is checked.
    EXPECT_DEATH(QtMessageToLog(QtFatalMsg, context, QStringLiteral("fatal")), "");
    qInstallMessageHandler(nullptr);
}

TEST_F(AppTypeWinTest, MessageBoxesReachTheLog)
{
    CAppTypeWin app(0, &m_UserApp);
    CaptureLog();
    platform::CMessageBox::SetEchoToStderr(false);
    platform::CMessageBox::Show(0, QStringLiteral("No OpenGL"), QStringLiteral("Error"));
    platform::CMessageBox::SetEchoToStderr(true);
    EXPECT_TRUE(LogContains("Message box \"Error\": No OpenGL"));
}

} // namespace
