// Mesh node types through the node core: chains built into one mesh, rebuilds only on
// change, disconnected modifiers, and each type's own build.
#include "mesh/meshvector.h"
#include "tests/expr/logcapture.h"
#include "tests/nodes/mesh/meshgraph.h"
#include "tests/support/fakerender.h"
#include "tests/support/passclock.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace meshtest;

namespace {

CVector3 FaceCentre(const CMesh& mesh, int f)
{
    const CMeshFace& face = mesh.m_Faces[f];
    CVector3 c = {0, 0, 0};
    for (int k = 0; k < face.m_Count; ++k)
        c += mesh.m_Vertices[face.m_Corners[k]].m_Pos;
    return c * (1.0f / float(face.m_Count));
}

// Every face of a closed mesh about `centre` faces away from it.
void ExpectOutward(const CMesh& mesh, const CVector3& centre)
{
    for (int f = 0; f < mesh.m_Faces.m_Count; ++f)
        EXPECT_GT(Dot(mesh.FaceNormal(f), FaceCentre(mesh, f) - centre), 0.0f) << f;
}

// Every vertex at one position carries that position's displacement: no cracks.
void ExpectClosed(const CMesh& before, const CMesh& after)
{
    ASSERT_EQ(before.m_Vertices.m_Count, after.m_Vertices.m_Count);
    std::map<std::tuple<float, float, float>, CVector3> moved;
    for (int i = 0; i < before.m_Vertices.m_Count; ++i) {
        const CVector3& p = before.m_Vertices[i].m_Pos;
        auto key = std::make_tuple(p.x, p.y, p.z);
        auto it = moved.find(key);
        if (it == moved.end())
            moved[key] = after.m_Vertices[i].m_Pos;
        else
            EXPECT_EQ(it->second, after.m_Vertices[i].m_Pos) << i;
    }
}

} // namespace

TEST(MeshNodeChain, OnlyTheLastNodeHoldsGeometry)
{
    CMeshGraph g;
    CNode* sphere = g.Add("Sphere");
    CNode* weld = g.Add("Weld");
    CNode* centre = g.Add("CenterMesh");
    SetInt(sphere, "NumRings", 8);
    SetInt(sphere, "NumSegments", 6);
    CMeshGraph::Feed(weld, sphere);
    CMeshGraph::Feed(centre, weld);
    CMesh& mesh = g.Build(centre);
    EXPECT_GT(mesh.m_Faces.m_Count, 0);
    EXPECT_TRUE(CMeshGraph::PD(sphere)->m_Mesh.IsEmpty());
    EXPECT_TRUE(CMeshGraph::PD(weld)->m_Mesh.IsEmpty());
    ExpectSound(mesh);
    // The weld merged the seam vertices whose attributes all agree; the sphere's own
    // build keeps them apart.
    CMeshGraph::Rebuild(sphere);
    EXPECT_LE(mesh.m_Vertices.m_Count, CMeshGraph::PD(sphere)->m_Mesh.m_Vertices.m_Count);

    // Buffers only for the last node's mesh.
    testnodes::CFakeRender render;
    CMeshGraph::PD(centre)->MeshCreateDevice(&render);
    EXPECT_EQ(render.m_Log.m_VertexBuffersMade, 1);
    EXPECT_EQ(CMeshGraph::PD(weld)->m_DeviceObjects[0].m_pVertexBuffer, nullptr);
    CMeshGraph::PD(centre)->MeshInvalidateDevice(&render);
}

TEST(MeshNodeChain, OutputChangesOnlyWhenAnInputChanged)
{
    CMeshGraph g;
    CNode* plane = g.Add("Plane");
    CNode* invert = g.Add("InvertMesh");
    CMeshGraph::Feed(invert, plane);
    g.Step(invert);
    EXPECT_TRUE(CMeshGraph::OutChanged(invert)) << "the first step builds";
    EXPECT_EQ(invert->FindOutPort("Mesh")->m_Changed, true);
    g.EndStep();
    g.Step(invert);
    EXPECT_FALSE(CMeshGraph::OutChanged(invert));
    EXPECT_FALSE(CMeshGraph::OutChanged(plane));
    g.EndStep();
    SetFloat(plane, "Width", 3.0f); // upstream change reaches the end of the chain
    g.Step(invert);
    EXPECT_TRUE(CMeshGraph::OutChanged(plane));
    EXPECT_TRUE(CMeshGraph::OutChanged(invert));
    // Update builds nothing: the geometry waits for the rebuild.
    EXPECT_TRUE(CMeshGraph::PD(invert)->m_Mesh.IsEmpty());
    EXPECT_EQ(static_cast<CPortMesh*>(invert->FindOutPort("Mesh"))->m_pData,
              CMeshGraph::PD(invert));
}

TEST(MeshNodeChain, DisconnectedModifierIsEmptyAndReleasesItsBuffers)
{
    CMeshGraph g;
    CNode* cube = g.Add("Cube");
    const char* modifiers[] = {"Weld",       "Facette",     "MirrorMesh", "CenterMesh",
                               "SelectMesh", "DeleteFaces", "InvertMesh", "TransformEx",
                               "NoiseMesh",  "Randomize",   "CloneMesh",  "CloneMeshExpression"};
    for (const char* type : modifiers) {
        SCOPED_TRACE(type);
        CNode* node = g.Add(type);
        g.Step(node);
        CPDMesh* pd = CMeshGraph::PD(node);
        pd->m_Mesh.Clear();
        EXPECT_FALSE(pd->CreateMesh(pd));
        EXPECT_TRUE(pd->m_Mesh.IsEmpty());

        // Connected: geometry and buffers; disconnected again: empty, buffers released.
        testnodes::CFakeRender render;
        CMeshGraph::Feed(node, cube);
        CMesh& mesh = g.Build(node);
        EXPECT_GT(mesh.m_Faces.m_Count, 0);
        pd->MeshResetDevice(&render);
        EXPECT_NE(pd->m_DeviceObjects[0].m_pVertexBuffer, nullptr);
        node->DisconnectFrom(cube);
        g.Build(node);
        EXPECT_TRUE(pd->m_Mesh.IsEmpty());
        pd->MeshResetDevice(&render);
        EXPECT_EQ(pd->m_DeviceObjects[0].m_pVertexBuffer, nullptr);
        EXPECT_EQ(pd->m_DeviceObjects[0].m_pIndexBuffer, nullptr);
        pd->Draw(&render, 0);
        EXPECT_TRUE(render.m_Log.m_Draws.empty());
    }
}

TEST(MeshNodeChain, ACycleOfMeshConnectionsEnds)
{
    CMeshGraph g;
    CNode* a = g.Add("Weld");
    CNode* b = g.Add("InvertMesh");
    CMeshGraph::Feed(a, b);
    CMeshGraph::Feed(b, a);
    CMesh& mesh = g.Build(a);
    EXPECT_TRUE(mesh.IsEmpty());
}

TEST(GeneratorNodes, Defaults)
{
    struct Case {
        const char* type;
        int vertices;
        int faces;
        CVector3 min, max;
    };
    const Case cases[] = {
        {"Plane", 4, 1, {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}},
        {"Cube", 24, 6, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {"Cylinder", 13 * 6 + 2, 12 * 5, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {"Sphere", 1025, 1024, {-1, -1, -1}, {1, 1, 1}},
        {"Disc", 34, 32, {-1, -1, 0}, {1, 1, 0}},
        {"Torus", 4369, 4096, {-2.2f, -0.2f, -2.2f}, {2.2f, 0.2f, 2.2f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CMeshGraph g;
        CMesh& mesh = g.Build(g.Add(c.type));
        EXPECT_EQ(mesh.m_Vertices.m_Count, c.vertices);
        EXPECT_EQ(mesh.m_Faces.m_Count, c.faces);
        ExpectSound(mesh);
        const CBox box = mesh.GetBoundingBox();
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR((&box.m_Min.x)[a], (&c.min.x)[a], 1e-3f) << a;
            EXPECT_NEAR((&box.m_Max.x)[a], (&c.max.x)[a], 1e-3f) << a;
        }
        for (int i = 0; i < mesh.m_Vertices.m_Count; ++i) {
            EXPECT_NEAR(LengthSq(mesh.m_Vertices[i].m_Normal), 1.0f, 1e-4f) << i;
        }
    }
}

TEST(GeneratorNodes, PlaneTypes)
{
    CMeshGraph g;
    CNode* plane = g.Add("Plane");
    CMesh& normal = g.Build(plane);
    for (int i = 0; i < 4; ++i) {
        const CMeshVertexA& v = normal.m_Vertices[i];
        EXPECT_NEAR(v.m_Normal.z, -1.0f, 1e-6f);
        EXPECT_NEAR(v.m_V, 0.5f - v.m_Pos.y, 1e-6f); // 1 at y = -0.5, 0 at y = 0.5
    }
    EXPECT_NEAR(normal.FaceNormal(0).z, -1.0f, 1e-6f);

    SetInt(plane, "PlaneType", 2);
    CMesh& doubled = g.Build(plane);
    ASSERT_EQ(doubled.m_Vertices.m_Count, 8);
    ASSERT_EQ(doubled.m_Faces.m_Count, 2);
    EXPECT_NEAR(doubled.FaceNormal(1).z, 1.0f, 1e-6f);
    EXPECT_NEAR(doubled.m_Vertices[4].m_Normal.z, 1.0f, 1e-6f);

    SetInt(plane, "PlaneType", 1);
    CMesh& inverted = g.Build(plane);
    EXPECT_NEAR(inverted.FaceNormal(0).z, 1.0f, 1e-6f);
    EXPECT_NEAR(inverted.m_Vertices[0].m_Pos.y, 0.5f, 1e-6f); // y runs the other way
}

TEST(GeneratorNodes, OptionsChangeTheShape)
{
    CMeshGraph g;
    CNode* cube = g.Add("Cube");
    SetInt(cube, "TesselateX", 2);
    EXPECT_EQ(g.Build(cube).m_Faces.m_Count, 2 * (2 + 2 + 1));
    ExpectOutward(g.Build(cube), {0, 0, 0});

    CNode* cylinder = g.Add("Cylinder");
    SetBool(cylinder, "Capped", false);
    SetBool(cylinder, "Center", false);
    SetFloat(cylinder, "ScaleU", 3.0f); // registered, not applied
    CMesh& open = g.Build(cylinder);
    EXPECT_EQ(open.m_Faces.m_Count, 12);
    EXPECT_NEAR(open.GetBoundingBox().m_Min.y, 0.0f, 1e-6f);
    for (int i = 0; i < open.m_Vertices.m_Count; ++i)
        EXPECT_LE(open.m_Vertices[i].m_U, 1.0f);

    CNode* a = g.Add("Disc");
    CNode* b = g.Add("Disc");
    SetFloat(a, "InnerRadius", 2);
    SetFloat(a, "OuterRadius", 1);
    SetFloat(b, "InnerRadius", 1);
    SetFloat(b, "OuterRadius", 2);
    CMesh& ma = g.Build(a);
    CMesh& mb = g.Build(b);
    ASSERT_EQ(ma.m_Vertices.m_Count, mb.m_Vertices.m_Count);
    for (int i = 0; i < ma.m_Vertices.m_Count; ++i)
        EXPECT_EQ(ma.m_Vertices[i].m_Pos, mb.m_Vertices[i].m_Pos);

    CNode* torus = g.Add("Torus");
    SetFloat(torus, "Arc", 0.5f);
    EXPECT_EQ(g.Build(torus).m_Vertices.m_Count, 4369 + 2 * 16 + 4);
    SetBool(torus, "IsPQTorus", true);
    SetFloat(torus, "P", 2);
    SetFloat(torus, "Q", 3);
    CMesh& knot = g.Build(torus);
    EXPECT_EQ(knot.m_Vertices.m_Count, 4369); // the arc is ignored
    ExpectSound(knot);

    CNode* sphere = g.Add("Sphere");
    SetFloat(sphere, "ScaleU", 2.0f);
    CMesh& scaled = g.Build(sphere);
    EXPECT_EQ(scaled.m_Vertices[2].m_U, 2.0f);
    ExpectOutward(scaled, {0, 0, 0});
}

TEST(SelectionNodes, SelectMesh)
{
    CMeshGraph g;
    CNode* plane = g.Add("Plane");
    SetFloat(plane, "Width", 4);
    SetInt(plane, "TesselateW", 4); // x at -2, -1, 0, 1, 2
    CNode* select = g.Add("SelectMesh");
    CMeshGraph::Feed(select, plane);

    // Defaults: every face selected, vertices untouched.
    CMesh& all = g.Build(select);
    for (int f = 0; f < all.m_Faces.m_Count; ++f)
        EXPECT_EQ(all.m_Faces[f].m_Selection, 1.0f);
    for (int i = 0; i < all.m_Vertices.m_Count; ++i)
        EXPECT_EQ(all.m_Vertices[i].m_Selection, 0.0f);

    struct Case {
        const char* what;
        int type;
        CVector3 scale;
        CVector3 rot;
        int output;
        int logic;
        std::vector<float> faces; // weights of the four faces, x = -2..2
    };
    const Case cases[] = {
        {"cube touched", 0, {1, 1, 1}, {0, 0, 0}, 1, 1, {1, 1, 1, 1}},
        {"cube enclosed", 0, {1, 1, 1}, {0, 0, 0}, 2, 1, {0, 1, 1, 0}},
        {"cube wider in x", 0, {2, 1, 1}, {0, 0, 0}, 2, 1, {1, 1, 1, 1}},
        {"cube narrow", 0, {0.5f, 1, 1}, {0, 0, 0}, 1, 2, {0, 1, 1, 0}},
        {"cube turned 45", 0, {0.5f, 1, 1}, {0, 0, 45}, 2, 2, {0, 0, 0, 0}},
        {"sphere", 1, {1, 1, 1}, {0, 0, 0}, 2, 2, {0, 0, 0, 0}},
        {"sphere of 2", 1, {2, 2, 2}, {0, 0, 0}, 2, 2, {0, 1, 1, 0}},
        {"clear", 4, {1, 1, 1}, {0, 0, 0}, 1, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SetInt(select, "SelectionType", c.type);
        SetVector(select, "Scale", c.scale.x, c.scale.y, c.scale.z);
        SetVector(select, "Rot", c.rot.x, c.rot.y, c.rot.z);
        SetInt(select, "Output", c.output);
        SetInt(select, "Logic", c.logic);
        CMesh& mesh = g.Build(select);
        ASSERT_EQ(mesh.m_Faces.m_Count, 4);
        std::vector<float> weights;
        for (int f = 0; f < 4; ++f)
            weights.push_back(mesh.m_Faces[f].m_Selection);
        EXPECT_EQ(weights, c.faces) << c.what;
    }

    // Vertex output with logic: Clear subtracts, Assign adds up to 1, Set replaces.
    SetVector(select, "Scale", 1, 1, 1);
    SetVector(select, "Rot", 0, 0, 0);
    SetInt(select, "SelectionType", 0);
    SetInt(select, "Output", 0);
    SetInt(select, "Logic", 2);
    CMesh& vertices = g.Build(select);
    int selected = 0;
    for (int i = 0; i < vertices.m_Vertices.m_Count; ++i)
        selected += vertices.m_Vertices[i].m_Selection == 1.0f;
    EXPECT_EQ(selected, 6); // x = -1, 0, 1 on both rows
    SetBool(select, "Invert", true);
    SetInt(select, "SelectionType", 4);
    CMesh& none = g.Build(select);
    for (int i = 0; i < none.m_Vertices.m_Count; ++i)
        EXPECT_EQ(none.m_Vertices[i].m_Selection, 0.0f);

    // Random thinning: the same half on every rebuild with one seed.
    SetBool(select, "Invert", false);
    SetInt(select, "Output", 1);
    SetFloat(select, "RandomFactor", 0.5f);
    SetInt(plane, "TesselateW", 200);
    std::vector<float> first;
    CMesh& random = g.Build(select);
    for (int f = 0; f < random.m_Faces.m_Count; ++f)
        first.push_back(random.m_Faces[f].m_Selection);
    int picked = 0;
    for (float w : first)
        picked += w == 1.0f;
    EXPECT_GT(picked, 60);
    EXPECT_LT(picked, 140);
    CMesh& again = g.Build(select);
    for (int f = 0; f < again.m_Faces.m_Count; ++f)
        EXPECT_EQ(again.m_Faces[f].m_Selection, first[size_t(f)]);
}

TEST(SelectionNodes, DeleteAndInvert)
{
    CMeshGraph g;
    CNode* sphere = g.Add("Sphere"); // pole triangles selected, quads not
    CNode* del = g.Add("DeleteFaces");
    CMeshGraph::Feed(del, sphere);
    struct Case {
        int selection;
        int faces;
    };
    for (const Case& c : {Case{2, 1024 - 64}, Case{0, 1024}, Case{1, 0}, Case{3, 64}, Case{9, 0}}) {
        SetInt(del, "Selection", c.selection);
        CMesh& mesh = g.Build(del);
        EXPECT_EQ(mesh.m_Faces.m_Count, c.faces) << c.selection;
        EXPECT_EQ(mesh.m_Vertices.m_Count, 1025) << "vertices stay";
    }

    CNode* invert = g.Add("InvertMesh");
    CNode* twice = g.Add("InvertMesh");
    CMeshGraph::Feed(invert, sphere);
    CMeshGraph::Feed(twice, invert);
    CMesh& original = g.Build(sphere);
    std::vector<CMeshFace> faces(original.m_Faces.m_pItems,
                                 original.m_Faces.m_pItems + original.m_Faces.m_Count);
    const CVector3 normal = original.m_Vertices[5].m_Normal;
    CMesh& once = g.Build(invert);
    EXPECT_EQ(once.m_Vertices[5].m_Normal, normal * -1.0f);
    EXPECT_EQ(once.m_Faces[0].m_Corners[0], faces[0].m_Corners[3]);
    CMesh& back = g.Build(twice);
    for (int f = 0; f < back.m_Faces.m_Count; ++f)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(back.m_Faces[f].m_Corners[k], faces[size_t(f)].m_Corners[k]);
    EXPECT_EQ(back.m_Vertices[5].m_Normal, normal);
}

TEST(ModifierNodes, WeldFacetteMirrorCenter)
{
    CMeshGraph g;
    CNode* cube = g.Add("Cube");
    CNode* facette = g.Add("Facette");
    CMeshGraph::Feed(facette, cube);
    SetFloat(facette, "Smootness", 0.0f);
    CMesh& flat = g.Build(facette);
    EXPECT_EQ(flat.m_Vertices.m_Count, 24);
    for (int f = 0; f < 6; ++f)
        EXPECT_NEAR(Dot(flat.m_Vertices[f * 4].m_Normal, flat.FaceNormal(f)), 1.0f, 1e-6f);

    CNode* weld = g.Add("Weld");
    CMeshGraph::Feed(weld, cube);
    SetFloat(weld, "Epsilon", 0.0f);
    EXPECT_EQ(g.Build(weld).m_Vertices.m_Count, 24) << "normals keep the corners apart";

    CNode* mirror = g.Add("MirrorMesh");
    CNode* move = g.Add("TransformMesh");
    CMeshGraph::Feed(move, cube, "Mesh1");
    SetVector(move, "Pos", 3, 0, 0);
    CMeshGraph::Feed(mirror, move);
    SetBool(mirror, "MirrorX", true);
    SetBool(mirror, "RecalcNormals", true);
    CMesh& mirrored = g.Build(mirror);
    EXPECT_NEAR(mirrored.GetBoundingBox().m_Min.x, -3.5f, 1e-6f);
    ExpectOutward(mirrored, {-3, 0, 0});
    for (int i = 0; i < mirrored.m_Vertices.m_Count; ++i) {
        const CMeshVertexA& v = mirrored.m_Vertices[i];
        EXPECT_GT(Dot(v.m_Normal, v.m_Pos - CVector3{-3, 0, 0}), 0.0f);
    }

    CNode* centre = g.Add("CenterMesh");
    CMeshGraph::Feed(centre, move);
    SetVector(move, "Pos", 3, -1, 0.25f);
    CMesh& centred = g.Build(centre);
    const CBox box = centred.GetBoundingBox();
    EXPECT_EQ(box.m_Min, (CVector3{-0.5f, -0.5f, -0.5f}));
    EXPECT_EQ(box.m_Max, (CVector3{0.5f, 0.5f, 0.5f}));
}

TEST(ModifierNodes, TransformMesh)
{
    CMeshGraph g;
    CNode* plane = g.Add("Plane");
    CNode* cube = g.Add("Cube");
    CNode* node = g.Add("TransformMesh");
    // Nothing connected: success, target untouched.
    CPDMesh* pd = CMeshGraph::PD(node);
    pd->m_Mesh.CreatePlane(1, 1);
    g.Step(node);
    EXPECT_TRUE(pd->CreateMesh(pd));
    EXPECT_EQ(pd->m_Mesh.m_Vertices.m_Count, 4);

    CMeshGraph::Feed(node, cube, "Mesh3");
    SetVector(node, "Pos", 0, 2, 0);
    CMesh& one = g.Build(node);
    EXPECT_EQ(one.m_Vertices.m_Count, 24);
    EXPECT_NEAR(one.GetBoundingBox().m_Min.y, 1.5f, 1e-6f);
    // Each input rebuilt its own mesh.
    EXPECT_EQ(CMeshGraph::PD(cube)->m_Mesh.m_Vertices.m_Count, 24);

    CMeshGraph::Feed(node, plane, "Mesh1");
    CMesh& two = g.Build(node);
    ASSERT_EQ(two.m_Vertices.m_Count, 28);
    EXPECT_EQ(two.m_Faces[1].m_Corners[0],
              4 + CMeshGraph::PD(cube)->m_Mesh.m_Faces[0].m_Corners[0]);
    EXPECT_EQ(two.GetClusterCount(), 1);

    // A mirroring scale reverses every face; the recomputed normals face out again.
    SetVector(node, "Scale", -1, 1, 1);
    CMesh& mirrored = g.Build(node);
    EXPECT_EQ(mirrored.m_Faces[0].m_Corners[0], 1); // plane quad (0, 2, 3, 1) reversed
    ExpectSound(mirrored);
    for (int f = 1; f < 7; ++f)
        EXPECT_GT(Dot(mirrored.FaceNormal(f), FaceCentre(mirrored, f) - CVector3{0, 2, 0}), 0.0f);
}

TEST(ModifierNodes, TransformEx)
{
    CMeshGraph g;
    CNode* plane = g.Add("Plane");
    SetFloat(plane, "Width", 2);
    SetFloat(plane, "Height", 2);
    CNode* node = g.Add("TransformEx");
    CMeshGraph::Feed(node, plane);
    CMesh& same = g.Build(node);
    CMesh& reference = g.Build(plane);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(same.m_Vertices[i].m_U, reference.m_Vertices[i].m_U);
        EXPECT_EQ(same.m_Vertices[i].m_V, reference.m_Vertices[i].m_V);
    }

    SetInt(node, "InputComponent", 0);
    SetVector(node, "Scale", 0.5f, 0.5f, 1);
    SetVector(node, "Pos", 0.5f, 0.5f, 0);
    CMesh& uv = g.Build(node);
    for (int i = 0; i < 4; ++i) {
        const CMeshVertexA& v = uv.m_Vertices[i];
        EXPECT_NEAR(v.m_U, v.m_Pos.x * 0.5f + 0.5f, 1e-6f);
        EXPECT_NEAR(v.m_V, v.m_Pos.y * 0.5f + 0.5f, 1e-6f);
    }

    SetInt(node, "OutputComponent", 5);
    SetVector(node, "Scale", 1, 1, 1);
    SetVector(node, "Pos", 0, 0, 2);
    CMesh& colour = g.Build(node);
    for (int i = 0; i < 4; ++i) {
        const CMeshVertexA& v = colour.m_Vertices[i];
        EXPECT_EQ(v.m_Color >> 24, 0u);            // the top byte is 0
        EXPECT_EQ((v.m_Color >> 16) & 0xFF, 255u); // z = 2 clamps to 1
        EXPECT_EQ(v.m_Color & 0xFF, v.m_Pos.x > 0 ? 255u : 0u);
    }

    SetInt(node, "Selection", 0);
    CMesh& untouched = g.Build(node);
    EXPECT_EQ(untouched.m_Vertices[0].m_Color, 0xFFFFFFFFu);
    SetInt(node, "Selection", 1);
    SetInt(node, "InputComponent", 4);
    SetInt(node, "OutputComponent", 4);
    CMesh& nothing = g.Build(node);
    EXPECT_EQ(nothing.m_Vertices[0].m_Color, 0xFFFFFFFFu);
}

TEST(ModifierNodes, CloneMesh)
{
    CMeshGraph g;
    CNode* cube = g.Add("Cube");
    CNode* clone = g.Add("CloneMesh");
    CMeshGraph::Feed(clone, cube);
    CMesh& pair = g.Build(clone);
    ASSERT_EQ(pair.m_Vertices.m_Count, 48);
    EXPECT_EQ(pair.m_Faces.m_Count, 12);
    EXPECT_EQ(pair.m_Vertices[24].m_Pos, (pair.m_Vertices[0].m_Pos + CVector3{0, 1, 0}));
    EXPECT_EQ(pair.GetClusterCount(), 1);
    EXPECT_EQ(g.Build(clone).m_Vertices.m_Count, 48) << "a rebuild starts empty";

    SetInt(clone, "NumClones", 3);
    SetVector(clone, "PosChange", 3, 0, 0);
    SetVector(clone, "ScaleChange", -1, 0, 0);
    CMesh& scaled = g.Build(clone);
    ASSERT_EQ(scaled.m_Faces.m_Count, 18);
    ExpectSound(scaled);
    // Copy 2 is mirrored and reversed; the recomputed normals face out of it.
    for (int f = 12; f < 18; ++f) {
        const CVector3 n = scaled.FaceNormal(f);
        const CVector3 d = FaceCentre(scaled, f) - CVector3{6, 0, 0};
        EXPECT_GT(Dot(n, d), 0.0f) << f;
        EXPECT_GT(Dot(scaled.m_Vertices[scaled.m_Faces[f].m_Corners[0]].m_Normal, d), 0.0f);
    }

    // Without a mirrored copy the normals stay as the copies carried them (turned only, not
    // corrected for the stretch): nothing is recomputed.
    CNode* sphere = g.Add("Sphere");
    CMeshGraph::Feed(clone, sphere);
    SetInt(clone, "NumClones", 2);
    SetVector(clone, "ScaleChange", 3, 0, 0);
    CMesh& stretched = g.Build(clone);
    const int half = stretched.m_Vertices.m_Count / 2;
    ASSERT_GT(half, 0);
    for (int i = 0; i < half; ++i)
        ASSERT_EQ(stretched.m_Vertices[half + i].m_Normal, stretched.m_Vertices[i].m_Normal) << i;
    CMeshGraph::Feed(clone, cube);

    SetInt(clone, "NumClones", 0);
    EXPECT_TRUE(g.Build(clone).IsEmpty());
    SetInt(clone, "NumClones", 1);
    EXPECT_EQ(g.Build(clone).m_Vertices.m_Count, 24);
}

TEST(ModifierNodes, CloneMeshExpression)
{
    CMeshGraph g;
    CNode* plane = g.Add("Plane");
    CNode* clone = g.Add("CloneMeshExpression");
    CMeshGraph::Feed(clone, plane);
    CMesh& grid = g.Build(clone);
    ASSERT_EQ(grid.m_Vertices.m_Count, 27 * 4);
    const CBox box = grid.GetBoundingBox();
    // (The plane's z is a few 1e-8 off 0: the placement turns by the float -pi/2.)
    const CVector3 lo = {0.5f, 0.5f, 1};
    const CVector3 hi = {3.5f, 3.5f, 3};
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR((&box.m_Min.x)[a], (&lo.x)[a], 1e-6f);
        EXPECT_NEAR((&box.m_Max.x)[a], (&hi.x)[a], 1e-6f);
    }
    // x varies fastest: copy 1 sits at (2, 1, 1).
    EXPECT_EQ(grid.m_Vertices[4].m_Pos, (grid.m_Vertices[0].m_Pos + CVector3{1, 0, 0}));

    SetInt(clone, "NumObjectsY", 1);
    SetInt(clone, "NumObjectsZ", 1);
    SetString(clone, "Expression", "rot.z = rot.z + 90; pos.x = 0; pos.y = 0; pos.z = 0;");
    CMesh& turned = g.Build(clone);
    ASSERT_EQ(turned.m_Vertices.m_Count, 12);
    // Copy k (from 1) turns by 90 k degrees about z: copies 1 and 3 are half a turn apart.
    EXPECT_NEAR(turned.m_Vertices[8].m_Pos.x, -turned.m_Vertices[0].m_Pos.x, 1e-5f);
    EXPECT_NEAR(turned.m_Vertices[8].m_Pos.y, -turned.m_Vertices[0].m_Pos.y, 1e-5f);

    SetString(clone, "Expression", "scale.x = -1; pos.x = 0; pos.y = 0; pos.z = 0;");
    CMesh& mirrored = g.Build(clone);
    EXPECT_EQ(mirrored.m_Faces[0].m_Corners[0], 1) << "the winding reversed";

    SetString(clone, "Expression", "");
    CPDMesh* pd = CMeshGraph::PD(clone);
    EXPECT_FALSE(pd->CreateMesh(pd));
    EXPECT_EQ(pd->m_Mesh.m_Vertices.m_Count, 12) << "the target is untouched";
    SetString(clone, "Expression", "pos.x = ");
    EXPECT_FALSE(pd->CreateMesh(pd));

    SetString(clone, "Expression", "pos.x = x;");
    SetInt(clone, "NumObjectsY", 0);
    EXPECT_TRUE(g.Build(clone).IsEmpty());
}

// A build that the step's count of expression work stops, before its first copy or
// part-way, gives the last whole mesh, not the copies made so far, and marks the output
// changed in the next step, whose build is whole.
TEST(ModifierNodes, CloneMeshExpressionStoppedByTheStepsWorkKeepsItsLastWholeMesh)
{
    testclock::CPassClock clock;
    clock.WithoutShares();
    CMeshGraph g;
    CNode* plane = g.Add("Plane");
    CNode* clone = g.Add("CloneMeshExpression");
    CMeshGraph::Feed(clone, plane);
    SetString(clone, "Expression", "pos.x = x + in1; pos.y = y; pos.z = z;");
    g.Step(clone);
    g.EndStep();
    clock.StartPass();
    const std::vector<CMeshVertexA> whole = [&] {
        const CMesh& mesh = CMeshGraph::Rebuild(clone);
        return std::vector<CMeshVertexA>(mesh.m_Vertices.m_pItems,
                                         mesh.m_Vertices.m_pItems + mesh.m_Vertices.m_Count);
    }();
    ASSERT_EQ(whole.size(), size_t(27 * 4));
    const int64_t each =
        (CBoundedExpression::kStepEvaluations - CBoundedExpression::GetStepLeft()) / 27;
    const auto sameAsWhole = [&](const CMesh& mesh) {
        if (mesh.m_Vertices.m_Count != int(whole.size()))
            return false;
        for (size_t i = 0; i < whole.size(); ++i)
            if (!(mesh.m_Vertices[int(i)].m_Pos == whole[i].m_Pos))
                return false;
        return true;
    };

    SetFloat(clone, "In1", 10.0f);
    clock.StartSpentPass();
    g.Step(clone);
    EXPECT_TRUE(sameAsWhole(CMeshGraph::Rebuild(clone))) << "stopped before the first copy";
    g.EndStep();
    clock.StartPass();
    clock.SpendExpressionWork(CBoundedExpression::GetStepLeft() - 5 * each);
    g.Step(clone);
    EXPECT_TRUE(sameAsWhole(CMeshGraph::Rebuild(clone))) << "stopped after five copies";
    g.EndStep();

    clock.StartPass();
    g.Step(clone);
    EXPECT_TRUE(CMeshGraph::OutChanged(clone));
    const CMesh& moved = CMeshGraph::Rebuild(clone);
    ASSERT_EQ(moved.m_Vertices.m_Count, 27 * 4);
    EXPECT_EQ(moved.m_Vertices[0].m_Pos.x, whole[0].m_Pos.x + 10.0f);
    g.EndStep();
    g.Step(clone);
    EXPECT_FALSE(CMeshGraph::OutChanged(clone)) << "a whole build asks for no other";
}

// A CloneMeshExpression grid built after an Expression node that takes most of the
// step's count meets what the node left: it cannot finish on that and its own share, so
// it has its turn in the next step, where the node leaves the count to it. The mesh
// follows In1 at least every third step (here every other one) instead of freezing. The
// count is scaled down to what the two take: each alone fits it, the two together do
// not. The string tells the steps whose mesh was built for the step's In1.
TEST(ModifierNodes, CloneMeshExpressionThatMeetsWhatAnExpressionLeftHasItsTurnInTheNextStep)
{
    testclock::CPassClock clock;
    CMeshGraph g;
    CNode* plane = g.Add("Plane");
    CNode* clone = g.Add("CloneMeshExpression");
    CNode* costly = g.Add("Expression");
    CMeshGraph::Feed(clone, plane);
    SetInt(clone, "NumObjectsX", 100);
    SetInt(clone, "NumObjectsY", 100);
    SetInt(clone, "NumObjectsZ", 1);
    SetString(clone, "Expression",
              "pos.x = x + in1; pos.y = y + 0 * sin(x * y); pos.z = z + 0 * cos(x + y);");
    // About a million node evaluations.
    std::string lengths = "1,0";
    for (int i = 0; i < 18; ++i)
        lengths = "length(" + lengths + "),0";
    lengths.resize(lengths.size() - 2);
    SetString(costly, "Expression", ("out1 = " + lengths).c_str());
    // One step with In1 at in1: the first vertex's x, and what the node and the grid each
    // charged the step's count with.
    int64_t node = 0, grid = 0;
    const auto step = [&](float in1) {
        const int64_t before = CBoundedExpression::GetStepLeft();
        costly->m_Updated = false;
        CNode::UpdateOnce(costly, 0.0f, &g.m_Frame);
        const int64_t between = CBoundedExpression::GetStepLeft();
        SetFloat(clone, "In1", in1);
        g.Step(clone);
        const CMesh& mesh = CMeshGraph::Rebuild(clone);
        g.EndStep();
        node = before - between;
        grid = between - CBoundedExpression::GetStepLeft();
        EXPECT_EQ(mesh.m_Vertices.m_Count, 100 * 100 * 4);
        return mesh.m_Vertices.m_Count > 0 ? mesh.m_Vertices[0].m_Pos.x : 0.0f;
    };
    clock.StartPass();
    const float x0 = step(0.0f);
    ASSERT_GT(grid, 2 * CBoundedExpression::kOwnerShare);
    ASSERT_GT(node, grid);

    // The node and half of what the grid takes past its share.
    const int64_t count = node + (grid - CBoundedExpression::kOwnerShare) / 2;
    std::string built;
    for (int s = 1; s <= 6; ++s) {
        clock.StartPass();
        clock.SpendExpressionWork(CBoundedExpression::GetStepLeft() - count);
        built += std::fabs(step(float(s)) - (x0 + float(s))) < 1e-4f ? '1' : '0';
    }
    EXPECT_TRUE(built.find("000") == std::string::npos) << built;
    EXPECT_EQ(built, "010101");
}

// An empty build (a count of 0) is a whole result too: a build stopped after it shows
// nothing, not the copies of the build before it.
TEST(ModifierNodes, CloneMeshExpressionStoppedAfterAnEmptyBuildShowsNothing)
{
    testclock::CPassClock clock;
    CMeshGraph g;
    CNode* plane = g.Add("Plane");
    CNode* clone = g.Add("CloneMeshExpression");
    CMeshGraph::Feed(clone, plane);
    for (const char* count : {"NumObjectsX", "NumObjectsY", "NumObjectsZ"})
        SetInt(clone, count, 2);
    ASSERT_EQ(g.Build(clone).m_Vertices.m_Count, 8 * 4);
    g.EndStep();

    clock.StartPass();
    SetInt(clone, "NumObjectsZ", 0);
    EXPECT_TRUE(g.Build(clone).IsEmpty());
    g.EndStep();

    SetInt(clone, "NumObjectsZ", 2);
    clock.StartSpentPass();
    g.Step(clone);
    EXPECT_TRUE(CMeshGraph::Rebuild(clone).IsEmpty()) << "the eight copies came back";
    g.EndStep();
}

namespace {

// A text of 2^depth node evaluations, far past one evaluation's own bound at 26.
std::string NestedLengths(int depth)
{
    std::string text = "1,0";
    for (int i = 0; i < depth; ++i)
        text = "length(" + text + "),0";
    return text.substr(0, text.size() - 2);
}

// One copy of a plane, built step after step with In1 following time.
struct SCloneMeshRun {
    SCloneMeshRun()
    {
        plane = g.Add("Plane");
        clone = g.Add("CloneMeshExpression");
        CMeshGraph::Feed(clone, plane);
        for (const char* count : {"NumObjectsX", "NumObjectsY", "NumObjectsZ"})
            SetInt(clone, count, 1);
    }
    // Builds `steps` steps with In1 going on from where the last run left it.
    void Run(int steps)
    {
        for (int s = 0; s < steps; ++s) {
            SetFloat(clone, "In1", float(++in1 % 1000));
            g.Build(clone);
            g.EndStep();
        }
    }
    CMeshGraph g;
    CNode* plane = nullptr;
    CNode* clone = nullptr;
    int in1 = 0;
};

} // namespace

// An error of the text that comes back at every build (In1 follows time) is logged once
// for the text, ten minutes of steps long, and again only for a new text; every build
// still starts afresh, so a text that fails for one input builds whole for the next.
TEST(ModifierNodes, CloneMeshExpressionLogsAnErrorThatRepeatsAtEveryBuildOncePerText)
{
    SCloneMeshRun run;
    CLogCapture log;
    const int kTenMinutes = 18000; // steps at 30 a second
    SetString(run.clone, "Expression", "pos.x = x / (in1 - in1); pos.y = y; pos.z = z;");
    run.Run(kTenMinutes);
    EXPECT_EQ(log.Take(), std::vector<std::string>{"Divide by zero"});
    EXPECT_LE(CLog::m_LineCount, 1) << "the log keeps its room";

    SetString(run.clone, "Expression", "pos.x = sqrt(-1 - in1 * in1); pos.y = y; pos.z = z;");
    run.Run(100);
    EXPECT_EQ(log.Take(), std::vector<std::string>{"Math exception"}) << "a new text logs again";

    // Fails at In1 = 3 only: the builds before and after it are whole.
    SetString(run.clone, "Expression", "pos.x = 1 / (in1 - 3) + 0 * x; pos.y = y; pos.z = z;");
    CPDMesh* pd = CMeshGraph::PD(run.clone);
    for (int in1 = 1; in1 <= 6; ++in1) {
        SetFloat(run.clone, "In1", float(in1));
        const CMesh& mesh = run.g.Build(run.clone);
        run.g.EndStep();
        if (in1 == 3)
            continue;
        ASSERT_EQ(mesh.m_Vertices.m_Count, 4) << in1;
        EXPECT_NEAR(pd->m_Mesh.GetBoundingBox().m_Min.x, 1.0f / float(in1 - 3) - 0.5f, 1e-5f)
            << in1;
    }
    EXPECT_EQ(log.Take(), std::vector<std::string>{"Divide by zero"});
}

// A text past its own bound stops at every build (In1 follows time): "Expression aborted"
// is logged once for the text and again only for a new text. (Each build runs to the
// bound, about ten million node evaluations, so the run is shorter than ten minutes; the
// rule counts no builds.)
TEST(ModifierNodes, CloneMeshExpressionPastItsBoundLogsOncePerText)
{
    SCloneMeshRun run;
    CLogCapture log;
    const std::string past = "pos.x = x + in1 + " + NestedLengths(26) + "; pos.y = y; pos.z = z;";
    SetString(run.clone, "Expression", past.c_str());
    run.Run(12);
    EXPECT_EQ(log.Take(), std::vector<std::string>{"Expression aborted"});
    EXPECT_TRUE(CMeshGraph::PD(run.clone)->m_Mesh.IsEmpty()) << "no build was whole";

    const std::string other = "pos.x = x + in1 * 2 + " + NestedLengths(26) + "; pos.y = y;";
    SetString(run.clone, "Expression", other.c_str());
    run.Run(3);
    EXPECT_EQ(log.Take(), std::vector<std::string>{"Expression aborted"}) << "a new text";
    EXPECT_LE(CLog::m_LineCount, 2);
}

// What a build learns of its text's cost lasts while the text is unchanged: in steps whose
// common count of expression work is spent before the grid is reached, a light text starts
// on the node's own share and the mesh follows In1 in every step.
TEST(ModifierNodes, CloneMeshExpressionOfAKnownLightTextBuildsOnItsShare)
{
    testclock::CPassClock clock;
    SCloneMeshRun run;
    SetString(run.clone, "Expression", "pos.x = x + in1; pos.y = y; pos.z = z;");
    clock.StartPass();
    run.Run(1);
    for (int in1 = 10; in1 < 16; ++in1) {
        clock.StartPass();
        clock.SpendExpressionWork(CBoundedExpression::GetStepLeft());
        SetFloat(run.clone, "In1", float(in1));
        const CMesh& mesh = run.g.Build(run.clone);
        run.g.EndStep();
        ASSERT_EQ(mesh.m_Vertices.m_Count, 4) << in1;
        EXPECT_NEAR(mesh.GetBoundingBox().m_Min.x, float(in1) + 0.5f, 1e-4f) << in1;
    }
}

TEST(ModifierNodes, NoiseAndRandomizeMoveSharedPositionsTogether)
{
    for (const char* type : {"NoiseMesh", "Randomize"}) {
        SCOPED_TRACE(type);
        CMeshGraph g;
        CNode* cube = g.Add("Cube");
        SetInt(cube, "TesselateX", 3);
        CNode* node = g.Add(type);
        CMeshGraph::Feed(node, cube);
        CMesh& moved = g.Build(node);
        CMesh& before = g.Build(cube);
        ExpectClosed(before, moved);
        int changed = 0;
        for (int i = 0; i < moved.m_Vertices.m_Count; ++i)
            changed += !(moved.m_Vertices[i].m_Pos == before.m_Vertices[i].m_Pos);
        EXPECT_GT(changed, moved.m_Vertices.m_Count / 2);

        // The same inputs give the same shape.
        std::vector<CVector3> first;
        for (int i = 0; i < moved.m_Vertices.m_Count; ++i)
            first.push_back(moved.m_Vertices[i].m_Pos);
        CMesh& again = g.Build(node);
        for (int i = 0; i < again.m_Vertices.m_Count; ++i)
            EXPECT_EQ(again.m_Vertices[i].m_Pos, first[size_t(i)]);

        // Selection None moves nothing.
        SetInt(node, "Selection", 0);
        CMesh& still = g.Build(node);
        for (int i = 0; i < still.m_Vertices.m_Count; ++i)
            EXPECT_EQ(still.m_Vertices[i].m_Pos, before.m_Vertices[i].m_Pos);
    }

    CMeshGraph g;
    CNode* sphere = g.Add("Sphere");
    CNode* noise = g.Add("NoiseMesh");
    CMeshGraph::Feed(noise, sphere);
    SetVector(noise, "Freqency", 0, 0, 0);
    SetVector(noise, "Offset", 0.3f, 0.7f, 0.1f);
    CMesh& shifted = g.Build(noise);
    CMesh& original = g.Build(sphere);
    const CVector3 d = shifted.m_Vertices[0].m_Pos - original.m_Vertices[0].m_Pos;
    EXPECT_GT(LengthSq(d), 0.0f);
    for (int i = 1; i < shifted.m_Vertices.m_Count; ++i) {
        const CVector3 e = shifted.m_Vertices[i].m_Pos - original.m_Vertices[i].m_Pos;
        EXPECT_NEAR(e.x, d.x, 1e-5f);
        EXPECT_NEAR(e.y, d.y, 1e-5f);
    }

    CNode* randomize = g.Add("Randomize");
    CMeshGraph::Feed(randomize, sphere);
    SetInt(randomize, "Direction", 1);
    SetFloat(randomize, "Amount", 0.25f);
    CMesh& along = g.Build(randomize);
    for (int i = 0; i < along.m_Vertices.m_Count; ++i) {
        const float r = std::sqrt(LengthSq(along.m_Vertices[i].m_Pos));
        EXPECT_GE(r, 0.75f - 1e-4f);
        EXPECT_LE(r, 1.25f + 1e-4f);
    }
}

TEST(TopologyNodes, SubdivideStepsAndSelection)
{
    CMeshGraph g;
    CNode* cube = g.Add("Cube");
    CNode* node = g.Add("Subdivide");
    CMeshGraph::Feed(node, cube);
    SetInt(node, "NumSteps", 6);
    CMesh& fine = g.Build(node);
    EXPECT_EQ(fine.m_Faces.m_Count, 6 * 4096);
    ExpectSound(fine);
    for (int i = 0; i < fine.m_Vertices.m_Count; i += 97)
        EXPECT_NEAR(LengthSq(fine.m_Vertices[i].m_Normal), 1.0f, 1e-4f);

    // Selection None: no face is refined (the mesh is only welded and smoothed).
    SetInt(node, "Selection", 0);
    SetInt(node, "NumSteps", 2);
    EXPECT_EQ(g.Build(node).m_Faces.m_Count, 6);
    // Selected: of a sphere only the pole triangles, each into three quads.
    CNode* sphere = g.Add("Sphere");
    SetInt(sphere, "NumRings", 8);
    SetInt(sphere, "NumSegments", 4);
    CMeshGraph::Feed(node, sphere);
    SetInt(node, "Selection", 2);
    SetInt(node, "NumSteps", 1);
    CMesh& poles = g.Build(node);
    ExpectSound(poles);
    EXPECT_EQ(poles.m_Faces.m_Count, 16 * 3 + 16 * 3) << "pole quads, fanned neighbours";
}

TEST(TopologyNodes, ExtrudeDirections)
{
    CMeshGraph g;
    CNode* plane = g.Add("Plane"); // one quad facing -z, selected by SelectMesh
    CNode* select = g.Add("SelectMesh");
    CNode* node = g.Add("Extrude");
    CMeshGraph::Feed(select, plane);
    CMeshGraph::Feed(node, select);
    struct Case {
        int direction;
        float z; // of the moved face's centre
    };
    for (const Case& c : {Case{0, -2.0f}, Case{1, -2.0f}, Case{2, 0.0f}, Case{7, -2.0f}}) {
        SetInt(node, "Direction", c.direction);
        SetFloat(node, "Amount", 2.0f);
        CMesh& mesh = g.Build(node);
        ASSERT_EQ(mesh.m_Faces.m_Count, 5) << c.direction;
        float z = 0;
        for (int k = 0; k < 4; ++k)
            z += mesh.m_Vertices[mesh.m_Faces[0].m_Corners[k]].m_Pos.z * 0.25f;
        EXPECT_NEAR(z, c.z, 1e-5f) << c.direction;
        EXPECT_EQ(mesh.m_Faces[0].m_Selection, 0.0f);
        EXPECT_EQ(mesh.m_Faces[4].m_Selection, 1.0f);
    }
}

TEST(TopologyNodes, Bevel)
{
    CMeshGraph g;
    CNode* cube = g.Add("Cube");
    CNode* node = g.Add("Bevel");
    CMeshGraph::Feed(node, cube);
    CMesh& bevelled = g.Build(node);
    ExpectSound(bevelled);
    EXPECT_EQ(bevelled.m_Faces.m_Count, 6 + 12 + 8) << "faces, edge strips, corners";
    int selected = 0;
    for (int f = 0; f < bevelled.m_Faces.m_Count; ++f)
        selected += bevelled.m_Faces[f].m_Selection == 1.0f;
    EXPECT_EQ(selected, 12 + 8);

    // Amount 0 only marks the vertices on hard edges.
    SetFloat(node, "Amount", 0.0f);
    CMesh& marked = g.Build(node);
    EXPECT_EQ(marked.m_Faces.m_Count, 6);
    for (int i = 0; i < marked.m_Vertices.m_Count; ++i)
        EXPECT_EQ(marked.m_Vertices[i].m_Selection, 1.0f) << i;
}
