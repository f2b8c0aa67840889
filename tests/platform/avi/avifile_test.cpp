#include "platform/avi/avifile.h"

#include "tests/platform/avi/mediaprobe.h"
#include "tests/support/endedprocess.h"
#include "tests/support/fulldisk.h"
#include "tests/support/heldlock.h"
#include "tests/support/opendescriptors.h"
#include "tests/support/otherfilesystem.h"
#include "tests/support/otherpidspace.h"
#include "tests/support/qtprint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

namespace {

struct SColour {
    int r, g, b;
};

// A 24-bit DIB frame (rows bottom-up, padded to 4 bytes): the top half in top, the
// bottom half in bottom.
std::vector<uint8_t> MakeFrame(int width, int height, SColour top, SColour bottom)
{
    const int pitch = (width * 24 + 31) / 32 * 4;
    std::vector<uint8_t> bits(size_t(pitch) * size_t(height), 0xEE); // padding stays marked
    for (int row = 0; row < height; ++row) {
        const bool isTop = row >= height / 2; // row 0 is the bottom row
        const SColour c = isTop ? top : bottom;
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &bits[size_t(row) * size_t(pitch) + size_t(x) * 3];
            p[0] = uint8_t(c.b);
            p[1] = uint8_t(c.g);
            p[2] = uint8_t(c.r);
        }
    }
    return bits;
}

BITMAPINFOHEADER FrameFormat(int width, int height)
{
    BITMAPINFOHEADER f;
    f.biSize = 40;
    f.biWidth = width;
    f.biHeight = height;
    f.biPlanes = 1;
    f.biBitCount = 24;
    f.biCompression = BI_RGB;
    f.biSizeImage = uint32_t((width * 24 + 31) / 32 * 4 * height);
    return f;
}

AVISTREAMINFO VideoInfo(int rate, int width, int height)
{
    AVISTREAMINFO info;
    info.fccType = streamtypeVIDEO;
    info.dwScale = 1;
    info.dwRate = uint32_t(rate);
    info.dwSuggestedBufferSize = uint32_t(width * height);
    info.rcFrame = {0, 0, width, height};
    return info;
}

SColour TopColour(int frame)
{
    return {200, 40 * frame, 20};
}

constexpr SColour kBottom = {20, 60, 220};

void ExpectPixel(const QByteArray& rgb, int width, int x, int y, SColour c, int tolerance)
{
    const int at = (y * width + x) * 3;
    ASSERT_LE(at + 3, rgb.size());
    EXPECT_NEAR(uint8_t(rgb[at]), c.r, tolerance) << "red at " << x << "," << y;
    EXPECT_NEAR(uint8_t(rgb[at + 1]), c.g, tolerance) << "green at " << x << "," << y;
    EXPECT_NEAR(uint8_t(rgb[at + 2]), c.b, tolerance) << "blue at " << x << "," << y;
}

class AviFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        AVIFileInit();
    }
    void TearDown() override { AVIFileExit(); }
    QString Path(const char* name) const { return m_Dir.filePath(QString::fromLatin1(name)); }

    // Opens a movie file as the recorder does: one video stream of 30 frames a second in
    // the size and format of `format`.
    static void OpenMovie(const QByteArray& fileName, const BITMAPINFOHEADER& format,
                          PAVIFILE* file, PAVISTREAM* stream)
    {
        ASSERT_EQ(AVIFileOpen(file, fileName.constData(), OF_WRITE | OF_CREATE), AVIERR_OK);
        const AVISTREAMINFO info = VideoInfo(30, format.biWidth, format.biHeight);
        ASSERT_EQ(AVIFileCreateStream(*file, stream, &info), AVIERR_OK);
        ASSERT_EQ(AVIStreamSetFormat(*stream, 0, &format, 40), AVIERR_OK);
    }

    // Opens the movie `name` as OpenMovie does, in the test's folder or, with `onDisk`, on
    // a small tmpfs of its own (`disk`), and writes two frames of `bits` into it. Without
    // root no tmpfs is mounted: the case is left out, with `file` null. `path` (if given)
    // is where the file is.
    void OpenWithTwoFrames(const char* name, bool onDisk,
                           std::unique_ptr<testsupport::CFullDisk>& disk,
                           const BITMAPINFOHEADER& format, const std::vector<uint8_t>& bits,
                           PAVIFILE* file, PAVISTREAM* stream, QString* path = nullptr)
    {
        *file = nullptr;
        QString at = Path(name);
        if (onDisk) {
            disk = std::make_unique<testsupport::CFullDisk>();
            if (!disk->Mounted()) {
                std::cout << "[          ] no disk of its own without root: left out\n";
                return;
            }
            at = disk->Path(name);
        }
        if (path != nullptr)
            *path = at;
        ASSERT_NO_FATAL_FAILURE(OpenMovie(QFile::encodeName(at), format, file, stream));
        for (int frame = 0; frame < 2; ++frame)
            ASSERT_EQ(AVIStreamWrite(*stream, frame, 1, bits.data(), int32_t(bits.size()), 0,
                                     nullptr, nullptr),
                      AVIERR_OK);
    }

    QTemporaryDir m_Dir;
};

struct SMovieCase {
    const char* name;
    bool compressed;
    int width, height; // 33 wide: rows carry padding bytes
    int frames;
};

class AviMovieTest : public AviFileTest, public ::testing::WithParamInterface<SMovieCase> {};

// A movie written the way the recorder writes it plays back in ffmpeg: the stream
// header, the frame format, the frame count and every frame's picture right side up.
TEST_P(AviMovieTest, PlaysBackAsWritten)
{
    if (!mediaprobe::Available())
        GTEST_SKIP() << "ffprobe/ffmpeg not installed (scripts/setup.sh installs them)";
    const SMovieCase c = GetParam();
    const QString path = Path("movie.avi");

    PAVIFILE file = nullptr;
    ASSERT_EQ(AVIFileOpen(&file, QFile::encodeName(path).constData(), OF_WRITE | OF_CREATE),
              AVIERR_OK);
    PAVISTREAM stream = nullptr;
    const AVISTREAMINFO info = VideoInfo(30, c.width, c.height);
    ASSERT_EQ(AVIFileCreateStream(file, &stream, &info), AVIERR_OK);
    PAVISTREAM target = stream;
    PAVISTREAM compressed = nullptr;
    if (c.compressed) {
        AVICOMPRESSOPTIONS options;
        options.fccType = streamtypeVIDEO;
        options.fccHandler = fccMJPG;
        options.dwFlags = AVICOMPRESSF_VALID;
        ASSERT_EQ(AVIMakeCompressedStream(&compressed, stream, &options), AVIERR_OK);
        target = compressed;
    }
    const BITMAPINFOHEADER format = FrameFormat(c.width, c.height);
    ASSERT_EQ(AVIStreamSetFormat(target, 0, &format, int32_t(sizeof format)), AVIERR_OK);

    for (int i = 0; i < c.frames; ++i) {
        const std::vector<uint8_t> bits = MakeFrame(c.width, c.height, TopColour(i), kBottom);
        int32_t samples = 0, bytes = 0;
        ASSERT_EQ(AVIStreamWrite(target, i, 1, bits.data(), int32_t(bits.size()), AVIIF_KEYFRAME,
                                 &samples, &bytes),
                  AVIERR_OK);
        EXPECT_EQ(samples, 1);
        if (c.compressed) {
            EXPECT_GT(bytes, 0);
        } else {
            EXPECT_EQ(bytes, int32_t(bits.size()));
        }
    }
    if (compressed)
        AVIStreamRelease(compressed);
    AVIStreamRelease(stream);
    EXPECT_EQ(AVIFileRelease(file), 0u);

    const QMap<QString, QString> probe = mediaprobe::Probe(path);
    EXPECT_EQ(probe["error"], "");
    EXPECT_EQ(probe["codec_name"], c.compressed ? "mjpeg" : "rawvideo");
    EXPECT_EQ(probe["width"].toInt(), c.width);
    EXPECT_EQ(probe["height"].toInt(), c.height);
    EXPECT_EQ(probe["r_frame_rate"], "30/1");
    EXPECT_EQ(probe["nb_frames"].toInt(), c.frames);
    EXPECT_EQ(probe["nb_read_frames"].toInt(), c.frames);

    const std::vector<QByteArray> decoded = mediaprobe::DecodeFrames(path, c.width, c.height);
    ASSERT_EQ(int(decoded.size()), c.frames);
    const int tolerance = c.compressed ? 12 : 0;
    for (int i = 0; i < c.frames; ++i) {
        SCOPED_TRACE(i);
        ExpectPixel(decoded[size_t(i)], c.width, c.width / 2, c.height / 4, TopColour(i),
                    tolerance);
        ExpectPixel(decoded[size_t(i)], c.width, c.width / 2, c.height * 3 / 4, kBottom, tolerance);
        ExpectPixel(decoded[size_t(i)], c.width, c.width - 1, c.height - 1, kBottom, tolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(Movies, AviMovieTest,
                         ::testing::Values(SMovieCase{"Mjpeg", true, 64, 48, 3},
                                           SMovieCase{"MjpegOddSize", true, 33, 17, 2},
                                           SMovieCase{"Uncompressed", false, 64, 48, 3},
                                           SMovieCase{"UncompressedPaddedRows", false, 33, 17, 2}),
                         [](const ::testing::TestParamInfo<SMovieCase>& info) {
                             return info.param.name;
                         });

// Frames skipped over stay in the timeline as empty frames, so the movie keeps its length.
TEST_F(AviFileTest, SkippedFramesKeepTheTimeline)
{
    if (!mediaprobe::Available())
        GTEST_SKIP() << "ffprobe/ffmpeg not installed (scripts/setup.sh installs them)";
    const QString path = Path("gaps.avi");
    PAVIFILE file = nullptr;
    ASSERT_EQ(AVIFileOpen(&file, QFile::encodeName(path).constData(), OF_WRITE | OF_CREATE),
              AVIERR_OK);
    PAVISTREAM stream = nullptr, compressed = nullptr;
    const AVISTREAMINFO info = VideoInfo(10, 16, 16);
    ASSERT_EQ(AVIFileCreateStream(file, &stream, &info), AVIERR_OK);
    AVICOMPRESSOPTIONS options;
    ASSERT_TRUE(AVISaveOptions(&options));
    ASSERT_EQ(AVIMakeCompressedStream(&compressed, stream, &options), AVIERR_OK);
    const BITMAPINFOHEADER format = FrameFormat(16, 16);
    ASSERT_EQ(AVIStreamSetFormat(compressed, 0, &format, 40), AVIERR_OK);
    const std::vector<uint8_t> bits = MakeFrame(16, 16, TopColour(1), kBottom);
    ASSERT_EQ(
        AVIStreamWrite(compressed, 0, 1, bits.data(), int32_t(bits.size()), 0, nullptr, nullptr),
        AVIERR_OK);
    ASSERT_EQ(
        AVIStreamWrite(compressed, 4, 1, bits.data(), int32_t(bits.size()), 0, nullptr, nullptr),
        AVIERR_OK);
    // An earlier frame number than the ones written is refused.
    EXPECT_EQ(
        AVIStreamWrite(compressed, 2, 1, bits.data(), int32_t(bits.size()), 0, nullptr, nullptr),
        AVIERR_BADPARAM);
    // The file handle goes first here: the stream still holds the file (and the
    // compressed stream its source) until they are released.
    EXPECT_EQ(AVIFileRelease(file), 1u);
    AVIStreamRelease(compressed);
    AVIStreamRelease(stream);

    const QMap<QString, QString> probe = mediaprobe::Probe(path);
    EXPECT_EQ(probe["error"], "");
    EXPECT_EQ(probe["nb_frames"].toInt(), 5);
}

// Misuse and unsupported requests are refused with the matching result, never a crash.
TEST_F(AviFileTest, RefusesWhatItCannotWrite)
{
    PAVIFILE file = nullptr;
    EXPECT_EQ(AVIFileOpen(&file, QFile::encodeName(Path("missing/dir/x.avi")).constData(),
                          OF_WRITE | OF_CREATE),
              AVIERR_FILEOPEN);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(AVIFileOpen(&file, QFile::encodeName(Path("read.avi")).constData(), 0),
              AVIERR_UNSUPPORTED);

    const QString path = Path("refused.avi");
    ASSERT_EQ(AVIFileOpen(&file, QFile::encodeName(path).constData(), OF_WRITE | OF_CREATE),
              AVIERR_OK);
    PAVISTREAM stream = nullptr, second = nullptr, compressed = nullptr;
    AVISTREAMINFO info = VideoInfo(0, 8, 8);
    EXPECT_EQ(AVIFileCreateStream(file, &stream, &info), AVIERR_BADPARAM) << "rate 0";
    info = VideoInfo(30, 8, 8);
    ASSERT_EQ(AVIFileCreateStream(file, &stream, &info), AVIERR_OK);
    EXPECT_EQ(AVIFileCreateStream(file, &second, &info), AVIERR_UNSUPPORTED);

    AVICOMPRESSOPTIONS options;
    options.fccHandler = MakeFourCC('x', '2', '6', '4');
    options.dwFlags = AVICOMPRESSF_VALID;
    EXPECT_EQ(AVIMakeCompressedStream(&compressed, stream, &options), AVIERR_NOCOMPRESSOR);
    options.fccHandler = fccMJPG;
    ASSERT_EQ(AVIMakeCompressedStream(&compressed, stream, &options), AVIERR_OK);

    const std::vector<uint8_t> bits = MakeFrame(8, 8, TopColour(0), kBottom);
    EXPECT_EQ(
        AVIStreamWrite(compressed, 0, 1, bits.data(), int32_t(bits.size()), 0, nullptr, nullptr),
        AVIERR_BADFORMAT)
        << "no format yet";

    struct SFormatCase {
        const char* what;
        int width, height, bits;
        uint32_t compression;
    };
    const SFormatCase formats[] = {{"32-bit", 8, 8, 32, BI_RGB},
                                   {"compressed input", 8, 8, 24, fccMJPG},
                                   {"no width", 0, 8, 24, BI_RGB},
                                   {"top-down", 8, -8, 24, BI_RGB}};
    for (const SFormatCase& f : formats) {
        BITMAPINFOHEADER header = FrameFormat(f.width, f.height);
        header.biBitCount = uint16_t(f.bits);
        header.biCompression = f.compression;
        EXPECT_EQ(AVIStreamSetFormat(compressed, 0, &header, 40), AVIERR_BADFORMAT) << f.what;
    }
    const BITMAPINFOHEADER format = FrameFormat(8, 8);
    EXPECT_EQ(AVIStreamSetFormat(compressed, 0, &format, 20), AVIERR_BADPARAM) << "short";
    ASSERT_EQ(AVIStreamSetFormat(compressed, 0, &format, 40), AVIERR_OK);

    EXPECT_EQ(AVIStreamWrite(compressed, 0, 1, bits.data(), int32_t(bits.size()) - 1, 0, nullptr,
                             nullptr),
              AVIERR_BADPARAM)
        << "buffer shorter than a frame";
    EXPECT_EQ(AVIStreamWrite(stream, 0, 1, bits.data(), int32_t(bits.size()), 0, nullptr, nullptr),
              AVIERR_UNSUPPORTED)
        << "raw frames into a compressed file";
    EXPECT_EQ(
        AVIStreamWrite(compressed, 0, 1, bits.data(), int32_t(bits.size()), 0, nullptr, nullptr),
        AVIERR_OK);
    EXPECT_EQ(AVIStreamSetFormat(compressed, 0, &format, 40), AVIERR_UNSUPPORTED)
        << "format change after the first frame";

    AVIStreamRelease(compressed);
    AVIStreamRelease(stream);
    AVIFileRelease(file);

    // A full disk fails the frame write itself.
    if (QFile::exists("/dev/full")) {
        ASSERT_EQ(AVIFileOpen(&file, "/dev/full", OF_WRITE | OF_CREATE), AVIERR_OK);
        ASSERT_EQ(AVIFileCreateStream(file, &stream, &info), AVIERR_OK);
        ASSERT_EQ(AVIStreamSetFormat(stream, 0, &format, 40), AVIERR_OK);
        EXPECT_EQ(
            AVIStreamWrite(stream, 0, 1, bits.data(), int32_t(bits.size()), 0, nullptr, nullptr),
            AVIERR_FILEWRITE);
        AVIStreamRelease(stream);
        AVIFileRelease(file);
    }
    if (mediaprobe::Available()) {
        EXPECT_EQ(mediaprobe::Probe(path)["nb_read_frames"].toInt(), 1);
    }
}

} // namespace

namespace {

// A movie of frames encoded ahead (AVIEncodeFrame, which may run on any thread, then
// AVIStreamWriteEncoded) is byte for byte the movie of the same frames written whole;
// the encoder refuses what the stream would refuse.
TEST_F(AviFileTest, FramesEncodedAheadWriteTheSameMovie)
{
    const int width = 33, height = 20, frames = 5;
    const BITMAPINFOHEADER format = FrameFormat(width, height);
    AVICOMPRESSOPTIONS options;
    options.fccHandler = fccMJPG;
    options.dwFlags = AVICOMPRESSF_VALID;
    options.dwQuality = 6000;
    const int quality = AVICompressedQuality(&options);
    EXPECT_EQ(quality, 60);
    EXPECT_EQ(AVICompressedQuality(nullptr), 85) << "the compressor's default";

    const auto write = [&](const QString& path, bool ahead) {
        PAVIFILE file = nullptr;
        PAVISTREAM stream = nullptr, compressed = nullptr;
        const AVISTREAMINFO info = VideoInfo(30, width, height);
        EXPECT_EQ(AVIFileOpen(&file, QFile::encodeName(path).constData(), OF_WRITE | OF_CREATE),
                  AVIERR_OK);
        EXPECT_EQ(AVIFileCreateStream(file, &stream, &info), AVIERR_OK);
        EXPECT_EQ(AVIMakeCompressedStream(&compressed, stream, &options), AVIERR_OK);
        EXPECT_EQ(AVIStreamSetFormat(compressed, 0, &format, 40), AVIERR_OK);
        for (int i = 0; i < frames; ++i) {
            const std::vector<uint8_t> bits = MakeFrame(width, height, TopColour(i), kBottom);
            // Frame 3 is skipped: the gap is stored empty either way.
            const int32_t at = i < 3 ? i : i + 1;
            int32_t bytes = 0;
            if (!ahead) {
                EXPECT_EQ(AVIStreamWrite(compressed, at, 1, bits.data(), int32_t(bits.size()),
                                         AVIIF_KEYFRAME, nullptr, &bytes),
                          AVIERR_OK);
                continue;
            }
            std::vector<uint8_t> jpeg;
            EXPECT_EQ(AVIEncodeFrame(&format, quality, bits.data(), int32_t(bits.size()), &jpeg),
                      AVIERR_OK);
            EXPECT_EQ(AVIStreamWriteEncoded(compressed, at, jpeg.data(), int32_t(jpeg.size()),
                                            AVIIF_KEYFRAME, nullptr, &bytes),
                      AVIERR_OK);
            EXPECT_EQ(bytes, int32_t(jpeg.size()));
        }
        AVIStreamRelease(compressed);
        AVIStreamRelease(stream);
        AVIFileRelease(file);
        QFile movie(path);
        return movie.open(QIODevice::ReadOnly) ? movie.readAll() : QByteArray();
    };
    const QByteArray whole = write(Path("whole.avi"), false);
    ASSERT_FALSE(whole.isEmpty());
    EXPECT_TRUE(whole == write(Path("ahead.avi"), true));

    // What the encoder and the encoded write refuse.
    const std::vector<uint8_t> bits = MakeFrame(width, height, TopColour(0), kBottom);
    std::vector<uint8_t> jpeg;
    EXPECT_EQ(AVIEncodeFrame(&format, quality, bits.data(), int32_t(bits.size()) - 1, &jpeg),
              AVIERR_BADPARAM)
        << "buffer shorter than a frame";
    EXPECT_EQ(AVIEncodeFrame(&format, 0, bits.data(), int32_t(bits.size()), &jpeg), AVIERR_BADPARAM)
        << "quality 0";
    BITMAPINFOHEADER wide = format;
    wide.biBitCount = 32;
    EXPECT_EQ(AVIEncodeFrame(&wide, quality, bits.data(), int32_t(bits.size()), &jpeg),
              AVIERR_BADPARAM);
    ASSERT_EQ(AVIEncodeFrame(&format, quality, bits.data(), int32_t(bits.size()), &jpeg),
              AVIERR_OK);
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenMovie(QFile::encodeName(Path("raw.avi")), format, &file, &stream));
    EXPECT_EQ(
        AVIStreamWriteEncoded(stream, 0, jpeg.data(), int32_t(jpeg.size()), 0, nullptr, nullptr),
        AVIERR_UNSUPPORTED)
        << "an uncompressed stream takes no encoded frames";
    AVIStreamRelease(stream);
    AVIFileRelease(file);
}

} // namespace

namespace {

uint32_t U32At(const QByteArray& bytes, int at)
{
    uint32_t v = 0;
    if (at >= 0 && at + 4 <= bytes.size())
        std::memcpy(&v, bytes.constData() + at, 4);
    return v;
}

// A recording that the disk stops (full, or the file-size limit reached) is finished as
// far as it got: the headers count the whole frames written, the index lists them, and
// a player reads them all.
TEST_F(AviFileTest, ARecordingStoppedByTheDiskIsFinishedAsFarAsItGot)
{
    struct SStop {
        const char* name;
        std::function<bool(QString*)> prepare; // the movie's path; false: not possible here
        std::function<void()> release;
    };
    std::unique_ptr<testsupport::CFullDisk> disk;
    struct rlimit previous = {};
    const SStop stops[] = {
        {"file-size limit",
         [&](QString* path) {
             *path = Path("limit.avi");
             if (getrlimit(RLIMIT_FSIZE, &previous) != 0)
                 return false;
             struct rlimit small = previous;
             small.rlim_cur = 100000;
             return setrlimit(RLIMIT_FSIZE, &small) == 0;
         },
         [&] { setrlimit(RLIMIT_FSIZE, &previous); }},
        {"full disk",
         [&](QString* path) {
             disk = std::make_unique<testsupport::CFullDisk>();
             *path = disk->Path("full.avi");
             return disk->Mounted();
         },
         [] {}},
    };
    const int width = 64, height = 64;
    const BITMAPINFOHEADER format = FrameFormat(width, height);
    const std::vector<uint8_t> bits = MakeFrame(width, height, TopColour(2), kBottom);
    for (const SStop& stop : stops) {
        SCOPED_TRACE(stop.name);
        QString path;
        if (!stop.prepare(&path)) {
            stop.release();
            continue; // a tmpfs needs root
        }
        PAVIFILE file = nullptr;
        PAVISTREAM stream = nullptr;
        ASSERT_NO_FATAL_FAILURE(OpenMovie(QFile::encodeName(path), format, &file, &stream));
        int written = 0;
        while (written < 1000 &&
               AVIStreamWrite(stream, written, 1, bits.data(), int32_t(bits.size()), 0, nullptr,
                              nullptr) == AVIERR_OK)
            ++written;
        AVIStreamRelease(stream);
        AVIFileRelease(file); // still under the limit, on the full disk
        stop.release();
        ASSERT_GT(written, 1);
        ASSERT_LT(written, 1000) << "the disk stopped the recording";

        QFile movie(path);
        ASSERT_TRUE(movie.open(QIODevice::ReadOnly));
        const QByteArray bytes = movie.readAll();
        const uint32_t frames = U32At(bytes, 48); // the main header's frame count
        EXPECT_GE(frames, uint32_t(written - 1)) << "at most the last frame is given up";
        EXPECT_LE(frames, uint32_t(written));
        EXPECT_EQ(U32At(bytes, 4), uint32_t(bytes.size() - 8)) << "the RIFF size";
        const int index = bytes.size() - 8 - int(frames) * 16;
        EXPECT_EQ(bytes.mid(index, 4), QByteArray("idx1"));
        EXPECT_EQ(U32At(bytes, index + 4), frames * 16);
        if (mediaprobe::Available()) {
            EXPECT_EQ(mediaprobe::Probe(path)["nb_read_frames"].toUInt(), frames);
        }
        disk.reset();
    }
}

} // namespace

namespace {

// A program that must end while its recorder's thread is stuck finishes the open movie
// from another thread: every frame written plays, and nothing more is written to it.
TEST_F(AviFileTest, AMovieFinishedForAnExitKeepsItsWholeFramesAndTakesNoMore)
{
    const QString path = Path("exit.avi");
    const QString other = Path("other.avi");
    PAVIFILE file = nullptr, otherFile = nullptr;
    PAVISTREAM stream = nullptr, compressed = nullptr;
    ASSERT_EQ(AVIFileOpen(&file, QFile::encodeName(path).constData(), OF_WRITE | OF_CREATE),
              AVIERR_OK);
    ASSERT_EQ(AVIFileOpen(&otherFile, QFile::encodeName(other).constData(), OF_WRITE | OF_CREATE),
              AVIERR_OK);
    const AVISTREAMINFO info = VideoInfo(30, 16, 16);
    ASSERT_EQ(AVIFileCreateStream(file, &stream, &info), AVIERR_OK);
    AVICOMPRESSOPTIONS options;
    ASSERT_TRUE(AVISaveOptions(&options));
    ASSERT_EQ(AVIMakeCompressedStream(&compressed, stream, &options), AVIERR_OK);
    const BITMAPINFOHEADER format = FrameFormat(16, 16);
    ASSERT_EQ(AVIStreamSetFormat(compressed, 0, &format, 40), AVIERR_OK);
    const std::vector<uint8_t> bits = MakeFrame(16, 16, TopColour(1), kBottom);
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_EQ(AVIStreamWrite(compressed, frame, 1, bits.data(), int32_t(bits.size()), 0,
                                 nullptr, nullptr),
                  AVIERR_OK);
    // A file closed before is not touched again.
    ASSERT_EQ(AVIFileRelease(otherFile), 0u);
    const QByteArray otherBytes = [&other] {
        QFile f(other);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    bool finished = false;
    std::thread([&finished] { finished = AVIFinishOpenFilesForExit(5.0); }).join();
    EXPECT_TRUE(finished);
    EXPECT_EQ(
        AVIStreamWrite(compressed, 3, 1, bits.data(), int32_t(bits.size()), 0, nullptr, nullptr),
        AVIERR_FILEWRITE);
    QFile movie(path);
    ASSERT_TRUE(movie.open(QIODevice::ReadOnly));
    const QByteArray bytes = movie.readAll();
    EXPECT_EQ(U32At(bytes, 48), 3u) << "the main header's frame count";
    EXPECT_EQ(U32At(bytes, 4), uint32_t(bytes.size() - 8)) << "the RIFF size";
    EXPECT_EQ(bytes.mid(bytes.size() - 8 - 3 * 16, 4), QByteArray("idx1"));
    // The releases after it only free the handles.
    AVIStreamRelease(compressed);
    AVIStreamRelease(stream);
    EXPECT_EQ(AVIFileRelease(file), 0u);
    movie.seek(0);
    EXPECT_EQ(movie.readAll(), bytes);
    QFile otherMovie(other);
    ASSERT_TRUE(otherMovie.open(QIODevice::ReadOnly));
    EXPECT_EQ(otherMovie.readAll(), otherBytes);
    if (mediaprobe::Available()) {
        const QMap<QString, QString> probe = mediaprobe::Probe(path);
        EXPECT_EQ(probe["error"], "");
        EXPECT_EQ(probe["nb_read_frames"].toInt(), 3);
    }
    EXPECT_TRUE(AVIFinishOpenFilesForExit(0.0)) << "nothing left open";
}

// The file-size limit stops a recording right after a whole frame, with no room for the
// index: the last frame is given up for it, and the headers count only the frames the
// index lists.
TEST_F(AviFileTest, AFrameGivenUpForTheIndexIsNotCounted)
{
    const QString path = Path("tight.avi");
    const int width = 16, height = 16;
    const BITMAPINFOHEADER format = FrameFormat(width, height);
    const std::vector<uint8_t> bits = MakeFrame(width, height, TopColour(3), kBottom);
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenMovie(QFile::encodeName(path), format, &file, &stream));
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_EQ(AVIStreamWrite(stream, frame, 1, bits.data(), int32_t(bits.size()), 0, nullptr,
                                 nullptr),
                  AVIERR_OK);
    // Each frame reaches the disk as it is written: the file ends after the third one.
    // The limit leaves 20 bytes past it, less than the index of three frames needs.
    struct rlimit previous = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct rlimit tight = previous;
    tight.rlim_cur = rlim_t(QFileInfo(path).size() + 20);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    EXPECT_EQ(AVIStreamWrite(stream, 3, 1, bits.data(), int32_t(bits.size()), 0, nullptr, nullptr),
              AVIERR_FILEWRITE);
    AVIStreamRelease(stream);
    AVIFileRelease(file);
    setrlimit(RLIMIT_FSIZE, &previous);

    QFile movie(path);
    ASSERT_TRUE(movie.open(QIODevice::ReadOnly));
    const QByteArray bytes = movie.readAll();
    const int index = bytes.size() - 8 - 2 * 16;
    ASSERT_EQ(bytes.mid(index, 4), QByteArray("idx1"));
    EXPECT_EQ(U32At(bytes, index + 4), 2u * 16u) << "two frames indexed";
    EXPECT_EQ(U32At(bytes, 48), 2u) << "the main header's frame count";
    EXPECT_EQ(U32At(bytes, 140), 2u) << "the stream header's length";
    EXPECT_EQ(U32At(bytes, 4), uint32_t(bytes.size() - 8)) << "the RIFF size";
    if (mediaprobe::Available()) {
        EXPECT_EQ(mediaprobe::Probe(path)["nb_read_frames"].toInt(), 2);
    }
}

} // namespace

namespace {

// Finishing tells whether the movie was written whole: a disk that refused any write
// (here /dev/full, a disk that is always full, and the file-size limit) makes a movie
// that is not the one asked for, even when the frames before the refusal play.
TEST_F(AviFileTest, FinishingSaysWhetherTheMovieWasWrittenWhole)
{
    struct SCase {
        const char* name;
        const char* path; // null: a file of the test's folder
        int frames;       // frames given to the stream
        rlim_t limit;     // file-size limit from the start; 0: none
        bool whole;
    };
    const SCase cases[] = {
        {"three frames on a disk with room", nullptr, 3, 0, true},
        {"no frame on a disk with room", nullptr, 0, 0, true},
        {"no frame on a full disk", "/dev/full", 0, 0, false},
        {"frames refused by a full disk", "/dev/full", 2, 0, false},
        {"no room for the headers below the file-size limit", nullptr, 0, 100, false},
        {"frames cut by the file-size limit", nullptr, 4, 2000, false},
    };
    const int width = 16, height = 16;
    const BITMAPINFOHEADER format = FrameFormat(width, height);
    const std::vector<uint8_t> bits = MakeFrame(width, height, TopColour(1), kBottom);
    struct rlimit previous = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray path = c.path ? QByteArray(c.path) : QFile::encodeName(Path("m.avi"));
        PAVIFILE file = nullptr;
        PAVISTREAM stream = nullptr;
        ASSERT_NO_FATAL_FAILURE(OpenMovie(path, format, &file, &stream));
        if (c.limit) {
            struct rlimit small = previous;
            small.rlim_cur = c.limit;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        for (int frame = 0; frame < c.frames; ++frame)
            AVIStreamWrite(stream, frame, 1, bits.data(), int32_t(bits.size()), 0, nullptr,
                           nullptr);
        const AVIRESULT expected = c.whole ? AVIERR_OK : AVIERR_FILEWRITE;
        EXPECT_EQ(AVIFileFinish(file), expected);
        setrlimit(RLIMIT_FSIZE, &previous);
        EXPECT_EQ(AVIFileFinish(file), expected) << "asked again";
        EXPECT_EQ(AVIStreamWrite(stream, c.frames, 1, bits.data(), int32_t(bits.size()), 0, nullptr,
                                 nullptr),
                  AVIERR_FILEWRITE)
            << "nothing is written after the finish";
        AVIStreamRelease(stream);
        EXPECT_EQ(AVIFileRelease(file), 0u);
        if (c.whole && mediaprobe::Available()) {
            EXPECT_EQ(mediaprobe::Probe(QFile::decodeName(path))["nb_read_frames"].toInt(),
                      c.frames);
        }
    }
}

// The finish for an exit (the end watchdog's) says so too when an open movie could
// not be written whole; the whole ones beside it are finished all the same.
TEST_F(AviFileTest, FinishingForAnExitSaysAMovieNotWrittenWhole)
{
    PAVIFILE full = nullptr, room = nullptr;
    ASSERT_EQ(AVIFileOpen(&full, "/dev/full", OF_WRITE | OF_CREATE), AVIERR_OK);
    ASSERT_EQ(
        AVIFileOpen(&room, QFile::encodeName(Path("room.avi")).constData(), OF_WRITE | OF_CREATE),
        AVIERR_OK);
    bool finished = true;
    std::thread([&finished] { finished = AVIFinishOpenFilesForExit(5.0); }).join();
    EXPECT_FALSE(finished);
    EXPECT_EQ(AVIFileFinish(full), AVIERR_FILEWRITE);
    EXPECT_EQ(AVIFileFinish(room), AVIERR_OK);
    EXPECT_GT(QFileInfo(Path("room.avi")).size(), 0) << "its headers and index were written";
    EXPECT_EQ(AVIFileRelease(full), 0u);
    EXPECT_EQ(AVIFileRelease(room), 0u);
    EXPECT_TRUE(AVIFinishOpenFilesForExit(0.0)) << "nothing left open";
}

} // namespace

namespace {

// The disk of the flush below; null: it fails without filling one.
testsupport::CFullDisk* s_pDiskFilledByTheFlush = nullptr;

// A flush that finds the disk full: the frame's bytes were taken, but do not reach the
// disk. On a disk of its own it first fills that disk, so that finishing the movie meets
// a full disk.
int FlushOntoAFullDisk(FILE*)
{
    if (s_pDiskFilledByTheFlush)
        s_pDiskFilledByTheFlush->Fill();
    errno = ENOSPC;
    return EOF;
}

// A frame whose flush fails is not written, and the movie is not whole, however it is
// finished (by the recorder, or for an exit while the recorder cannot come back), even
// when the index and the headers then find room: the frames before it still play.
TEST_F(AviFileTest, AFrameWhoseFlushFailedLeavesAMovieNotWrittenWhole)
{
    struct SCase {
        const char* name;
        bool fullDisk; // a small tmpfs, filled by the flush (needs root)
        bool forExit;  // AVIFinishOpenFilesForExit instead of AVIFileFinish
    };
    const SCase cases[] = {
        {"a file of the test's folder, finished by the recorder", false, false},
        {"a file of the test's folder, finished for an exit", false, true},
        {"a full disk, finished by the recorder", true, false},
        {"a full disk, finished for an exit", true, true},
    };
    const int width = 64, height = 64;
    const BITMAPINFOHEADER format = FrameFormat(width, height);
    const std::vector<uint8_t> bits = MakeFrame(width, height, TopColour(4), kBottom);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<testsupport::CFullDisk> disk;
        PAVIFILE file = nullptr;
        PAVISTREAM stream = nullptr;
        QString path;
        ASSERT_NO_FATAL_FAILURE(
            OpenWithTwoFrames("flush.avi", c.fullDisk, disk, format, bits, &file, &stream, &path));
        if (file == nullptr)
            continue;
        s_pDiskFilledByTheFlush = disk.get();
        AVISetFlushForTesting(FlushOntoAFullDisk);
        const AVIRESULT failed =
            AVIStreamWrite(stream, 2, 1, bits.data(), int32_t(bits.size()), 0, nullptr, nullptr);
        AVISetFlushForTesting(nullptr);
        s_pDiskFilledByTheFlush = nullptr;
        EXPECT_EQ(failed, AVIERR_FILEWRITE);
        EXPECT_EQ(
            AVIStreamWrite(stream, 3, 1, bits.data(), int32_t(bits.size()), 0, nullptr, nullptr),
            AVIERR_FILEWRITE)
            << "nothing is written after a failed frame";

        bool whole = true;
        if (c.forExit)
            std::thread([&whole] { whole = AVIFinishOpenFilesForExit(5.0); }).join();
        else
            whole = AVIFileFinish(file) == AVIERR_OK;
        EXPECT_FALSE(whole) << "a frame was lost";
        AVIStreamRelease(stream);
        EXPECT_EQ(AVIFileRelease(file), 0u);

        QFile movie(path);
        ASSERT_TRUE(movie.open(QIODevice::ReadOnly));
        const QByteArray bytes = movie.readAll();
        EXPECT_EQ(U32At(bytes, 48), 2u) << "the main header's frame count";
        EXPECT_EQ(U32At(bytes, 4), uint32_t(bytes.size() - 8)) << "the RIFF size";
        EXPECT_EQ(bytes.mid(bytes.size() - 8 - 2 * 16, 4), QByteArray("idx1"));
        if (mediaprobe::Available()) {
            EXPECT_EQ(mediaprobe::Probe(path)["nb_read_frames"].toInt(), 2);
        }
    }
}

// The reason the flush below gives; and whether it first puts a file-size limit below
// the file's size, so that the finish that follows is refused with a reason of its own.
int s_FlushRefusal = 0;
bool s_FlushLimitsTheFileSize = false;

int FlushRefusedWithTheGivenReason(FILE*)
{
    if (s_FlushLimitsTheFileSize) {
        struct rlimit small = {};
        getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = 100;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    errno = s_FlushRefusal;
    return EOF;
}

// A file that the disk refuses keeps the system's reason of its first refusal, taken at
// the call that failed: a full file system's, the file-size limit's, a flush's, through
// the finish until the release, even when the finish is then refused for a reason of its
// own. A movie written whole has none.
TEST_F(AviFileTest, AFileTheDiskRefusesKeepsTheReasonOfItsFirstRefusal)
{
    enum EStop { kNone, kFullDisk, kFileSizeLimit, kFlush, kFlushThenFileSizeLimit };
    struct SCase {
        const char* name;
        EStop stop;
        int refusal;
    };
    const SCase cases[] = {
        {"written whole", kNone, 0},
        {"a full file system", kFullDisk, ENOSPC},
        {"the file-size limit", kFileSizeLimit, EFBIG},
        {"a flush refused", kFlush, EIO},
        {"a flush refused, the finish meeting the file-size limit", kFlushThenFileSizeLimit, EIO},
    };
    const int width = 64, height = 64;
    const BITMAPINFOHEADER format = FrameFormat(width, height);
    const std::vector<uint8_t> bits = MakeFrame(width, height, TopColour(1), kBottom);
    struct rlimit previous = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<testsupport::CFullDisk> disk;
        PAVIFILE file = nullptr;
        PAVISTREAM stream = nullptr;
        ASSERT_NO_FATAL_FAILURE(OpenWithTwoFrames("refused.avi", c.stop == kFullDisk, disk, format,
                                                  bits, &file, &stream));
        if (file == nullptr)
            continue;
        EXPECT_EQ(AVIFileRefusal(file), 0) << "before any refusal";
        if (c.stop == kFullDisk) {
            ASSERT_TRUE(disk->Fill());
        }
        if (c.stop == kFileSizeLimit) {
            struct rlimit small = previous;
            small.rlim_cur = 100;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        if (c.stop == kFlush || c.stop == kFlushThenFileSizeLimit) {
            s_FlushLimitsTheFileSize = c.stop == kFlushThenFileSizeLimit;
            s_FlushRefusal = c.refusal;
            AVISetFlushForTesting(FlushRefusedWithTheGivenReason);
        }
        const AVIRESULT written =
            AVIStreamWrite(stream, 2, 1, bits.data(), int32_t(bits.size()), 0, nullptr, nullptr);
        AVISetFlushForTesting(nullptr);
        EXPECT_EQ(written, c.stop == kNone ? AVIERR_OK : AVIERR_FILEWRITE);
        EXPECT_EQ(AVIFileRefusal(file), c.refusal) << std::strerror(AVIFileRefusal(file));
        EXPECT_EQ(AVIFileFinish(file) == AVIERR_OK, c.stop == kNone);
        setrlimit(RLIMIT_FSIZE, &previous);
        EXPECT_EQ(AVIFileRefusal(file), c.refusal) << "after the finish";
        AVIStreamRelease(stream);
        EXPECT_EQ(AVIFileRelease(file), 0u);
    }
}

// A program that must end names the movies it leaves behind: the files open now.
TEST_F(AviFileTest, TheOpenFilesAreNamedUntilTheyAreClosed)
{
    const QByteArray first = QFile::encodeName(Path("first.avi"));
    const QByteArray second = QFile::encodeName(Path("second.avi"));
    PAVIFILE a = nullptr, b = nullptr;
    ASSERT_EQ(AVIFileOpen(&a, first.constData(), OF_WRITE | OF_CREATE), AVIERR_OK);
    ASSERT_EQ(AVIFileOpen(&b, second.constData(), OF_WRITE | OF_CREATE), AVIERR_OK);
    EXPECT_EQ(AVIOpenFilePaths(),
              (std::vector<std::string>{first.toStdString(), second.toStdString()}));
    EXPECT_EQ(AVIFileFinish(a), AVIERR_OK);
    EXPECT_EQ(AVIOpenFilePaths(), std::vector<std::string>{second.toStdString()});
    EXPECT_EQ(AVIFileRelease(a), 0u);
    EXPECT_EQ(AVIFileRelease(b), 0u);
    EXPECT_TRUE(AVIOpenFilePaths().empty());
}

// A file opened to replace an earlier one on its first frame leaves the earlier file as
// it was until a frame is written whole: finished, released or ended for an exit before
// that, or with its first frame refused by the disk, it leaves no trace in the folder.
// Its first frame gives it the name, and it is named by that name while it is open.
TEST_F(AviFileTest, AFileReplacesTheEarlierOneOnlyWithItsFirstFrame)
{
    enum EEnd { kRelease, kFinish, kExitFinish };
    struct SCase {
        const char* name;
        int frames;
        rlim_t limit; // 0: none; else the file-size limit while the frames are written
        EEnd end;
        bool replaced;
    };
    const SCase cases[] = {
        {"released without a frame", 0, 0, kRelease, false},
        {"finished without a frame", 0, 0, kFinish, false},
        {"finished for an exit without a frame", 0, 0, kExitFinish, false},
        {"its first frame refused by the disk", 1, 100, kRelease, false},
        {"with a frame", 1, 0, kRelease, true},
        {"with frames, finished for an exit", 3, 0, kExitFinish, true},
    };
    const QByteArray earlier = QByteArray("an earlier movie\n").repeated(50);
    const BITMAPINFOHEADER format = FrameFormat(16, 8);
    const std::vector<uint8_t> frame = MakeFrame(16, 8, TopColour(1), kBottom);
    struct rlimit previous;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir(m_Dir.filePath("run-XXXXXX"));
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath("movie.avi");
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(earlier), earlier.size());
        }
        const QByteArray name = QFile::encodeName(path);
        PAVIFILE file = nullptr;
        ASSERT_EQ(
            AVIFileOpen(&file, name.constData(), OF_WRITE | OF_CREATE | OF_REPLACE_ON_FIRST_FRAME),
            AVIERR_OK);
        EXPECT_EQ(AVIOpenFilePaths(), std::vector<std::string>{name.toStdString()});
        const AVISTREAMINFO info = VideoInfo(30, 16, 8);
        PAVISTREAM stream = nullptr;
        ASSERT_EQ(AVIFileCreateStream(file, &stream, &info), AVIERR_OK);
        ASSERT_EQ(AVIStreamSetFormat(stream, 0, &format, 40), AVIERR_OK);
        QFile readBack(path);
        ASSERT_TRUE(readBack.open(QIODevice::ReadOnly));
        EXPECT_EQ(readBack.readAll(), earlier) << "touched before a frame";
        if (c.limit) {
            struct rlimit small = previous;
            small.rlim_cur = c.limit;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        bool written = true;
        for (int i = 0; i < c.frames; ++i)
            written = AVIStreamWrite(stream, i, 1, frame.data(), int32_t(frame.size()),
                                     AVIIF_KEYFRAME, nullptr, nullptr) == AVIERR_OK &&
                      written;
        setrlimit(RLIMIT_FSIZE, &previous);
        EXPECT_EQ(written, c.limit == 0);
        if (c.end == kFinish) {
            EXPECT_EQ(AVIFileFinish(file), AVIERR_OK);
        }
        if (c.end == kExitFinish) {
            std::vector<AVIFinishedFile> finished;
            EXPECT_TRUE(AVIFinishOpenFilesForExit(5.0, &finished));
            ASSERT_EQ(finished.size(), 1u);
            EXPECT_EQ(finished[0].path, name.toStdString());
            EXPECT_EQ(finished[0].frames, uint32_t(c.frames));
        }
        AVIStreamRelease(stream);
        EXPECT_EQ(AVIFileRelease(file), 0u);
        EXPECT_TRUE(AVIOpenFilePaths().empty());

        QFile after(path);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        const QByteArray bytes = after.readAll();
        if (c.replaced) {
            EXPECT_TRUE(bytes.startsWith("RIFF")) << "not replaced";
            if (mediaprobe::Available()) {
                EXPECT_EQ(mediaprobe::Probe(path)["nb_read_frames"], QString::number(c.frames));
            }
        } else {
            EXPECT_EQ(bytes, earlier);
        }
        EXPECT_EQ(
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"movie.avi"})
            << "a temporary file left behind";
    }
}

} // namespace

namespace {

// A file opened as the recorder opens it (replacing an earlier file of its name on its
// first frame), with `frames` frames written.
struct SReplacingMovie {
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
};

void OpenReplacingMovie(const QByteArray& path, int frames, SReplacingMovie* movie)
{
    const BITMAPINFOHEADER format = FrameFormat(16, 8);
    const std::vector<uint8_t> bits = MakeFrame(16, 8, TopColour(2), kBottom);
    ASSERT_EQ(AVIFileOpen(&movie->file, path.constData(),
                          OF_WRITE | OF_CREATE | OF_REPLACE_ON_FIRST_FRAME),
              AVIERR_OK);
    const AVISTREAMINFO info = VideoInfo(30, 16, 8);
    ASSERT_EQ(AVIFileCreateStream(movie->file, &movie->stream, &info), AVIERR_OK);
    ASSERT_EQ(AVIStreamSetFormat(movie->stream, 0, &format, 40), AVIERR_OK);
    for (int i = 0; i < frames; ++i)
        ASSERT_EQ(AVIStreamWrite(movie->stream, i, 1, bits.data(), int32_t(bits.size()),
                                 AVIIF_KEYFRAME, nullptr, nullptr),
                  AVIERR_OK);
}

void Release(SReplacingMovie& movie)
{
    AVIStreamRelease(movie.stream);
    EXPECT_EQ(AVIFileRelease(movie.file), 0u);
}

int FramesIn(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.read(52);
    return bytes.size() == 52 && bytes.startsWith("RIFF") ? int(U32At(bytes, 48)) : -1;
}

// A movie whose file no longer has its name when it is finished was not made, whatever
// took the name: removed, its folder removed, a user's file put in its place, or
// another recording of the name that took it later. The finish says so (also for an
// exit), leaves what now has the name alone, and says it again when asked again. The
// one that took the name last keeps it, with its own frames.
TEST_F(AviFileTest, AMovieThatLostItsNameIsNotMade)
{
    enum ELoss { kKept, kRemoved, kFolderRemoved, kReplacedByAUser, kTakenByAnotherRecording };
    struct SCase {
        const char* name;
        ELoss loss;
        bool forExit; // AVIFinishOpenFilesForExit instead of AVIFileFinish
    };
    const SCase cases[] = {
        {"kept its name", kKept, false},
        {"removed", kRemoved, false},
        {"removed, finished for an exit", kRemoved, true},
        {"its folder removed", kFolderRemoved, false},
        {"a user's file put in its place", kReplacedByAUser, false},
        {"taken by another recording of the name", kTakenByAnotherRecording, false},
        {"taken by another recording, finished for an exit", kTakenByAnotherRecording, true},
    };
    const QByteArray usersFile = "a file of the user's, not a movie\n";
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir(m_Dir.filePath("run-XXXXXX"));
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.filePath("movies");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + "/movie.avi";
        const QByteArray name = QFile::encodeName(path);
        SReplacingMovie first, second;
        ASSERT_NO_FATAL_FAILURE(OpenReplacingMovie(name, 3, &first));
        switch (c.loss) {
        case kKept:
            break;
        case kRemoved:
            ASSERT_TRUE(QFile::remove(path));
            break;
        case kFolderRemoved:
            ASSERT_TRUE(QDir(folder).removeRecursively());
            break;
        case kReplacedByAUser: {
            QFile file(dir.filePath("user.avi"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(usersFile), usersFile.size());
            file.close();
            ASSERT_EQ(::rename(QFile::encodeName(file.fileName()).constData(), name.constData()),
                      0);
            break;
        }
        case kTakenByAnotherRecording:
            ASSERT_NO_FATAL_FAILURE(OpenReplacingMovie(name, 2, &second));
            break;
        }
        const bool lost = c.loss != kKept;
        if (c.forExit) {
            std::vector<AVIFinishedFile> finished;
            EXPECT_EQ(AVIFinishOpenFilesForExit(5.0, &finished), !lost);
            ASSERT_EQ(finished.size(), second.file ? 2u : 1u);
            EXPECT_EQ(finished[0].whole, !lost) << "the first recording";
            if (second.file) {
                EXPECT_TRUE(finished[1].whole) << "the recording that took the name";
            }
        }
        const AVIRESULT expected = lost ? AVIERR_NAMELOST : AVIERR_OK;
        EXPECT_EQ(AVIFileFinish(first.file), expected);
        EXPECT_EQ(AVIFileFinish(first.file), expected) << "asked again";
        if (second.file) {
            EXPECT_EQ(AVIFileFinish(second.file), AVIERR_OK);
            Release(second);
        }
        Release(first);

        switch (c.loss) {
        case kKept:
            EXPECT_EQ(FramesIn(path), 3);
            break;
        case kRemoved:
        case kFolderRemoved:
            EXPECT_FALSE(QFileInfo::exists(path)) << "made again";
            break;
        case kReplacedByAUser: {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), usersFile) << "the user's file was touched";
            break;
        }
        case kTakenByAnotherRecording:
            EXPECT_EQ(FramesIn(path), 2) << "the name holds the frames of the one that took it";
            break;
        }
    }
}

// The hidden name of movie while process pid writes it, as the recorder writes it: the
// movie's name cut so that the whole takes the folder's longest name (255 bytes here),
// or cut shorter by a few bytes.
QString HiddenName(const QString& movie, const QString& pid, const QString& number, int shorter = 0)
{
    const QString tail = "." + pid + "-" + number + ".part";
    return "." + movie.left(255 - 1 - int(tail.size()) - shorter) + tail;
}

// The hidden files that runs ended by force left beside a movie, of its name, are removed
// when a recording of that name opens its file, also where its name had to be cut;
// nothing else is, however alike: another movie's (one whose name is cut alike too), a
// running process's (this one's too), names not written as the recorder writes them
// (cut elsewhere), a link named as one (nor what it points to), a file with a further
// name, a folder. The earlier movie stays until a first frame, and what the removal
// opened (each leftover, to take its lock) is closed again.
TEST_F(AviFileTest, LeftoversOfEndedRunsAreRemovedAndNothingElse)
{
    const QString dead = QString::number(EndedProcess());
    ASSERT_EQ(::kill(pid_t(dead.toInt()), 0), -1);
    const QString alive = QString::number(getppid());
    const QString own = QString::number(getpid());
    QTemporaryDir dir(m_Dir.filePath("run-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    QTemporaryDir elsewhere(m_Dir.filePath("elsewhere-XXXXXX"));
    ASSERT_TRUE(elsewhere.isValid());
    const QString target = elsewhere.filePath("target.avi");

    const QStringList removed = {
        ".movie.avi." + dead + "-0.part",
        ".movie.avi." + dead + "-17.part",
        ".movie.avi." + dead + "-4294967295.part",
    };
    const QStringList keptFiles = {
        "movie.avi", // the earlier movie
        ".movie.avi." + alive + "-0.part",
        ".movie.avi." + own + "-0.part",
        ".other.avi." + dead + "-0.part",
        ".xmovie.avi." + dead + "-0.part",
        "movie.avi." + dead + "-0.part",
        ".movie.avi.0" + dead + "-0.part",
        ".movie.avi.+" + dead + "-0.part",
        ".movie.avi." + dead + "-00.part",
        ".movie.avi." + dead + "-.part",
        ".movie.avi." + dead + ".part",
        ".movie.avi." + dead + "-0-1.part",
        ".movie.avi." + dead + "-4294967296.part",
        ".movie.avi." + dead + "-0.part.bak",
        ".movie.avi." + dead + "-0.PART",
        ".movie.avi.0-0.part",
        ".movie.avi.99999999999-0.part",
        ".movie.avi." + dead + "-2.part", // with a further name
    };
    // A movie whose name fills the folder's longest name but for 5 bytes, and another
    // alike in all the bytes its hidden names keep.
    const QString longMovie = QString(246, 'm') + ".avi";
    const QString alikeMovie = QString(246, 'm') + ".avj";
    const QStringList longRemoved = {
        HiddenName(longMovie, dead, "0"),
        HiddenName(longMovie, dead, "17"),
        HiddenName(longMovie, dead, "4294967295"),
    };
    const QStringList longKept = {
        HiddenName(longMovie, alive, "0"),
        HiddenName(longMovie, own, "0"),
        HiddenName(longMovie, dead, "0", 1),
        HiddenName(longMovie, dead, "17", 3),
        HiddenName("n" + longMovie.mid(1), dead, "0"),
        HiddenName(longMovie, dead, "0", 1) + ".",
    };
    ASSERT_EQ(HiddenName(alikeMovie, dead, "0"), longRemoved[0]) << "alike in what is kept";
    ASSERT_EQ(longRemoved[0].toUtf8().size(), 255);
    const QString link = ".movie.avi." + dead + "-1.part";
    const QString folder = ".movie.avi." + dead + "-3.part";
    for (const QString& name : removed + keptFiles + longRemoved + longKept + QStringList{target}) {
        QFile file(name.startsWith('/') ? name : dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        ASSERT_EQ(file.write(name.toUtf8()), name.toUtf8().size());
    }
    ASSERT_TRUE(QFile::link(target, dir.filePath(link)));
    ASSERT_EQ(::link(QFile::encodeName(dir.filePath(keptFiles.back())).constData(),
                     QFile::encodeName(elsewhere.filePath("second name")).constData()),
              0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(folder));
    const std::vector<std::string> descriptors = testsupport::OpenDescriptors();

    SReplacingMovie movie;
    ASSERT_NO_FATAL_FAILURE(
        OpenReplacingMovie(QFile::encodeName(dir.filePath("movie.avi")), 0, &movie));
    Release(movie);
    const auto found = [&dir] {
        QStringList entries =
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        entries.sort();
        return entries;
    };
    QStringList expected = keptFiles + longRemoved + longKept + QStringList{link, folder};
    expected.sort();
    EXPECT_EQ(found(), expected) << "another movie's are not taken";

    ASSERT_NO_FATAL_FAILURE(
        OpenReplacingMovie(QFile::encodeName(dir.filePath(longMovie)), 0, &movie));
    Release(movie);
    expected = keptFiles + longKept + QStringList{link, folder};
    expected.sort();
    EXPECT_EQ(found(), expected);
    EXPECT_EQ(testsupport::OpenDescriptors(), descriptors);
    for (const QString& name : keptFiles + longKept) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), name.toUtf8()) << name.toStdString() << " was touched";
    }
    QFile pointedTo(target);
    ASSERT_TRUE(pointedTo.open(QIODevice::ReadOnly));
    EXPECT_EQ(pointedTo.readAll(), target.toUtf8()) << "the file a link points to was touched";
}

// A movie's hidden file whose writer still holds its lock stays, though its process id
// names no process here: the writer may be at work on another host sharing the folder,
// or in another process id space. Once the lock is let go, the next recording of the
// name removes it.
TEST_F(AviFileTest, AHiddenMovieIsRemovedOnlyOnceItsWriterLetsItsLockGo)
{
    const QString dead = QString::number(EndedProcess());
    ASSERT_EQ(::kill(pid_t(dead.toInt()), 0), -1);
    for (const testsupport::SLockHolder& h : testsupport::kLockHolders) {
        SCOPED_TRACE(h.what);
        QTemporaryDir dir(m_Dir.filePath("run-XXXXXX"));
        ASSERT_TRUE(dir.isValid());
        const QString hidden = ".movie.avi." + dead + "-0.part";
        {
            QFile file(dir.filePath(hidden));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write("being written"), 13);
        }
        testsupport::CHeldLock lock(h.holder,
                                    QFile::encodeName(dir.filePath(hidden)).toStdString());
        ASSERT_TRUE(lock.IsHeld());
        const auto found = [&dir] {
            return QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        };

        SReplacingMovie movie;
        ASSERT_NO_FATAL_FAILURE(
            OpenReplacingMovie(QFile::encodeName(dir.filePath("movie.avi")), 0, &movie));
        Release(movie);
        EXPECT_EQ(found(), QStringList{hidden});
        QFile kept(dir.filePath(hidden));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), "being written");

        lock.Release();
        ASSERT_NO_FATAL_FAILURE(
            OpenReplacingMovie(QFile::encodeName(dir.filePath("movie.avi")), 0, &movie));
        Release(movie);
        EXPECT_EQ(found(), QStringList()) << "the leftover stays";
    }
}

// A movie's hidden file is locked until the movie is closed, and a recording of the same
// name by a player in another process id space (where the writer's process id names no
// process, as on another host sharing the folder) leaves it alone: the movie takes its
// name with its first frame.
TEST_F(AviFileTest, AHiddenMovieBeingWrittenIsLeftByRecordingsElsewhere)
{
    QTemporaryDir dir(m_Dir.filePath("run-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("movie.avi");
    const QByteArray name = QFile::encodeName(path);
    const auto hidden = [&dir] {
        return QDir(dir.path()).entryList({".movie.avi.*.part"}, QDir::Files | QDir::Hidden);
    };
    SReplacingMovie movie;
    ASSERT_NO_FATAL_FAILURE(OpenReplacingMovie(name, 0, &movie));
    const QStringList written = hidden();
    ASSERT_EQ(written.size(), 1);
    EXPECT_FALSE(testsupport::IsLockFree(QFile::encodeName(dir.filePath(written[0])).toStdString()))
        << "the hidden movie's lock is free while it is written";

    const int elsewhere = testsupport::RunInAnotherProcessIdSpace([&name] {
        SReplacingMovie other;
        OpenReplacingMovie(name, 0, &other);
        if (!other.file)
            return 1;
        AVIStreamRelease(other.stream);
        return AVIFileRelease(other.file) == 0 ? 0 : 1;
    });
    if (elsewhere < 0) {
        std::cout << "[          ] no process id space of its own here: the recording "
                     "elsewhere is left out\n";
    } else {
        EXPECT_EQ(elsewhere, 0);
        EXPECT_EQ(hidden(), written) << "the recording elsewhere removed the hidden movie";
    }

    const std::vector<uint8_t> bits = MakeFrame(16, 8, TopColour(2), kBottom);
    EXPECT_EQ(AVIStreamWrite(movie.stream, 0, 1, bits.data(), int32_t(bits.size()), AVIIF_KEYFRAME,
                             nullptr, nullptr),
              AVIERR_OK);
    EXPECT_EQ(AVIFileFinish(movie.file), AVIERR_OK);
    Release(movie);
    EXPECT_EQ(FramesIn(path), 1);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"movie.avi"});
}

// A movie whose name is as long as its folder takes is made: its hidden file's name is
// cut to fit. A name a byte longer cannot be made.
TEST_F(AviFileTest, AMovieNamedAsLongAsTheFolderTakesIsMade)
{
    const long longest = pathconf(QFile::encodeName(m_Dir.path()).constData(), _PC_NAME_MAX);
    ASSERT_GE(longest, 250);
    for (const int size : {250, int(longest)}) {
        SCOPED_TRACE(size);
        QTemporaryDir dir(m_Dir.filePath("long-XXXXXX"));
        ASSERT_TRUE(dir.isValid());
        const QString name = QString(size - 4, 'm') + ".avi";
        const QString path = dir.filePath(name);
        SReplacingMovie movie;
        ASSERT_NO_FATAL_FAILURE(OpenReplacingMovie(QFile::encodeName(path), 2, &movie));
        EXPECT_EQ(AVIFileFinish(movie.file), AVIERR_OK);
        Release(movie);
        EXPECT_EQ(FramesIn(path), 2);
        EXPECT_EQ(
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{name});
    }
    PAVIFILE file = nullptr;
    const QByteArray tooLong =
        QFile::encodeName(m_Dir.filePath(QString(int(longest) - 3, 'm') + ".avi"));
    EXPECT_EQ(
        AVIFileOpen(&file, tooLong.constData(), OF_WRITE | OF_CREATE | OF_REPLACE_ON_FIRST_FRAME),
        AVIERR_FILEOPEN);
}

// A movie written into a folder on another file system than the working folder takes
// its name: its hidden file is made beside it, where a rename can reach.
TEST_F(AviFileTest, AMovieOnAnotherFileSystemThanTheWorkingFolderIsMade)
{
    const std::unique_ptr<QTemporaryDir> dir =
        testsupport::FolderOnAnotherFileSystem({QDir::currentPath()});
    if (!dir)
        GTEST_SKIP() << "no writable folder on another file system than "
                     << QDir::currentPath().toStdString();
    const QString path = dir->filePath("movie.avi");
    SReplacingMovie movie;
    ASSERT_NO_FATAL_FAILURE(OpenReplacingMovie(QFile::encodeName(path), 2, &movie));
    EXPECT_EQ(AVIFileFinish(movie.file), AVIERR_OK);
    Release(movie);
    EXPECT_EQ(FramesIn(path), 2);
    EXPECT_EQ(QDir(dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"movie.avi"});
    EXPECT_EQ(QDir::current().entryList({".movie.avi.*"}, QDir::Files | QDir::Hidden),
              QStringList());
}

} // namespace
