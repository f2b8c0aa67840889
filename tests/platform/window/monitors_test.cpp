// Monitor enumeration: from the display, and from an injected list.
#include "platform/window/monitors.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace platform;

TEST(Monitors, DisplayReportsAtLeastOneMonitorInsideTheDesktop)
{
    if (!HasDisplay())
        GTEST_SKIP() << "no X display";
    std::vector<SMonitor> monitors = EnumerateMonitors();
    ASSERT_FALSE(monitors.empty());
    SDesktop desk = GetDesktop();
    EXPECT_GT(desk.colorDepth, 0);
    for (const SMonitor& m : monitors) {
        EXPECT_FALSE(m.deviceName.empty());
        // Each monitor's right and bottom edges must lie within the virtual desktop's width and
        // height.
        EXPECT_LE(m.rect.right, desk.virtualWidth);
        EXPECT_LE(m.rect.bottom, desk.virtualHeight);
    }
    // The first monitor in the list must be the primary one.
    EXPECT_TRUE(monitors[0].primary);
}

// Run by CTest a second time on a server with Xinerama and two screens (where XRandR is
// off), which sets GLIMRA_TEST_MONITORS to the number of screens.
TEST(Monitors, XineramaScreensAreMonitorsWhereXRandRIsMissing)
{
    // The variable holds the expected number of screens; without it, or without a display, the
    // test does not apply.
    const char* expected = std::getenv("GLIMRA_TEST_MONITORS");
    if (!expected || !HasDisplay())
        GTEST_SKIP() << "needs the two-screen server";
    std::vector<SMonitor> monitors = EnumerateMonitors();
    ASSERT_EQ(monitors.size(), static_cast<size_t>(std::atoi(expected)));
    // Names are checked in order, numbered from one.
    EXPECT_EQ(monitors[0].deviceName, "DISPLAY1");
    EXPECT_EQ(monitors[1].deviceName, "DISPLAY2");
    // The test expects the second screen to be 800 by 600.
    EXPECT_EQ(monitors[1].rect.right - monitors[1].rect.left, 800);
    EXPECT_EQ(monitors[1].rect.bottom - monitors[1].rect.top, 600);
    SDesktop desk = GetDesktop();
    EXPECT_GE(desk.virtualWidth, monitors[1].rect.right);
    EXPECT_GE(desk.virtualHeight, 600);
}

TEST(Monitors, InjectedListReplacesTheDisplay)
{
    std::vector<SMonitor> two(2);
    two[0].deviceName = "\\\\.\\DISPLAY1";
    two[0].rect = {0, 0, 1920, 1080};
    two[0].primary = true;
    two[1].deviceName = "\\\\.\\DISPLAY2";
    two[1].rect = {1920, 0, 3200, 1024};
    // From here, enumeration and the desktop figures both come from this list instead of the
    // display.
    SetMonitorOverride(&two);
    std::vector<SMonitor> got = EnumerateMonitors();
    SDesktop desk = GetDesktop();
    // Cleared before any ASSERT, because a failing ASSERT returns at once and would leave the
    // override in place for later tests.
    SetMonitorOverride(nullptr);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].deviceName, "\\\\.\\DISPLAY2");
    // The virtual size is the largest right edge (3200) and the largest bottom edge (1080), and
    // the primary size comes from the monitor marked primary.
    EXPECT_EQ(desk.virtualWidth, 3200);
    EXPECT_EQ(desk.virtualHeight, 1080);
    EXPECT_EQ(desk.primaryWidth, 1920);
    EXPECT_EQ(desk.primaryHeight, 1080);
}
