#include "platform/audio/songdecoder.h"

#include "wavfile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>
#include <vector>

namespace {

class SongDecoderTest : public ::testing::Test {
protected:
    std::string Path(const char* name) const { return m_Dir.filePath(name).toStdString(); }

    // Reads the whole song in reads of 576 frames: the stereo samples, and the frame
    // count of every read up to the first -1.
    static std::vector<float> ReadAll(platform::ISongDecoder& song, std::vector<int>& reads)
    {
        std::vector<float> all;
        std::vector<float> buffer(2 * 576);
        for (int guard = 0; guard < 100000; ++guard) {
            const int n = song.Read(buffer.data(), 576);
            reads.push_back(n);
            if (n <= 0)
                break;
            all.insert(all.end(), buffer.begin(), buffer.begin() + 2 * n);
        }
        return all;
    }

    QTemporaryDir m_Dir;
};

TEST_F(SongDecoderTest, WavFilesComeOutAsStereoFloat)
{
    const struct {
        int channels;
        bool asFloat;
    } cases[] = {{2, false}, {1, false}, {6, true}, {2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << (c.asFloat ? " float" : " pcm16"));
        const std::string path = Path("song.wav");
        auto sample = [](int i, int ch) {
            return float((i % 100) - 50) / 100.0f * (ch + 1) / 6.0f;
        };
        ASSERT_TRUE(soundtest::WriteWav(path, 22050, c.channels, 1000, sample, c.asFloat));
        auto song = platform::OpenSongStream(path.c_str());
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->GetSampleRate(), 22050);
        EXPECT_EQ(song->GetPositionSeconds(), 0.0);

        std::vector<int> reads;
        const std::vector<float> all = ReadAll(*song, reads);
        EXPECT_EQ(reads, (std::vector<int>{576, 424, -1}));
        EXPECT_DOUBLE_EQ(song->GetPositionSeconds(), 1000.0 / 22050.0);
        ASSERT_EQ(all.size(), 2000u);
        const float tolerance = c.asFloat ? 0.0f : 1.0f / 32767.0f;
        for (int i = 0; i < 1000; ++i) {
            ASSERT_NEAR(all[2 * i], sample(i, 0), tolerance) << i;
            ASSERT_NEAR(all[2 * i + 1], sample(i, c.channels == 1 ? 0 : 1), tolerance) << i;
        }
        EXPECT_EQ(song->Read(const_cast<float*>(all.data()), 576), -1); // stays at the end
    }
}

TEST_F(SongDecoderTest, ModulesAreRenderedAndEnd)
{
    const std::string path = Path("tune.mod");
    ASSERT_TRUE(soundtest::WriteModule(path, 4));
    EXPECT_EQ(platform::OpenSongStream(path.c_str()), nullptr); // not a sampled file
    auto song = platform::OpenSongModule(path.c_str());
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->GetSampleRate(), 44100);

    std::vector<int> reads;
    const std::vector<float> all = ReadAll(*song, reads);
    EXPECT_EQ(reads.back(), -1);
    // Four rows at the default speed (0.48 s) and the last notes' fade.
    const double seconds = double(all.size() / 2) / 44100.0;
    EXPECT_GT(seconds, 0.45);
    EXPECT_LT(seconds, 0.7);
    EXPECT_DOUBLE_EQ(song->GetPositionSeconds(), seconds);
    float peak = 0.0f;
    for (float v : all)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.05f); // the square wave is heard
}

TEST_F(SongDecoderTest, FilesThatAreNoSongAreRefused)
{
    const std::string text = Path("notes.txt");
    std::vector<uint8_t> bytes(5000, 'x');
    ASSERT_TRUE(soundtest::WriteFile(text, bytes));
    const std::string empty = Path("empty.wav");
    ASSERT_TRUE(soundtest::WriteFile(empty, {}));
    for (const std::string& path : {text, empty, Path("missing.ogg"), std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(platform::OpenSongStream(path.c_str()), nullptr);
        EXPECT_EQ(platform::OpenSongModule(path.c_str()), nullptr);
    }
    EXPECT_EQ(platform::OpenSongStream(nullptr), nullptr);
    EXPECT_EQ(platform::OpenSongModule(nullptr), nullptr);
}

TEST_F(SongDecoderTest, AFifoOrAFolderAsSongIsRefusedWithoutWaiting)
{
    // Nobody writes into the FIFO: an open that waited for a writer would hang here.
    const std::string fifo = Path("song.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = Path("folder.ogg");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const std::string& path : {fifo, folder, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(platform::OpenSongStream(path.c_str()), nullptr);
        EXPECT_EQ(platform::OpenSongModule(path.c_str()), nullptr);
    }
}

// The record-mode song is decided on before its movie is made: a sampled file or a module
// that gives sound decodes; a file that opens as neither, or opens without sound, does not.
TEST_F(SongDecoderTest, ASongDecodesOnlyWhenItGivesFrames)
{
    const std::string wav = Path("song.wav");
    ASSERT_TRUE(soundtest::WriteWav(wav, 22050, 1, 100, [](int, int) { return 0.25f; }));
    const std::string module = Path("tune.mod");
    ASSERT_TRUE(soundtest::WriteModule(module, 4));
    const std::string noFrames = Path("noframes.wav");
    ASSERT_TRUE(soundtest::WriteWav(noFrames, 22050, 2, 0, [](int, int) { return 0.0f; }));
    const std::string text = Path("notes.wav");
    ASSERT_TRUE(soundtest::WriteFile(text, std::vector<uint8_t>(5000, 'x')));
    const std::string fifo = Path("pipe.ogg");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = Path("folder.ogg");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const struct {
        std::string path;
        int rate; // of the decoder OpenSong gives; 0: none
        bool decodes;
    } cases[] = {
        {wav, 22050, true},
        {module, 44100, true},
        {noFrames, 22050, false},
        {text, 0, false},
        {fifo, 0, false},
        {folder, 0, false},
        {Path("missing.ogg"), 0, false},
        {std::string(), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto song = platform::OpenSong(c.path.c_str());
        EXPECT_EQ(song ? song->GetSampleRate() : 0, c.rate);
        EXPECT_EQ(platform::SongDecodes(c.path.c_str()), c.decodes);
        EXPECT_EQ(platform::OpenDecodingSong(c.path.c_str()) != nullptr, c.decodes);
    }
}

// The song seen to decode plays from its start: the frames read to see it are given back,
// and every read, the position after it and the end are those of the song opened afresh,
// whatever the sizes of the reads. The file is not opened again: removed or replaced
// after the check, the song still plays as it was.
TEST_F(SongDecoderTest, ASongSeenToDecodePlaysFromItsStart)
{
    const std::string stereo = Path("stereo.wav");
    ASSERT_TRUE(soundtest::WriteWav(stereo, 22050, 2, 1000, [](int i, int ch) {
        return float((i * (ch + 3)) % 200 - 100) / 128.0f;
    }));
    const std::string mono = Path("mono.wav");
    ASSERT_TRUE(soundtest::WriteWav(mono, 44100, 1, 40, [](int i, int) { return i / 64.0f; }));
    const std::string module = Path("tune.mod");
    ASSERT_TRUE(soundtest::WriteModule(module, 4));
    const struct {
        const char* what;
        std::string path;
        std::vector<int> sizes; // of the reads, the last one repeated to the end
    } cases[] = {
        {"stereo, whole blocks", stereo, {576}},
        {"stereo, short reads first", stereo, {10, 30, 24, 1, 576}},
        {"stereo, one read past the first frames", stereo, {65, 576}},
        {"shorter than the first read", mono, {576}},
        {"shorter than the first read, small reads", mono, {7}},
        {"module", module, {576}},
        {"module, short reads first", module, {3, 100, 576}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string copy = Path("copy");
        std::remove(copy.c_str());
        ASSERT_TRUE(QFile::copy(QString::fromStdString(c.path), QString::fromStdString(copy)));
        auto checked = platform::OpenDecodingSong(copy.c_str());
        ASSERT_NE(checked, nullptr);
        // Gone, and a text in its place.
        ASSERT_EQ(std::remove(copy.c_str()), 0);
        ASSERT_TRUE(soundtest::WriteFile(copy, std::vector<uint8_t>(5000, 'x')));
        auto plain = platform::OpenSong(c.path.c_str());
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(checked->GetSampleRate(), plain->GetSampleRate());
        EXPECT_EQ(checked->GetPositionSeconds(), 0.0);

        std::vector<float> a(2 * 576), b(2 * 576);
        int total = 0;
        for (size_t r = 0; r < 10000; ++r) {
            const int size = c.sizes[std::min(r, c.sizes.size() - 1)];
            const int got = checked->Read(a.data(), size);
            ASSERT_EQ(got, plain->Read(b.data(), size)) << "read " << r << " after " << total;
            EXPECT_NEAR(checked->GetPositionSeconds(), plain->GetPositionSeconds(), 1e-12)
                << "read " << r;
            if (got <= 0)
                break;
            for (int i = 0; i < 2 * got; ++i)
                ASSERT_EQ(a[size_t(i)], b[size_t(i)]) << "frame " << total + i / 2;
            total += got;
        }
        EXPECT_GT(total, 0);
        EXPECT_EQ(checked->Read(a.data(), 576), -1) << "stays at the end";
    }
}

} // namespace
