// A frame whose picture is wanted is drawn into the window's off-screen copy, one that
// nobody reads straight into the window: shipped scenes with depth, blending and render
// targets drawn both ways give the same picture, so a screenshot or a movie frame is the
// frame the window shows; the crash report's picture, read from the window before the
// frame is shown, is that same picture. (tests/renderogl/draw_test.cpp checks the copy's formats
// pixel for pixel on a frame drawn straight into the window's place.)
#include "tests/scene/manager/appglfixture.h"

#include "app/apptypewin.h"
#include "app/cfg.h"
#include "app/crashhandler.h"
#include "app/image.h"
#include "scene/glimra.h"
#include "scene/scene.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

class FrameCopyPixelsTest : public AppGLTest {
protected:
    void SetUp() override
    {
        AppGLTest::SetUp();
        // The effect files are found from the program's folder, as the player's are.
        if (m_pApp)
            QDir::setCurrent(ProgramFolder());
    }

    static QString ProgramFolder()
    {
        return QFileInfo(QFile::symLinkTarget("/proc/self/exe")).absolutePath();
    }
};

struct SDifference {
    size_t pixels = 0; // pixels that differ in any channel
    int largest = 0;   // the largest difference of a channel, in 8-bit steps
};

SDifference Compare(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b,
                    int width, int height)
{
    SDifference d;
    const size_t pitch = (size_t(width) * 3 + 3) & ~size_t(3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t at = pitch * size_t(y) + size_t(x) * 3;
            int pixel = 0;
            for (size_t c = 0; c < 3; ++c)
                pixel = std::max(pixel, std::abs(int(a[at + c]) - int(b[at + c])));
            d.pixels += pixel != 0;
            d.largest = std::max(d.largest, pixel);
        }
    return d;
}

// Scenes with depth-tested meshes (Citadel, CrystalCore, Meadow), blended particles and
// lines (SparkStorm) and render targets of their own (FluidMirror), each under the
// anti-aliasing copy that takes the frame to the window, pixel for pixel or stretched
// from a smaller target (the render-target size setting). After a few steps the same
// frame is drawn straight into the window twice (the scene draws the same picture each
// time: no step or FrameFinished between), the second keeping the crash report's
// picture, and then for its picture into the copy.
TEST_F(FrameCopyPixelsTest, AShippedSceneDrawsTheSamePictureIntoTheCopyAsIntoTheWindow)
{
    const int width = m_Render->GetWidth();
    const int height = m_Render->GetHeight();
    struct SCase {
        const char* scene;
        double targetSize; // of the window's, each way
    };
    const SCase cases[] = {{"Citadel", 1.0},    {"CrystalCore", 1.0}, {"Meadow", 1.0},
                           {"SparkStorm", 1.0}, {"FluidMirror", 1.0}, {"Citadel", 0.75},
                           {"SparkStorm", 0.75}};
    CCfg* cfg = m_pApp->m_pCfg;
    cfg->RenderTargetInPercent = true;
    QTemporaryDir reports;
    ASSERT_TRUE(reports.isValid());
    ASSERT_TRUE(CCrashHandler::Install("Glimra", "2.0.0"));
    CCrashHandler::SetReportRoot(reports.path());
    CCrashHandler::SetScreenshotOption(1, 95);
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.scene) + " at " + std::to_string(c.targetSize));
        cfg->RenderTargetWidth = c.targetSize;
        cfg->RenderTargetHeight = c.targetSize;
        const char* name = c.scene;
        CGlimra glimra;
        ASSERT_TRUE(glimra.LoadScene(ProgramFolder() + "/scenes/Glimra/" + name + ".zqc"));
        glimra.m_pActiveScene = glimra.m_Scenes.value(0);
        ASSERT_NE(glimra.m_pActiveScene, nullptr);
        glimra.ResetSceneTimer();
        glimra.m_ShowTime = 1.0e9f; // no scene change
        m_Render->SwitchToRenderWindow(0);

        std::vector<unsigned char> drawn;
        GLint drawnInto = -1;
        m_App.m_OnRender = [&](CRender* render) {
            glimra.Draw(render);
            glGetIntegerv(GL_FRAMEBUFFER_BINDING, &drawnInto);
            int stride = 0;
            drawn = ReadAll(&stride);
        };
        for (int step = 0; step < 8; ++step) {
            glimra.Update(1.0f / 30.0f);
            ASSERT_TRUE(m_Render->Render3DEnvironment(false));
            glimra.FrameFinished();
        }
        glimra.Update(1.0f / 30.0f);
        ASSERT_TRUE(m_Render->Render3DEnvironment(false));
        const std::vector<unsigned char> straight = drawn;
        EXPECT_EQ(drawnInto, 0) << "nobody reads it: drawn into the window";
        ASSERT_TRUE(m_Render->RenderKeepingFrameForCrashReport());
        EXPECT_EQ(drawnInto, 0) << "the crash report's picture alone: drawn into the window";
        const std::vector<unsigned char> again = drawn;
        ASSERT_TRUE(m_Render->RenderFrameForPicture());
        EXPECT_NE(drawnInto, 0) << "its picture wanted: drawn into the copy";
        const std::vector<unsigned char> copied = drawn;
        std::vector<unsigned char> read(copied.size());
        ASSERT_TRUE(m_Render->ReadPixels(read.data(), width, height));
        m_App.m_OnRender = nullptr;
        glimra.InvalidateDevice(m_Render.get());

        const SDifference redrawn = Compare(straight, again, width, height);
        ASSERT_EQ(redrawn.pixels, 0u) << "the scene does not draw the same frame twice";
        // The anti-aliasing pass's taps along edges once followed the interpolated
        // texture coordinate, whose last bits differ in a framebuffer object and in a
        // window's buffer: a few hundred pixels a frame were one step apart.
        const SDifference copy = Compare(again, copied, width, height);
        EXPECT_EQ(copy.pixels, 0u) << "pixels differ by up to " << copy.largest << " steps";
        EXPECT_EQ(read, copied) << "the picture read is the frame drawn into the copy";
        const QString report = CCrashHandler::WriteReport(SIGSEGV);
        ASSERT_FALSE(report.isEmpty());
        CImage crash;
        ASSERT_TRUE(crash.Load(report + "/screenshot.bmp"));
        ASSERT_EQ(crash.GetWidth(), width);
        ASSERT_EQ(crash.GetHeight(), height);
        EXPECT_TRUE(std::equal(read.begin(), read.end(), crash.GetBits()))
            << "the crash report's picture is the frame shown";
        // The case shows a scene, not a cleared window.
        const auto [low, high] = std::minmax_element(copied.begin(), copied.end());
        EXPECT_GT(int(*high) - int(*low), 60);
    }
    CCrashHandler::Uninstall();
    CCrashHandler::SetScreenshotOption(0, 0);
    EXPECT_EQ(Log().find("!ERROR!"), std::string::npos) << Log();
}

} // namespace
