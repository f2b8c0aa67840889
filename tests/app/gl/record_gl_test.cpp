// The built player in record mode on the X display: a movie that a real player reads,
// hostile scenes recorded like any other, and the lines and status of a record run
// that made no movie or had no scene to make one of.
#include "platform/filenamecodec.h"
#include "tests/app/gl/playerondisplay.h"
#include "tests/platform/avi/mediaprobe.h"
#include "tests/sound/wavfile.h"
#include "tests/support/endedprocess.h"
#include "tests/support/fulldisk.h"
#include "tests/support/otherfilesystem.h"
#include "tests/support/qtprint.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextCodec>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A small scene that reads whole: a cube drawn on the screen.
const QString kPlainScene = QStringLiteral(GLIMRA_TEST_DATA_DIR "/app/hostile/plain.zqs");

// A song that plays: with one the movie starts with the first frame instead of after
// the 15 s lead-in. Two seconds long; the movie goes on past its end.
QString WriteSong(const QString& folder)
{
    const QString path = folder + "/song.wav";
    EXPECT_TRUE(soundtest::WriteShortSong(path.toStdString()));
    return path;
}

TEST_F(PlayerOnDisplayTest, RecordModeWritesAPlayableMovie)
{
    if (!mediaprobe::Available())
        GTEST_SKIP() << "ffprobe/ffmpeg missing";
    // With a song the movie starts with the first frame; the close ends it early. The
    // movie's name is relative to the folder the player was started in (the test's
    // folder), not to the program's folder where it runs.
    Start({"-r", "clip.avi", kPlainScene, WriteSong(m_Root)});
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
// mesh chains far from the origin, an old-form document nested deep; and a playlist whose
// first entries fail (a missing file, a pipe named like a scene) before one that reads.
// Each is recorded like any scene until the close.
TEST_F(PlayerOnDisplayTest, RecordModeSurvivesHostileScenes)
{
    if (!mediaprobe::Available())
        GTEST_SKIP() << "ffprobe/ffmpeg missing";
    const QString data = QStringLiteral(GLIMRA_TEST_DATA_DIR "/app/hostile/");
    const QString nested = m_Root + "/nested.zqs";
    const QString pipe = m_Root + "/pipe.zqs";
    const QString gaps = m_Root + "/gaps.zqp";
    const QString song = WriteSong(m_Root);
    {
        // The old form has no declaration; 20000 elements inside one another.
        QByteArray text = "<Glimra><Scenes><Scene><Nodes>";
        text += QByteArray("<a>").repeated(20000) + QByteArray("</a>").repeated(20000);
        text += "</Nodes></Scene></Scenes></Glimra>";
        QFile file(nested);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(text), text.size());
    }
    ASSERT_EQ(::mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
    {
        const QString text = QStringLiteral("<Glimra><Scenes><Scene File=\"%1\"/>"
                                            "<Scene File=\"%2\"/><Scene File=\"%3\"/>"
                                            "</Scenes></Glimra>")
                                 .arg(m_Root + "/missing.zqs", pipe, data + "plain.zqs");
        QFile file(gaps);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(text.toUtf8()), text.toUtf8().size());
    }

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
        {"nested", nested},
        {"playlist_with_gaps", gaps},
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
            // With a song the movie starts with the first frame instead of after the 15 s
            // lead-in; the scene is loaded, stepped and drawn the same way.
            StartIn(roots[i], players[i], {"-r", name + ".avi", cases[first + i].scene, song});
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

// The scenes of a layered start: a red background and a foreground that paints the
// right half green.
const QString kLayersData = QStringLiteral(GLIMRA_TEST_DATA_DIR "/app/layers/");

// The colour at (x, y) of a frame decoded to RGB, top row first: 'r', 'g' or '?' (the
// movie's compression leaves the colours near, not at, their values).
char ColourAt(const QByteArray& frame, int width, int x, int y)
{
    const int at = (y * width + x) * 3;
    const int r = uchar(frame[at]), g = uchar(frame[at + 1]), b = uchar(frame[at + 2]);
    if (r > 180 && g < 80 && b < 80)
        return 'r';
    if (g > 180 && r < 80 && b < 80)
        return 'g';
    return '?';
}

class RecordNamesTest : public PlayerOnDisplayTest {
protected:
    // Records until the movie has frames, closes the player and returns the last frame's
    // colours at the middle of its left and right quarters ("" when there is none).
    static std::string RecordedColours(QProcess& player, const QString& root, const QString& movie)
    {
        const bool recorded =
            WaitFor(player, [&movie] { return QFileInfo(movie).size() > 100000; });
        EXPECT_TRUE(recorded) << "no frames recorded\n" << ReadLogIn(root).toStdString();
        EXPECT_TRUE(EndedCleanly(Close(player), player));
        if (!recorded)
            return std::string();
        const QMap<QString, QString> info = mediaprobe::Probe(movie);
        const int width = info.value("width").toInt();
        const int height = info.value("height").toInt();
        const std::vector<QByteArray> frames = mediaprobe::DecodeFrames(movie, width, height);
        if (frames.empty())
            return std::string();
        return {ColourAt(frames.back(), width, width / 4, height / 2),
                ColourAt(frames.back(), width, width * 3 / 4, height / 2)};
    }
};

// Each layer of a layered start is looked up from the folder the player was started in,
// which is not its application folder: both are drawn.
TEST_F(RecordNamesTest, RecordModeFindsEachLayerFromTheStartFolder)
{
    if (!mediaprobe::Available())
        GTEST_SKIP() << "ffprobe/ffmpeg missing";
    MakeDir("T");
    ASSERT_TRUE(QFile::copy(kLayersData + "red.zqs", m_Root + "/T/red.zqs"));
    ASSERT_TRUE(QFile::copy(kLayersData + "greenhalf.zqs", m_Root + "/T/greenhalf.zqs"));
    Start({"-r", "clip.avi", "T/red.zqs;T/greenhalf.zqs", WriteSong(m_Root)});
    EXPECT_EQ(RecordedColours(m_Process, m_Root, m_Root + "/clip_1.avi"), "rg");
    const QString log = ReadLog();
    EXPECT_FALSE(log.contains("Unable to load scene file")) << log.toStdString();
}

// Names are bytes: a movie, a scene and a song named with bytes that are no UTF-8, and a
// movie whose name begins with a quote, are the files the player records from and to.
TEST_F(RecordNamesTest, RecordModeTakesNamesOfAnyBytesAndQuotes)
{
    if (!mediaprobe::Available())
        GTEST_SKIP() << "ffprobe/ffmpeg missing";
    // The arguments go to the player, and the files are named, byte for byte.
    QTextCodec* const previous = QTextCodec::codecForLocale();
    platform::KeepFileNameBytes();
    struct SRestore {
        QTextCodec* codec;
        ~SRestore() { QTextCodec::setCodecForLocale(codec); }
    } restore{previous};

    struct Case {
        const char* name;
        QByteArray movie, scene, song, made; // relative to the start folder
    };
    const Case cases[] = {
        {"bytes", "mo\xe9vie\xff.avi",
         "sc\xe9nes/r\xe9"
         "d\xff.zqs",
         "s\xe9ng\xff.wav", "mo\xe9vie\xff_1.avi"},
        {"quote", "\"clip.avi", "a \"red\" scene.zqs", "song.wav", "\"clip_1.avi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString root = QDir(MakeDir(c.name)).canonicalPath();
        const std::string folder = QFile::encodeName(root).toStdString() + "/";
        // Qt's temporary folder, which goes after the codec, could not name these files.
        struct SRemover {
            std::string folder;
            ~SRemover()
            {
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            }
        } remover{folder};
        std::filesystem::create_directories(
            std::filesystem::path(folder + c.scene.toStdString()).parent_path());
        std::error_code error;
        std::filesystem::copy_file(QFile::encodeName(kLayersData + "red.zqs").toStdString(),
                                   folder + c.scene.toStdString(), error);
        ASSERT_FALSE(error) << error.message();
        std::filesystem::rename(QFile::encodeName(WriteSong(root)).toStdString(),
                                folder + c.song.toStdString(), error);
        ASSERT_FALSE(error) << error.message();

        QProcess player;
        StartIn(root, player,
                {"-r", QFile::decodeName(c.movie), QFile::decodeName(c.scene),
                 QFile::decodeName(c.song)});
        const QString movie = QFile::decodeName(QFile::encodeName(root) + "/" + c.made);
        EXPECT_EQ(RecordedColours(player, root, movie), "rr");
        // The song was played, and the lines name the files as they were given.
        QFile logFile(root + "/data/Glimra/log.txt");
        ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
        const QByteArray log = logFile.readAll();
        EXPECT_TRUE(log.contains("Record mode active: \"" + c.scene + "\" -> \"" + c.movie +
                                 "\". Using song \"" + c.song + "\""))
            << log.toStdString();
        EXPECT_TRUE(
            log.contains("Start playing song: " + QFile::encodeName(root) + "/" + c.song + "\n"))
            << log.toStdString();
        EXPECT_FALSE(log.contains("Can't play file"));
        EXPECT_FALSE(log.contains("!ERROR!")) << log.toStdString();
    }
}

TEST_F(PlayerOnDisplayTest, RecordModeSaysOnTheTerminalWhyItStopped)
{
    Start({"-r", m_Root + "/no such folder/clip.avi", kPlainScene, WriteSong(m_Root)});
    ASSERT_TRUE(m_Process.waitForFinished(60000)) << "the player did not stop";
    EXPECT_NE(m_Process.exitCode(), 0);
    const QString errors = QString::fromUtf8(m_Process.readAllStandardError());
    // The file tried is named: the movie's first file, and why it cannot be made.
    EXPECT_TRUE(errors.contains("Unable to create the movie file \"" + m_Root +
                                "/no such folder/clip_1.avi\": " + std::strerror(ENOENT) +
                                ". Stopping record mode"))
        << errors.toStdString();
}

// A movie whose first file's name (numbered: "<name>_1.avi") is longer than its folder
// takes, though the name given fits, is refused at the start, before the scene is loaded
// or an effect compiled: status 1, one line naming the file with the system's reason,
// and no file. One byte shorter, the name is as long as the folder takes: it records.
TEST_F(PlayerOnDisplayTest, RecordModeRefusesAMovieNameTheFolderDoesNotTakeAtTheStart)
{
    const QString tooLong(256 - 6, QLatin1Char('m'));
    const QString longest(255 - 6, QLatin1Char('l'));
    const QString refusedRoot = MakeDir("refused");
    const QString recordedRoot = MakeDir("recorded");
    QProcess refused, recorded;
    StartIn(refusedRoot, refused, {"-r", tooLong + ".avi", kPlainScene, WriteSong(refusedRoot)});
    StartIn(recordedRoot, recorded, {"-r", longest + ".avi", kPlainScene, WriteSong(recordedRoot)});

    ASSERT_TRUE(refused.waitForFinished(120000)) << "the player did not stop";
    EXPECT_EQ(refused.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(refused.exitCode(), 1);
    const QString line = "Unable to create the movie file \"" + refusedRoot + "/" + tooLong +
                         "_1.avi\": " + std::strerror(ENAMETOOLONG) +
                         ". Stopping record mode; no movie was made";
    const QString errors = QString::fromUtf8(refused.readAllStandardError());
    EXPECT_EQ(errors.count(line + "\n"), 1) << errors.toStdString();
    const QString log = ReadLogIn(refusedRoot);
    EXPECT_TRUE(log.contains("!ERROR! : " + line + "\n")) << log.toStdString();
    EXPECT_FALSE(log.contains("Using the \"")) << "the scene was loaded\n" << log.toStdString();
    EXPECT_FALSE(log.contains("Loading effect")) << "an effect was compiled\n" << log.toStdString();
    EXPECT_EQ(QDir(refusedRoot).entryList({"*.avi", "*.part"}, QDir::Files | QDir::Hidden),
              QStringList());

    const QString movie = recordedRoot + "/" + longest + "_1.avi";
    EXPECT_TRUE(WaitFor(recorded, [&movie] { return QFileInfo(movie).size() > 100000; }))
        << "no frames recorded\n"
        << ReadLogIn(recordedRoot).toStdString();
    EXPECT_TRUE(EndedCleanly(Close(recorded), recorded));
    EXPECT_GT(QFileInfo(movie).size(), 100000);
}

// A record run whose start file gives no scene that reads makes no movie: it ends by
// itself at once (a pipe named as the scene blocks nothing), with status 1 and a line on
// the terminal and in the log naming the file, and leaves no movie file behind. A missing
// playlist is not replaced by the default one, which lies beside the player; a playlist
// is no scene. A layer of a layered start that does not read stops the run too (with a
// song that plays), the line naming that layer; a start playlist that is not one says
// why. The same for a song that does not play (the scene is looked at first: the rows of
// a failing scene name a song that is missing too). Standard error says each thing once.
TEST_F(PlayerOnDisplayTest, RecordModeWithoutASceneThatReadsEndsNonZeroWithoutAMovie)
{
    const QString missing = m_Root + "/missing.zqs";
    const QString pipe = m_Root + "/pipe.zqs";
    ASSERT_EQ(::mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
    const QString folder = MakeDir("folder.zqs");
    auto write = [this](const QString& name, const QByteArray& text) {
        const QString path = m_Root + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(text), text.size());
        return path;
    };
    const QString garbage = write("garbage.zqs", "no scene at all\n");
    // One element with more attributes than a scene file may give: the document is refused.
    QByteArray crowdedText = "<Glimra><Scenes><Scene><Nodes><Node Type=\"Screen\" Name=\"S\"";
    for (int i = 0; i < 30000; ++i)
        crowdedText += " a" + QByteArray::number(i) + "=\"1\"";
    crowdedText += "/></Nodes></Scene></Scenes></Glimra>";
    const QString crowded = write("crowded.zqs", crowdedText);
    const QString allFail = write("allfail.zqp", QStringLiteral("<Glimra><Scenes>"
                                                                "<Scene File=\"%1\"/>"
                                                                "<Scene File=\"%2\"/>"
                                                                "<Scene File=\"%3\"/>"
                                                                "</Scenes></Glimra>")
                                                     .arg(missing, pipe, garbage)
                                                     .toUtf8());
    // The default playlist a window run would take in a missing one's place.
    ASSERT_TRUE(QFileInfo::exists(QFileInfo(QStringLiteral(GLIMRA_PLAYER_PATH)).absolutePath() +
                                  "/playlists/default.zqp"));

    const QString self = write("self.zqp", QStringLiteral("<Glimra><Scenes><Scene File=\"%1\"/>"
                                                          "</Scenes></Glimra>")
                                               .arg(m_Root + "/self.zqp")
                                               .toUtf8());
    const QString textSong = write("song.ogg", "no song at all\n");
    // Start playlists that are not XML, or XML but no playlist.
    const QString noXmlList = write("noxml.zqp", "no playlist at all\n");
    const QString otherRootList = write("otherroot.zqp", "<?xml version=\"1.0\"?><Playlist/>");

    struct Case {
        const char* name;
        QString start;
        QString song = {};
        QString firstError = {}; // the start of the failure message's text, when known
        QString named = {};      // the file the stop line names, when not the start file
        bool songPlays = false;  // given a song that plays: only the scene can stop the run
    };
    const Case cases[] = {
        // A start file that cannot be opened says so (a playlist with the reason).
        {"missing", missing, {}, "Unable to load scene file \"" + missing + "\"."},
        {"pipe", pipe},
        {"folder", folder},
        {"garbage", garbage},
        {"crowded", crowded},
        {"allfail", allFail},
        {"missing_playlist",
         m_Root + "/missing.zqp",
         {},
         "Unable to load playlist file \"" + m_Root + "/missing.zqp\": No such file or directory."},
        {"playlist_naming_itself", self, {}, "Failed to read scene file \"" + self + "\" at "},
        {"text_as_song", kPlainScene, textSong},
        // A layer that does not read is left out of no movie: the run stops, naming it.
        {"missing_layer", kPlainScene + ";" + missing, {}, {}, missing, true},
        {"folder_layer", kPlainScene + ";" + folder, {}, {}, folder, true},
        {"device_layer", kPlainScene + ";/dev/zero", {}, {}, "/dev/zero", true},
        {"playlist_no_xml",
         noXmlList,
         {},
         "Failed to read playlist file \"" + noXmlList + "\" at 1, 1: "},
        {"playlist_other_root",
         otherRootList,
         {},
         "Failed to read playlist file \"" + otherRootList + "\" at 1, 32"},
    };
    const size_t count = sizeof(cases) / sizeof(cases[0]);
    QProcess players[count];
    QString roots[count];
    for (size_t i = 0; i < count; ++i) {
        const QString name = QString::fromLatin1(cases[i].name);
        roots[i] = MakeDir("run_" + name);
        const QString song = !cases[i].song.isEmpty() ? cases[i].song
                             : cases[i].songPlays     ? WriteSong(roots[i])
                                                      : m_Root + "/none.ogg";
        StartIn(roots[i], players[i], {"-r", name + ".avi", cases[i].start, song});
    }
    // Each should end by itself; one that makes a movie file instead, or has not ended
    // after a minute for each player (they share the processor), is closed and fails.
    auto movieFiles = [](const QString& root) {
        return QDir(root).entryList({"*.avi"}, QDir::Files);
    };
    bool byItself[count] = {}, done[count] = {};
    const qint64 limitMs = 60000 * qint64(count);
    QElapsedTimer timer;
    timer.start();
    for (size_t open = count; open > 0; QThread::msleep(100)) {
        for (size_t i = 0; i < count; ++i) {
            if (done[i])
                continue;
            // Without an event loop only a wait sees that a player has ended.
            byItself[i] = players[i].waitForFinished(0);
            if (byItself[i] || !movieFiles(roots[i]).isEmpty() || timer.elapsed() > limitMs) {
                if (!byItself[i])
                    Close(players[i]);
                done[i] = true;
                --open;
            }
        }
    }
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(byItself[i]) << "the player did not end by itself\n"
                                 << ReadLogIn(roots[i]).toStdString();
        EXPECT_EQ(players[i].exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(players[i].exitCode(), 1);
        const QString line =
            (!cases[i].song.isEmpty()
                 ? "Unable to play the song \"" + cases[i].song
                 : "Unable to load a scene from \"" +
                       (cases[i].named.isEmpty() ? cases[i].start : cases[i].named)) +
            "\". Stopping record mode; no movie was made";
        const QString errors = QString::fromUtf8(players[i].readAllStandardError());
        const QString log = ReadLogIn(roots[i]);
        // The cause is said once: the stop line and the failure message (the run's first
        // error) each appear once, and the message names its file.
        EXPECT_EQ(errors.count(line + "\n"), 1) << errors.toStdString();
        const QString box = QStringLiteral("Failed to init screensaver: ");
        EXPECT_EQ(errors.count(box), 1) << errors.toStdString();
        const QString first = errors.mid(errors.indexOf(box) + box.size()).section('\n', 0, 0);
        EXPECT_FALSE(first.isEmpty()) << errors.toStdString();
        EXPECT_EQ(errors.count(first), 1) << errors.toStdString();
        EXPECT_FALSE(first.contains("\"\"")) << errors.toStdString();
        if (!cases[i].firstError.isEmpty()) {
            EXPECT_TRUE(first.startsWith(cases[i].firstError)) << errors.toStdString();
        }
        EXPECT_TRUE(log.contains("!ERROR! : " + line + "\n")) << log.toStdString();
        EXPECT_FALSE(log.contains("falling back to default playlist file"));
        EXPECT_EQ(movieFiles(roots[i]), QStringList());
    }
}

// An earlier movie's file, in place where a record run is to write the same name.
QByteArray WriteEarlierMovie(const QString& path)
{
    QByteArray bytes("RIFF an earlier movie, kept byte for byte\n");
    bytes += QByteArray(3000, '\x5a');
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(file.write(bytes), bytes.size());
    return bytes;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A record run closed by a termination request before its first movie frame (during
// the 15 s lead-in of a run without a song) made no movie: it ends non-zero and says
// so, naming the movie, and an earlier movie of that name is left as it was.
TEST_F(PlayerOnDisplayTest, RecordModeClosedBeforeItsFirstFrameEndsNonZero)
{
    const QString movie = m_Root + "/clip.avi";
    const QByteArray earlier = WriteEarlierMovie(m_Root + "/clip_1.avi");
    Start({"-r", movie, kPlainScene});
    ASSERT_TRUE(WaitFor([this] { return ReadLog().contains("** Entering main message loop ** "); }))
        << ReadLog().toStdString();
    EXPECT_EQ(Close(SIGTERM), 1);
    const QString errors = QString::fromUtf8(m_Process.readAllStandardError());
    const QString line =
        "The movie \"" + m_Root + "/clip_1.avi\" was not made: no frame was recorded";
    EXPECT_EQ(errors.count(line + "\n"), 1) << errors.toStdString();
    EXPECT_TRUE(ReadLog().contains("!ERROR! : " + line + "\n")) << ReadLog().toStdString();
    EXPECT_EQ(ReadAll(m_Root + "/clip_1.avi"), earlier) << "the earlier movie was touched";
    EXPECT_EQ(
        QDir(m_Root).entryList({"*.avi", ".*.part"}, QDir::Files | QDir::Hidden | QDir::System),
        QStringList({"clip_1.avi"}));
}

// With the disk full before the first frame (the lead-in of a run without a song), a
// termination request ends the run as one that made no movie: non-zero, with its line
// on the terminal and in the log, and the earlier movie of the name is left as it was.
// So does a first frame the full disk refuses, and its line gives the system's reason.
TEST_F(PlayerOnDisplayTest, RecordModeOnAFullDiskEndsNonZeroWithALine)
{
    testsupport::CFullDisk disk;
    if (!disk.Mounted())
        GTEST_SKIP() << "a disk of its own needs root";
    const QByteArray earlier = WriteEarlierMovie(disk.Path("clip_1.avi"));
    ASSERT_TRUE(disk.Fill());
    const QString movie = disk.Path("clip.avi");
    Start({"-r", movie, kPlainScene});
    ASSERT_TRUE(WaitFor([this] { return ReadLog().contains("** Entering main message loop ** "); }))
        << ReadLog().toStdString();
    EXPECT_EQ(Close(), 1);
    const QString errors = QString::fromUtf8(m_Process.readAllStandardError());
    const QString line =
        "The movie \"" + disk.Path("clip_1.avi") + "\" was not made: no frame was recorded";
    EXPECT_TRUE(errors.contains(line + "\n")) << errors.toStdString();
    EXPECT_TRUE(ReadLog().contains("!ERROR! : " + line + "\n")) << ReadLog().toStdString();
    EXPECT_EQ(ReadAll(disk.Path("clip_1.avi")), earlier) << "the earlier movie was touched";

    // With a song there is no lead-in: the disk refuses the first frame itself.
    QProcess withSong;
    StartIn(m_Root, withSong, {"-r", movie, kPlainScene, WriteSong(m_Root)});
    ASSERT_TRUE(withSong.waitForFinished(120000)) << ReadLog().toStdString();
    EXPECT_EQ(withSong.exitCode(), 1);
    const QString refused = "Unable to add a movie frame to \"" + disk.Path("clip_1.avi") +
                            "\": " + std::strerror(ENOSPC) +
                            ". Stopping record mode; no movie was made\n";
    const QString said = QString::fromUtf8(withSong.readAllStandardError());
    EXPECT_EQ(said.count(refused), 1) << said.toStdString();
    EXPECT_TRUE(ReadLog().contains("!ERROR! : " + refused)) << ReadLog().toStdString();
    EXPECT_EQ(ReadAll(disk.Path("clip_1.avi")), earlier) << "the earlier movie was touched";
}

// A later movie frame that the disk refuses (the disk filled while the movie was
// recorded) ends the run with status 1 and a line, on the terminal and in the log, that
// names the file and gives the system's reason; the frames before it stay a movie.
TEST_F(PlayerOnDisplayTest, RecordModeWhoseLaterFrameADiskRefusesSaysWhy)
{
    testsupport::CFullDisk disk;
    if (!disk.Mounted())
        GTEST_SKIP() << "a disk of its own needs root";
    const QString movie = disk.Path("clip_1.avi");
    Start({"-r", disk.Path("clip.avi"), kPlainScene, WriteSong(m_Root)});
    // The file has its name once its first frame is written.
    ASSERT_TRUE(WaitFor([&movie] { return QFileInfo::exists(movie); }, 120000))
        << ReadLog().toStdString();
    ASSERT_TRUE(disk.Fill());
    ASSERT_TRUE(m_Process.waitForFinished(120000)) << "the player did not stop";
    EXPECT_EQ(m_Process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_Process.exitCode(), 1);
    const QString line = "Unable to add a movie frame to \"" + movie +
                         "\": " + std::strerror(ENOSPC) + ". Stopping record mode\n";
    const QString said = QString::fromUtf8(m_Process.readAllStandardError());
    EXPECT_EQ(said.count(line), 1) << said.toStdString();
    EXPECT_TRUE(ReadLog().contains("!ERROR! : " + line)) << ReadLog().toStdString();
    EXPECT_TRUE(ReadAll(movie).startsWith("RIFF")) << "the frames before were lost";
}

// The line of a record run whose movie file lost its name.
QString LostItsNameLine(const QString& movie)
{
    return "The movie file \"" + movie +
           "\" lost its name while it was recorded: it was removed, or another file took its "
           "name";
}

// A record run whose movie file is no longer at its name at the end made no movie: it
// ends with status 1 and a line naming the movie, whether the movie's folder was
// removed or a user put a file of their own in its place (which is left as it is).
TEST_F(PlayerOnDisplayTest, RecordModeWhoseMovieLostItsNameEndsNonZeroWithALine)
{
    struct SCase {
        const char* name;
        bool folderRemoved; // else: a user's file renamed over the movie
    };
    const SCase cases[] = {{"folder_removed", true}, {"replaced_by_a_user", false}};
    const QByteArray usersFile = "a file of the user's, not a movie\n";
    const size_t count = sizeof(cases) / sizeof(cases[0]);
    QProcess players[count];
    QString roots[count], movies[count];
    for (size_t i = 0; i < count; ++i) {
        roots[i] = MakeDir(QString::fromLatin1(cases[i].name));
        MakeDir(QString::fromLatin1(cases[i].name) + "/movies");
        movies[i] = roots[i] + "/movies/clip_1.avi";
        StartIn(roots[i], players[i],
                {"-r", roots[i] + "/movies/clip.avi", kPlainScene, WriteSong(roots[i])});
    }
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].name);
        const QString movie = movies[i];
        ASSERT_TRUE(WaitFor(
            players[i], [&movie] { return QFileInfo(movie).size() > 100000; }, 120000))
            << "no frames recorded\n"
            << ReadLogIn(roots[i]).toStdString();
        if (cases[i].folderRemoved) {
            ASSERT_TRUE(QDir(roots[i] + "/movies").removeRecursively());
        } else {
            QFile file(roots[i] + "/user.avi");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(usersFile), usersFile.size());
            file.close();
            ASSERT_EQ(::rename(QFile::encodeName(file.fileName()).constData(),
                               QFile::encodeName(movie).constData()),
                      0);
        }
    }
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(Close(players[i]), 1);
        const QString line = LostItsNameLine(movies[i]);
        const QString errors = QString::fromUtf8(players[i].readAllStandardError());
        EXPECT_EQ(errors.count(line + "\n"), 1) << errors.toStdString();
        const QString log = ReadLogIn(roots[i]);
        EXPECT_TRUE(log.contains("!ERROR! : " + line + "\n")) << log.toStdString();
        if (cases[i].folderRemoved) {
            EXPECT_FALSE(QFileInfo::exists(roots[i] + "/movies")) << "made again";
        } else {
            EXPECT_EQ(ReadAll(movies[i]), usersFile) << "the user's file was touched";
        }
    }
}

// Whether the process has the file open under the name movie: it took the name, and
// holds it still or lost it since (" (deleted)").
bool HasOpenUnderTheName(const QProcess& process, const QByteArray& movie)
{
    const QString fds = QString("/proc/%1/fd").arg(process.processId());
    for (const QString& fd :
         QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t size =
            ::readlink(QFile::encodeName(fds + "/" + fd).constData(), target, sizeof target);
        const QByteArray name(target, size > 0 ? int(size) : 0);
        if (name == movie || name == movie + " (deleted)")
            return true;
    }
    return false;
}

// Two record runs of one movie name started together: each took the name with its first
// frame, so one's movie file lost it to the other's. The run whose movie is at the name
// ends with status 0 and the name holds its frames (its scene); the other ends with
// status 1 and a line naming the movie. Never both 0.
TEST_F(RecordNamesTest, RecordModeTwoRunsOfOneMovieNameEndWithOneMovie)
{
    if (!mediaprobe::Available())
        GTEST_SKIP() << "ffprobe/ffmpeg missing";
    const QString folder = MakeDir("movies");
    const QString movie = folder + "/clip_1.avi";
    const QString song = WriteSong(m_Root);
    // The runs are told apart by their pictures: all red, or red with a green right half.
    const QString scenes[2] = {kLayersData + "red.zqs",
                               kLayersData + "red.zqs;" + kLayersData + "greenhalf.zqs"};
    const std::string colours[2] = {"rr", "rg"};
    QProcess players[2];
    QString roots[2];
    for (int i = 0; i < 2; ++i) {
        roots[i] = MakeDir(QString("run%1").arg(i));
        StartIn(roots[i], players[i], {"-r", folder + "/clip.avi", scenes[i], song});
    }
    for (int i = 0; i < 2; ++i) {
        const QByteArray name = QFile::encodeName(QDir(folder).canonicalPath() + "/clip_1.avi");
        EXPECT_TRUE(WaitFor(
            players[i], [&] { return HasOpenUnderTheName(players[i], name); }, 120000))
            << "run " << i << " made no movie\n"
            << ReadLogIn(roots[i]).toStdString();
    }
    int status[2];
    QString errors[2];
    for (int i = 0; i < 2; ++i) {
        status[i] = Close(players[i]);
        errors[i] = QString::fromUtf8(players[i].readAllStandardError());
    }
    const int lasting = status[0] == 0 ? 0 : 1; // the run whose movie is at the name
    ASSERT_EQ(status[lasting], 0) << errors[lasting].toStdString();
    EXPECT_EQ(status[1 - lasting], 1) << "both runs ended with status 0";
    EXPECT_EQ(errors[1 - lasting].count(LostItsNameLine(movie) + "\n"), 1)
        << errors[1 - lasting].toStdString();

    const QMap<QString, QString> info = mediaprobe::Probe(movie);
    EXPECT_TRUE(info.value("error").isEmpty()) << info.value("error").toStdString();
    const int width = info.value("width").toInt();
    const int height = info.value("height").toInt();
    const std::vector<QByteArray> frames = mediaprobe::DecodeFrames(movie, width, height);
    ASSERT_FALSE(frames.empty());
    const std::string shown = {ColourAt(frames.back(), width, width / 4, height / 2),
                               ColourAt(frames.back(), width, width * 3 / 4, height / 2)};
    EXPECT_EQ(shown, colours[lasting]) << "the movie at the name is not the lasting run's";
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"clip_1.avi"});
}

// A record run into a folder on another file system than its working folder and the
// folder it was started in (a tmpfs) makes its movie there: its hidden file is written
// beside the movie, where it can take the movie's name.
TEST_F(PlayerOnDisplayTest, RecordModeOntoAnotherFileSystemMakesItsMovie)
{
    const std::unique_ptr<QTemporaryDir> dir = testsupport::FolderOnAnotherFileSystem(
        {m_Root, QDir::currentPath(),
         QFileInfo(QStringLiteral(GLIMRA_PLAYER_PATH)).absolutePath()});
    if (!dir)
        GTEST_SKIP() << "no writable folder on another file system than " << m_Root.toStdString()
                     << " and the player's";
    const QString movie = dir->filePath("clip_1.avi");
    Start({"-r", dir->filePath("clip.avi"), kPlainScene, WriteSong(m_Root)});
    EXPECT_TRUE(WaitFor([&movie] { return QFileInfo(movie).size() > 100000; }))
        << "no frames recorded\n"
        << ReadLog().toStdString() << m_Process.readAllStandardError().toStdString();
    EXPECT_TRUE(EndedCleanly(Close(), m_Process));
    EXPECT_GT(QFileInfo(movie).size(), 100000);
    EXPECT_EQ(QDir(dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"clip_1.avi"});
}

// The hidden file that a record run ended by force (SIGKILL) before its first frame left
// beside the movie is removed by the next record run of the movie's name; the hidden file
// of a run still going is not, nor another movie's.
TEST_F(PlayerOnDisplayTest, RecordModeRemovesTheHiddenFilesOfEndedRuns)
{
    const QString dead = QString::number(EndedProcess());
    ASSERT_EQ(::kill(pid_t(dead.toInt()), 0), -1);
    const QString alive = QString::number(getpid());
    const QStringList leftovers = {".clip_1.avi." + dead + "-0.part"};
    const QStringList kept = {".clip_1.avi." + alive + "-0.part",
                              ".other_1.avi." + dead + "-0.part"};
    for (const QString& name : leftovers + kept) {
        QFile file(m_Root + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write("RIFF"), 4);
    }
    const QString movie = m_Root + "/clip_1.avi";
    Start({"-r", "clip.avi", kPlainScene, WriteSong(m_Root)});
    EXPECT_TRUE(WaitFor([&movie] { return QFileInfo(movie).size() > 100000; }))
        << "no frames recorded\n"
        << ReadLog().toStdString();
    EXPECT_TRUE(EndedCleanly(Close(), m_Process));
    QStringList expected = kept + QStringList{"clip_1.avi"};
    expected.sort();
    QStringList found = QDir(m_Root).entryList({"*.avi", "*.part"}, QDir::Files | QDir::Hidden);
    found.sort();
    EXPECT_EQ(found, expected);
}

} // namespace
