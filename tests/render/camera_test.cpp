#include "render/camera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void ExpectIdentity(const float* m)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
}

struct Clip {
    float x, y, z, w;
};
Clip Project(const float* m, float x, float y, float z)
{
    return {x * m[0] + y * m[4] + z * m[8] + m[12], x * m[1] + y * m[5] + z * m[9] + m[13],
            x * m[2] + y * m[6] + z * m[10] + m[14], x * m[3] + y * m[7] + z * m[11] + m[15]};
}

const float kTan = float(std::tan(22.5 * 3.14159265358979 / 180.0));
const CPixelRect kWindow = {0, 0, 1280, 720};

} // namespace

TEST(Camera, DefaultsLookDownPlusZ)
{
    CCamera cam;
    EXPECT_EQ(cam.m_Fov, 45.0f);
    EXPECT_EQ(cam.m_Near, 1.0f);
    EXPECT_EQ(cam.m_Far, 100.0f);
    EXPECT_EQ(cam.m_ProjectionKind, CAMERA_Perspective);
    ExpectIdentity(cam.m_View);
    EXPECT_EQ(cam.m_Right, (CVector3{1, 0, 0}));
    EXPECT_EQ(cam.m_Up, (CVector3{0, 1, 0}));
    EXPECT_EQ(cam.m_Forward, (CVector3{0, 0, 1}));
}

TEST(Camera, LookAtBuildsALeftHandedView)
{
    CCamera cam;
    cam.LookAt({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
    EXPECT_EQ(cam.m_Right, (CVector3{1, 0, 0}));
    EXPECT_EQ(cam.m_Up, (CVector3{0, 1, 0}));
    EXPECT_EQ(cam.m_Forward, (CVector3{0, 0, 1}));
    EXPECT_EQ(cam.m_Eye, (CVector3{0, 0, -10}));
    EXPECT_EQ(cam.m_View[12], 0.0f);
    EXPECT_EQ(cam.m_View[13], 0.0f);
    EXPECT_EQ(cam.m_View[14], 10.0f);
    EXPECT_EQ(cam.m_View[15], 1.0f);

    // Looking down +x from (5, 2, 0): the target lands on the view's +z axis, +z of the
    // world to the left (−x in view space), +y stays up.
    cam.LookAt({5, 2, 0}, {9, 2, 0}, {0, 3, 0});
    const Clip target = Project(cam.m_View, 9, 2, 0);
    EXPECT_NEAR(target.x, 0.0f, 1e-6f);
    EXPECT_NEAR(target.y, 0.0f, 1e-6f);
    EXPECT_NEAR(target.z, 4.0f, 1e-6f);
    const Clip side = Project(cam.m_View, 5, 2, 1);
    EXPECT_NEAR(side.x, -1.0f, 1e-6f);
    const Clip above = Project(cam.m_View, 5, 3, 0);
    EXPECT_NEAR(above.y, 1.0f, 1e-6f);
}

TEST(Camera, DegenerateLookAtGivesZeroAxesNotNan)
{
    CCamera cam;
    cam.LookAt({1, 1, 1}, {1, 1, 1}, {0, 1, 0});
    for (float v : cam.m_View)
        EXPECT_FALSE(std::isnan(v));
    cam.LookAt({0, 0, 0}, {0, 5, 0}, {0, 1, 0}); // up parallel to the view
    EXPECT_EQ(cam.m_Forward, (CVector3{0, 1, 0}));
    EXPECT_EQ(cam.m_Right, (CVector3{0, 0, 0}));
    for (float v : cam.m_View)
        EXPECT_FALSE(std::isnan(v));
}

TEST(Camera, SetProjectionStoresValuesAndResetsTheView)
{
    CCamera cam;
    cam.LookAt({3, 4, 5}, {0, 0, 0}, {0, 1, 0});
    cam.SetProjection(60.0f, 0.5f, 50.0f, CAMERA_Orthographic);
    EXPECT_EQ(cam.m_Fov, 60.0f);
    EXPECT_EQ(cam.m_Near, 0.5f);
    EXPECT_EQ(cam.m_Far, 50.0f);
    EXPECT_EQ(cam.m_ProjectionKind, CAMERA_Orthographic);
    ExpectIdentity(cam.m_View);
    EXPECT_EQ(cam.m_Eye, (CVector3{0, 0, 0}));

    CCamera copy;
    copy = cam;
    EXPECT_EQ(copy.m_Far, 50.0f);
}

TEST(Projection, PerspectiveOnOneWindow)
{
    float m[16];
    BuildProjection(m, kWindow, kWindow, false, 45.0f, 1.0f, 100.0f, CAMERA_Perspective);
    EXPECT_NEAR(m[0], 1.0f / (kTan * 16.0f / 9.0f), 1e-5f);
    EXPECT_NEAR(m[5], 1.0f / kTan, 1e-5f);
    EXPECT_NEAR(m[10], 101.0f / 99.0f, 1e-6f);
    EXPECT_NEAR(m[14], -200.0f / 99.0f, 1e-6f);
    EXPECT_EQ(m[11], 1.0f);
    EXPECT_EQ(m[15], 1.0f); // w = z + 1, kept as scenes expect
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13})
        EXPECT_EQ(m[i], 0.0f) << i;

    // The divide is by z + 1: the near plane lands at depth −0.5, the far one at 100/101.
    const Clip nearPoint = Project(m, 0, 0, 1);
    EXPECT_NEAR(nearPoint.z, -1.0f, 1e-6f);
    EXPECT_EQ(nearPoint.w, 2.0f);
    EXPECT_NEAR(nearPoint.z / nearPoint.w, -0.5f, 1e-6f);
    const Clip farPoint = Project(m, 0, 0, 100);
    EXPECT_NEAR(farPoint.z / farPoint.w, 100.0f / 101.0f, 1e-6f);

    // Into a render target of the same size only the y scale flips.
    float rt[16];
    BuildProjection(rt, kWindow, kWindow, true, 45.0f, 1.0f, 100.0f, CAMERA_Perspective);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(rt[i], i == 5 ? -m[i] : m[i]) << i;
}

TEST(Projection, TwoMonitorsSideBySideShowTheHalvesOfOnePicture)
{
    const CPixelRect screen = {0, 0, 3840, 1080};
    const CPixelRect left = {0, 0, 1920, 1080};
    const CPixelRect right = {1920, 0, 3840, 1080};
    float l[16], r[16];
    BuildProjection(l, left, screen, false, 45.0f, 1.0f, 100.0f, CAMERA_Perspective);
    BuildProjection(r, right, screen, false, 45.0f, 1.0f, 100.0f, CAMERA_Perspective);

    EXPECT_NEAR(l[0], 1.0f / (kTan * 16.0f / 9.0f), 1e-5f);
    EXPECT_EQ(l[8], 1.0f);
    EXPECT_EQ(l[12], 1.0f);
    EXPECT_EQ(r[8], -1.0f);
    EXPECT_EQ(r[12], -1.0f);
    EXPECT_EQ(l[9], 0.0f);
    EXPECT_EQ(l[13], 0.0f);

    // A point on the screen's centre line sits on the right edge of the left window and on
    // the left edge of the right one, at any depth.
    for (float z : {1.0f, 7.0f, 60.0f}) {
        const Clip a = Project(l, 0, 0.3f, z), b = Project(r, 0, 0.3f, z);
        EXPECT_NEAR(a.x / a.w, 1.0f, 1e-5f) << z;
        EXPECT_NEAR(b.x / b.w, -1.0f, 1e-5f) << z;
        EXPECT_NEAR(a.y / a.w, b.y / b.w, 1e-6f) << z;
    }

    // A render target bound while drawing a section of another size keeps the offsets.
    float lt[16];
    BuildProjection(lt, left, screen, true, 45.0f, 1.0f, 100.0f, CAMERA_Perspective);
    EXPECT_EQ(lt[8], 1.0f);
    EXPECT_EQ(lt[5], -l[5]);
}

TEST(Projection, StackedMonitorsCarryTheYOffsetInBothRows)
{
    const CPixelRect screen = {0, 0, 1920, 2160};
    const CPixelRect upper = {0, 0, 1920, 1080};
    float m[16];
    BuildProjection(m, upper, screen, false, 45.0f, 1.0f, 100.0f, CAMERA_Perspective);
    // oy = −8 · (540 − 1080) / 2160 = 2: row 2 carries −oy, row 3 +oy.
    EXPECT_EQ(m[9], -2.0f);
    EXPECT_EQ(m[13], 2.0f);
    EXPECT_EQ(m[8], 0.0f);
    EXPECT_EQ(m[12], 0.0f);
}

TEST(Projection, Orthographic)
{
    float m[16];
    BuildProjection(m, kWindow, kWindow, false, 45.0f, 1.0f, 100.0f, CAMERA_Orthographic);
    EXPECT_EQ(m[0], 2.0f);
    EXPECT_EQ(m[5], -2.0f);
    EXPECT_FLOAT_EQ(m[10], 2.0f / 99.0f);
    EXPECT_FLOAT_EQ(m[14], -101.0f / 99.0f);
    EXPECT_EQ(m[15], 1.0f);
    EXPECT_EQ(m[11], 0.0f);
    EXPECT_EQ(m[12], 0.0f);

    BuildProjection(m, kWindow, kWindow, true, 45.0f, 1.0f, 100.0f, CAMERA_Orthographic);
    EXPECT_EQ(m[5], 2.0f);

    // No y offset in this kind, whatever the layout.
    const CPixelRect screen = {0, 0, 1920, 2160};
    BuildProjection(m, {0, 0, 1920, 1080}, screen, false, 45.0f, 1.0f, 100.0f, CAMERA_Orthographic);
    EXPECT_EQ(m[13], 0.0f);
    EXPECT_EQ(m[5], -4.0f);

    // Side by side: the x offset sits in row 3 only.
    BuildProjection(m, {0, 0, 1920, 1080}, {0, 0, 3840, 1080}, false, 45.0f, 1.0f, 100.0f,
                    CAMERA_Orthographic);
    EXPECT_EQ(m[12], 1.0f);
    EXPECT_EQ(m[8], 0.0f);
    EXPECT_EQ(m[0], 4.0f);
}
