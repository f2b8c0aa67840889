// FileTexture: PNG and JPEG files written here, as 2D textures and as cube maps; the
// probe's ".jpg" fallback, refused names and broken files.
#include "memtextures.h"

#include "app/image.h"
#include "nodes/texture/imagedecode.h"
#include "nodes/texture/ntfile.h"
#include "ports/portdata.h"
#include "tests/nodes/nodemaker.h"
#include "tests/render/logcapture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

using namespace testnodes;
using namespace testtextures;

namespace {

class FileTextureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        m_OldCwd = QDir::currentPath();
        // Without an application object the application folder is the current one.
        m_App = m_Dir.path() + "/app";
        ASSERT_TRUE(QDir().mkpath(m_App + "/data"));
        ASSERT_TRUE(QDir::setCurrent(m_App));
        m_Node = MakeNodeOf(CNTFile::GetNodeInfo());
        m_Frame.m_pRender = &m_Render;
    }
    void TearDown() override
    {
        m_Node.reset();
        QDir::setCurrent(m_OldCwd);
    }
    // An image whose pixel (x, y) has red 10x+1, green 20y+2, blue 3, alpha 200 + x.
    static QImage Pattern(int w, int h)
    {
        QImage image(w, h, QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, qRgba(10 * x + 1, 20 * y + 2, 3, 200 + x));
        return image;
    }
    static QImage Solid(int w, int h, QRgb colour)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }
    void Write(const QImage& image, const QString& name)
    {
        ASSERT_TRUE(image.save(m_App + "/" + name)) << name.toStdString();
    }
    void SetName(const QString& name)
    {
        In<CPortString>(m_Node.get(), "Filename")->m_Value = name;
        In<CPortString>(m_Node.get(), "Filename")->m_Changed = true;
    }
    void Step()
    {
        RunPass(m_Node.get(), 0.0f, &m_Frame);
        EndPass(m_Node.get());
    }
    CNTFile* Node() { return static_cast<CNTFile*>(m_Node.get()); }
    CMemTexture* Texture() { return Mem(Node()->GetTexture(&m_Render)); }

    QTemporaryDir m_Dir;
    QString m_OldCwd;
    QString m_App;
    CMemRender m_Render;
    CFrameInfo m_Frame;
    std::unique_ptr<CNode> m_Node;
};

TEST_F(FileTextureTest, PngBecomesA2DTextureTopRowFirst)
{
    Write(Pattern(4, 3), "data/pattern.png");
    SetName("data\\pattern.png"); // backslashes are folder separators
    Step();
    CMemTexture* t = Texture();
    ASSERT_NE(t, nullptr);
    const auto& req = m_Render.m_pManager->m_Requests.back();
    EXPECT_EQ(req.w, 4);
    EXPECT_EQ(req.h, 3);
    EXPECT_EQ(req.kind, TT_Normal);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(t->Texel(y * 4 + x), uint32_t(10 * x + 1) | uint32_t(20 * y + 2) << 8 |
                                               3u << 16 | uint32_t(200 + x) << 24)
                << x << "," << y;
    EXPECT_EQ(Node()->m_Flags, 8);
    EXPECT_EQ(Node()->m_Dimensions, 2);
}

TEST_F(FileTextureTest, DdsNamesReadTheJpegOfTheSameName)
{
    Write(Solid(8, 4, qRgb(200, 100, 50)), "data/marble.jpg");
    for (const char* name : {"data/marble.dds", "data/marble.DDS"}) {
        SCOPED_TRACE(name);
        SetName(name);
        Step();
        CMemTexture* t = Texture();
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->TexelCount(), 32);
        const uint32_t texel = t->Texel(5);
        EXPECT_NEAR(int(texel & 0xFF), 200, 3);
        EXPECT_NEAR(int((texel >> 8) & 0xFF), 100, 3);
        EXPECT_NEAR(int((texel >> 16) & 0xFF), 50, 3);
        EXPECT_EQ(texel >> 24, 255u);
        EXPECT_EQ(Node()->m_Flags, 8);
    }
}

TEST_F(FileTextureTest, TheDefaultNameLoadsTheShippedMarble)
{
    // The source tree holds data/ as the build tree's application folder does.
    ASSERT_TRUE(QDir::setCurrent(GLIMRA_SOURCE_DIR));
    CLogCapture log;
    Step(); // the default "data/marbletiled.dds"
    EXPECT_FALSE(log.Contains("ERROR")) << log.Text();
    EXPECT_EQ(Node()->m_Flags, 8);
    EXPECT_EQ(Node()->m_Dimensions, 2);
    CMemTexture* t = Texture();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->m_Width, 256);
    EXPECT_EQ(t->m_Height, 256);
    EXPECT_EQ(t->Texel(1000) >> 24, 255u);
}

TEST_F(FileTextureTest, OnePixelHighImagesAreOneDimensional)
{
    Write(Pattern(300, 1), "data/strip.png");
    SetName("data/strip.png");
    Step();
    EXPECT_EQ(Node()->m_Dimensions, 1);
    EXPECT_EQ(Texture()->GetShape(), TS_1D);
    EXPECT_EQ(Texture()->TexelCount(), 300);
}

TEST_F(FileTextureTest, MissingFilesLogAndKeepWhatStands)
{
    CLogCapture log;
    SetName("data/none.png");
    Step();
    EXPECT_TRUE(log.Contains("!ERROR! : Unable to load image \"data/none.png\"")) << log.Text();
    // The first build runs anyway: a transparent 32 x 32 texture.
    CMemTexture* t = Texture();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->TexelCount(), 32 * 32);
    for (int64_t i = 0; i < t->TexelCount(); ++i)
        ASSERT_EQ(t->Texel(i), 0u);
    EXPECT_EQ(Node()->m_Flags, 0);

    Write(Pattern(2, 2), "data/ok.png");
    SetName("data/ok.png");
    Step();
    CMemTexture* ok = Texture();
    EXPECT_EQ(ok->TexelCount(), 4);
    const size_t requests = m_Render.m_pManager->m_Requests.size();
    SetName("data/gone.png");
    Step();
    EXPECT_EQ(Texture(), ok) << "a failed probe keeps the texture";
    EXPECT_EQ(m_Render.m_pManager->m_Requests.size(), requests);
}

TEST_F(FileTextureTest, APipeOrAFolderNamedAsAnImageIsNeverRead)
{
    // Nobody writes into the FIFO: a fill that opened it would wait here for ever.
    ASSERT_EQ(mkfifo(QFile::encodeName(m_App + "/data/pipe.png").constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(m_App + "/data/folder.png"));
    for (const char* name : {"data/pipe.png", "data/folder.png"}) {
        SCOPED_TRACE(name);
        QByteArray bytes;
        EXPECT_FALSE(CImageDecode::ReadFile(m_App + "/" + name, bytes));
        CLogCapture log;
        SetName(name);
        Step();
        EXPECT_TRUE(log.Contains(std::string("!ERROR! : Unable to load image \"") + name))
            << log.Text();
        EXPECT_EQ(Node()->m_Flags, 0);
        ASSERT_NE(Texture(), nullptr);
        EXPECT_EQ(Texture()->TexelCount(), 32 * 32) << "the transparent texture";
    }
}

TEST_F(FileTextureTest, NamesCannotLeaveTheApplicationFolder)
{
    CLogCapture log;
    Write(Pattern(2, 2), "../outside.png");
    // A sibling folder whose name begins with the application folder's name.
    ASSERT_TRUE(QDir().mkpath(m_App + "2"));
    Write(Pattern(2, 2), "../app2/sibling.png");
    Write(Pattern(2, 2), "data/x.png");
    QFile::link(m_Dir.path() + "/outside.png", m_App + "/data/link.png");
    QFile::link(m_App + "2/sibling.png", m_App + "/data/sibling.png");
    QFile::link(m_App + "/data/x.png", m_App + "/data/inner.png");
    const QString refused[] = {
        "../outside.png",
        "data/../../outside.png",
        m_Dir.path() + "/outside.png",
        "data/link.png",
        "data/sibling.png",
        "../app2/sibling.png",
        // A parent step is refused whether or not the file is there, and even when the
        // name would come back inside.
        "../missing.png",
        "data/../x.png",
        "data/..",
    };
    for (const QString& name : refused) {
        SCOPED_TRACE(name.toStdString());
        QString path;
        EXPECT_FALSE(CNTFile::ResolvePath(name, path));
        SetName(name);
        Step();
        EXPECT_NE(Node()->m_Flags, 8) << "the probe failed";
    }
    EXPECT_TRUE(log.Contains("refused: it leads outside the application folder")) << log.Text();
    // Inside the folder: missing files too (the probe then fails on its own), and links
    // that stay inside.
    for (const QString name : {"data/x.png", "data/missing.png", "data/inner.png", "x..png"}) {
        SCOPED_TRACE(name.toStdString());
        QString path;
        EXPECT_TRUE(CNTFile::ResolvePath(name, path));
        EXPECT_EQ(path, m_App + "/" + name);
    }
}

TEST_F(FileTextureTest, CubeMapsFromSixFaces)
{
    const char* faces[6] = {"posx", "negx", "posy", "negy", "posz", "negz"};
    const QRgb colours[6] = {qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(0, 0, 255),
                             qRgb(255, 255, 0), qRgb(0, 255, 255), qRgb(255, 0, 255)};
    for (int f = 0; f < 6; ++f)
        Write(Solid(8, 8, colours[f]), QString("data/sky-%1.jpg").arg(faces[f]));
    SetName("data/sky-anything");
    Step();
    EXPECT_EQ(Node()->m_Flags, 32);
    EXPECT_EQ(Node()->m_Dimensions, -1);
    CMemTexture* t = Texture();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetShape(), TS_Cube);
    EXPECT_EQ(m_Render.m_pManager->m_Requests.back().d, -1);
    EXPECT_EQ(t->m_UploadFaces, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    for (int f = 0; f < 6; ++f) {
        const unsigned char* p = t->m_Faces[f].data() + 4 * 27;
        EXPECT_NEAR(p[0], qRed(colours[f]), 3) << f;
        EXPECT_NEAR(p[1], qGreen(colours[f]), 3) << f;
        EXPECT_NEAR(p[2], qBlue(colours[f]), 3) << f;
        EXPECT_EQ(p[3], 255) << f;
    }
}

TEST_F(FileTextureTest, CubeMapFailuresStopAtTheFaceAndNameIt)
{
    struct {
        const char* face;  // broken face
        bool missing;      // else written at another size
        const char* check; // the resource-check text
        long line;
        std::vector<int> uploaded;
    } cases[] = {
        {"posy", true, "!fiBm.Load(CPath(cubename + \"-posy.jpg\"))", 64, {1, 2}},
        {"negy", false, "!fiBm.Load(CPath(cubename + \"-negy.jpg\"))", 65, {1, 2, 3}},
        {"posx", true, "!fiBm.Load(CPath(cubename + \"-posx.jpg\"))", 54, {}},
    };
    const char* faces[6] = {"posx", "negx", "posy", "negy", "posz", "negz"};
    int base = 8; // a size of its own per case: the pool would hand back the last cube
    for (const auto& c : cases) {
        SCOPED_TRACE(c.face);
        base += 2;
        CLogCapture log;
        for (const char* f : faces) {
            const QString name = QString("data/box-%1.jpg").arg(f);
            QFile::remove(m_App + "/" + name);
            if (QString(f) == c.face && c.missing)
                continue;
            Write(Solid(QString(f) == c.face ? base + 1 : base, base, qRgb(90, 90, 90)), name);
        }
        SetName("data/box-posx.jpg");
        Step();
        CMemTexture* t = Texture();
        if (c.uploaded.empty()) {
            EXPECT_EQ(t, nullptr);
        } else {
            ASSERT_NE(t, nullptr) << "the half-filled texture stays";
            EXPECT_EQ(t->m_UploadFaces, c.uploaded);
            EXPECT_EQ(t->m_Width, base);
        }
        const std::string line = std::string("FAILED : \"") + c.check +
                                 "\" in \"nodes\\texture\\file\"(" + std::to_string(c.line) + ")";
        EXPECT_TRUE(log.Contains(line)) << log.Text();
        EXPECT_FALSE(Node()->RestoreDevice(&m_Render));
        Node()->InvalidateDevice(&m_Render);
    }
}

TEST_F(FileTextureTest, AnImageOnlyFreeImageReadsGivesTheTransparentTexture)
{
    if (QImageReader::supportedImageFormats().contains("tga"))
        GTEST_SKIP() << "Qt reads Targa files here";
    CImage image;
    ASSERT_TRUE(image.Allocate(4, 4));
    ASSERT_TRUE(image.Save(m_App + "/data/picture.tga"));
    SetName("data/picture.tga");
    Step();
    EXPECT_EQ(Node()->m_Flags, 8) << "the probe loads it";
    EXPECT_EQ(Texture()->TexelCount(), 32 * 32);
}

TEST_F(FileTextureTest, GifFilesLoadThoughFreeImageCannotReadTheirHeaderAlone)
{
    FIBITMAP* rgb = FreeImage_Allocate(5, 3, 24);
    FIBITMAP* palette = FreeImage_ConvertTo8Bits(rgb);
    ASSERT_TRUE(FreeImage_Save(FIF_GIF, palette,
                               QFile::encodeName(m_App + "/data/anim.gif").constData(), 0));
    FreeImage_Unload(palette);
    FreeImage_Unload(rgb);
    SetName("data/anim.gif");
    Step();
    EXPECT_EQ(Node()->m_Flags, 8) << "the probe loads it";
    ASSERT_NE(Texture(), nullptr);
    EXPECT_EQ(Texture()->TexelCount(), 15);
}

TEST(ImageDecode, BrokenAndOversizedFilesAreRefusedBeforeDecoding)
{
    // A PNG header announcing 100000 x 100000 pixels, and nothing behind it.
    QImage small(2, 2, QImage::Format_ARGB32);
    small.fill(0);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(small.save(&buffer, "PNG"));
    }
    QByteArray huge = png;
    // IHDR width and height live at bytes 16..23 (big-endian).
    const unsigned char size[8] = {0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0};
    for (int i = 0; i < 8; ++i)
        huge[16 + i] = char(size[i]);
    // The chunk's CRC (over its type and data, bytes 12..28) must still hold, so that
    // only the size can refuse it.
    uint32_t crc = 0xFFFFFFFFu;
    for (int i = 12; i < 29; ++i) {
        crc ^= uint8_t(huge[i]);
        for (int b = 0; b < 8; ++b)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    for (int i = 0; i < 4; ++i)
        huge[29 + i] = char(crc >> (24 - 8 * i));
    SDecodedImage image;
    EXPECT_TRUE(CImageDecode::DecodeWithQt(png, "a.png", image));
    EXPECT_TRUE(CImageDecode::DecodeWithFreeImage(png, "a.png", image));
    EXPECT_EQ(image.m_Width, 2);
    EXPECT_FALSE(CImageDecode::DecodeWithQt(huge, "a.png", image));
    EXPECT_FALSE(CImageDecode::DecodeWithFreeImage(huge, "a.png", image));
    EXPECT_TRUE(image.m_Texels.empty());
    for (int cut : {0, 8, 20, 40}) {
        EXPECT_FALSE(CImageDecode::DecodeWithQt(png.left(cut), "a.png", image)) << cut;
        EXPECT_FALSE(CImageDecode::DecodeWithFreeImage(png.left(cut), "a.png", image)) << cut;
    }
    EXPECT_FALSE(CImageDecode::DecodeWithFreeImage("not an image at all", "a.jpg", image));

    // A whole, valid image just past 2^24 pixels is refused by both readers.
    QImage big(4100, 4100, QImage::Format_RGB32);
    big.fill(qRgb(1, 2, 3));
    QByteArray bigPng;
    {
        QBuffer buffer(&bigPng);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(big.save(&buffer, "PNG", 0));
    }
    big = QImage();
    EXPECT_FALSE(CImageDecode::DecodeWithQt(bigPng, "a.png", image));
    EXPECT_FALSE(CImageDecode::DecodeWithFreeImage(bigPng, "a.png", image));
    EXPECT_TRUE(CImageDecode::SizeAllowed(4096, 4096));
    EXPECT_FALSE(CImageDecode::SizeAllowed(4097, 4096));
}

// Qt's GIF reader makes the whole canvas before the first frame, so its size is read
// from the bytes: screen and frame edge per axis, past the colour table and extensions.
TEST(ImageDecode, GifCanvasIsTheScreenOrTheFirstFramesFarEdge)
{
    const auto gif = [](int screenW, int screenH, int flags, const QByteArray& blocks) {
        QByteArray bytes("GIF89a");
        for (int v : {screenW & 0xFF, screenW >> 8, screenH & 0xFF, screenH >> 8, flags, 0, 0})
            bytes.append(char(v));
        return bytes + blocks;
    };
    const auto frame = [](int left, int top, int w, int h) {
        QByteArray bytes(1, char(0x2C));
        for (int v : {left, top, w, h}) {
            bytes.append(char(v & 0xFF));
            bytes.append(char(v >> 8));
        }
        return bytes.append(char(0));
    };
    const QByteArray control("\x21\xF9\x04\x01\x00\x00\x00\x00", 8);
    struct Case {
        const char* what;
        QByteArray bytes;
        bool found;
        int64_t width, height;
    };
    const Case cases[] = {
        {"screen holds the frame", gif(10, 8, 0, frame(1, 1, 2, 2)), true, 10, 8},
        {"empty screen takes the frame's edge", gif(0, 40962, 0, frame(1270, 0, 3, 135)), true,
         1273, 40962},
        {"frame past the screen", gif(4, 4, 0, frame(0, 60000, 4, 4)), true, 4, 60004},
        {"after a 4-colour table and an extension",
         gif(0, 0, 0x81, QByteArray(12, '\0') + control + frame(0, 0, 300, 200)), true, 300, 200},
        {"the trailer first", gif(5, 5, 0, QByteArray("\x3B", 1)), false, 0, 0},
        {"an unknown block", gif(5, 5, 0, QByteArray("\x00", 1)), false, 0, 0},
        {"a cut descriptor", gif(5, 5, 0, frame(0, 0, 1, 1).left(6)), false, 0, 0},
        {"an extension running past the end", gif(5, 5, 0, control.left(5)), false, 0, 0},
        {"a cut screen", QByteArray("GIF89a\x05\x00", 8), false, 0, 0},
    };
    for (const Case& c : cases) {
        int64_t width = 0;
        int64_t height = 0;
        EXPECT_EQ(CImageDecode::GifCanvasSize(c.bytes, width, height), c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(width, c.width) << c.what;
            EXPECT_EQ(height, c.height) << c.what;
        }
    }
}

// Qt's reader is chosen by the name as well as by the content, and reads a file named
// .gif on without its signature: such a file is held to the canvas budget too, before Qt
// makes (and fills) a canvas of its logical screen. That canvas is refused again after the
// decode, so only the memory shows it: the peak resident size must not grow by it.
TEST(ImageDecode, FilesNamedGifAreHeldToTheCanvasBudgetWithoutTheSignature)
{
    const auto gif = [](const char* signature, int screen) {
        QByteArray bytes(signature);
        for (int v : {screen & 0xFF, screen >> 8, screen & 0xFF, screen >> 8, 0x80, 0, 0})
            bytes.append(char(v));
        // Two colours, then one 1x1 frame of colour 0 and the trailer.
        bytes.append(QByteArray("\xFF\xFF\xFF\x00\x00\x00", 6));
        bytes.append(QByteArray("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10));
        bytes.append(QByteArray("\x02\x02\x44\x01\x00\x3B", 6));
        return bytes;
    };
    SDecodedImage image;
    // Read by the name alone: the check has something to hold back.
    ASSERT_TRUE(CImageDecode::DecodeWithQt(gif("$IF89a", 1), "a.gif", image));
    EXPECT_EQ(image.m_Width, 1);
    EXPECT_FALSE(CImageDecode::DecodeWithQt(gif("$IF89a", 1), "a.png", image));

    // An 8192 x 8192 screen is a 256 MiB canvas. The peak is reset first where the
    // system allows it, so that the memory of earlier tests cannot hide this one's.
    bool peakReset = false;
    if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        peakReset = std::fputs("5", refs) >= 0;
        peakReset = std::fclose(refs) == 0 && peakReset;
    }
    const auto peakKiB = [] {
        std::FILE* status = std::fopen("/proc/self/status", "r");
        long kib = -1;
        char line[256];
        while (status && std::fgets(line, sizeof line, status)) {
            if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
                break;
        }
        if (status)
            std::fclose(status);
        return kib;
    };
    const long before = peakKiB();
    for (const char* signature : {"$IF89a", "GIF89a"}) {
        EXPECT_FALSE(CImageDecode::DecodeWithQt(gif(signature, 8192), "big.gif", image))
            << signature;
        EXPECT_TRUE(image.m_Texels.empty());
    }
    if (!peakReset || before < 0)
        GTEST_SKIP() << "the peak resident size cannot be reset here";
    EXPECT_LT(peakKiB() - before, 64 * 1024) << "a canvas was made";
}

} // namespace
