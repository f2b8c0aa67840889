// The scenes Glimra ships: every registered node type appears in some shipped scene, and
// every shipped scene, recorded by the built player from a silent song and from a song
// with music, runs without an error line or a sanitizer report, shows more than one
// colour and changes its picture with the music.
#include "app/cfg.h"
#include "app/image.h"
#include "nodes/node.h"
#include "nodes/nodefactory.h"
#include "nodes/nodeinfo.h"
#include "platform/window/window.h"
#include "scene/scene.h"
#include "tests/app/appenvironment.h"
#include "tests/sound/wavfile.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

// The shipped data beside the player in the build tree.
QString PlayerFolder()
{
    return QFileInfo(QStringLiteral(GLIMRA_PLAYER_PATH)).absolutePath();
}

QStringList ShippedScenes()
{
    QStringList files;
    QDirIterator it(PlayerFolder() + "/scenes", {"*.zqc"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

class ShippedScenesTest : public AppEnvironment {};

TEST_F(ShippedScenesTest, EveryRegisteredNodeTypeIsUsedByAShippedScene)
{
    CNodeFactory* factory = CNodeFactory::GetInstance();
    factory->Init();
    std::set<QString> used;
    const QStringList scenes = ShippedScenes();
    ASSERT_GT(scenes.size(), 10);
    for (const QString& file : scenes) {
        CScene scene;
        ASSERT_TRUE(scene.Load(file)) << file.toStdString();
        EXPECT_FALSE(scene.m_PartialRead) << file.toStdString();
        for (CNode* node : scene.GetNodes())
            used.insert(node->GetTypeName());
    }
    QStringList unused;
    for (CNodeInfo* info : factory->GetNodeInfos()) {
        if (!used.count(info->m_Type))
            unused << info->m_Type;
    }
    factory->Release();
    EXPECT_TRUE(unused.isEmpty()) << "no shipped scene uses " << unused.join(", ").toStdString();
}

// The frames of a movie that the player is writing or has written, in order: the
// recorder flushes every frame chunk whole, so a file that is still growing reads up to
// its last complete frame. A frame skipped by the recorder is an empty entry.
std::vector<QByteArray> MovieFrames(const QString& path)
{
    std::vector<QByteArray> frames;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return frames;
    const QByteArray data = file.readAll();
    auto u32 = [&data](qint64 at) {
        const auto* p = reinterpret_cast<const unsigned char*>(data.constData() + at);
        return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
    };
    if (data.size() < 12 || !data.startsWith("RIFF") || data.mid(8, 4) != "AVI ")
        return frames;
    // The top-level chunks up to the 'movi' list, then its chunks.
    qint64 at = 12;
    while (at + 12 <= data.size() &&
           !(data.mid(int(at), 4) == "LIST" && data.mid(int(at) + 8, 4) == "movi"))
        at += 8 + qint64(u32(at + 4)) + (u32(at + 4) & 1);
    at += 12;
    while (at + 8 <= data.size()) {
        const QByteArray id = data.mid(int(at), 4);
        const qint64 size = u32(at + 4);
        if ((id != "00dc" && id != "00db") || at + 8 + size > data.size())
            break;
        frames.push_back(data.mid(int(at) + 8, int(size)));
        at += 8 + size + (size & 1);
    }
    return frames;
}

// A picture with more than one colour: its darkest and brightest samples lie apart by
// more than the ringing that the movie's JPEG compression adds to a flat picture.
bool ShowsMoreThanOneColour(const QByteArray& jpeg, const QString& scratch)
{
    QFile file(scratch);
    if (jpeg.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size())
        return false;
    file.close();
    CImage picture;
    if (!picture.Load(scratch))
        return false;
    const int bytes = picture.GetBpp() / 8;
    int low[3] = {255, 255, 255};
    int high[3] = {0, 0, 0};
    for (int y = 0; y < picture.GetHeight(); y += 4) {
        const unsigned char* row = picture.GetBits() + y * picture.GetPitch();
        for (int x = 0; x < picture.GetWidth(); x += 4) {
            for (int c = 0; c < 3; ++c) {
                low[c] = std::min(low[c], int(row[x * bytes + c]));
                high[c] = std::max(high[c], int(row[x * bytes + c]));
            }
        }
    }
    for (int c = 0; c < 3; ++c)
        if (high[c] - low[c] > 24)
            return true;
    return false;
}

// One player recording a scene to a movie from a song, in a world of its own.
struct SRecording {
    QString root;
    QProcess process;
    std::vector<QByteArray> frames; // read so far
    bool closed = false;

    QString Movie() const { return root + "/movie_1.avi"; } // the recorder numbers its files
    QString ReadLog() const
    {
        QFile log(root + "/data/Glimra/log.txt");
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
};

// Every shipped scene recorded twice by the player (record mode steps time by 1/30 s a
// frame and takes its sound from the song, so a run is repeatable): once with a silent
// song, once with a song that is silent until kOnset and plays beats from there. Both
// runs use the same random seed. The frames before the onset are the same in both
// movies (the scene draws the same from the same input), and some frame after it is not
// (the music, not the passing time, changed the picture). Each run ends as a user ends
// it, once that is shown: the recorder closes its movie, the sanitizers report nothing,
// the log holds no error line, and some frame shows more than one colour.
class ShippedScenesRecordTest : public AppEnvironment {
protected:
    static constexpr double kOnset = 0.5;    // seconds of silence at the start of the song
    static constexpr int kSameFrames = 12;   // frames drawn before the onset reaches the scene
    static constexpr int kFirstHeard = 14;   // the first frame whose sound holds the onset
    static constexpr int kMaxFrames = 120;   // a scene that has not answered by then fails
    static constexpr int kListedFrames = 60; // a scene listed as without music is watched
    static constexpr int kLoudFrames = 60;   // frames that the run with music records at least
    static constexpr int kPlayersAtOnce = 4; // players recording side by side

    struct SScenePair {
        QString scene;
        QString startFile;        // what the player is given: the scene, or layers with it
        bool answersMusic = true; // false for a scene listed as still without music
        SRecording silent;
        SRecording loud;
        int firstDifferent = -1;    // first frame that differs between the movies
        int compared = kFirstHeard; // frames from kFirstHeard up to this one compared
        bool oneColourOnly = true;  // no frame of the loud movie seen with several colours
        int coloursChecked = 0;     // frames of the loud movie looked at for colours
        bool done = false;
        int attempt = 0; // 1 for the second recording of a scene
        QElapsedTimer started;
    };

    QString WriteSong(const QString& name, double onset)
    {
        const QString path = m_Root + "/" + name;
        const int rate = 44100;
        EXPECT_TRUE(
            soundtest::WriteWav(path.toStdString(), rate, 2, rate * 10, [onset](int i, int) {
                const double t = double(i) / 44100.0;
                if (t < onset)
                    return 0.0f;
                // A 110 Hz tone that swells four times a second.
                const double level = std::fmod(t * 4.0, 1.0) < 0.15 ? 0.8 : 0.1;
                return float(level * std::sin(2.0 * M_PI * 110.0 * t));
            }));
        return path;
    }
    void Start(SRecording& run, const QString& folder, const QString& scene, const QString& song)
    {
        run.root = m_Root + "/" + folder;
        for (const char* sub : {"/home", "/data/Glimra", "/config"})
            QDir().mkpath(run.root + sub);
        CCfg cfg;
        cfg.SendAnonymousUsageInfo = false;
        // The scene drawn at a quarter of the record window's size: every node and
        // effect runs as at full size, at a price that lets a loaded machine keep up.
        cfg.RenderTargetInPercent = true;
        cfg.RenderTargetWidth = 0.25;
        cfg.RenderTargetHeight = 0.25;
        ASSERT_TRUE(cfg.Save(run.root + "/data/Glimra/config.xml"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", run.root + "/home");
        env.insert("XDG_DATA_HOME", run.root + "/data");
        env.insert("XDG_CONFIG_HOME", run.root + "/config");
        env.insert("GLIMRA_REGISTRY_DIR", run.root + "/registry");
        env.insert("GLIMRA_RANDOM_SEED", "20261214");
        run.process.setProcessEnvironment(env);
        run.process.setWorkingDirectory(run.root);
        run.process.start(QStringLiteral(GLIMRA_PLAYER_PATH),
                          {"-r", run.root + "/movie.avi", scene, song});
        ASSERT_TRUE(run.process.waitForStarted());
    }
    void StartPair(SScenePair& pair, int index, const QString& silentSong, const QString& loudSong)
    {
        const QString name = QString::number(index) + "-" + QString::number(pair.attempt);
        Start(pair.silent, "silent" + name, pair.startFile, silentSong);
        Start(pair.loud, "loud" + name, pair.startFile, loudSong);
        pair.started.start();
    }
    static bool SameBeforeTheMusic(const SScenePair& pair)
    {
        if (int(std::min(pair.silent.frames.size(), pair.loud.frames.size())) < kSameFrames)
            return false;
        for (int i = 0; i < kSameFrames; ++i)
            if (pair.silent.frames[i] != pair.loud.frames[i])
                return false;
        return true;
    }
    // Reads what both movies hold now.
    static void Look(SScenePair& pair)
    {
        pair.silent.frames = MovieFrames(pair.silent.Movie());
        pair.loud.frames = MovieFrames(pair.loud.Movie());
        const int both = int(std::min(pair.silent.frames.size(), pair.loud.frames.size()));
        for (; pair.firstDifferent < 0 && pair.compared < both; ++pair.compared) {
            if (pair.silent.frames[pair.compared] != pair.loud.frames[pair.compared])
                pair.firstDifferent = pair.compared;
        }
        const QString scratch = pair.loud.root + "/frame.jpg";
        while (pair.oneColourOnly && pair.coloursChecked < int(pair.loud.frames.size())) {
            if (ShowsMoreThanOneColour(pair.loud.frames[pair.coloursChecked], scratch))
                pair.oneColourOnly = false;
            ++pair.coloursChecked;
        }
    }
    static int Limit(const SScenePair& pair)
    {
        return pair.answersMusic ? kMaxFrames : kListedFrames;
    }
    // The silent run has done its part once the music has shown (or not, in time).
    static bool SilentDone(const SScenePair& pair)
    {
        const size_t both = std::min(pair.silent.frames.size(), pair.loud.frames.size());
        return pair.firstDifferent >= 0 || int(both) >= Limit(pair);
    }
    // The run with music goes on for a while with the music, until a frame with more
    // than one colour has shown.
    static bool LoudDone(const SScenePair& pair)
    {
        const int frames = int(pair.loud.frames.size());
        return SilentDone(pair) &&
               ((frames >= kLoudFrames && !pair.oneColourOnly) || frames >= Limit(pair));
    }
    // Ends a player as a user would (the recorder closes its movie) and checks how it ended.
    static void Close(SRecording& run)
    {
        // A player that has ended has no process id left to signal.
        if (run.process.state() == QProcess::Running && run.process.processId() > 0)
            ::kill(pid_t(run.process.processId()), SIGTERM);
        if (!run.process.waitForFinished(120000)) {
            run.process.kill();
            run.process.waitForFinished();
            ADD_FAILURE() << "the player did not end on a close";
            return;
        }
        const QString errors = QString::fromUtf8(run.process.readAllStandardError());
        // Now and then the leak checker's own tracer crashes after the program has ended
        // normally, while a thread of the system libraries is still going away; that says
        // nothing of the program. A leak report still fails the test.
        const bool tracerOnly = errors.contains("LeakSanitizer has encountered a fatal error") &&
                                !errors.contains("detected memory leaks");
        EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_TRUE(run.process.exitCode() == 0 || tracerOnly) << errors.toStdString();
        EXPECT_FALSE(errors.contains("runtime error:")) << errors.toStdString();
        EXPECT_FALSE(errors.contains("ERROR: AddressSanitizer")) << errors.toStdString();
    }
    static void CloseAndCheck(SRecording& run, const SScenePair& pair)
    {
        SCOPED_TRACE(pair.scene.toStdString());
        Close(run);
        run.closed = true;
        const QString log = run.ReadLog();
        const QString loaded = pair.startFile == pair.scene
                                   ? "New scene: '" + pair.scene + "'"
                                   : "Record mode active: \"" + pair.startFile + "\"";
        EXPECT_TRUE(log.contains(loaded)) << log.toStdString();
        EXPECT_FALSE(log.contains("!ERROR!")) << log.toStdString();
    }
    static void Compare(SScenePair& pair)
    {
        SCOPED_TRACE(pair.scene.toStdString());
        // The closed movies hold at least what was seen while they grew.
        Look(pair);
        const int both = int(std::min(pair.silent.frames.size(), pair.loud.frames.size()));
        ASSERT_GT(both, kFirstHeard) << "too few frames recorded";
        for (int i = 0; i < kSameFrames; ++i)
            EXPECT_EQ(pair.silent.frames[i], pair.loud.frames[i])
                << "frame " << i << " differs before the music starts: the scene does not draw "
                << "the same pictures from the same input and seed";
        if (pair.answersMusic)
            EXPECT_GE(pair.firstDifferent, 0)
                << "the same pictures with and without music in " << both << " frames";
        else
            EXPECT_LT(pair.firstDifferent, 0) << "the scene answers the music now: take it off "
                                                 "the list of scenes without music";
        EXPECT_FALSE(pair.oneColourOnly)
            << "one flat colour in all " << pair.coloursChecked << " frames";
        std::printf("%s: the music shows from frame %d; frames %d and %d\n",
                    QFileInfo(pair.scene).completeBaseName().toUtf8().constData(),
                    pair.firstDifferent, int(pair.silent.frames.size()),
                    int(pair.loud.frames.size()));
    }
};

TEST_F(ShippedScenesRecordTest, EveryShippedSceneRunsCleanlyAndMovesWithTheMusic)
{
    if (!platform::HasDisplay())
        GTEST_SKIP() << "no X display";
    const QStringList scenes = ShippedScenes();
    ASSERT_GT(scenes.size(), 10);
    // Scenes that cannot answer the music, and why. The list is kept honest: a listed
    // scene that changes with the music fails until it is taken off.
    const std::map<QString, QString> stillWithoutMusic = {}; // none now
    // A scene that reads the layer below it (a post-processing layer) is recorded over
    // the backdrop that such layers are shown on when they are edited alone.
    const QString backdrop = PlayerFolder() + "/scenes/Special/PostprocessingBackground.zqc";
    std::set<QString> overBackdrop;
    CNodeFactory* factory = CNodeFactory::GetInstance();
    factory->Init();
    for (const QString& file : scenes) {
        CScene scene;
        ASSERT_TRUE(scene.Load(file)) << file.toStdString();
        for (CNode* node : scene.GetNodes())
            if (node->GetTypeName() == QLatin1String("PreviousLayer"))
                overBackdrop.insert(file);
    }
    factory->Release();

    const QString silentSong = WriteSong("silent.wav", 1000.0);
    const QString loudSong = WriteSong("onset.wav", kOnset);

    std::vector<std::unique_ptr<SScenePair>> pairs;
    int next = 0;
    auto playing = [&pairs] {
        int count = 0;
        for (const auto& pair : pairs)
            count += int(!pair->silent.closed) + int(!pair->loud.closed);
        return count;
    };
    auto allDone = [&pairs] {
        for (const auto& pair : pairs)
            if (!pair->done)
                return false;
        return true;
    };
    while (next < scenes.size() || !allDone()) {
        while (playing() + 2 <= kPlayersAtOnce && next < scenes.size()) {
            auto pair = std::make_unique<SScenePair>();
            pair->scene = scenes[next];
            pair->startFile =
                overBackdrop.count(pair->scene) ? backdrop + ";;" + pair->scene : pair->scene;
            const QString relative = pair->scene.mid(PlayerFolder().size() + 8); // "/scenes/"
            pair->answersMusic = !stillWithoutMusic.count(relative);
            StartPair(*pair, next, silentSong, loudSong);
            pairs.push_back(std::move(pair));
            ++next;
        }
        QThread::msleep(250);
        for (size_t index = 0; index < pairs.size(); ++index) {
            std::unique_ptr<SScenePair>& pair = pairs[index];
            if (pair->done)
                continue;
            Look(*pair);
            // A player that ends on its own has failed; its partner is ended as well.
            const bool ended =
                (!pair->silent.closed && pair->silent.process.state() == QProcess::NotRunning) ||
                (!pair->loud.closed && pair->loud.process.state() == QProcess::NotRunning);
            // A guard against a player that hangs, far above what a loaded machine needs.
            const bool late = pair->started.elapsed() > 600000;
            EXPECT_FALSE(ended) << pair->scene.toStdString() << ": a player ended early";
            EXPECT_FALSE(late) << pair->scene.toStdString() << ": no end in 10 minutes";
            if (!pair->silent.closed && (SilentDone(*pair) || ended || late))
                CloseAndCheck(pair->silent, *pair);
            if (pair->silent.closed && !pair->loud.closed && (LoudDone(*pair) || ended || late))
                CloseAndCheck(pair->loud, *pair);
            if (pair->silent.closed && pair->loud.closed) {
                Look(*pair);
                // A scene may show the time of day (a clock): when a minute turns between
                // the two players' early frames, they differ for that reason alone. The
                // scene is recorded once more; a second difference fails.
                if (!SameBeforeTheMusic(*pair) && pair->attempt == 0 &&
                    !::testing::Test::HasFailure()) {
                    std::printf("%s: the frames before the music differ; once more\n",
                                pair->scene.toUtf8().constData());
                    auto again = std::make_unique<SScenePair>();
                    again->scene = pair->scene;
                    again->startFile = pair->startFile;
                    again->answersMusic = pair->answersMusic;
                    again->attempt = 1;
                    StartPair(*again, int(index), silentSong, loudSong);
                    pair = std::move(again);
                    continue;
                }
                Compare(*pair);
                pair->done = true;
            }
        }
    }
}

} // namespace
