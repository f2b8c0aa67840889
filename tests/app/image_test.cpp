#include "app/image.h"

#include "app/log.h"
#include "tests/support/diskroom.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>

namespace {

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        ResetLog();
        CLog::SetFile(Path("log.txt"));
    }
    void TearDown() override { ResetLog(); }

    static void ResetLog()
    {
        CLog::Close();
        CLog::m_FirstError[0] = 0;
        CLog::m_FileName[0] = 0;
        CLog::m_LineCount = 0;
    }
    QString Path(const char* name) const { return m_Dir.filePath(QString::fromLatin1(name)); }
    QString LogText()
    {
        CLog::Close();
        QFile file(Path("log.txt"));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

    QTemporaryDir m_Dir;
};

// Pixel (x, y) counted from the top of a 24-bit image as B, G, R.
unsigned char* Pixel(const CImage& image, int x, int y)
{
    return image.GetBits() + size_t(image.GetHeight() - 1 - y) * size_t(image.GetPitch()) +
           size_t(x) * 3;
}

void FillPattern(CImage& image)
{
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            unsigned char* p = Pixel(image, x, y);
            p[0] = uint8_t(x * 20);
            p[1] = uint8_t(y * 30);
            p[2] = uint8_t(255 - x * 10 - y);
        }
}

// Pixels that do not compress: a picture's file about as large as its pixels.
void FillNoise(CImage& image)
{
    uint32_t state = 12345;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth() * 3; ++x) {
            state = state * 1664525u + 1013904223u;
            Pixel(image, 0, y)[x] = uint8_t(state >> 24);
        }
}

struct SFormatCase {
    const char* file;
    int tolerance; // 0: lossless
};

class ImageRoundTripTest : public ImageTest, public ::testing::WithParamInterface<SFormatCase> {};

// What is saved loads back with its size and pixels, in every format the program writes.
TEST_P(ImageRoundTripTest, SavedImageLoadsBack)
{
    const SFormatCase c = GetParam();
    CImage image;
    ASSERT_TRUE(image.Allocate(7, 5)); // odd width: rows carry padding
    FillPattern(image);
    ASSERT_TRUE(image.Save(Path(c.file)));

    CImage loaded;
    ASSERT_TRUE(loaded.Load(Path(c.file)));
    ASSERT_EQ(loaded.GetWidth(), 7);
    ASSERT_EQ(loaded.GetHeight(), 5);
    ASSERT_EQ(loaded.GetBpp(), 24);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(Pixel(loaded, x, y)[i], Pixel(image, x, y)[i], c.tolerance)
                    << x << "," << y << " byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageRoundTripTest,
                         ::testing::Values(SFormatCase{"a.png", 0}, SFormatCase{"a.bmp", 0},
                                           SFormatCase{"a.tga", 0}, SFormatCase{"a.ppm", 0},
                                           SFormatCase{"a.jpg", 40}),
                         [](const ::testing::TestParamInfo<SFormatCase>& info) {
                             std::string name = info.param.file;
                             return name.substr(2);
                         });

// The content decides the format; the name only when the content says nothing. A file
// that claims a format but does not decode is a failed load with no bitmap left.
TEST_F(ImageTest, LoadFindsTheFormatAndRefusesWhatDoesNotDecode)
{
    CImage image;
    ASSERT_TRUE(image.Allocate(3, 2));
    FillPattern(image);
    ASSERT_TRUE(image.Save(Path("real.png")));
    ASSERT_TRUE(QFile::copy(Path("real.png"), Path("misnamed.jpg")));
    // A PNG whose header reads but whose pixel data is broken.
    QFile real(Path("real.png"));
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    QByteArray broken = real.readAll();
    const int data = broken.indexOf("IDAT") + 6;
    ASSERT_GT(data, 6);
    broken[data] = char(broken[data] ^ 0xFF);
    QFile brokenFile(Path("broken.png"));
    ASSERT_TRUE(brokenFile.open(QIODevice::WriteOnly));
    brokenFile.write(broken);
    brokenFile.close();

    struct SWrite {
        const char* name;
        const char* content;
    };
    for (const SWrite& w :
         {SWrite{"garbage.png", "not an image at all"},
          SWrite{"garbage.zzz", "not an image at all"}, SWrite{"truncated.bmp", "BM\x10"}}) {
        QFile file(Path(w.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(w.content);
    }

    struct SLoadCase {
        const char* name;
        bool loads;
    };
    const SLoadCase cases[] = {{"real.png", true},       {"misnamed.jpg", true},
                               {"garbage.png", false},   {"garbage.zzz", false},
                               {"truncated.bmp", false}, {"missing.png", false},
                               {"broken.png", false}};
    for (const SLoadCase& c : cases) {
        CImage loaded;
        ASSERT_TRUE(loaded.Allocate(2, 2)); // a load replaces what was held
        EXPECT_EQ(loaded.Load(Path(c.name)), c.loads) << c.name;
        EXPECT_EQ(loaded.IsEmpty(), !c.loads) << c.name;
        if (c.loads) {
            EXPECT_EQ(loaded.GetWidth(), 3) << c.name;
        }
    }
    // FreeImage's own complaint about the broken PNG data reaches the log.
    EXPECT_TRUE(LogText().contains("Error loading image: ")) << LogText().toStdString();
}

// A few bytes can declare a bitmap of gigabytes; such files are refused by the size they
// declare before anything is decoded, as are formats whose size cannot be read first.
TEST_F(ImageTest, HugeDeclaredSizesAreRefusedBeforeDecoding)
{
    const auto le16 = [](int v) {
        QByteArray bytes(2, '\0');
        bytes[0] = char(v & 0xFF);
        bytes[1] = char((v >> 8) & 0xFF);
        return bytes;
    };
    const auto le32 = [&](int64_t v) { return le16(int(v & 0xFFFF)) + le16(int(v >> 16)); };
    const auto be32 = [](uint32_t v) {
        QByteArray bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[i] = char(v >> (24 - 8 * i));
        return bytes;
    };
    // A GIF of a 1 x 1 screen whose one image claims 65532 x 65534 pixels.
    const QByteArray gifImage = QByteArray("GIF89a") + le16(1) + le16(1) +
                                QByteArray("\x80\x00\x00\xff\xff\xff\x00\x00\x00", 9) +
                                QByteArray("\x21\xf9\x04\x01\x00\x00\x00\x00", 8) + "\x2c" +
                                le16(0) + le16(0) + le16(65532) + le16(65534) +
                                QByteArray("\x00\x02\x02\x44\x01\x00\x3b", 7);
    const QByteArray gifScreen = QByteArray("GIF87a") + le16(60000) + le16(60000) +
                                 QByteArray("\x00\x00\x00", 3) + "\x2c" + le16(0) + le16(0) +
                                 le16(1) + le16(1) + QByteArray("\x00\x02\x02\x44\x01\x00\x3b", 7);
    QByteArray dds = QByteArray("DDS ") + le32(124) + le32(0x1007) + le32(100000) + le32(100000);
    dds += QByteArray(128 - dds.size(), '\0');
    // A PNG (signature, IHDR, an empty IDAT, IEND) of 100000 x 100000 pixels.
    const auto chunk = [&](const QByteArray& typeAndData) {
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typeAndData.constData()),
                                uInt(typeAndData.size()));
        return be32(uint32_t(typeAndData.size() - 4)) + typeAndData + be32(uint32_t(crc));
    };
    const QByteArray png =
        QByteArray("\x89PNG\r\n\x1a\n", 8) +
        chunk("IHDR" + be32(100000) + be32(100000) + QByteArray("\x08\x02\0\0\0", 5)) +
        chunk("IDAT") + chunk("IEND");
    const struct {
        const char* name;
        QByteArray bytes;
        const char* line;
    } cases[] = {
        {"image.gif", gifImage, "exceed the size budget"},
        {"screen.gif", gifScreen, "exceed the size budget"},
        {"huge.dds", dds, "exceed the size budget"},
        {"huge.png", png, "exceed the size budget"},
        {"sizeless.xbm",
         "#define a_width 100000\n#define a_height 100000\nstatic char a_bits[] = {",
         "no size can be read from it before decoding"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(Path(c.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        CImage image;
        EXPECT_FALSE(image.Load(Path(c.name)));
        EXPECT_TRUE(image.IsEmpty());
        const QString log = LogText();
        const int line = log.indexOf(QString("Image \"%1\" refused: ").arg(Path(c.name)));
        EXPECT_GE(line, 0) << log.toStdString();
        EXPECT_TRUE(log.mid(line).section('\n', 0, 0).contains(c.line)) << log.toStdString();
    }

    // Within the budget a GIF loads as before.
    FIBITMAP* small = FreeImage_Allocate(5, 4, 8);
    ASSERT_NE(small, nullptr);
    ASSERT_TRUE(
        FreeImage_Save(FIF_GIF, small, QFile::encodeName(Path("small.gif")).constData(), 0));
    FreeImage_Unload(small);
    CImage gif;
    ASSERT_TRUE(gif.Load(Path("small.gif")));
    EXPECT_EQ(gif.GetWidth(), 5);
    EXPECT_EQ(gif.GetHeight(), 4);

    // A pipe named as an image is not opened: nobody writes into it.
    ASSERT_EQ(mkfifo(QFile::encodeName(Path("pipe.png")).constData(), 0600), 0);
    EXPECT_FALSE(gif.Load(Path("pipe.png")));
}

TEST_F(ImageTest, SaveRefusesNamesWithoutAWritableFormat)
{
    CImage empty;
    EXPECT_FALSE(empty.Save(Path("empty.png")));

    CImage image;
    ASSERT_TRUE(image.Allocate(4, 4));
    EXPECT_FALSE(image.Save(Path("noextension")));
    EXPECT_FALSE(image.Save(Path("unknown.zzz")));
    EXPECT_STREQ(CLog::GetFirstError(), "");
    // PCX is read-only in FreeImage.
    EXPECT_FALSE(image.Save(Path("readonly.pcx")));
    EXPECT_STREQ(CLog::GetFirstError(), "Format doesn't support writing");
    EXPECT_FALSE(image.Save(Path("missing/folder/a.png")));
    EXPECT_FALSE(QFile::exists(Path("readonly.pcx")));
}

// A save that cannot write the whole file (a full disk, here the file-size limit) fails,
// leaves an older file of that name as it was and no temporary file beside it, and
// gives its reason to a caller that asks for it instead of the log; the fast PNG
// compression gives the same picture.
TEST_F(ImageTest, ASaveIsWholeOrLeavesTheOldFile)
{
    CImage image;
    ASSERT_TRUE(image.Allocate(300, 200));
    FillPattern(image);
    QFile old(Path("picture.png"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the old picture");
    old.close();

    struct rlimit previous;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct rlimit small = previous;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool cut = image.Save(Path("picture.png"), true, &error);
    const bool cutToo = image.Save(Path("picture.png"));
    setrlimit(RLIMIT_FSIZE, &previous);
    EXPECT_FALSE(cut);
    EXPECT_FALSE(cutToo);
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("the old picture"));
    old.close();
    QStringList left = QDir(m_Dir.path()).entryList(QDir::Files | QDir::Hidden);
    left.removeAll(QStringLiteral("log.txt"));
    EXPECT_EQ(left, QStringList{QStringLiteral("picture.png")});

    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast);
        ASSERT_TRUE(image.Save(Path("picture.png"), fast));
        CImage loaded;
        ASSERT_TRUE(loaded.Load(Path("picture.png")));
        ASSERT_EQ(loaded.GetHeight(), 200);
        EXPECT_EQ(std::memcmp(loaded.GetBits(), image.GetBits(), size_t(image.GetPitch()) * 200),
                  0);
    }
}

// A save the disk refuses (a full file system, the file-size limit) gives the system's
// reason, whether the disk refuses a picture of a few bytes (which waits in the file's
// buffer until its commit) or cuts a larger one short (written past the buffer: the
// disk takes part of it without saying why), over an old file or as a new file, and
// leaves no file.
TEST_F(ImageTest, ARefusedSaveSaysTheSystemsReason)
{
    struct SCase {
        const char* disk;
        testsupport::CDiskRoom::EKind kind;
        long room;
        int width;
    };
    const SCase cases[] = {
        {"a full file system", testsupport::CDiskRoom::kFullFileSystem, 0, 4},
        {"a file system nearly full", testsupport::CDiskRoom::kFullFileSystem, 4096, 600},
        {"the file-size limit", testsupport::CDiskRoom::kFileSizeLimit, 0, 4},
        {"the file-size limit a little above", testsupport::CDiskRoom::kFileSizeLimit, 4096, 600},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.disk << ", " << c.width << " wide");
        CImage image;
        ASSERT_TRUE(image.Allocate(c.width, c.width / 2 + 1));
        FillNoise(image);
        ASSERT_TRUE(image.Save(Path("whole.png"), true));
        if (c.room > 0) {
            ASSERT_GT(QFileInfo(Path("whole.png")).size(), 65536)
                << "more than the disk and the file's buffer take";
        }
        const QString folder = Path("full");
        QString saveError, newError;
        bool saved = false;
        QString taken;
        QString reason;
        QStringList left;
        {
            testsupport::CDiskRoom disk(c.kind, folder, c.room);
            if (!disk.IsFull()) {
                std::cout << "[          ] " << c.disk << " cannot be had here: left out\n";
                continue;
            }
            reason = qt_error_string(disk.Refusal());
            saved = image.Save(folder + "/picture.png", true, &saveError);
            taken = image.SaveAsNew(folder + "/new.png", {}, true, &newError);
            disk.Lift();
            left = disk.Files();
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(saveError, reason) << saveError.toStdString();
        EXPECT_EQ(taken, QString());
        EXPECT_EQ(newError, reason) << newError.toStdString();
        EXPECT_EQ(left, QStringList()) << left.join(", ").toStdString();
        QDir(folder).removeRecursively();
    }
}

TEST_F(ImageTest, AllocateMakesABlack24BitImage)
{
    CImage image;
    EXPECT_FALSE(image.Allocate(0, 10));
    EXPECT_TRUE(image.IsEmpty());
    ASSERT_TRUE(image.Allocate(5, 3));
    EXPECT_EQ(image.GetBpp(), 24);
    EXPECT_EQ(image.GetPitch(), 16); // 15 bytes padded to 4
    const std::vector<unsigned char> black(size_t(16 * 3), 0);
    EXPECT_EQ(std::memcmp(image.GetBits(), black.data(), black.size()), 0);
    image.Free();
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_EQ(image.GetBits(), nullptr);
}

// Paste places the source's top-left corner at (left, top) counted from the top.
TEST_F(ImageTest, PastePlacesTheSourceFromTheTop)
{
    CImage target, source;
    ASSERT_TRUE(target.Allocate(4, 3));
    ASSERT_TRUE(source.Allocate(2, 1));
    for (int x = 0; x < 2; ++x)
        Pixel(source, x, 0)[2] = 200; // red
    ASSERT_TRUE(target.Paste(source, 1, 0));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(Pixel(target, x, y)[2], (y == 0 && (x == 1 || x == 2)) ? 200 : 0)
                << x << "," << y;
    EXPECT_FALSE(target.Paste(source, 3, 0)) << "does not fit";
}

// 32-bit rows, top row first, every pixel's first and third byte swapped; bytes past
// the row in a wider pitch are left alone.
TEST_F(ImageTest, CopyPixelsGivesTopDownRgbaRows)
{
    // A 32-bit file whose pixels are stored as 10, 20, 30, 40 (top) and 1, 2, 3, 4.
    FIBITMAP* dib = FreeImage_Allocate(2, 2, 32);
    ASSERT_NE(dib, nullptr);
    const unsigned char top[4] = {10, 20, 30, 40}, bottom[4] = {1, 2, 3, 4};
    for (int x = 0; x < 2; ++x) {
        std::memcpy(FreeImage_GetScanLine(dib, 1) + x * 4, top, 4);
        std::memcpy(FreeImage_GetScanLine(dib, 0) + x * 4, bottom, 4);
    }
    const QByteArray name = QFile::encodeName(Path("rgba.png"));
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, dib, name.constData(), 0));
    FreeImage_Unload(dib);

    CImage image;
    ASSERT_TRUE(image.Load(Path("rgba.png")));
    std::vector<unsigned char> out(2 * 12, 0xEE);
    image.CopyPixels(out.data(), 12);
    const std::vector<unsigned char> expected = {30,   20,   10,   40,   30,   20,   10,   40,
                                                 0xEE, 0xEE, 0xEE, 0xEE, 3,    2,    1,    4,
                                                 3,    2,    1,    4,    0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(out, expected);

    // A 24-bit image gets an opaque alpha.
    CImage rgb;
    ASSERT_TRUE(rgb.Allocate(1, 2));
    Pixel(rgb, 0, 0)[0] = 7; // blue of the top pixel
    std::vector<unsigned char> rgba(8, 0);
    rgb.CopyPixels(rgba.data(), 4);
    EXPECT_EQ(rgba, (std::vector<unsigned char>{0, 0, 7, 255, 0, 0, 0, 255}));
}

} // namespace
