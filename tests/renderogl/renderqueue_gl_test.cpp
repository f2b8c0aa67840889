// The render queue drawing the batched renderers for real: quads of the point renderer
// and a volume-line ribbon, read back from the window.
#include "glfixture.h"

#include "nodes/pdeffect.h"
#include "render/camera.h"
#include "render/renderpoints.h"
#include "render/renderqueue.h"
#include "render/renderstates.h"
#include "render/rendervolumelines.h"
#include "renderogl/renderstatemanagerogl.h"

namespace {

// The fixture's program stands in for the effect: one pass, nothing to upload.
class CPassThroughEffect : public CPDEffect {
public:
    uintptr_t Begin() override
    {
        ++m_Begun;
        return 1;
    }
    void BeginPass(uintptr_t) override {}
    uintptr_t NextPass(uintptr_t) override { return 0; }
    void EndPass(uintptr_t) override {}
    void End() override {}
    void SetColor(const float*) override {}
    void SetTransform(int, const float*) override {}
    void Commit(CRender*) override {}
    int m_Begun = 0;
};

class RenderQueueGLTest : public WindowedGLTest {
protected:
    void SetUp() override
    {
        WindowedGLTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        CRenderStateManager* states = m_Render->GetRenderStateManager();
        states->SetCull(CULL_None);
        states->ClearFlags(RS_DepthTest);
    }
};

} // namespace

TEST_F(RenderQueueGLTest, QueuedPointQuadsAndVolumeLinesReachTheWindow)
{
    ClearTo(0, 0, 0);
    UseProgram(false);
    CCamera camera; // identity view: right +x, up +y, looking down +z

    // Two camera-facing quads, red on the left and green on the right, clip units.
    CRenderPoints points;
    points.SetMode(2, 2);
    points.SizedPoints()[0] = {-0.5f, 0.0f, 0.5f, 0xFF0000FFu, 0.25f, 0.25f, 1.0f};
    points.SizedPoints()[1] = {0.5f, 0.0f, 0.5f, 0xFF00FF00u, 0.25f, 0.25f, 1.0f};
    ASSERT_TRUE(points.RestoreDevice(m_Render.get()));

    // A blue ribbon across the top, 0.2 wide.
    CRenderVolumeLines volume;
    volume.Reserve(1, 2);
    SVolumeLinePoint* p = volume.AddLine(2, 1.0f);
    p[0] = {-0.5f, 0.6f, 0.5f, 0xFFFF0000u, 0.2f, 0.0f};
    p[1] = {0.5f, 0.6f, 0.5f, 0xFFFF0000u, 0.2f, 1.0f};
    volume.BuildGeometry(&camera);
    ASSERT_TRUE(volume.RestoreDevice(m_Render.get()));

    CPassThroughEffect quadsEffect, ribbonEffect;
    CRenderQueue queue;
    queue.Reset();
    points.AddToRenderQueue(&queue, queue.GetRootList(), &camera, &quadsEffect, nullptr, 0);
    volume.AddToRenderQueue(&queue, queue.GetRootList(), &camera, &ribbonEffect);
    queue.Draw(m_Render.get());

    EXPECT_EQ(quadsEffect.m_Begun, 1);
    EXPECT_EQ(ribbonEffect.m_Begun, 1);
    EXPECT_EQ(Pixel(320, 360), (std::vector<int>{255, 0, 0})) << "left quad";
    EXPECT_EQ(Pixel(960, 360), (std::vector<int>{0, 255, 0})) << "right quad";
    EXPECT_EQ(Pixel(640, 576), (std::vector<int>{0, 0, 255})) << "ribbon";
    EXPECT_EQ(Pixel(640, 360), (std::vector<int>{0, 0, 0})) << "between the quads";
    EXPECT_EQ(Pixel(640, 640), (std::vector<int>{0, 0, 0})) << "above the ribbon";

    points.InvalidateDevice(m_Render.get());
    volume.InvalidateDevice(m_Render.get());
}
