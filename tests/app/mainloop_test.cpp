// The main loop driven by a hand-turned clock: update steps, the remainder rule, the
// frame-rate estimate, the limiter, pausing and record mode.
#include "app/apptypewin.h"
#include "app/cfg.h"
#include "app/stats.h"
#include "sound/soundanalyzer.h"
#include "tests/app/appenvironment.h"
#include "tests/app/fakeshell.h"
#include "tests/sound/wavfile.h"
#include "util/workclock.h"

#include <QFile>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {

constexpr float kStep = 1.0f / 30.0f;

class MainLoopTest : public AppEnvironment {
protected:
    void SetUp() override
    {
        AppEnvironment::SetUp();
        m_App = std::make_unique<CAppTypeWin>(0, &m_UserApp);
        m_App->m_pSystem = &m_System;
        m_App->m_AppKind = AK_Screensaver;
        m_System.ResetTimer(m_App->m_Timer);
    }
    void TearDown() override
    {
        if (m_App)
            m_App->m_pAppRender = nullptr; // owned by the test
        m_App.reset();
        AppEnvironment::TearDown();
    }

    // One normal frame after `seconds` passed since the previous one.
    void Frame(double seconds)
    {
        m_System.Advance(seconds);
        m_App->RunFrame();
    }

    CFakeAppSystem m_System;
    CFakeAppRender m_Render;
    CRecordingUserApp m_UserApp;
    std::unique_ptr<CAppTypeWin> m_App;
};

TEST_F(MainLoopTest, FixedStepsAndTheRemainderRule)
{
    struct Case {
        const char* name;
        std::vector<double> frames; // elapsed seconds of each frame
        std::vector<float> updates; // every Update the frames make
        float carried;              // accumulator after the last frame
    };
    const Case cases[] = {
        {"just under one step: one remainder update", {0.0333}, {0.0333f}, 0.0f},
        {"one step and a small rest that is carried", {0.04}, {kStep}, 0.04f - kStep},
        {"a stall above 0.5 s counts as one step", {0.6}, {kStep}, 0.0f},
        {"a tiny time gives no update at all", {0.00005}, {}, 0.00005f},
        {"two steps and a rest above 0.01", {0.09}, {kStep, kStep, 0.09f - 2 * kStep}, 0.0f},
        {"the carried rest is handed over next frame (no step ran: 0.0001 threshold)",
         {0.04, 0.005},
         {kStep, 0.04f - kStep + 0.005f},
         0.0f},
        {"13 steps in 0.45 s",
         {0.45},
         {kStep, kStep, kStep, kStep, kStep, kStep, kStep, kStep, kStep, kStep, kStep, kStep, kStep,
          0.45f - 13 * kStep},
         0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_App->m_MaxFps = 0.0f; // no limiter: only the steps are looked at
        m_App->m_StepAccumulator = 0.0f;
        m_UserApp.m_Updates.clear();
        for (double seconds : c.frames)
            Frame(seconds);
        ASSERT_EQ(m_UserApp.m_Updates.size(), c.updates.size());
        for (size_t i = 0; i < c.updates.size(); ++i)
            EXPECT_NEAR(m_UserApp.m_Updates[i], c.updates[i], 2e-6) << i;
        EXPECT_NEAR(m_App->m_StepAccumulator, c.carried, 2e-6);
    }
    EXPECT_TRUE(m_System.m_Sleeps.empty());
}

TEST_F(MainLoopTest, FrameRendersCountsAndMeasuresItsWork)
{
    m_App->m_pAppRender = &m_Render;
    m_App->m_MaxFps = 0.0f;
    m_Render.m_OnRender = [this] { m_System.Advance(0.003); };
    Frame(1.0 / 60.0);
    Frame(1.0 / 60.0);
    EXPECT_EQ(m_Render.m_Frames, 2);
    EXPECT_EQ(m_Render.m_BlackFrames, 0);
    EXPECT_EQ(m_App->m_FrameCount, 2);
    EXPECT_NEAR(m_App->m_FrameWorkMs, 3.0f, 1e-3);

    // The millisecond clock gives whole milliseconds.
    m_System.m_HasCounter = false;
    m_System.ResetTimer(m_App->m_Timer);
    Frame(1.0 / 60.0);
    EXPECT_NEAR(m_App->m_FrameWorkMs, 3.0f, 1.0001f);
}

TEST_F(MainLoopTest, ARunningSystemScreensaverPausesOtherHosts)
{
    m_App->m_AppKind = AK_Config;
    m_App->m_MaxFps = 0.0f;
    CaptureLog();
    m_System.m_SystemSaverRunning = true;
    Frame(0.1);
    Frame(0.1);
    EXPECT_TRUE(m_UserApp.m_Updates.empty());
    EXPECT_EQ(m_App->m_FrameCount, 0);
    EXPECT_EQ(m_System.m_Sleeps, (std::vector<unsigned int>{20, 20}));
    m_System.m_SystemSaverRunning = false;
    Frame(0.04);
    EXPECT_EQ(m_App->m_FrameCount, 1);
    EXPECT_FALSE(m_App->m_SystemSaverNoted);

    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Screensaver is running. Pausing visualizer"),
              1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Screensaver has stopped running. Resuming visualizer"),
              1);

    // The player itself never asks.
    m_App->m_AppKind = AK_Screensaver;
    m_System.m_SystemSaverRunning = true;
    Frame(0.04);
    EXPECT_EQ(m_App->m_FrameCount, 2);
}

TEST_F(MainLoopTest, LimiterWaitsFromTheEndOfThePreviousWait)
{
    m_App->m_MaxFps = 60.0f;
    // The first frame only takes the time.
    m_App->LimitFrameRate();
    EXPECT_TRUE(m_System.m_Sleeps.empty());
    EXPECT_EQ(m_App->m_LimiterLastTick, m_System.m_Now);

    // A frame that took no time: 5 ms sleeps while more than 10 ms remain to the 17.7 ms
    // target, then 1 ms sleeps until the 15.7 ms minimum has passed.
    const int64_t start = m_System.m_Now;
    m_App->LimitFrameRate();
    EXPECT_EQ(m_System.m_Sleeps, (std::vector<unsigned int>{5, 5, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(m_App->m_LimiterLastTick, start + 16 * 1000000);

    // A frame of 7 ms: from 7 ms on only 1 ms sleeps remain after the first 5 ms.
    m_System.m_Sleeps.clear();
    m_System.Advance(0.007);
    m_App->LimitFrameRate();
    EXPECT_EQ(m_System.m_Sleeps, (std::vector<unsigned int>{5, 1, 1, 1, 1}));

    // A frame that already took longer than the minimum does not wait.
    m_System.m_Sleeps.clear();
    m_System.Advance(0.0158);
    m_App->LimitFrameRate();
    EXPECT_TRUE(m_System.m_Sleeps.empty());

    // A counter that went backwards ends the wait at once.
    m_System.m_Now -= 1000000;
    m_App->LimitFrameRate();
    EXPECT_TRUE(m_System.m_Sleeps.empty());
}

TEST_F(MainLoopTest, LimiterEndsAtTheMinimumTimeForEveryRate)
{
    for (float fps : {24.0f, 30.0f, 60.0f, 75.0f, 120.0f, 144.0f, 240.0f}) {
        SCOPED_TRACE(fps);
        const double d = -0.002 * fps;
        const double k = (std::sqrt(d * d + 4.0) - d) / 2.0;
        const double minimum = 1.0 / (fps * k);
        const double target = k / fps;
        EXPECT_NEAR(target - minimum, 0.002, 1e-12);

        m_App->m_MaxFps = fps;
        m_App->m_LimiterLastTick = m_System.m_Now;
        m_System.m_Sleeps.clear();
        m_App->LimitFrameRate();
        const double waited =
            std::accumulate(m_System.m_Sleeps.begin(), m_System.m_Sleeps.end(), 0u) / 1000.0;
        EXPECT_GE(waited, minimum);
        EXPECT_LT(waited, minimum + 0.001 + 1e-9);
        EXPECT_LT(waited, target);
        // 5 ms steps only while more than 10 ms remained to the target.
        double slept = 0.0;
        for (unsigned int ms : m_System.m_Sleeps) {
            EXPECT_EQ(ms, (target - slept > 0.010) ? 5u : 1u) << slept;
            slept += ms / 1000.0;
        }
    }
}

TEST_F(MainLoopTest, LimiterOffAndWithoutACounter)
{
    m_App->m_MaxFps = 0.0f;
    m_App->m_LimiterLastTick = m_System.m_Now;
    m_App->LimitFrameRate();
    m_App->m_MaxFps = -1.0f;
    m_App->LimitFrameRate();
    EXPECT_TRUE(m_System.m_Sleeps.empty());

    m_System.m_HasCounter = false;
    m_System.ResetTimer(m_App->m_Timer);
    for (float fps : {60.0f, 30.0f, 1000.0f, 5000.0f}) {
        m_App->m_MaxFps = fps;
        m_App->LimitFrameRate();
    }
    EXPECT_EQ(m_System.m_Sleeps, (std::vector<unsigned int>{16, 33, 1, 0}));
}

TEST_F(MainLoopTest, EstimateWarmsUpFromThirtyTowardsTheFrameRate)
{
    std::vector<float> estimates;
    for (int n = 0; n < 3; ++n) {
        m_System.Advance(1.0 / 60.0);
        m_App->EstimateFps();
        estimates.push_back(m_App->m_Fps);
        ++m_App->m_FrameCount;
    }
    // Frame 0 starts at 30; frame 1 is taken as 1/30 s; frame 2:
    // (2 / (5/60 - 2/60)) * 0.4 + 30 * 0.6 = 34.
    EXPECT_FLOAT_EQ(estimates[0], 30.0f);
    EXPECT_NEAR(estimates[1], 30.0f, 1e-3);
    EXPECT_NEAR(estimates[2], 34.0f, 1e-3);

    for (int n = 3; n < 400; ++n) {
        m_System.Advance(1.0 / 60.0);
        m_App->EstimateFps();
        ++m_App->m_FrameCount;
    }
    EXPECT_NEAR(m_App->m_Fps, 60.0f, 0.5f);

    // A 2-second hitch counts as a 1/30 s frame and barely moves the estimate.
    m_System.Advance(2.0);
    m_App->EstimateFps();
    ++m_App->m_FrameCount;
    EXPECT_GT(m_App->m_Fps, 58.0f);
    EXPECT_LT(m_App->m_Fps, 60.5f);

    // A real change of rate is taken over at once (jump above 3 frames a second).
    for (int n = 0; n < 80; ++n) {
        m_System.Advance(1.0 / 30.0);
        m_App->EstimateFps();
        ++m_App->m_FrameCount;
    }
    EXPECT_NEAR(m_App->m_Fps, 30.0f, 0.5f);

    // Frame count 0 restarts the warm-up.
    m_App->m_FrameCount = 0;
    m_System.Advance(1.0 / 60.0);
    m_App->EstimateFps();
    EXPECT_FLOAT_EQ(m_App->m_Fps, 30.0f);
    EXPECT_EQ(m_App->m_FrameClockIndex, 1);
}

TEST_F(MainLoopTest, EstimateStaysRightAfterDaysOfRunning)
{
    const auto frames = [&](int count, double seconds) {
        for (int n = 0; n < count; ++n) {
            m_System.Advance(seconds);
            m_App->EstimateFps();
            ++m_App->m_FrameCount;
        }
    };
    frames(300, 1.0 / 60.0);
    // As if the saver had run for two weeks: the ring's running sums are that large.
    const float twoWeeks = 14.0f * 24.0f * 3600.0f;
    for (float& clock : m_App->m_FrameClock)
        clock += twoWeeks;
    frames(300, 1.0 / 60.0);
    EXPECT_NEAR(m_App->m_Fps, 60.0f, 0.5f);
    // An hour and a half later still.
    frames(60 * 60 * 90, 1.0 / 60.0);
    EXPECT_NEAR(m_App->m_Fps, 60.0f, 0.5f);
    for (float clock : m_App->m_FrameClock)
        EXPECT_LE(std::fabs(clock), 1100.0f);
}

TEST_F(MainLoopTest, EstimateWithTheMillisecondClock)
{
    m_System.m_HasCounter = false;
    m_System.ResetTimer(m_App->m_Timer);
    for (int n = 0; n < 400; ++n) {
        m_System.Advance(0.020);
        m_App->EstimateFps();
        ++m_App->m_FrameCount;
    }
    EXPECT_NEAR(m_App->m_Fps, 50.0f, 0.5f);
    for (float clock : m_App->m_FrameClock)
        EXPECT_TRUE(std::isfinite(clock));
}

class RunAppTest : public MainLoopTest {
protected:
    void SetUp() override
    {
        MainLoopTest::SetUp();
        m_App->m_pAppRender = &m_Render;
        CaptureLog();
    }
    // A fresh renderer and message queue for another record run of the same program,
    // for the rows of a table.
    void StartRecordRunAgain()
    {
        m_Render = CFakeAppRender();
        m_App->m_pAppRender = &m_Render;
        m_System.m_Sent.clear();
        m_System.m_Queue.clear();
        m_App->m_FrameCount = 0;
        m_App->m_RunMode = RM_Record;
    }
    // Quits after the given number of idle iterations; each idle pass advances the
    // clock by a frame time first.
    void QuitAfterIdle(int idlePasses, double frameSeconds)
    {
        m_System.m_OnPeek = [this, idlePasses, frameSeconds] {
            if (!m_System.m_Queue.empty())
                return;
            if (m_Idle++ == idlePasses)
                m_System.PostQuitMessage(0);
            else
                m_System.Advance(frameSeconds);
        };
    }
    int m_Idle = 0;
};

TEST_F(RunAppTest, RunsFramesUntilQuit)
{
    QuitAfterIdle(5, 1.0 / 60.0);
    EXPECT_TRUE(m_App->RunApp());
    EXPECT_EQ(m_Render.m_Frames, 5);
    EXPECT_EQ(m_App->m_FrameCount, 5);
    ASSERT_FALSE(m_UserApp.m_Updates.empty());
    EXPECT_FLOAT_EQ(m_UserApp.m_Updates.front(), 0.0001f);

    const std::vector<std::string> lines = LogLines();
    const auto has = [&](const char* text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    };
    EXPECT_TRUE(has("Max fps set to 60"));
    EXPECT_TRUE(has("** Entering main message loop ** "));
    EXPECT_TRUE(has("** Exiting main message loop ** "));
    EXPECT_TRUE(m_Render.m_MovieFrames.empty());
    EXPECT_TRUE(m_Render.m_MovieStops.empty());
}

TEST_F(RunAppTest, ACloseRequestClosesTheFirstWindow)
{
    int passes = 0;
    m_System.m_OnPeek = [&] {
        if (++passes == 3)
            CAppTypeWin::RequestClose();
        ASSERT_LT(passes, 100);
    };
    EXPECT_TRUE(m_App->RunApp());
    // WM_CLOSE to the first window, whose destruction ended the loop.
    EXPECT_EQ(m_System.CountSent(appmsg::kClose), 1);
    EXPECT_EQ(m_System.m_Destroyed, std::vector<HWND>{CFakeAppRender::kFirstWindow});
    EXPECT_TRUE(LogContains("Close requested. Closing the render windows"));
}

TEST_F(RunAppTest, MessagesComeBeforeFrames)
{
    m_System.PostMessage(CFakeAppRender::kFirstWindow, 0x0F /* paint */, 0, 0);
    m_System.PostMessage(CFakeAppRender::kFirstWindow, 0x0F, 0, 0);
    QuitAfterIdle(1, 1.0 / 60.0);
    m_App->RunApp();
    EXPECT_EQ(m_System.m_Dispatched.size(), 2u);
    EXPECT_EQ(m_Render.m_WindowMessages, (std::vector<UINT>{0x0F, 0x0F}));
    EXPECT_EQ(m_Render.m_Frames, 1);
}

TEST_F(RunAppTest, PausedLoopOnlyClearsTheWindows)
{
    m_App->m_Paused = true;
    QuitAfterIdle(3, 0.0);
    m_App->RunApp();
    EXPECT_EQ(m_Render.m_BlackFrames, 3);
    EXPECT_EQ(m_Render.m_Frames, 0);
    EXPECT_EQ(m_App->m_FrameCount, 0);
    EXPECT_EQ(m_System.m_Sleeps, (std::vector<unsigned int>{10, 10, 10}));
    EXPECT_EQ(m_UserApp.m_Updates, (std::vector<float>{0.0001f}));
}

TEST_F(RunAppTest, RecordModeLengthWithAndWithoutSong)
{
    struct Case {
        const char* song;
        int firstMovieFrame; // 1-based frame of the loop that is the movie's first
        int lastFrame;       // the frame after which the program is closed
    };
    // Without a song: 15 s lead-in, movie until 75 s. With one: from the first frame
    // until 217 s.
    const Case cases[] = {{"", 450, 2251}, {"song.ogg", 1, 6511}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.song);
        m_Render = CFakeAppRender();
        m_App->m_pAppRender = &m_Render;
        m_UserApp.m_Updates.clear();
        m_System.m_Sleeps.clear();
        m_System.m_Queue.clear();
        m_App->m_FrameCount = 0;
        m_App->m_RunMode = RM_Record;
        m_App->m_pCfg->MovieFile.clear();
        m_App->m_pCfg->SongFile = QString::fromLatin1(c.song);
        int framesAtFirstMovieFrame = -1;
        m_Render.m_OnRender = [&] {
            if (framesAtFirstMovieFrame < 0 && !m_Render.m_MovieFrames.empty())
                framesAtFirstMovieFrame = m_Render.m_Frames;
        };
        m_System.m_OnPeek = [&] {
            ASSERT_LT(m_Render.m_Frames, 10000) << "record mode did not end";
        };

        EXPECT_TRUE(m_App->RunApp());
        EXPECT_EQ(m_Render.m_MoviePath, "movie.avi");
        EXPECT_FALSE(m_Render.m_MovieDialog);
        EXPECT_EQ(m_Render.m_Frames, c.lastFrame);
        EXPECT_EQ(m_App->m_FrameCount, c.lastFrame);
        EXPECT_EQ(int(m_Render.m_MovieFrames.size()), c.lastFrame - c.firstMovieFrame + 1);
        EXPECT_EQ(m_Render.m_MovieFrames.front(), 30);
        // Closed by the end of the movie: stopped there and once more after the loop.
        EXPECT_EQ(m_Render.m_MovieStops, (std::vector<bool>{true, true}));
        EXPECT_EQ(m_System.CountSent(appmsg::kClose), 1);
        // One fixed step per frame, no pacing.
        ASSERT_EQ(int(m_UserApp.m_Updates.size()), c.lastFrame + 1);
        EXPECT_FLOAT_EQ(m_UserApp.m_Updates[1], kStep);
        EXPECT_FLOAT_EQ(m_UserApp.m_Updates.back(), kStep);
        EXPECT_TRUE(m_System.m_Sleeps.empty());
        EXPECT_EQ(m_App->m_Fps, 30.0f);
        m_System.m_Sent.clear();
    }
}

TEST_F(RunAppTest, RecordModeStopsWhenTheMovieCannotBeCreated)
{
    m_App->m_RunMode = RM_Record;
    m_App->m_pCfg->MovieFile = QStringLiteral("/nonexistent/out.avi");
    m_Render.m_StartMovieOk = false;
    m_System.m_OnPeek = [] { FAIL() << "the loop must not run"; };
    EXPECT_FALSE(m_App->RunApp());
    EXPECT_EQ(m_Render.m_Frames, 0);
    EXPECT_EQ(m_System.CountSent(appmsg::kClose), 1);
    EXPECT_TRUE(LogContains("!ERROR! : Unable to create the movie file "
                            "\"/nonexistent/out_1.avi\". Stopping record mode"));
}

// A frame the movie writer refuses (a full disk) stops the run; when it was the first,
// no movie file was made, and the line says so. The system's reason for the refusal,
// when there is one, is said after the file.
TEST_F(RunAppTest, RecordModeStopsWhenAFrameCannotBeWritten)
{
    struct SCase {
        int failingFrame;
        int refusal; // the writer's errno; 0: none
        std::string line;
    };
    const std::string full = std::string(": ") + std::strerror(ENOSPC);
    const SCase cases[] = {
        {3, 0, "Unable to add a movie frame to \"movie_1.avi\". Stopping record mode"},
        {1, 0,
         "Unable to add a movie frame to \"movie_1.avi\". Stopping record mode; no movie was "
         "made"},
        {3, ENOSPC,
         "Unable to add a movie frame to \"movie_1.avi\"" + full + ". Stopping record mode"},
        {1, ENOSPC,
         "Unable to add a movie frame to \"movie_1.avi\"" + full +
             ". Stopping record mode; no movie was made"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.line);
        StartRecordRunAgain();
        m_App->m_pCfg->SongFile = QStringLiteral("song.ogg");
        m_Render.m_FailingMovieFrame = c.failingFrame;
        m_Render.m_MovieRefusal = c.refusal;
        m_System.m_OnPeek = [this] { ASSERT_LT(m_Render.m_Frames, 100); };
        CaptureLog();
        testing::internal::CaptureStderr();
        const bool ran = m_App->RunApp();
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ran);
        EXPECT_EQ(m_Render.m_Frames, c.failingFrame);
        EXPECT_EQ(m_System.CountSent(appmsg::kClose), 1);
        EXPECT_TRUE(LogContains("!ERROR! : " + c.line)) << c.line;
        EXPECT_EQ(errors, c.line + "\n") << "the terminal's line";
    }
}

// A record run ended by a request (a termination request, or the window manager's close,
// which the work clock hears before its message reaches the loop) ends its movie with the
// last frame drawn before the request. A frame stepped or drawn while the request came
// stopped short, so its picture depends on when the request came: it is left out, and no
// frame is run after it. A run whose first frame was the one left out made no movie.
TEST_F(RunAppTest, RecordModeEndsItsMovieWithTheLastFrameDrawnBeforeAnEndRequest)
{
    enum EWhen { kBetweenFrames, kDuringTheStep, kDuringTheDraw };
    struct SCase {
        const char* name;
        EWhen when;
        int frame;        // 1-based: the frame the request comes before or during
        bool termination; // RequestClose, as SIGTERM does; else the work clock's alone
    };
    const SCase cases[] = {
        {"termination request during a draw", kDuringTheDraw, 7, true},
        {"termination request during a step", kDuringTheStep, 7, true},
        {"termination request between two frames", kBetweenFrames, 7, true},
        {"window manager's close during a draw", kDuringTheDraw, 7, false},
        {"window manager's close during a step", kDuringTheStep, 7, false},
        {"window manager's close between two frames", kBetweenFrames, 7, false},
        {"termination request during the first draw", kDuringTheDraw, 1, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        StartRecordRunAgain();
        m_UserApp.m_Updates.clear();
        m_App->m_pCfg->MovieFile.clear();
        m_App->m_pCfg->SongFile = QStringLiteral("song.ogg"); // a movie from the first frame
        bool requested = false;
        const auto request = [&requested, &c] {
            if (requested)
                return;
            requested = true;
            if (c.termination)
                CAppTypeWin::RequestClose();
            else
                WorkClock::RequestEnd();
        };
        int passes = 0;
        m_System.m_OnPeek = [&] {
            if (++passes == 1000) {
                ADD_FAILURE() << "record mode did not end";
                m_System.PostQuitMessage(0);
            }
            if (c.when == kBetweenFrames && m_Render.m_Frames == c.frame - 1)
                request();
        };
        // Steps are counted from the one before the loop.
        m_UserApp.m_OnUpdate = [&] {
            if (c.when == kDuringTheStep && m_UserApp.m_Updates.size() == size_t(c.frame) + 1)
                request();
        };
        m_Render.m_OnRender = [&] {
            if (c.when == kDuringTheDraw && m_Render.m_Frames == c.frame)
                request();
        };
        CaptureLog();
        testing::internal::CaptureStderr();
        const bool succeeded = m_App->RunApp();
        const std::string errors = testing::internal::GetCapturedStderr();
        WorkClock::ClearEndRequest();

        EXPECT_EQ(int(m_Render.m_MovieFrames.size()), c.frame - 1);
        EXPECT_EQ(m_Render.m_Frames, c.when == kBetweenFrames ? c.frame - 1 : c.frame)
            << "a frame was drawn after the request";
        EXPECT_EQ(m_System.CountSent(appmsg::kClose), 1);
        EXPECT_EQ(m_Render.m_MovieStops, std::vector<bool>{true});
        EXPECT_EQ(succeeded, c.frame > 1);
        const std::string notMade = "The movie \"movie_1.avi\" was not made: no frame was recorded";
        if (c.frame > 1) {
            EXPECT_TRUE(errors.empty()) << errors;
        } else {
            EXPECT_EQ(errors, notMade + "\n");
            EXPECT_TRUE(LogContains("!ERROR! : " + notMade));
        }
    }
    m_UserApp.m_OnUpdate = nullptr;
}

// A movie that could not be written whole (a full disk before its first frame) fails
// the run with a line in the log and on standard error, whether the movie reached its
// length or the program was closed before: the movie is not the one asked for.
TEST_F(RunAppTest, RecordModeFailsWhenTheMovieCannotBeWrittenWhole)
{
    struct SCase {
        const char* name;
        int closeAtFrame; // 0: the movie runs to its length
    };
    for (const SCase c :
         {SCase{"closed before the first movie frame", 20}, SCase{"ended by its length", 0}}) {
        SCOPED_TRACE(c.name);
        StartRecordRunAgain();
        m_App->m_pCfg->MovieFile = QStringLiteral("full/movie.avi");
        m_App->m_pCfg->SongFile.clear(); // a lead-in of 15 s before the first movie frame
        m_Render.m_FailingMovieStop = 1;
        bool closed = false;
        m_System.m_OnPeek = [&] {
            ASSERT_LT(m_Render.m_Frames, 10000) << "record mode did not end";
            if (!closed && m_Render.m_Frames == c.closeAtFrame) {
                closed = true;
                CAppTypeWin::RequestClose(); // as a termination request does
            }
        };
        CaptureLog();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(m_App->RunApp());
        const std::string errors = testing::internal::GetCapturedStderr();
        if (c.closeAtFrame) {
            EXPECT_TRUE(m_Render.m_MovieFrames.empty());
        }
        EXPECT_TRUE(LogContains("!ERROR! : The movie file \"full/movie_1.avi\" could not be "
                                "written whole"));
        EXPECT_NE(errors.find("The movie file \"full/movie_1.avi\" could not be written whole\n"),
                  std::string::npos)
            << errors;
        EXPECT_FALSE(LogContains("!ERROR! : The movie \"full/movie_1.avi\" was not made"))
            << "one line for one failure";
        EXPECT_EQ(m_Render.m_MovieStops.front(), true);
    }
}

// A movie whose file lost its name (removed, or its name taken by another run) fails
// the run with a line naming it, in the log and on standard error, in place of the
// line of a movie not written whole: found at the stop, or at a split (the frame that
// closed the file then fails), which ends the run there.
TEST_F(RunAppTest, RecordModeWhoseMovieLostItsNameFailsWithALine)
{
    struct SCase {
        const char* name;
        int failingFrame; // -1: none; the stop fails
        const char* line;
    };
    const SCase cases[] = {
        {"at the stop", -1,
         "The movie file \"clip_1.avi\" lost its name while it was recorded: it was removed, "
         "or another file took its name"},
        {"at a split", 3,
         "The movie file \"clip_1.avi\" lost its name while it was recorded: it was removed, "
         "or another file took its name. Stopping record mode"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        StartRecordRunAgain();
        m_App->m_pCfg->MovieFile = QStringLiteral("clip.avi");
        m_App->m_pCfg->SongFile = QStringLiteral("song.ogg");
        m_Render.m_FailingMovieFrame = c.failingFrame;
        m_Render.m_FailingMovieStop = c.failingFrame < 0 ? 1 : -1;
        m_Render.m_MovieNameLost = true;
        bool closed = false;
        m_System.m_OnPeek = [&] {
            ASSERT_LT(m_Render.m_Frames, 100) << "record mode did not end";
            if (!closed && m_Render.m_MovieFrames.size() == 5) {
                closed = true;
                CAppTypeWin::RequestClose(); // as a termination request does
            }
        };
        CaptureLog();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(m_App->RunApp());
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(LogContains(std::string("!ERROR! : ") + c.line)) << c.line;
        EXPECT_NE(errors.find(std::string(c.line) + "\n"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("could not be written whole"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("Unable to add a movie frame"), std::string::npos) << errors;
    }
}

// A record run that ends before its first movie frame (closed during the lead-in) made
// no movie: it fails with a line naming the movie, though the stop found nothing amiss.
TEST_F(RunAppTest, RecordModeThatMadeNoFrameFails)
{
    m_App->m_RunMode = RM_Record;
    m_App->m_pCfg->MovieFile = QStringLiteral("clip.avi");
    m_App->m_pCfg->SongFile.clear(); // a lead-in of 15 s before the first movie frame
    bool closed = false;
    m_System.m_OnPeek = [&] {
        ASSERT_LT(m_Render.m_Frames, 10000) << "record mode did not end";
        if (!closed && m_Render.m_Frames == 20) {
            closed = true;
            CAppTypeWin::RequestClose(); // as a termination request does
        }
    };
    testing::internal::CaptureStderr();
    EXPECT_FALSE(m_App->RunApp());
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(m_Render.m_MovieFrames.empty());
    const std::string line = "The movie \"clip_1.avi\" was not made: no frame was recorded";
    EXPECT_TRUE(LogContains("!ERROR! : " + line));
    EXPECT_NE(errors.find(line + "\n"), std::string::npos) << errors;

    // One frame is a movie.
    m_Render = CFakeAppRender();
    m_App->m_pAppRender = &m_Render;
    m_System.m_Sent.clear();
    m_System.m_Queue.clear();
    closed = false;
    m_System.m_OnPeek = [&] {
        ASSERT_LT(m_Render.m_Frames, 10000) << "record mode did not end";
        if (!closed && m_Render.m_MovieFrames.size() == 1) {
            closed = true;
            CAppTypeWin::RequestClose();
        }
    };
    CaptureLog();
    EXPECT_TRUE(m_App->RunApp());
    for (const std::string& logged : LogLines())
        EXPECT_EQ(logged.find("!ERROR!"), std::string::npos) << logged;
}

// A record run whose song the sound analyser cannot play makes no movie without it. Found
// at the step before the movie starts (the analyser's first, which opens the song), no
// movie is started; found later (a first step that came late), the movie stops there and
// the line does not call it whole. Either way the run fails with one line in the log and
// on standard error. A song that plays records on.
TEST_F(RunAppTest, RecordModeStopsWhenTheAnalyserCannotPlayTheSong)
{
    const QString text = m_Root + "/notes.wav";
    ASSERT_TRUE(soundtest::WriteFile(text.toStdString(), std::vector<uint8_t>(5000, 'x')));
    const QString song = m_Root + "/song.wav";
    ASSERT_TRUE(soundtest::WriteShortSong(song.toStdString()));
    struct Case {
        const char* what;
        QString song;
        size_t firstAnalysedStep; // the analyser's first step: 0 is the one before the movie
        bool plays;
        int movieFrames;
        const char* end; // of the stop line
    };
    const Case cases[] = {
        {"the first step", text, 0, false, 0, "no movie was made"},
        {"a later step", text, 3, false, 2, "the movie file \"movie_1.avi\" is incomplete"},
        // Closed once five frames were made: the movie ends with the fifth.
        {"a song that plays", song, 0, true, 5, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        delete m_App->m_pSoundAnalyzer; // one that has not played yet
        m_App->m_pSoundAnalyzer = new CSoundAnalyzer();
        m_Render = CFakeAppRender();
        m_App->m_pAppRender = &m_Render;
        m_System.m_Sent.clear();
        m_System.m_Queue.clear();
        m_UserApp.m_Updates.clear();
        m_App->m_RunMode = RM_Record;
        m_App->m_pCfg->MovieFile.clear();
        m_App->m_pCfg->SongFile = c.song;
        // The analyser steps with the user application, as the scene manager makes it.
        m_UserApp.m_OnUpdate = [&] {
            if (m_UserApp.m_Updates.size() > c.firstAnalysedStep)
                m_App->m_pSoundAnalyzer->Update(m_UserApp.m_Updates.back());
        };
        bool closed = false;
        m_System.m_OnPeek = [&] {
            ASSERT_LT(m_Render.m_Frames, 1000) << "record mode did not end";
            if (!closed && m_Render.m_MovieFrames.size() == 5) {
                closed = true;
                CAppTypeWin::RequestClose();
            }
        };
        CaptureLog();
        testing::internal::CaptureStderr();
        EXPECT_EQ(m_App->RunApp(), c.plays);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(int(m_Render.m_MovieFrames.size()), c.movieFrames);
        EXPECT_EQ(m_System.CountSent(appmsg::kClose), 1);
        if (c.plays) {
            for (const std::string& logged : LogLines())
                EXPECT_EQ(logged.find("!ERROR!"), std::string::npos) << logged;
            EXPECT_TRUE(errors.empty()) << errors;
            continue;
        }
        const std::string line = "Unable to play the song \"" + c.song.toStdString() +
                                 "\". Stopping record mode; " + c.end;
        EXPECT_TRUE(LogContains("!ERROR! : Can't play file"));
        EXPECT_TRUE(LogContains("!ERROR! : " + line));
        EXPECT_EQ(errors, line + "\n");
        // Before the movie, none was started; after its start, it was stopped.
        EXPECT_EQ(m_Render.m_MoviePath.isEmpty(), c.firstAnalysedStep == 0);
        EXPECT_EQ(m_Render.m_MovieStops.empty(), c.firstAnalysedStep == 0);
    }
    m_UserApp.m_OnUpdate = nullptr;
}

// Only a close from outside (the window manager's) is an end request. The program's own
// close of its windows (record mode at the movie's end, a key, a command) is not: it
// would arm the end watchdog, whose grace time then cuts a slow normal teardown short.
TEST_F(RunAppTest, OnlyACloseFromOutsideIsAnEndRequest)
{
    static int s_EndRequests;
    s_EndRequests = 0;
    CAppTypeWin::SetOutsideCloseHandler([] { ++s_EndRequests; });
    m_App->ShutdownApp();
    EXPECT_EQ(m_System.CountSent(appmsg::kClose), 1);
    EXPECT_EQ(s_EndRequests, 0) << "the program's own close";

    // Record mode closes the program itself at the movie's end.
    m_System.m_Queue.clear(); // the quit of the close above
    m_System.m_Sent.clear();
    m_App->m_RunMode = RM_Record;
    m_App->m_pCfg->SongFile = QStringLiteral("song.ogg");
    m_System.m_OnPeek = [this] { ASSERT_LT(m_Render.m_Frames, 10000); };
    EXPECT_TRUE(m_App->RunApp());
    EXPECT_EQ(m_System.CountSent(appmsg::kClose), 1);
    EXPECT_EQ(s_EndRequests, 0) << "record mode's own close";

    m_System.SendMessage(CFakeAppRender::kFirstWindow, appmsg::kClose, 0, 0);
    EXPECT_EQ(s_EndRequests, 1) << "the window manager's close";
    CAppTypeWin::SetOutsideCloseHandler(nullptr);
}

class ShellInitTest : public MainLoopTest {
protected:
    static CAppRender* CreateFake(CAppTypeWin&) { return s_pNext; }
    static CFakeAppRender* s_pNext;
};
CFakeAppRender* ShellInitTest::s_pNext = nullptr;

TEST_F(ShellInitTest, AppliesTheSettingsScreensToTheMonitors)
{
    const QString settings = m_Root + "/config.xml";
    ASSERT_TRUE(QFile::copy(QStringLiteral(GLIMRA_TEST_DATA_DIR "/app/cfg_screens.xml"), settings));
    m_App->m_SettingsFile = settings;
    m_Render.m_Monitors = {
        {"HDMI-1", false, 0, 0, 1, 1}, {"DP-9", false, 0, 0, 1, 1}, {"DP-2", false, 0, 0, 1, 1}};
    s_pNext = &m_Render;
    CAppTypeWin::SetRenderFactory(CreateFake);
    CaptureLog();
    const bool ok = m_App->Init();
    CAppTypeWin::SetRenderFactory(nullptr);
    ASSERT_TRUE(ok);
    EXPECT_EQ(m_App->m_pAppRender, &m_Render);

    EXPECT_DOUBLE_EQ(m_Render.m_Monitors[0].sectionX, 0.25);
    EXPECT_DOUBLE_EQ(m_Render.m_Monitors[0].sectionHeight, 0.5);
    EXPECT_TRUE(m_Render.m_Monitors[2].leaveBlack);
    const std::vector<std::string> expected = {
        "Actual setup screen \"HDMI-1\" LeaveBlack:0 SectionToRender:0.25,0.5,0.75,0.5",
        "Actual setup screen \"DP-9\" LeaveBlack:0 SectionToRender:0,0,1,1",
        "Actual setup screen \"DP-2\" LeaveBlack:1 SectionToRender:0,0,0,0",
    };
    std::vector<std::string> screens;
    for (const std::string& line : LogLines())
        if (line.rfind("Actual setup screen", 0) == 0)
            screens.push_back(line);
    EXPECT_EQ(screens, expected);
}

TEST_F(ShellInitTest, StatisticsFollowTheSettings)
{
    const QString settings = m_Root + "/config.xml";
    for (bool send : {true, false}) {
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(
            QByteArray("<?xml version=\"1.0\"?>\n<Glimra><Config SendAnonymousUsageInfo=\"") +
            (send ? "1" : "0") + "\" CheckForNewVersion=\"0\"/></Glimra>\n");
        file.close();
        m_App->m_SettingsFile = settings;
        m_App->m_pAppRender = nullptr;
        s_pNext = &m_Render;
        CAppTypeWin::SetRenderFactory(CreateFake);
        ASSERT_TRUE(m_App->Init());
        CAppTypeWin::SetRenderFactory(nullptr);
        EXPECT_EQ(m_App->m_pCfg->SendAnonymousUsageInfo, send);
        EXPECT_EQ(CStats::Get()->IsEnabled(), send);
    }
}

TEST_F(ShellInitTest, NoUsableRendererFails)
{
    struct Case {
        bool haveRenderer, deviceOk, initOk;
    };
    for (const Case& c :
         {Case{false, true, true}, Case{true, false, true}, Case{true, true, false}}) {
        m_App->m_pAppRender = nullptr;
        m_Render.m_DeviceOk = c.deviceOk;
        m_Render.m_InitOk = c.initOk;
        s_pNext = c.haveRenderer ? &m_Render : nullptr;
        CAppTypeWin::SetRenderFactory(CreateFake);
        CaptureLog();
        EXPECT_FALSE(m_App->Init());
        CAppTypeWin::SetRenderFactory(nullptr);
        EXPECT_TRUE(LogContains("!ERROR! : Unable to initialize OpenGL!"));
    }
}

TEST_F(MainLoopTest, ShellWindowProcedure)
{
    m_App->m_pAppRender = &m_Render;
    CaptureLog();
    const HWND w = CFakeAppRender::kFirstWindow;

    EXPECT_EQ(m_App->WinProc(w, appmsg::kEraseBkgnd, 0, 0), 1);

    EXPECT_EQ(m_App->WinProc(w, appmsg::kClose, 0, 0), 0);
    EXPECT_EQ(m_Render.m_Calls, (std::vector<std::string>{"Cleanup3DEnvironment"}));
    EXPECT_EQ(m_System.m_Destroyed, (std::vector<HWND>{w}));
    // Destroying the window ended the loop.
    ASSERT_EQ(m_System.m_Queue.size(), 1u);
    EXPECT_EQ(m_System.m_Queue.front().message, appmsg::kQuit);

    m_System.m_Queue.clear();
    m_App->m_PostQuitOnDestroy = false;
    m_App->WinProc(w, appmsg::kDestroy, 0, 0);
    EXPECT_TRUE(m_System.m_Queue.empty());

    m_App->WinProc(w, 0x0F, 0, 0);
    EXPECT_EQ(m_Render.m_WindowMessages.back(), 0x0Fu);

    EXPECT_TRUE(LogContains("Received WM_CLOSE"));
    EXPECT_TRUE(LogContains("Received WM_DESTROY. Do postquit 1"));
    EXPECT_TRUE(LogContains("Received WM_DESTROY. Do postquit 0"));
}

TEST_F(MainLoopTest, TheApplicationOwnsTheSoundAnalyser)
{
    ASSERT_NE(m_App->m_pSoundAnalyzer, nullptr);
    EXPECT_FALSE(m_App->m_pSoundAnalyzer->IsEnabled());
    CaptureLog();
    m_App.reset();
    bool logged = false;
    for (const std::string& line : LogLines())
        logged = logged || line.rfind("Waveform max: ", 0) == 0;
    EXPECT_TRUE(logged);
}

TEST_F(MainLoopTest, WindowClassRegistration)
{
    CaptureLog();
    EXPECT_TRUE(m_App->CreateWindowsClass());
    EXPECT_EQ(m_System.m_RegisteredClass, "ZQClass");
    EXPECT_EQ(m_System.m_RegisteredProc, &StaticWndProc);
    m_System.m_RegisterError = 1410;
    EXPECT_FALSE(m_App->CreateWindowsClass());
    EXPECT_TRUE(LogContains("!ERROR! : Failed to register class: 1410"));
    m_App.reset();
    EXPECT_EQ(m_System.m_UnregisteredClass, "ZQClass");
}

} // namespace
