// Reading a window back while it is resized: a read fills exactly the picture it is
// given, whatever size the window has at that moment, and the crash report's picture
// is kept through any number of size changes.
#include "glfixture.h"

#include "app/crashhandler.h"
#include "app/image.h"
#include "platform/window/glcontext.h"
#include "render/rendertarget.h"
#include "render/texturemanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <vector>

namespace {

struct SSize {
    int width, height;
};

// Sizes a window is dragged through: larger and smaller than the first, one way at a
// time and both ways, and odd widths whose rows are padded.
const SSize kSizes[] = {{640, 480}, {1024, 700}, {97, 61},    {800, 120},
                        {151, 600}, {333, 222},  {1280, 720}, {64, 48}};

// A renderer whose window changes size right after every query of its render section
// (while asked to), to the next of kSizes: what a user's drag does between the moment
// the screenshot writer sizes its picture and the moment the pixels are read. The size
// message is taken at once, so the renderer's own section follows the window as it
// would in the loop.
class CResizingRender : public CRenderOGL {
public:
    explicit CResizingRender(CUserApp3d* app) : CRenderOGL(0, app) {}

    SScreenRect GetCurrentRenderSection() const override
    {
        const SScreenRect section = CRenderOGL::GetCurrentRenderSection();
        if (m_ResizeOnQuery) {
            auto* self = const_cast<CResizingRender*>(this);
            self->ResizeTo(kSizes[self->m_NextSize++ % std::size(kSizes)]);
        }
        return section;
    }

    void ResizeTo(SSize size)
    {
        platform::SetWindowPos(GetMainWindow(), 0, 0, size.width, size.height, false);
        platform::FlushDisplay();
        MSG msg;
        while (platform::PeekMessage(&msg, 0, true))
            platform::DispatchMessage(&msg);
    }

    using CRenderOGL::kFramesToKeepUnusedCopy;
    bool m_ResizeOnQuery = false;
    // Called while the crash report's picture is read from the window's back buffer,
    // between the check of the window's size and the read (see the fixture's SetUp).
    std::function<void()> m_BeforeBackBufferRead;
    size_t m_NextSize = 0;
    bool m_RefuseFrameCopy = false; // as a driver out of memory would
    int m_CopiesMade = 0;           // copies made anew (not reused) for a frame

protected:
    bool MakeFrameCopy(CFrameCopyOGL* copy, int width, int height) override
    {
        const bool held = copy->GetFramebuffer() != 0;
        const bool made = !m_RefuseFrameCopy && CRenderOGL::MakeFrameCopy(copy, width, height);
        m_CopiesMade += made && !held;
        return made;
    }
};

class WindowResizeTest : public GLTest {
protected:
    void SetUp() override
    {
        BeginCase();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_Render = std::make_unique<CResizingRender>(&m_App);
        Current() = m_Render.get();
        CRenderOGLBase::s_pBeforeBackBufferReadForTesting = [](CRenderOGLBase* render) {
            const auto& hook = static_cast<CResizingRender*>(render)->m_BeforeBackBufferRead;
            if (hook)
                hook();
        };
    }
    void TearDown() override
    {
        CRenderOGLBase::s_pBeforeBackBufferReadForTesting = nullptr;
        GLTest::TearDown();
    }
    CResizingRender& Render() { return static_cast<CResizingRender&>(*m_Render); }

    // Crash reports that keep a picture of the window, into the folder reports.
    static bool KeepCrashPictures(const QTemporaryDir& reports)
    {
        if (!CCrashHandler::Install("Glimra", "2.0.0"))
            return false;
        CCrashHandler::SetReportRoot(reports.path());
        CCrashHandler::SetScreenshotOption(1, 95);
        return true;
    }

    // Writes a crash report, ends the crash reports KeepCrashPictures began, and gives the
    // report's 24-bit picture (rows bottom-up); empty when the report or its picture is
    // missing or has not the size expected.
    static std::vector<uint8_t> CrashReportPicture(SSize expected)
    {
        const QString folder = CCrashHandler::WriteReport(SIGSEGV);
        CCrashHandler::Uninstall();
        CCrashHandler::SetScreenshotOption(0, 0);
        CImage picture;
        if (folder.isEmpty() || !picture.Load(folder + "/screenshot.bmp"))
            return {};
        EXPECT_EQ(picture.GetWidth(), expected.width);
        EXPECT_EQ(picture.GetHeight(), expected.height);
        EXPECT_EQ(picture.GetBpp(), 24);
        if (picture.GetWidth() != expected.width || picture.GetHeight() != expected.height)
            return {};
        return std::vector<uint8_t>(picture.GetBits(),
                                    picture.GetBits() + picture.GetPitch() * expected.height);
    }

    // The window's picture: blue with a red band over its top 8 rows.
    void DrawBandedPicture()
    {
        ClearTo(0.0f, 0.0f, 1.0f);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, m_Render->GetHeight() - 8, m_Render->GetWidth(), 8);
        ClearTo(1.0f, 0.0f, 0.0f);
        glDisable(GL_SCISSOR_TEST);
    }
};

// B, G, R of pixel (x, y from the top) of a 24-bit picture with rows bottom-up.
std::vector<int> PixelOf(const std::vector<uint8_t>& bits, SSize size, int x, int y)
{
    const size_t pitch = size_t(size.width * 3 + 3) & ~size_t(3);
    const uint8_t* p = bits.data() + pitch * size_t(size.height - 1 - y) + size_t(x) * 3;
    return {p[0], p[1], p[2]};
}

const std::vector<int> kRed = {0, 0, 255}, kBlue = {255, 0, 0}, kBlack = {0, 0, 0};

// A picture of any size gets the window's top-left corner at its own: a larger one has
// black beyond the window, a smaller one is cut. Nothing is written past its last row.
TEST_F(WindowResizeTest, AReadFillsExactlyThePictureItIsGiven)
{
    Open(RM_Windowed);
    ASSERT_EQ(m_Render->GetWidth(), 1280);
    ASSERT_EQ(m_Render->GetHeight(), 720);
    m_App.m_OnRender = [this](CRender*) { DrawBandedPicture(); };
    ASSERT_TRUE(m_Render->Render3DEnvironment(false));
    ASSERT_TRUE(m_Render->RenderFrameForPicture());
    constexpr size_t kGuard = 4096;
    constexpr uint8_t kUntouched = 0xA5;
    const SSize pictures[] = {{1280, 720}, {1500, 900}, {1281, 721}, {640, 360},
                              {97, 61},    {1500, 300}, {300, 900},  {1, 1}};
    for (const SSize picture : pictures) {
        SCOPED_TRACE(testing::Message() << picture.width << "x" << picture.height);
        const size_t pitch = size_t(picture.width * 3 + 3) & ~size_t(3);
        const size_t bytes = pitch * size_t(picture.height);
        std::vector<uint8_t> bits(bytes + kGuard, kUntouched);
        ASSERT_TRUE(m_Render->ReadPixels(bits.data(), picture.width, picture.height));
        EXPECT_EQ(std::vector<uint8_t>(bits.begin() + long(bytes), bits.end()),
                  std::vector<uint8_t>(kGuard, kUntouched))
            << "written past the picture";
        bits.resize(bytes);

        EXPECT_EQ(PixelOf(bits, picture, 0, 0), kRed) << "the window's top-left corner";
        const SSize inside = {std::min(picture.width, 1280), std::min(picture.height, 720)};
        EXPECT_EQ(PixelOf(bits, picture, inside.width - 1, 0), kRed);
        if (inside.height > 8) {
            EXPECT_EQ(PixelOf(bits, picture, inside.width - 1, inside.height - 1), kBlue);
        }
        if (picture.width > 1280) {
            EXPECT_EQ(PixelOf(bits, picture, 1280, 0), kBlack) << "right of the window";
        }
        if (picture.height > 720) {
            EXPECT_EQ(PixelOf(bits, picture, 0, 720), kBlack) << "below the window";
        }
    }
    EXPECT_FALSE(m_Render->ReadPixels(nullptr, 4, 4));
}

// The window is dragged through many sizes while frames are drawn and keep their picture
// for the crash report: sized between frames, with the size message taken or still
// queued, and again while the frame is drawn. Every picture is read in the size the
// window had at the frame's start (the address sanitizer sees any write past it); once
// the window holds still, the next picture is the frame's own, not a buffer that was
// found resized after the frame was presented.
TEST_F(WindowResizeTest, TheCrashReportsPictureIsKeptWhileTheWindowIsResized)
{
    QTemporaryDir reports;
    ASSERT_TRUE(reports.isValid());
    ASSERT_TRUE(KeepCrashPictures(reports));
    Open(RM_Windowed);
    m_App.m_OnRender = [this](CRender*) { DrawBandedPicture(); };

    const size_t count = std::size(kSizes);
    for (size_t i = 0; i < 6 * count; ++i) {
        SCOPED_TRACE(i);
        const SSize size = kSizes[(i * 5 + 3) % count];
        if (i % 2 == 0)
            Render().ResizeTo(size);
        else
            platform::SetWindowPos(m_Render->GetMainWindow(), 0, 0, size.width, size.height, false);
        ASSERT_TRUE(m_Render->Render3DEnvironment(false));
        Render().m_ResizeOnQuery = true;
        // Kept or not, as the resize fell: a picture kept is whole (checked below on the
        // last one, and in ACrashPictureOfAFrameResizedWhileDrawnKeepsTheLastPicture).
        m_Render->RenderKeepingFrameForCrashReport();
        Render().m_ResizeOnQuery = false;
    }

    Render().ResizeTo({320, 200});
    ASSERT_TRUE(m_Render->RenderKeepingFrameForCrashReport());
    const std::vector<uint8_t> bits = CrashReportPicture({320, 200});
    ASSERT_FALSE(bits.empty());
    EXPECT_EQ(PixelOf(bits, {320, 200}, 10, 2), kRed);
    EXPECT_EQ(PixelOf(bits, {320, 200}, 300, 190), kBlue);
}

// The other readers of the window, the screenshot key and the record-mode movie, while
// the window is dragged through the same sizes: each picture has a size the window had,
// and the movie keeps the size it started with.
TEST_F(WindowResizeTest, ScreenshotsAndMovieFramesOfAWindowBeingResized)
{
    Open(RM_Windowed);
    m_App.m_OnRender = [this](CRender*) { DrawBandedPicture(); };
    ASSERT_TRUE(m_Render->m_Screenshot.StartMovie(m_Dir.filePath("drag.avi"), false));
    const size_t count = std::size(kSizes);
    for (size_t i = 0; i < 2 * count; ++i) {
        SCOPED_TRACE(i);
        Render().ResizeTo(kSizes[(i * 3 + 1) % count]);
        ASSERT_TRUE(m_Render->Render3DEnvironment(false));
        Render().m_ResizeOnQuery = true;
        const QString written = m_Render->TakeScreenshot(m_Dir.filePath("shots"), false);
        m_Render->m_Screenshot.AddMovieFrame(25);
        Render().m_ResizeOnQuery = false;
        ASSERT_FALSE(written.isEmpty());
        CImage picture;
        ASSERT_TRUE(picture.Load(written));
        const bool hadSize = std::any_of(std::begin(kSizes), std::end(kSizes), [&](SSize s) {
            return s.width == picture.GetWidth() && s.height == picture.GetHeight();
        });
        EXPECT_TRUE(hadSize) << picture.GetWidth() << "x" << picture.GetHeight();
        QFile::remove(written);
    }
    EXPECT_TRUE(m_Render->m_Screenshot.IsRecording());
    EXPECT_EQ(m_Render->m_Screenshot.GetFramesInFile(), int(2 * count));
    EXPECT_TRUE(m_Render->m_Screenshot.StopMovie(true));
    EXPECT_GT(QFileInfo(m_Dir.filePath("drag_1.avi")).size(), 0);
}

// A read after the window was resized, before the next frame (its size message taken or
// still queued, the driver's buffer of the window reallocated and drawn over): the
// picture is the last frame's at the size it was drawn at, laid out from its top-left
// corner in the picture the caller sized, never the window's buffer of that moment.
// Before any frame there is nothing to read.
TEST_F(WindowResizeTest, AReadAfterAResizeGivesTheLastFrameAsItWasDrawn)
{
    Open(RM_Windowed);
    std::vector<uint8_t> none(size_t(1280 * 3) * 720);
    EXPECT_FALSE(m_Render->ReadPixels(none.data(), 1280, 720)) << "no frame drawn yet";
    EXPECT_EQ(m_Render->GetCurrentPictureSize().Width(), 0);

    m_App.m_OnRender = [this](CRender*) { DrawBandedPicture(); };
    // Smaller, larger, and larger one way only, than the frame's 1280x720.
    const SSize windows[] = {{400, 300}, {1500, 900}, {1500, 200}, {200, 900}};
    for (const SSize window : windows) {
        for (const bool taken : {false, true}) {
            SCOPED_TRACE(testing::Message() << window.width << "x" << window.height
                                            << (taken ? ", size message taken" : ""));
            Render().ResizeTo({1280, 720});
            ASSERT_TRUE(m_Render->Render3DEnvironment(false));
            ASSERT_TRUE(m_Render->RenderFrameForPicture());
            platform::SetWindowPos(m_Render->GetMainWindow(), 0, 0, window.width, window.height,
                                   false);
            platform::FlushDisplay();
            if (taken)
                Render().ResizeTo(window);
            // The driver takes the window's new size after a presented frame; its
            // buffer then holds anything but the frame: green here.
            platform::SwapBuffers(m_Render->GetScreen(0)->GetDC());
            glViewport(0, 0, window.width, window.height);
            ClearTo(0.0f, 1.0f, 0.0f);

            const SScreenRect drawn = m_Render->GetCurrentPictureSize();
            EXPECT_EQ(drawn.Width(), 1280);
            EXPECT_EQ(drawn.Height(), 720);
            // Pictures sized by the frame and by the window.
            for (const SSize picture : {SSize{1280, 720}, window}) {
                SCOPED_TRACE(testing::Message()
                             << "picture " << picture.width << "x" << picture.height);
                std::vector<uint8_t> bits(size_t(picture.width * 3 + 3) * size_t(picture.height));
                ASSERT_TRUE(m_Render->ReadPixels(bits.data(), picture.width, picture.height));
                const SSize inside = {std::min(1280, picture.width), std::min(720, picture.height)};
                EXPECT_EQ(PixelOf(bits, picture, 0, 0), kRed) << "the frame's top-left corner";
                EXPECT_EQ(PixelOf(bits, picture, inside.width - 1, 7), kRed);
                EXPECT_EQ(PixelOf(bits, picture, 0, 8), kBlue);
                EXPECT_EQ(PixelOf(bits, picture, inside.width - 1, inside.height - 1), kBlue);
                if (inside.width < picture.width) {
                    EXPECT_EQ(PixelOf(bits, picture, inside.width, 0), kBlack)
                        << "right of the frame";
                }
                if (inside.height < picture.height) {
                    EXPECT_EQ(PixelOf(bits, picture, 0, inside.height), kBlack)
                        << "below the frame";
                }
            }
        }
    }
}

// The window resized while its frame is being drawn, after the scene drew and before the
// frame is read and presented, as a window manager does at any moment: the driver may
// give the window an empty buffer of the new size at the next call that checks it (here
// a viewport). A screenshot asked for in that frame is still the frame's own picture:
// at the size it was drawn at and the frame's colour over its whole area (each frame has
// a colour of its own, so that an earlier frame's picture does not pass for it).
TEST_F(WindowResizeTest, AScreenshotIsTheFramesPictureWhenTheWindowIsResizedAsItIsDrawn)
{
    Open(RM_Windowed);
    Render().ResizeTo(kSizes[0]);
    const std::vector<int> colours[] = {kRed, {0, 255, 0}, kBlue, {255, 255, 255}};
    size_t next = 1;
    std::vector<SSize> drawnAt;
    m_App.m_OnRender = [&](CRender* render) {
        drawnAt.push_back({render->GetWidth(), render->GetHeight()});
        const std::vector<int>& c = colours[drawnAt.size() % std::size(colours)];
        ClearTo(c[2] / 255.0f, c[1] / 255.0f, c[0] / 255.0f);
        const SSize size = kSizes[next++ % std::size(kSizes)];
        platform::SetWindowPos(m_Render->GetMainWindow(), 0, 0, size.width, size.height, false);
        platform::FlushDisplay();
        render->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    };
    const QString folder = m_Dir.filePath("shots");
    for (size_t i = 0; i < 2 * std::size(kSizes); ++i) {
        SCOPED_TRACE(i);
        m_Render->RequestScreenshot(folder, false);
        ASSERT_TRUE(m_Render->Render3DEnvironment(false));
        m_Render->FinishScreenshots(); // written beside the frames that follow
        // The size message of the resize comes after the frame, as in the loop.
        Render().ResizeTo(kSizes[(next - 1) % std::size(kSizes)]);

        const QStringList written = QDir(folder).entryList({QStringLiteral("*.png")});
        ASSERT_EQ(written.size(), 1);
        const QString file = QDir(folder).filePath(written[0]);
        CImage picture;
        ASSERT_TRUE(picture.Load(file));
        ASSERT_EQ(picture.GetBpp(), 24);
        const SSize size = drawnAt.back();
        ASSERT_EQ(picture.GetWidth(), size.width) << "the size its frame was drawn at";
        ASSERT_EQ(picture.GetHeight(), size.height);
        const std::vector<int>& c = colours[drawnAt.size() % std::size(colours)];
        int other = 0;
        for (int y = 0; y < size.height; ++y) {
            const uint8_t* row = picture.GetBits() + size_t(y) * size_t(picture.GetPitch());
            for (int x = 0; x < size.width; ++x)
                other += !(row[x * 3] == c[0] && row[x * 3 + 1] == c[1] && row[x * 3 + 2] == c[2]);
        }
        EXPECT_EQ(other, 0) << "of " << size.width * size.height
                            << " pixels not the frame's colour";
        ASSERT_TRUE(QFile::remove(file));
    }
}

// Screenshots asked for (the screenshot keys) while the window is dragged, its size
// message taken at once or still queued when the next frame is drawn: each is taken
// from that frame before it is presented, so it holds the frame's picture at the size
// the window had for that frame, never the black of a buffer resized since it was drawn.
TEST_F(WindowResizeTest, ScreenshotsAskedForWhileTheWindowIsResizedHoldTheFramesPicture)
{
    Open(RM_Windowed);
    m_App.m_OnRender = [this](CRender*) { DrawBandedPicture(); };
    ASSERT_TRUE(m_Render->Render3DEnvironment(false));
    const QString folder = m_Dir.filePath("shots");
    auto pictures = [&folder] {
        return QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files);
    };
    const size_t count = std::size(kSizes);
    for (size_t i = 0; i < 2 * count; ++i) {
        const SSize size = kSizes[(i * 3 + 2) % count];
        SCOPED_TRACE(testing::Message() << i << ": " << size.width << "x" << size.height);
        m_Render->RequestScreenshot(folder, i % 2 == 1);
        if (i % 2 == 0) {
            Render().ResizeTo(size);
        } else {
            platform::SetWindowPos(m_Render->GetMainWindow(), 0, 0, size.width, size.height, false);
            platform::FlushDisplay();
        }
        EXPECT_TRUE(pictures().isEmpty()) << "taken before a frame was drawn";
        ASSERT_TRUE(m_Render->Render3DEnvironment(false));
        m_Render->FinishScreenshots(); // written beside the frames that follow
        EXPECT_FALSE(m_Render->IsScreenshotRequested());

        const QStringList written = pictures();
        ASSERT_EQ(written.size(), 1) << written.join(", ").toStdString();
        const QString file = QDir(folder).filePath(written[0]);
        CImage picture;
        ASSERT_TRUE(picture.Load(file));
        ASSERT_EQ(picture.GetBpp(), 24);
        ASSERT_EQ(picture.GetWidth(), size.width);
        ASSERT_EQ(picture.GetHeight(), size.height);
        const std::vector<uint8_t> bits(picture.GetBits(),
                                        picture.GetBits() +
                                            size_t(picture.GetPitch()) * size_t(size.height));
        EXPECT_EQ(PixelOf(bits, size, 0, 0), kRed);
        EXPECT_EQ(PixelOf(bits, size, size.width - 1, 7), kRed);
        EXPECT_EQ(PixelOf(bits, size, 0, size.height - 1), kBlue);
        EXPECT_EQ(PixelOf(bits, size, size.width - 1, size.height - 1), kBlue);
        EXPECT_EQ(PixelOf(bits, size, size.width / 2, size.height / 2), kBlue);
        ASSERT_TRUE(QFile::remove(file));
    }
}

// Render targets begun and ended inside a frame, one of them made there, hand the frame
// back to what stands in for the window (its copy when the frame's picture is wanted,
// the window itself otherwise), not to the window's own buffer: what is drawn right
// after each of them is in the frame's picture.
TEST_F(WindowResizeTest, DrawingAfterARenderTargetGoesOnIntoTheFrame)
{
    Open(RM_Windowed);
    CTextureManager* textures = m_Render->GetTextureManager();
    ASSERT_NE(textures, nullptr);
    CRenderTargetPtr kept = textures->GetRenderTarget(64, 64, TF_A8R8G8B8, TF_D24S8, "Kept");
    ASSERT_TRUE(kept);
    auto band = [](CRender* render, int y, float r, float g, float b) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, y, render->GetWidth(), 8);
        const float c[4] = {r, g, b, 1.0f};
        render->Clear(c, 1.0f, CF_Color);
        glDisable(GL_SCISSOR_TEST);
    };
    // Blue, a red band over the top 8 rows drawn right after a target ended, and a
    // white one over the bottom 8 rows drawn right after a target was made.
    std::vector<uint8_t> drawn; // the frame as drawn, read at its end from inside it
    m_App.m_OnRender = [&](CRender* render) {
        ClearTo(0.0f, 0.0f, 1.0f);
        kept->Begin(render);
        ClearTo(0.0f, 1.0f, 0.0f);
        kept->End();
        EXPECT_FALSE(render->IsFramebufferBound()) << "the window again, for the renderer";
        band(render, render->GetHeight() - 8, 1.0f, 0.0f, 0.0f);
        // Making a target binds it for a moment, then what was bound before.
        CRenderTargetPtr made = textures->GetRenderTarget(32, 16, TF_A8R8G8B8, 0, "MadeInTheFrame");
        EXPECT_TRUE(made);
        band(render, 0, 1.0f, 1.0f, 1.0f);
        int stride = 0;
        drawn = ReadAll(&stride);
    };
    const SSize size = {1280, 720};
    auto expectFrame = [&](const std::vector<uint8_t>& bits) {
        EXPECT_EQ(PixelOf(bits, size, 0, 0), kRed) << "drawn after the target ended";
        EXPECT_EQ(PixelOf(bits, size, size.width - 1, 7), kRed);
        EXPECT_EQ(PixelOf(bits, size, size.width / 2, size.height / 2), kBlue);
        const std::vector<int> white = {255, 255, 255};
        EXPECT_EQ(PixelOf(bits, size, 0, size.height - 1), white)
            << "drawn after a target was made";
    };
    for (const bool wanted : {false, true}) {
        SCOPED_TRACE(wanted ? "its picture wanted" : "drawn straight into the window");
        drawn.clear();
        ASSERT_TRUE(wanted ? m_Render->RenderFrameForPicture()
                           : m_Render->Render3DEnvironment(false));
        ASSERT_EQ(drawn.size(), size_t(size.width * 3) * size_t(size.height));
        expectFrame(drawn);
        std::vector<uint8_t> read(drawn.size());
        EXPECT_EQ(m_Render->ReadPixels(read.data(), size.width, size.height), wanted)
            << "only a wanted frame is kept to be read";
        if (wanted)
            expectFrame(read);
    }
}

// The framebuffer each frame is drawn into: 0 for the window itself, else its copy.
GLint BoundFramebuffer()
{
    GLint framebuffer = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    return framebuffer;
}

// Only a frame whose picture a reader wants when it starts is drawn into the window's copy
// and can be read afterwards: a screenshot asked for, a movie being recorded, a frame
// drawn for its picture. The crash report's picture is read from the window itself. Any
// other frame is drawn straight into the window and leaves nothing to read, not even an
// earlier frame's picture. A screenshot asked for while a frame is drawn waits for the
// next frame. A frame drawn for its picture does not finish the frame (the scene does not
// move on), and is refused before the first frame and inside a frame.
TEST_F(WindowResizeTest, OnlyAFrameWhosePictureIsWantedIsDrawnIntoTheCopy)
{
    QTemporaryDir reports;
    ASSERT_TRUE(reports.isValid());
    Open(RM_Windowed);
    EXPECT_FALSE(m_Render->RenderFrameForPicture()) << "before the first frame";
    EXPECT_EQ(m_App.m_FramesFinished, 0);

    std::vector<GLint> drawnInto;
    std::function<void()> whileDrawn;
    m_App.m_OnRender = [&](CRender*) {
        drawnInto.push_back(BoundFramebuffer());
        DrawBandedPicture();
        if (whileDrawn)
            whileDrawn();
    };
    const QString folder = m_Dir.filePath("shots");
    auto pictures = [&] { return QDir(folder).entryList({QStringLiteral("*.png")}).size(); };

    enum EFrame { Plain, Screenshot, CrashReport, Recording, ForPicture, AskedInside };
    struct SFrame {
        EFrame frame;
        bool intoCopy;
        bool finished; // FrameFinished was called
    };
    const SFrame frames[] = {
        {Plain, false, true},       {Screenshot, true, true},   {Plain, false, true},
        {CrashReport, false, true}, {Plain, false, true},       {ForPicture, true, false},
        {Plain, false, true},       {Recording, true, true},    {Recording, true, true},
        {Plain, false, true},       {AskedInside, false, true}, {Plain, true, true},
    };
    for (size_t i = 0; i < std::size(frames); ++i) {
        const SFrame& f = frames[i];
        SCOPED_TRACE(testing::Message() << "frame " << i << " of kind " << f.frame);
        drawnInto.clear();
        const int finishedBefore = m_App.m_FramesFinished;
        const int picturesBefore = pictures();
        whileDrawn = nullptr;
        if (m_Render->m_Screenshot.IsRecording() && f.frame != Recording) {
            EXPECT_TRUE(m_Render->m_Screenshot.StopMovie(true));
        }
        switch (f.frame) {
        case Plain:
            ASSERT_TRUE(m_Render->Render3DEnvironment(false));
            break;
        case Screenshot:
            m_Render->RequestScreenshot(folder, false);
            ASSERT_TRUE(m_Render->Render3DEnvironment(false));
            break;
        case CrashReport:
            ASSERT_TRUE(KeepCrashPictures(reports));
            EXPECT_TRUE(m_Render->RenderKeepingFrameForCrashReport());
            CCrashHandler::Uninstall();
            CCrashHandler::SetScreenshotOption(0, 0);
            break;
        case Recording:
            if (!m_Render->m_Screenshot.IsRecording()) {
                ASSERT_TRUE(m_Render->m_Screenshot.StartMovie(m_Dir.filePath("m.avi"), false));
            }
            ASSERT_TRUE(m_Render->Render3DEnvironment(false));
            m_Render->m_Screenshot.AddMovieFrame(25);
            break;
        case ForPicture:
            whileDrawn = [&] {
                EXPECT_FALSE(m_Render->RenderFrameForPicture()) << "inside a frame";
            };
            ASSERT_TRUE(m_Render->RenderFrameForPicture());
            break;
        case AskedInside:
            whileDrawn = [&] { m_Render->RequestScreenshot(folder, false); };
            ASSERT_TRUE(m_Render->Render3DEnvironment(false));
            break;
        }
        m_Render->FinishScreenshots();
        ASSERT_EQ(drawnInto.size(), 1u);
        EXPECT_EQ(drawnInto[0] != 0, f.intoCopy) << "drawn into the copy";
        EXPECT_EQ(m_App.m_FramesFinished - finishedBefore, f.finished ? 1 : 0);
        // A screenshot is written by the frame that it was asked for before.
        const bool shot = f.frame == Screenshot || (i > 0 && frames[i - 1].frame == AskedInside);
        EXPECT_EQ(pictures() - picturesBefore, shot ? 1 : 0);

        std::vector<uint8_t> bits(size_t(1280 * 3) * 720);
        EXPECT_EQ(m_Render->ReadPixels(bits.data(), 1280, 720), f.intoCopy);
        EXPECT_EQ(m_Render->GetCurrentPictureSize().Width(), f.intoCopy ? 1280 : 0);
        if (f.intoCopy) {
            EXPECT_EQ(PixelOf(bits, {1280, 720}, 0, 0), kRed);
            EXPECT_EQ(PixelOf(bits, {1280, 720}, 640, 360), kBlue);
        }
    }
    EXPECT_TRUE(m_Render->m_Screenshot.StopMovie(true));
}

// A copy that frames stop wanting gives its memory back once the window drew a stretch
// of frames without it; it is made again for the next frame whose picture is wanted.
TEST_F(WindowResizeTest, ACopyNoLongerWantedIsFreed)
{
    Open(RM_Windowed);
    GLint copy = 0;
    m_App.m_OnRender = [&](CRender*) {
        copy = std::max(copy, BoundFramebuffer());
        DrawBandedPicture();
    };
    ASSERT_TRUE(m_Render->Render3DEnvironment(false));
    ASSERT_TRUE(m_Render->RenderFrameForPicture());
    ASSERT_NE(copy, 0);
    const int keep = CResizingRender::kFramesToKeepUnusedCopy;
    for (int i = 1; i < keep; ++i)
        ASSERT_TRUE(m_Render->Render3DEnvironment(false));
    EXPECT_TRUE(glIsFramebuffer(GLuint(copy))) << "kept for " << keep - 1 << " frames";
    ASSERT_TRUE(m_Render->Render3DEnvironment(false));
    EXPECT_FALSE(glIsFramebuffer(GLuint(copy))) << "freed after " << keep << " frames";

    ASSERT_TRUE(m_Render->RenderFrameForPicture());
    std::vector<uint8_t> bits(size_t(1280 * 3) * 720);
    ASSERT_TRUE(m_Render->ReadPixels(bits.data(), 1280, 720));
    EXPECT_EQ(PixelOf(bits, {1280, 720}, 0, 0), kRed);
    EXPECT_EQ(PixelOf(bits, {1280, 720}, 640, 360), kBlue);
}

// The C library's hand-back of the heap's free memory to the kernel, counted. Whatever
// the renderer frees stays with the process: handing it back would also return the
// driver's per-frame working memory, which the next frames fault in again page by page.
int g_HeapHandBacks = 0;

} // namespace

extern "C" int malloc_trim(size_t pad)
{
    ++g_HeapHandBacks;
    using FTrim = int (*)(size_t);
    static const auto real = reinterpret_cast<FTrim>(dlsym(RTLD_NEXT, "malloc_trim"));
    return real ? real(pad) : 0;
}

namespace {

// The crash report's picture, due every hundred and fifty frames in the player, is read
// from the frame drawn straight into the window: six hundred frames that each keep it
// make no copy, draw into the window, and give nothing back to the kernel; each picture
// is kept, the last one the last frame's.
TEST_F(WindowResizeTest, CrashPicturesMakeNoCopyAndHandNothingBack)
{
    QTemporaryDir reports;
    ASSERT_TRUE(reports.isValid());
    ASSERT_TRUE(KeepCrashPictures(reports));
    Open(RM_Windowed);
    std::vector<GLint> drawnInto;
    int frame = 0;
    m_App.m_OnRender = [&](CRender*) {
        drawnInto.push_back(BoundFramebuffer());
        // Each frame another shade of blue under the band: the picture kept is this frame's.
        ClearTo(0.0f, 0.0f, float(frame % 256) / 255.0f);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, m_Render->GetHeight() - 8, m_Render->GetWidth(), 8);
        ClearTo(1.0f, 0.0f, 0.0f);
        glDisable(GL_SCISSOR_TEST);
    };
    const int handBacks = g_HeapHandBacks;
    for (frame = 0; frame < 600; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(m_Render->RenderKeepingFrameForCrashReport());
    }
    EXPECT_EQ(Render().m_CopiesMade, 0);
    EXPECT_EQ(std::count(drawnInto.begin(), drawnInto.end(), 0), 600) << "into the window";
    EXPECT_EQ(g_HeapHandBacks, handBacks);

    const std::vector<uint8_t> bits = CrashReportPicture({1280, 720});
    ASSERT_FALSE(bits.empty());
    EXPECT_EQ(PixelOf(bits, {1280, 720}, 10, 2), kRed);
    EXPECT_EQ(PixelOf(bits, {1280, 720}, 640, 360), (std::vector<int>{599 % 256, 0, 0}));
}

// A frame whose window is resized while it is drawn straight into it (before or after its
// drawing calls, or while its picture is read: after its size was found unchanged and
// before the pixels are read; the size message taken or still queued; the width or the
// height alone) may find its buffer reallocated by the driver: its crash picture is not
// taken, and the one kept before stays, whole.
TEST_F(WindowResizeTest, ACrashPictureOfAFrameResizedWhileDrawnKeepsTheLastPicture)
{
    QTemporaryDir reports;
    ASSERT_TRUE(reports.isValid());
    ASSERT_TRUE(KeepCrashPictures(reports));
    Open(RM_Windowed);
    std::function<void()> beforeDrawing, afterDrawing;
    bool green = false;
    m_App.m_OnRender = [&](CRender*) {
        if (beforeDrawing)
            beforeDrawing();
        if (green)
            ClearTo(0.0f, 1.0f, 0.0f);
        else
            DrawBandedPicture();
        if (afterDrawing)
            afterDrawing();
    };
    Render().ResizeTo({320, 200});
    ASSERT_TRUE(m_Render->RenderKeepingFrameForCrashReport());

    enum EWhen { kBeforeDrawing, kAfterDrawing, kDuringTheRead };
    struct SCase {
        const char* what;
        EWhen when;
        bool queued; // the size message not yet taken
        SSize size;  // from 320x200
    };
    const SCase cases[] = {
        {"before drawing", kBeforeDrawing, false, {640, 480}},
        {"after drawing", kAfterDrawing, false, {97, 61}},
        {"after drawing, its message queued", kAfterDrawing, true, {1024, 700}},
        {"before drawing, its message queued, the width alone", kBeforeDrawing, true, {321, 200}},
        {"after drawing, the width alone", kAfterDrawing, false, {200, 200}},
        {"before drawing, the height alone", kBeforeDrawing, false, {320, 201}},
        {"after drawing, its message queued, the height alone", kAfterDrawing, true, {320, 150}},
        {"during the read", kDuringTheRead, false, {640, 480}},
        {"during the read, its message queued", kDuringTheRead, true, {97, 61}},
        {"during the read, the width alone", kDuringTheRead, false, {319, 200}},
        {"during the read, its message queued, the height alone", kDuringTheRead, true, {320, 199}},
    };
    green = true;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        bool resized = false;
        std::function<void()> resize = [&] {
            resized = true;
            if (c.queued) {
                platform::SetWindowPos(m_Render->GetMainWindow(), 0, 0, c.size.width, c.size.height,
                                       false);
                platform::FlushDisplay();
            } else {
                Render().ResizeTo(c.size);
            }
        };
        beforeDrawing = c.when == kBeforeDrawing ? resize : nullptr;
        afterDrawing = c.when == kAfterDrawing ? resize : nullptr;
        Render().m_BeforeBackBufferRead = c.when == kDuringTheRead ? resize : nullptr;
        EXPECT_FALSE(m_Render->RenderKeepingFrameForCrashReport());
        EXPECT_TRUE(resized) << "the window was not resized where the case puts it";
        beforeDrawing = afterDrawing = Render().m_BeforeBackBufferRead = nullptr;
        Render().ResizeTo({320, 200});
    }
    const std::vector<uint8_t> bits = CrashReportPicture({320, 200});
    ASSERT_FALSE(bits.empty());
    EXPECT_EQ(PixelOf(bits, {320, 200}, 10, 2), kRed) << "the last picture kept, not a green one";
    EXPECT_EQ(PixelOf(bits, {320, 200}, 300, 190), kBlue);
}

// Readers that come back frame after frame keep the copy: a record draws every frame
// into the same copy, a held screenshot key (a shot every other frame) does not make it
// anew for each, and once they stop it stays for kFramesToKeepUnusedCopy frames, crash
// pictures among them; then it is freed, without handing the heap back to the kernel.
// A crash picture in a record is read from the record's copy; one without a reader makes
// no copy.
TEST_F(WindowResizeTest, ReadersThatComeBackKeepTheCopyAndItIsFreedAfterThem)
{
    QTemporaryDir reports;
    ASSERT_TRUE(reports.isValid());
    ASSERT_TRUE(KeepCrashPictures(reports));
    Open(RM_Windowed);
    GLint framebuffer = 0, colour = 0; // the copy's, seen from inside a frame drawn into it
    m_App.m_OnRender = [&](CRender*) {
        if (BoundFramebuffer() != 0) {
            framebuffer = BoundFramebuffer();
            glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                                  GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &colour);
        }
        DrawBandedPicture();
    };
    const QString folder = m_Dir.filePath("shots");
    const int keep = CResizingRender::kFramesToKeepUnusedCopy;
    const int handBacks = g_HeapHandBacks;

    enum EFrame { Plain, CrashReport, Recording, RecordingCrashReport, Screenshot };
    struct SStretch {
        EFrame frame;
        int count;      // frames in a row of the kind
        bool held;      // the copy's buffers exist after them
        int copiesMade; // copies made so far
    };
    const SStretch stretches[] = {
        {Recording, 3, true, 1},      {RecordingCrashReport, 1, true, 1},
        {Recording, 3, true, 1},      {Plain, 1, true, 1}, // the record stopped
        {CrashReport, 1, true, 1},    {Plain, 1, true, 1},
        {Screenshot, 1, true, 1}, // F8 held: a shot every other frame
        {Plain, 1, true, 1},          {Screenshot, 1, true, 1},
        {Plain, 1, true, 1},          {Screenshot, 1, true, 1},
        {Plain, 148, true, 1},        {CrashReport, 1, true, 1},
        {Plain, keep - 150, true, 1}, {Plain, 1, false, 1},
        {CrashReport, 1, false, 1},   {Plain, 600, false, 1},
        {Screenshot, 1, true, 2},
    };
    for (size_t i = 0; i < std::size(stretches); ++i) {
        const SStretch& s = stretches[i];
        SCOPED_TRACE(testing::Message() << "stretch " << i << " of kind " << s.frame);
        const bool recording = s.frame == Recording || s.frame == RecordingCrashReport;
        if (m_Render->m_Screenshot.IsRecording() && !recording) {
            EXPECT_TRUE(m_Render->m_Screenshot.StopMovie(true));
        }
        if (recording && !m_Render->m_Screenshot.IsRecording()) {
            ASSERT_TRUE(m_Render->m_Screenshot.StartMovie(m_Dir.filePath("m.avi"), false));
        }
        for (int n = 0; n < s.count; ++n) {
            if (s.frame == Screenshot)
                m_Render->RequestScreenshot(folder, false);
            if (s.frame == CrashReport || s.frame == RecordingCrashReport) {
                EXPECT_TRUE(m_Render->RenderKeepingFrameForCrashReport());
            } else {
                ASSERT_TRUE(m_Render->Render3DEnvironment(false));
            }
            if (recording)
                m_Render->m_Screenshot.AddMovieFrame(25);
            m_Render->FinishScreenshots();
        }
        ASSERT_NE(framebuffer, 0);
        ASSERT_NE(colour, 0);
        EXPECT_EQ(bool(glIsFramebuffer(GLuint(framebuffer))), s.held);
        EXPECT_EQ(bool(glIsRenderbuffer(GLuint(colour))), s.held);
        EXPECT_EQ(Render().m_CopiesMade, s.copiesMade);
        EXPECT_EQ(g_HeapHandBacks, handBacks) << "the heap handed back to the kernel";
    }
    CCrashHandler::Uninstall();
    CCrashHandler::SetScreenshotOption(0, 0);
}

// A frame whose off-screen copy cannot be made is still drawn, straight into the window,
// and shown; only reading it back fails: no screenshot is written, and the refusal is
// logged once for a stretch of such frames, again after a frame that had its copy.
TEST_F(WindowResizeTest, AFrameWithoutItsCopyIsDrawnIntoTheWindowAndCannotBeRead)
{
    Open(RM_Windowed);
    std::vector<int> drawnInto;
    m_App.m_OnRender = [&](CRender*) {
        ClearTo(0.0f, 0.0f, 1.0f);
        GLint framebuffer = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
        drawnInto.push_back(framebuffer);
        EXPECT_EQ(Pixel(10, 10), (std::vector<int>{0, 0, 255})) << "the frame is drawn";
    };
    const QString line = "Unable to make the off-screen copy of a 1280x720 frame";
    auto refusals = [&] {
        const std::string log = Log();
        size_t count = 0;
        for (size_t at = log.find(line.toStdString()); at != std::string::npos;
             at = log.find(line.toStdString(), at + 1))
            ++count;
        return count;
    };
    const QString folder = m_Dir.filePath("shots");
    auto pictures = [&] { return QDir(folder).entryList({QStringLiteral("*.png")}).size(); };

    struct SStep {
        bool refuse;
        int picturesAfter;
        size_t refusalsAfter;
    };
    const SStep steps[] = {{true, 0, 1}, {true, 0, 1}, {false, 1, 1}, {true, 1, 2}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const SStep& step = steps[i];
        Render().m_RefuseFrameCopy = step.refuse;
        drawnInto.clear();
        m_Render->RequestScreenshot(folder, false);
        ASSERT_TRUE(m_Render->Render3DEnvironment(false));
        m_Render->FinishScreenshots();
        ASSERT_EQ(drawnInto.size(), 1u);
        EXPECT_EQ(drawnInto[0] == 0, step.refuse) << "drawn into the window itself";
        EXPECT_EQ(pictures(), step.picturesAfter);
        std::vector<uint8_t> bits(size_t(1280 * 3) * 720);
        EXPECT_EQ(m_Render->ReadPixels(bits.data(), 1280, 720), !step.refuse);
        EXPECT_EQ(refusals(), step.refusalsAfter);
    }
}

} // namespace
