#include "app/image.h"

#include "app/log.h"

#include <QFile>
#include <QTemporaryDir>

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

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
                               {"truncated.bmp", false}, {"missing.png", false}};
    for (const SLoadCase& c : cases) {
        CImage loaded;
        ASSERT_TRUE(loaded.Allocate(2, 2)); // a load replaces what was held
        EXPECT_EQ(loaded.Load(Path(c.name)), c.loads) << c.name;
        EXPECT_EQ(loaded.IsEmpty(), !c.loads) << c.name;
        if (c.loads) {
            EXPECT_EQ(loaded.GetWidth(), 3) << c.name;
        }
    }
    // FreeImage's own complaint about the broken PNG reaches the log.
    EXPECT_TRUE(LogText().contains("Error loading image: ")) << LogText().toStdString();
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
