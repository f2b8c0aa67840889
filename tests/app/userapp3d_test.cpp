/*
 * Checks that a subclass overriding only the required virtuals of CUserApp3d gets inert defaults
 * from the base class: no presets, empty names, and preset, menu and scene calls that leave the
 * observable state unchanged.
 */
#include "app/userapp3d.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Overrides only what every user application must provide.
class CMinimalApp : public CUserApp3d {
public:
    bool Init() override { return true; }
    void Free() override {}
    void Configure() override {}
    bool Render(CRender*) override { return true; }
    bool Update(float) override { return true; }
    bool RestoreDeviceObjects() override { return true; }
    bool InvalidateDeviceObjects() override { return true; }
    QString GetAppName() override { return QStringLiteral("Minimal"); }
    bool FrameFinished() override { return true; }
};

TEST(UserApp3dTest, MinimalSubclassAnswersTheDefaults)
{
    CMinimalApp app;
    CUserApp3d& base = app;

    EXPECT_EQ(base.GetPresetCount(), 0);
    EXPECT_EQ(base.GetCurrentPreset(), 0);
    EXPECT_TRUE(base.GetSceneName().isEmpty());
    EXPECT_TRUE(base.GetVersion().isEmpty());
    EXPECT_TRUE(base.GetScreenshotName().isEmpty());

    // The preset and menu operations change nothing that can be observed.
    char title[CUserApp3d::kPresetTitleSize];
    // Filling the buffer with 'x' lets the test see whether GetPresetTitle wrote anything, since
    // the default leaves title[0] untouched.
    std::memset(title, 'x', sizeof(title));
    base.GetPresetTitle(0, title);
    EXPECT_EQ(title[0], 'x');
    base.SetCurrentPreset(3);
    base.NextPreset();
    base.PreviousPreset();
    base.SetRandomPresets(true, true);
    base.ShowContextMenu(0, 10, 20);
    base.OnMenuCommand(38100);
    base.InvalidateScene();
    base.ShowConfiguration();
    // This is read after SetCurrentPreset(3) and the next and previous calls, so a default that
    // stored or stepped the index fails here.
    EXPECT_EQ(base.GetCurrentPreset(), 0);
    EXPECT_EQ(base.GetPresetCount(), 0);
}

} // namespace
