// A generated mesh drawn for real: a sphere from the node chain Sphere -> TransformEx
// (colours from positions) uploaded through the OpenGL renderer and read back.
#include "renderogl/renderstatemanagerogl.h"
#include "tests/nodes/mesh/meshgraph.h"
#include "tests/renderogl/glfixture.h"

namespace {

class MeshDrawTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Open(RM_Windowed);
        CRenderStateManager* states = m_Render->GetRenderStateManager();
        states->SetCull(CULL_None);
        states->ClearFlags(RS_DepthTest);
    }
};

} // namespace

TEST_F(MeshDrawTest, GeneratedSphereCoversItsDisc)
{
    meshtest::CMeshGraph g;
    CNode* sphere = g.Add("Sphere");
    meshtest::SetFloat(sphere, "Radius", 0.5f);
    CNode* paint = g.Add("TransformEx");
    meshtest::CMeshGraph::Feed(paint, sphere);
    // Every colour from the point (0, 1, 0): position scaled to nothing, moved to green.
    meshtest::SetInt(paint, "InputComponent", 0);
    meshtest::SetInt(paint, "OutputComponent", 5);
    meshtest::SetVector(paint, "Scale", 0, 0, 0);
    meshtest::SetVector(paint, "Pos", 0, 1, 0);
    CMesh& mesh = g.Build(paint);
    ASSERT_EQ(mesh.m_Faces.m_Count, 1024);

    CPDMesh* pd = meshtest::CMeshGraph::PD(paint);
    ASSERT_TRUE(pd->MeshResetDevice(m_Render.get()));
    ASSERT_NE(pd->m_DeviceObjects[0].m_pVertexBuffer, nullptr);
    EXPECT_EQ(pd->m_DeviceObjects[0].m_IndexCount, 3 * mesh.GetTriangleCount());

    ClearTo(0, 0, 0);
    UseProgram(false);
    pd->Draw(m_Render.get(), 0);
    EXPECT_EQ(Pixel(640, 360), (std::vector<int>{0, 255, 0})) << "the centre";
    // x = 0.45 in clip units lies inside the disc of radius 0.5; 0.55 outside.
    EXPECT_EQ(Pixel(640 + 288, 360), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(Pixel(640 + 352, 360), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(Pixel(10, 10), (std::vector<int>{0, 0, 0}));

    // Rebuilt empty: the buffers go and nothing more is drawn.
    mesh.Clear();
    pd->MeshResetDevice(m_Render.get());
    EXPECT_EQ(pd->m_DeviceObjects[0].m_pVertexBuffer, nullptr);
    ClearTo(0, 0, 0);
    pd->Draw(m_Render.get(), 0);
    EXPECT_EQ(Pixel(640, 360), (std::vector<int>{0, 0, 0}));
    pd->MeshInvalidateDevice(m_Render.get());
}
