// The built player in record mode on the X display: a movie that a real player reads,
// hostile scenes recorded like any other, and the lines and status of a record run
// that made no movie.
#include "tests/app/gl/playerondisplay.h"
#include "tests/platform/avi/mediaprobe.h"
#include "tests/support/fulldisk.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

#include <sys/stat.h>

namespace {

TEST_F(PlayerOnDisplayTest, RecordModeWritesAPlayableMovie)
{
    if (!mediaprobe::Available())
        GTEST_SKIP() << "ffprobe/ffmpeg missing";
    // With a song the movie starts with the first frame; the close ends it early. The
    // movie's name is relative to the folder the player was started in (the test's
    // folder), not to the program's folder where it runs.
    Start({"-r", "clip.avi", m_Root + "/none.zqs", m_Root + "/none.ogg"});
    const QString file = m_Root + "/clip_1.avi";
    EXPECT_TRUE(WaitFor([&file] { return QFileInfo(file).size() > 100000; }))
        << "no frames recorded";
    EXPECT_TRUE(EndedCleanly(Close(), m_Process));

    ASSERT_TRUE(QFile::exists(file)) << ReadLog().toStdString();
    const QMap<QString, QString> info = mediaprobe::Probe(file);
    EXPECT_EQ(info.value("codec_name"), "mjpeg") << info.value("error").toStdString();
    EXPECT_EQ(info.value("r_frame_rate"), "30/1");
    EXPECT_GT(info.value("nb_read_frames").toInt(), 0);
    EXPECT_EQ(info.value("nb_read_frames"), info.value("nb_frames"));
    EXPECT_TRUE(info.value("error").isEmpty()) << info.value("error").toStdString();
}

// Scene files that crashed or froze the player: cycles through Render and Object ports,
// mesh chains far from the origin, a pipe named like a scene, old-form documents nested
// deep or with one overcrowded element. Each is recorded like any scene until the close.
TEST_F(PlayerOnDisplayTest, RecordModeSurvivesHostileScenes)
{
    if (!mediaprobe::Available())
        GTEST_SKIP() << "ffprobe/ffmpeg missing";
    const QString data = QStringLiteral(GLIMRA_TEST_DATA_DIR "/app/hostile/");
    const QString nested = m_Root + "/nested.zqs";
    const QString crowded = m_Root + "/crowded.zqs";
    const QString pipe = m_Root + "/pipe.zqs";
    {
        // The old form has no declaration; 20000 elements inside one another.
        QByteArray text = "<Glimra><Scenes><Scene><Nodes>";
        text += QByteArray("<a>").repeated(20000) + QByteArray("</a>").repeated(20000);
        text += "</Nodes></Scene></Scenes></Glimra>";
        QFile file(nested);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(text), text.size());
    }
    {
        QByteArray text = "<Glimra><Scenes><Scene><Nodes><Node Type=\"Screen\" Name=\"S\"";
        for (int i = 0; i < 30000; ++i)
            text += " a" + QByteArray::number(i) + "=\"1\"";
        text += "/></Nodes></Scene></Scenes></Glimra>";
        QFile file(crowded);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(text), text.size());
    }
    ASSERT_EQ(::mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);

    struct Case {
        const char* name;
        QString scene;
    };
    const Case cases[] = {
        {"object_cycle", data + "object_cycle.zqs"},
        {"screen_cycle", data + "screen_cycle.zqs"},
        {"layered_cycle", data + "plain.zqs;" + data + "screen_cycle.zqs;"},
        {"bevel_far", data + "bevel_far.zqs"},
        {"weld_far", data + "weld_far.zqs"},
        {"pipe", pipe},
        {"nested", nested},
        {"crowded", crowded},
    };
    // Most of a case's time is the player's start: a few record side by side, each in a
    // world of its own, and each is closed once it has recorded frames.
    constexpr size_t kPlayersAtOnce = 4;
    const size_t count = sizeof(cases) / sizeof(cases[0]);
    for (size_t first = 0; first < count; first += kPlayersAtOnce) {
        const size_t n = std::min(kPlayersAtOnce, count - first);
        QProcess players[kPlayersAtOnce];
        QString roots[kPlayersAtOnce], movies[kPlayersAtOnce];
        bool recorded[kPlayersAtOnce] = {}, closed[kPlayersAtOnce] = {};
        int status[kPlayersAtOnce] = {};
        for (size_t i = 0; i < n; ++i) {
            const QString name = QString::fromLatin1(cases[first + i].name);
            roots[i] = MakeDir(name);
            movies[i] = roots[i] + "/" + name + "_1.avi";
            // With a song (none here) the movie starts with the first frame instead of
            // after the 15 s lead-in; the scene is loaded, stepped and drawn the same way.
            StartIn(roots[i], players[i],
                    {"-r", name + ".avi", cases[first + i].scene, m_Root + "/none.ogg"});
        }
        // A player that ends on its own or records nothing in time fails: a minute for each
        // player of the batch, as one had alone, since they share the processor.
        const qint64 limitMs = 60000 * qint64(n);
        QElapsedTimer timer;
        timer.start();
        for (size_t open = n; open > 0; QThread::msleep(100)) {
            for (size_t i = 0; i < n; ++i) {
                if (closed[i])
                    continue;
                recorded[i] = QFileInfo(movies[i]).size() > 100000;
                // Without an event loop only a wait sees that a player has ended.
                if (recorded[i] || players[i].waitForFinished(0) || timer.elapsed() > limitMs) {
                    status[i] = Close(players[i]);
                    closed[i] = true;
                    --open;
                }
            }
        }
        for (size_t i = 0; i < n; ++i) {
            SCOPED_TRACE(cases[first + i].name);
            EXPECT_TRUE(recorded[i]) << "no frames recorded\n" << ReadLogIn(roots[i]).toStdString();
            EXPECT_TRUE(EndedCleanly(status[i], players[i]));
            if (!recorded[i])
                continue;
            const QMap<QString, QString> info = mediaprobe::Probe(movies[i]);
            EXPECT_EQ(info.value("codec_name"), "mjpeg") << info.value("error").toStdString();
            EXPECT_GT(info.value("nb_read_frames").toInt(), 0);
            EXPECT_EQ(info.value("nb_read_frames"), info.value("nb_frames"));
            EXPECT_TRUE(info.value("error").isEmpty()) << info.value("error").toStdString();
        }
    }
}

TEST_F(PlayerOnDisplayTest, RecordModeSaysOnTheTerminalWhyItStopped)
{
    Start({"-r", m_Root + "/no such folder/clip.avi", m_Root + "/none.zqs", m_Root + "/none.ogg"});
    ASSERT_TRUE(m_Process.waitForFinished(60000)) << "the player did not stop";
    EXPECT_NE(m_Process.exitCode(), 0);
    const QString errors = QString::fromUtf8(m_Process.readAllStandardError());
    // The file tried is named: the movie's first file.
    EXPECT_TRUE(errors.contains("Unable to create the movie file \"" + m_Root +
                                "/no such folder/clip_1.avi\". Stopping record mode"))
        << errors.toStdString();
}

// A record run closed before its first movie frame (during the 15 s lead-in of a run
// without a song) made no movie: it ends non-zero and says so, naming the file.
TEST_F(PlayerOnDisplayTest, RecordModeClosedBeforeItsFirstFrameEndsNonZero)
{
    const QString movie = m_Root + "/clip.avi";
    Start({"-r", movie, m_Root + "/none.zqs"});
    ASSERT_TRUE(WaitFor([this] { return ReadLog().contains("** Entering main message loop ** "); }))
        << ReadLog().toStdString();
    EXPECT_EQ(Close(), 1);
    const QString errors = QString::fromUtf8(m_Process.readAllStandardError());
    const QString line = "No frame was recorded in the movie file \"" + m_Root + "/clip_1.avi\"";
    EXPECT_TRUE(errors.contains(line + "\n")) << errors.toStdString();
    EXPECT_TRUE(ReadLog().contains("!ERROR! : " + line + "\n")) << ReadLog().toStdString();
}

// A movie that cannot be finished is a failure: with the disk full before the first
// frame (the lead-in of a run without a song), a termination request leaves no movie
// that plays, and the player says so on the terminal and in the log and ends non-zero.
TEST_F(PlayerOnDisplayTest, RecordModeOnAFullDiskEndsNonZeroWithALine)
{
    testsupport::CFullDisk disk;
    if (!disk.Mounted())
        GTEST_SKIP() << "a disk of its own needs root";
    ASSERT_TRUE(disk.Fill());
    const QString movie = disk.Path("clip.avi");
    Start({"-r", movie, m_Root + "/none.zqs"});
    ASSERT_TRUE(WaitFor([this] { return ReadLog().contains("** Entering main message loop ** "); }))
        << ReadLog().toStdString();
    EXPECT_EQ(Close(), 1);
    const QString errors = QString::fromUtf8(m_Process.readAllStandardError());
    const QString line =
        "The movie file \"" + disk.Path("clip_1.avi") + "\" could not be written whole";
    EXPECT_TRUE(errors.contains(line + "\n")) << errors.toStdString();
    EXPECT_TRUE(ReadLog().contains("!ERROR! : " + line + "\n")) << ReadLog().toStdString();
}

} // namespace
