// Mesh output data: device buffers built from the mesh, reused, drawn and released;
// and texture output data shared through handles.
#include "nodes/pdmesh.h"
#include "nodes/pdtexture.h"
#include "ports/portdata.h"
#include "tests/support/fakerender.h"
#include "util/memorybudget.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using testnodes::CFakeIndexBuffer;
using testnodes::CFakeRender;
using testnodes::CFakeVertexBuffer;

namespace {

// Fills target with quadCount quads over 4 shared corners each (plus unused vertices).
class CQuadMesh : public CPDMesh {
public:
    bool CreateMesh(CPDMesh* target) override
    {
        CMesh& mesh = target->m_Mesh;
        for (int q = 0; q < m_Quads; ++q) {
            for (int k = 0; k < 4; ++k) {
                CMeshVertexA v({float(q), float(k), 0}, 0.25f * k, 0.5f);
                v.m_Color = 0xAABBCC00u + uint32_t(k);
                mesh.m_Vertices.Push(v);
            }
            CMeshFace face(4);
            for (int k = 0; k < 4; ++k)
                face.m_Corners[k] = 4 * q + k;
            mesh.m_Faces.Push(face);
        }
        for (int i = 0; i < m_Unused; ++i)
            mesh.m_Vertices.Push(CMeshVertexA({9, 9, 9}, 0, 0));
        if (m_Quads > 0 || m_Unused > 0)
            mesh.AddCluster();
        return true;
    }
    int m_Quads = 1;
    int m_Unused = 0;
};

CFakeVertexBuffer* Vb(CPDMesh& mesh)
{
    return static_cast<CFakeVertexBuffer*>(mesh.m_DeviceObjects[0].m_pVertexBuffer);
}
CFakeIndexBuffer* Ib(CPDMesh& mesh)
{
    return static_cast<CFakeIndexBuffer*>(mesh.m_DeviceObjects[0].m_pIndexBuffer);
}

} // namespace

TEST(PDMesh, QuadBecomesTwoReversedTriangles)
{
    CFakeRender render;
    CQuadMesh mesh;
    mesh.m_Unused = 3;
    mesh.m_Rebuild = true;
    mesh.ClearDeviceDirty(0);
    EXPECT_TRUE(mesh.RebuildMesh());
    EXPECT_TRUE(mesh.IsDeviceDirty(0)); // rebuilt meshes need new buffers
    EXPECT_TRUE(mesh.MeshCreateDevice(&render));

    ASSERT_NE(Vb(mesh), nullptr);
    ASSERT_NE(Ib(mesh), nullptr);
    EXPECT_EQ(Vb(mesh)->GetCount(), 4); // unused vertices are not uploaded
    EXPECT_EQ(Vb(mesh)->GetFormat(), VBF_PNTBTC);
    const int corners[4] = {0, 2, 1, 3}; // order of first use
    for (int i = 0; i < 4; ++i) {
        const SVertexPNTBTC& v = Vb(mesh)->Vertices()[i];
        EXPECT_EQ(v.y, float(corners[i]));
        EXPECT_EQ(v.u, 0.25f * corners[i]);
        EXPECT_EQ(v.r, corners[i]); // packed 0xAABBGGRR: red first in memory
        EXPECT_EQ(v.g, 0xCC);
        EXPECT_EQ(v.b, 0xBB);
        EXPECT_EQ(v.a, 0xAA);
        EXPECT_NEAR(v.bx, 1.0f, 0.002f); // tangent (0,1,0) x normal (0,0,1)
        EXPECT_NEAR(v.by, 0.0f, 1e-6f);
        EXPECT_NEAR(v.bz, 0.0f, 1e-6f);
    }
    const unsigned expected[6] = {0, 1, 2, 0, 3, 1};
    ASSERT_EQ(mesh.m_DeviceObjects[0].m_IndexCount, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Ib(mesh)->Index(i), expected[i]);
    EXPECT_FALSE(Ib(mesh)->Is32Bit());
    EXPECT_EQ(mesh.m_Mesh.m_pVertexBuffer, nullptr); // the slots are handed back
    EXPECT_EQ(mesh.m_Mesh.m_pIndexBuffer, nullptr);

    mesh.Draw(&render, 0);
    EXPECT_EQ(render.m_Log.m_Draws, std::vector<std::string>{"4 4 2 0"});
    EXPECT_EQ(render.m_pVertexBuffer, Vb(mesh));
    mesh.MeshInvalidateDevice(&render);
    EXPECT_EQ(Vb(mesh), nullptr);
    EXPECT_EQ(render.m_Log.m_Released, 2);
    mesh.Draw(&render, 0);
    EXPECT_EQ(render.m_Log.m_Draws.size(), 1u); // nothing without buffers
}

TEST(PDMesh, BuffersAreReusedWhileTheirSizesFit)
{
    CFakeRender render;
    CQuadMesh mesh;
    mesh.m_Quads = 2;
    mesh.RebuildMesh();
    mesh.MeshCreateDevice(&render);
    CVertexBuffer* vb = Vb(mesh);
    CIndexBuffer* ib = Ib(mesh);

    mesh.RebuildMesh(); // same counts: both kept
    mesh.MeshResetDevice(&render);
    EXPECT_EQ(Vb(mesh), vb);
    EXPECT_EQ(Ib(mesh), ib);
    EXPECT_EQ(render.m_Log.m_Released, 0);

    // Same used vertices, one more face: a new index buffer only.
    CMeshFace triangle(3);
    triangle.m_Corners[0] = 0;
    triangle.m_Corners[1] = 4;
    triangle.m_Corners[2] = 7;
    mesh.m_Mesh.m_Faces.Push(triangle);
    mesh.MeshCreateDevice(&render);
    EXPECT_EQ(Vb(mesh), vb);
    EXPECT_EQ(render.m_Log.m_IndexBuffersMade, 2);
    EXPECT_EQ(render.m_Log.m_Released, 1);
    EXPECT_EQ(mesh.m_DeviceObjects[0].m_IndexCount, 15);

    // A mesh without faces loses its index buffer and keeps its vertex buffer.
    mesh.m_Mesh.m_Faces.Reset();
    mesh.MeshCreateDevice(&render);
    EXPECT_EQ(Ib(mesh), nullptr);
    EXPECT_EQ(Vb(mesh), vb);
    EXPECT_EQ(mesh.m_DeviceObjects[0].m_IndexCount, 0);

    // An empty mesh releases both: no stale geometry is drawn.
    const int released = render.m_Log.m_Released;
    mesh.m_Mesh.Clear();
    EXPECT_TRUE(mesh.MeshCreateDevice(&render));
    EXPECT_EQ(Vb(mesh), nullptr);
    EXPECT_EQ(Ib(mesh), nullptr);
    EXPECT_EQ(render.m_Log.m_Released, released + 1);
    render.m_Log.m_Draws.clear();
    mesh.Draw(&render, 0);
    EXPECT_TRUE(render.m_Log.m_Draws.empty());
    mesh.MeshInvalidateDevice(&render);
}

// A scene deleted without its device being invalidated first (a preview closed by its
// host during a transition) still gives back the buffers of its meshes.
TEST(PDMesh, AMeshThatGoesWithItsBuffersGivesThemBack)
{
    CFakeRender render;
    {
        CQuadMesh mesh;
        mesh.RebuildMesh();
        mesh.MeshCreateDevice(&render);
        ASSERT_NE(Vb(mesh), nullptr);
        ASSERT_NE(Ib(mesh), nullptr);
    }
    EXPECT_EQ(render.m_Log.m_Released, 2);
    {
        CQuadMesh mesh; // released before it goes: nothing is given back twice
        mesh.RebuildMesh();
        mesh.MeshCreateDevice(&render);
        mesh.MeshInvalidateDevice(&render);
    }
    EXPECT_EQ(render.m_Log.m_Released, 4);
}

TEST(PDMesh, IndexWidthFollowsTheIndexCount)
{
    struct Case {
        int quads;
        bool wide;
    };
    const Case cases[] = {{10922, false}, {21845, true}};
    for (const Case& c : cases) {
        CFakeRender render;
        CQuadMesh mesh;
        mesh.m_Quads = c.quads;
        mesh.RebuildMesh();
        mesh.MeshCreateDevice(&render);
        ASSERT_NE(Ib(mesh), nullptr);
        EXPECT_EQ(Ib(mesh)->Is32Bit(), c.wide) << c.quads;
        const int last = 6 * c.quads - 1;
        EXPECT_EQ(Ib(mesh)->Index(last), unsigned(4 * c.quads - 3))
            << c.quads; // corner 2 of the last quad
        mesh.MeshInvalidateDevice(&render);
    }
}

TEST(PDMesh, DrawsWholeTrianglesWithTheInstanceCount)
{
    struct Case {
        int indices;
        const char* draw;
    };
    const Case cases[] = {{36, "4 5 12 0"}, {37, "4 5 12 3"}};
    for (const Case& c : cases) {
        CFakeRender render;
        CPDMesh mesh;
        mesh.m_DeviceObjects[0].m_pVertexBuffer = render.CreateVertexBuffer(5, 0, VBF_PNTBTC);
        mesh.m_DeviceObjects[0].m_pIndexBuffer = render.CreateIndexBuffer(c.indices, 0);
        mesh.m_DeviceObjects[0].m_IndexCount = c.indices;
        mesh.Draw(&render, c.indices == 36 ? 0 : 3);
        EXPECT_EQ(render.m_Log.m_Draws, std::vector<std::string>{c.draw});
        mesh.MeshInvalidateDevice(&render);
    }
}

TEST(PDMesh, BrokenFacesAreLeftOut)
{
    CFakeRender render;
    CQuadMesh mesh;
    mesh.m_Quads = 2;
    mesh.RebuildMesh();
    mesh.m_Mesh.m_Faces[0].m_Corners[1] = 99; // past the vertices
    mesh.m_Mesh.m_Faces[1].m_Cluster = 5;     // past the clusters
    mesh.m_Mesh.m_Faces.Push(CMeshFace(0));   // emptied face
    mesh.MeshCreateDevice(&render);
    EXPECT_EQ(Ib(mesh), nullptr);
    EXPECT_EQ(Vb(mesh), nullptr);
}

TEST(PDMesh, CopyMesh)
{
    CQuadMesh source;
    source.m_Quads = 3;
    source.RebuildMesh();
    source.m_Mesh.AddCluster();
    CPDMesh copy;
    copy.CopyMesh(&source);
    EXPECT_EQ(copy.m_Mesh.m_Vertices.m_Count, 12);
    EXPECT_EQ(copy.m_Mesh.m_Faces.m_Count, 3);
    EXPECT_EQ(copy.m_Mesh.GetClusterCount(), 2);

    source.CopyMesh(&source); // emptied, keeps its cluster count
    EXPECT_EQ(source.m_Mesh.m_Vertices.m_Count, 0);
    EXPECT_EQ(source.m_Mesh.m_Faces.m_Count, 0);
    EXPECT_EQ(source.m_Mesh.GetClusterCount(), 2);
}

// Each modifier of a chain holds a copy of its input: a copy past the memory budget
// leaves the modifier's mesh empty, and one that fits again copies.
TEST(PDMesh, CopiesPastTheMemoryBudgetStayEmpty)
{
    CQuadMesh source;
    source.m_Quads = 3;
    source.RebuildMesh();
    const int64_t taken = kMemoryBudgetBytes - MemoryBudget::HeldBytes() - 64;
    MemoryBudget::AddTextureBytes(taken);
    CPDMesh copy;
    copy.CopyMesh(&source);
    EXPECT_TRUE(copy.m_Mesh.IsEmpty());
    MemoryBudget::AddTextureBytes(-taken);
    copy.CopyMesh(&source);
    EXPECT_EQ(copy.m_Mesh.m_Vertices.m_Count, 12);
    EXPECT_EQ(copy.m_Mesh.m_Faces.m_Count, 3);
}

namespace {
class CTestTexture : public CTexture {
public:
    CTestTexture() : CTexture(4, 4, 1, TF_A8R8G8B8, TT_Normal) {}
    unsigned char* Lock() override { return nullptr; }
    void Unlock(int) override {}
};
} // namespace

TEST(PDTexture, HandlesShareOneTexture)
{
    int returned = 0;
    CPDTexture output;
    EXPECT_EQ(output.m_Dimensions, 2);
    EXPECT_EQ(output.m_Flags, 0);
    EXPECT_TRUE(output.GetTexture(nullptr).isNull());
    output.m_Textures[0] = CTexturePtr(new CTestTexture, [&returned](CTexture* texture) {
        ++returned; // the pool takes it back
        delete texture;
    });
    CTexturePtr first = output.GetTexture(nullptr);
    CTexturePtr second = output.GetTexture(nullptr);
    EXPECT_EQ(first.data(), second.data());
    first.reset();
    second.reset();
    EXPECT_EQ(returned, 0);
    output.m_Textures[0].reset();
    EXPECT_EQ(returned, 1);
}

TEST(PDTexture, PortPublishesFlagChanges)
{
    CPDTexture output;
    CPortTexture port("Texture", "");
    port.m_Changed = false;
    port.Publish(&output); // dimension count 2 differs from 0
    EXPECT_TRUE(port.m_Changed);
    EXPECT_EQ(port.m_pData, &output);
    EXPECT_EQ(port.m_Dimensions, 2);
    port.m_Changed = false;
    port.Publish(&output);
    EXPECT_FALSE(port.m_Changed);
    output.m_Flags = 8;
    port.Publish(&output);
    EXPECT_TRUE(port.m_Changed);
    EXPECT_EQ(port.m_Flags, 8);
    port.m_Changed = false;
    port.Publish(nullptr);
    EXPECT_TRUE(port.m_Changed);
    EXPECT_EQ(port.m_Flags, 0);
    EXPECT_EQ(port.m_Dimensions, 0);
    EXPECT_EQ(port.m_pData, nullptr);
}
