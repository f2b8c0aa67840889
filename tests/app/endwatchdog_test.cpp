// The end watchdog: a program asked to end whose main thread does not come back is
// ended by the watchdog's thread: its last words are said (the movie finished), the
// line "The program was ended by force" tells what they said, and the status is not 0.
#include "app/endwatchdog.h"
#include "app/screenshot.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include <unistd.h>

namespace {

// The exit the watchdog asks for, in place of the process's end.
struct SExit {
    std::mutex mutex;
    std::condition_variable called;
    int calls = 0;
    int status = -1;
} s_Exit;

void RecordExit(int status)
{
    std::lock_guard<std::mutex> lock(s_Exit.mutex);
    ++s_Exit.calls;
    s_Exit.status = status;
    s_Exit.called.notify_all();
}

std::string FinishedMovie()
{
    return "The movie \"clip_1.avi\" was finished with the frames written whole";
}

std::string MovieNotWhole()
{
    return "The movie being recorded could not be written whole: \"clip_1.avi\"";
}

std::string NothingToSay()
{
    return std::string();
}

class EndWatchdogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::lock_guard<std::mutex> lock(s_Exit.mutex);
        s_Exit.calls = 0;
        s_Exit.status = -1;
    }
    // Waits for the watchdog's exit; false when it did not come.
    static bool WaitForExit()
    {
        std::unique_lock<std::mutex> lock(s_Exit.mutex);
        return s_Exit.called.wait_for(lock, std::chrono::seconds(60),
                                      [] { return s_Exit.calls > 0; });
    }
};

// Whatever the last words say (a movie finished, one not written whole, no movie), the
// forced end is not a success, and its line says so with what they said.
TEST_F(EndWatchdogTest, AForcedEndIsNotASuccessAndSaysWhatItFinished)
{
    struct SCase {
        const char* name;
        EndWatchdog::LastWords lastWords;
        const char* line;
    };
    const SCase cases[] = {
        {"a movie finished", FinishedMovie,
         "The program was ended by force. The movie \"clip_1.avi\" was finished with the "
         "frames written whole\n"},
        {"a movie not written whole", MovieNotWhole,
         "The program was ended by force. The movie being recorded could not be written "
         "whole: \"clip_1.avi\"\n"},
        {"no movie", NothingToSay, "The program was ended by force\n"},
        {"no last words", nullptr, "The program was ended by force\n"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        testing::internal::CaptureStderr();
        {
            CEndWatchdog watchdog(0.05, c.lastWords, RecordExit);
            watchdog.Arm();
            watchdog.Arm(); // later requests change nothing
            EXPECT_TRUE(WaitForExit());
        }
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(s_Exit.calls, 1);
        EXPECT_EQ(s_Exit.status, EndWatchdog::kForcedEndStatus);
        EXPECT_NE(s_Exit.status, 0);
        EXPECT_NE(errors.find(c.line), std::string::npos) << errors;
    }
}

// The player's last words: the movies finished, waiting a moment for a frame being
// written.
std::string FinishMovies()
{
    return CScreenshot::FinishMoviesForExit(0.2);
}

// A record run ended by force names its movie whatever stage it was at: held before the
// movie is started (its scene's load, its first step), while the movie is recorded
// before its first frame, and once the program closed the movie and reported it (a
// teardown held past the grace time). The movie's file is made with its first frame:
// without one the movie was not made. A run that asked for no movie says nothing of one.
TEST_F(EndWatchdogTest, AForcedEndNamesTheMovieAtEveryStageOfTheRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString asked = dir.filePath("clip.avi");
    const std::string movie = "The program was ended by force. The movie \"" +
                              QFile::encodeName(dir.filePath("clip_1.avi")).toStdString() + "\"";
    struct SCase {
        const char* name;
        std::function<void(CScreenshot&)> reach; // takes the run to its stage
        std::string line;
    };
    const SCase cases[] = {
        {"no movie asked for", [](CScreenshot&) {}, "The program was ended by force\n"},
        {"before the movie file is made", [&](CScreenshot&) { CScreenshot::SetMovieToMake(asked); },
         movie + " was not made\n"},
        {"while the movie is recorded, before its first frame",
         [&](CScreenshot& shot) {
             CScreenshot::SetMovieToMake(asked);
             ASSERT_TRUE(shot.StartMovie(asked, false));
         },
         movie + " was not made\n"},
        {"after the movie was closed and reported",
         [&](CScreenshot& shot) {
             CScreenshot::SetMovieToMake(asked);
             ASSERT_TRUE(shot.StartMovie(asked, false));
             EXPECT_TRUE(shot.StopMovie(true));
         },
         movie + " was not made\n"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // A fresh run, with no window to read: its movie gets no frame.
        CScreenshot::SetMovieToMake(QString());
        CScreenshot shot;
        c.reach(shot);
        testing::internal::CaptureStderr();
        {
            CEndWatchdog watchdog(0.0, FinishMovies, RecordExit);
            watchdog.Arm();
            EXPECT_TRUE(WaitForExit());
        }
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(s_Exit.status, EndWatchdog::kForcedEndStatus);
        EXPECT_NE(errors.find(c.line), std::string::npos) << errors;
        shot.StopMovie(true);
    }
    CScreenshot::SetMovieToMake(QString());
}

// Without an end request the watchdog stays idle: the program's own end stands.
TEST_F(EndWatchdogTest, StaysIdleWithoutAnEndRequest)
{
    {
        CEndWatchdog watchdog(0.0, FinishedMovie, RecordExit);
        usleep(100000);
    }
    EXPECT_EQ(s_Exit.calls, 0);
}

[[noreturn]] void StuckForGood()
{
    for (;;)
        pause();
}

void OnTerminate(int)
{
    EndWatchdog::Arm();
}

// The process's own watchdog, armed from a signal handler as the player's termination
// request arms it, ends a process whose main thread never comes back.
TEST_F(EndWatchdogTest, TheProcesssWatchdogEndsAStuckProgramWithAFailure)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            EndWatchdog::Start(0.2, FinishedMovie);
            std::signal(SIGTERM, OnTerminate);
            std::raise(SIGTERM);
            StuckForGood();
        },
        testing::ExitedWithCode(EndWatchdog::kForcedEndStatus),
        "The program was ended by force. The movie \"clip_1.avi\" was finished");
}

} // namespace
