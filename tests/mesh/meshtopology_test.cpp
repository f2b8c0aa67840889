// Subdivide and Extrude: the small cases' counts and positions, and invariants on
// generated meshes (closed stays closed, Euler characteristic, unselected faces and
// unsmoothed vertices untouched), plus random small meshes that must come out sound.
#include "mesh/mesh.h"
#include "mesh/meshvector.h"
#include "util/random.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

namespace {

using Key = std::tuple<float, float, float>;
Key KeyOf(const CVector3& p)
{
    return {p.x, p.y, p.z};
}

bool Finite(const CVector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void ExpectSound(const CMesh& mesh)
{
    if (mesh.m_Faces.m_Count > 0) {
        EXPECT_EQ(mesh.GetClusterCount(), 1);
    }
    for (int f = 0; f < mesh.m_Faces.m_Count; ++f) {
        const CMeshFace& face = mesh.m_Faces[f];
        ASSERT_TRUE(face.m_Count == 3 || face.m_Count == 4) << f;
        for (int k = 0; k < face.m_Count; ++k) {
            ASSERT_GE(face.m_Corners[k], 0);
            ASSERT_LT(face.m_Corners[k], mesh.m_Vertices.m_Count);
        }
    }
}

// A cube of six quads over eight shared corners (texture coordinates made equal so that
// the weld joins the three vertices at each corner).
void SharedCube(CMesh& mesh)
{
    mesh.CreateCube(1, 1, 1);
    for (int i = 0; i < mesh.m_Vertices.m_Count; ++i) {
        CMeshVertexA& v = mesh.m_Vertices[i];
        v.m_U = v.m_V = 0;
        v.m_Pos = v.m_Pos - CVector3{0.5f, 0.5f, 0.5f};
    }
    mesh.Facette(1.0f);
    for (int f = 0; f < mesh.m_Faces.m_Count; ++f)
        mesh.m_Faces[f].m_Selection = 1.0f;
}

void SelectAll(CMesh& mesh)
{
    for (int f = 0; f < mesh.m_Faces.m_Count; ++f)
        mesh.m_Faces[f].m_Selection = 1.0f;
}

// Every edge between two position groups is used by exactly two faces.
void ExpectClosed(CMesh& mesh)
{
    std::unique_ptr<int[]> edges(mesh.BuildEdges());
    for (int f = 0; f < mesh.m_Faces.m_Count; ++f)
        for (int k = 0; k < mesh.m_Faces[f].m_Count; ++k)
            ASSERT_GE(edges[f * 4 + k], 0) << "open edge at face " << f << " corner " << k;
}

// V - E + F over positions (vertices at one position count once).
int EulerCharacteristic(const CMesh& mesh)
{
    std::map<Key, int> ids;
    for (int i = 0; i < mesh.m_Vertices.m_Count; ++i)
        ids.emplace(KeyOf(mesh.m_Vertices[i].m_Pos), int(ids.size()));
    std::set<std::pair<int, int>> edges;
    for (int f = 0; f < mesh.m_Faces.m_Count; ++f) {
        const CMeshFace& face = mesh.m_Faces[f];
        for (int k = 0; k < face.m_Count; ++k) {
            int a = ids[KeyOf(mesh.m_Vertices[face.m_Corners[k]].m_Pos)];
            int b = ids[KeyOf(mesh.m_Vertices[face.m_Corners[(k + 1) % face.m_Count]].m_Pos)];
            edges.insert({std::min(a, b), std::max(a, b)});
        }
    }
    return int(ids.size()) - int(edges.size()) + mesh.m_Faces.m_Count;
}

int CountFaces(const CMesh& mesh, int corners)
{
    int n = 0;
    for (int f = 0; f < mesh.m_Faces.m_Count; ++f)
        n += mesh.m_Faces[f].m_Count == corners;
    return n;
}

} // namespace

TEST(MeshSubdivide, CubeCounts)
{
    CMesh shared;
    SharedCube(shared);
    ASSERT_EQ(shared.m_Vertices.m_Count, 8);
    EXPECT_TRUE(shared.Subdivide(1.0f));
    EXPECT_EQ(shared.m_Vertices.m_Count, 8 + 6 + 12);
    EXPECT_EQ(shared.m_Faces.m_Count, 24);
    EXPECT_EQ(CountFaces(shared, 4), 24);
    ExpectSound(shared);
    ExpectClosed(shared);

    // Own corner vertices per face: two coincident edge vertices per edge.
    CMesh split;
    split.CreateCube(1, 1, 1);
    for (int i = 0; i < 24; ++i)
        split.m_Vertices[i].m_U = float(i); // every vertex its own texture coordinates
    SelectAll(split);
    EXPECT_TRUE(split.Subdivide(1.0f));
    EXPECT_EQ(split.m_Vertices.m_Count, 24 + 6 + 24);
    EXPECT_EQ(split.m_Faces.m_Count, 24);
    ExpectClosed(split);
}

TEST(MeshSubdivide, WithoutSmoothingTheShapeStays)
{
    CMesh mesh;
    SharedCube(mesh);
    std::vector<CVector3> corners;
    for (int i = 0; i < 8; ++i)
        corners.push_back(mesh.m_Vertices[i].m_Pos);
    mesh.Subdivide(0.0f);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(mesh.m_Vertices[i].m_Pos, corners[size_t(i)]) << "old vertices stay";
    // Face points at face centres (one coordinate +-0.5, the others 0), edge points at
    // edge midpoints (two coordinates +-0.5, one 0).
    for (int i = 8; i < 26; ++i) {
        const CVector3& p = mesh.m_Vertices[i].m_Pos;
        int half = 0;
        for (float c : {p.x, p.y, p.z}) {
            EXPECT_TRUE(c == 0.0f || std::fabs(c) == 0.5f) << i;
            half += std::fabs(c) == 0.5f;
        }
        EXPECT_EQ(half, i < 14 ? 1 : 2) << i;
    }
}

TEST(MeshSubdivide, SmoothStepsConvergeTowardsASphere)
{
    CMesh mesh;
    SharedCube(mesh);
    float spread = 1.0f;
    for (int step = 0; step < 4; ++step) {
        ASSERT_TRUE(mesh.Subdivide(1.0f));
        ExpectClosed(mesh);
        EXPECT_EQ(EulerCharacteristic(mesh), 2) << step;
        EXPECT_EQ(mesh.m_Faces.m_Count, 6 * (4 << (2 * step)));
        float lo = 1e9f, hi = 0;
        for (int i = 0; i < mesh.m_Vertices.m_Count; ++i) {
            const float r = std::sqrt(LengthSq(mesh.m_Vertices[i].m_Pos));
            lo = std::min(lo, r);
            hi = std::max(hi, r);
        }
        const float now = (hi - lo) / hi;
        EXPECT_LT(now, spread) << step;
        spread = now;
    }
    EXPECT_LT(spread, 0.1f);
}

TEST(MeshSubdivide, ClosedGeneratedMeshesStayClosed)
{
    struct Case {
        const char* what;
        void (*build)(CMesh&);
    };
    const Case cases[] = {
        {"sphere", [](CMesh& m) { m.CreateSphere(8, 6); }},
        {"torus", [](CMesh& m) { m.CreateTorus(1, 8, 6, 0, 1, 0, 2, 0.5f, 0, 0, 0, false, 1, 1); }},
        {"cylinder", [](CMesh& m) { m.CreateCylinder(6, 2, 1, 1, 1, 0); }},
        {"cube 2x1x3", [](CMesh& m) { m.CreateCube(2, 1, 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMesh mesh;
        c.build(mesh);
        SelectAll(mesh);
        const int euler = EulerCharacteristic(mesh);
        ASSERT_TRUE(mesh.Subdivide(1.0f));
        ExpectSound(mesh);
        ExpectClosed(mesh);
        EXPECT_EQ(EulerCharacteristic(mesh), euler);
        EXPECT_EQ(CountFaces(mesh, 3), 0) << "all quads after a full step";
        for (int i = 0; i < mesh.m_Vertices.m_Count; ++i)
            EXPECT_TRUE(Finite(mesh.m_Vertices[i].m_Pos));
    }
}

TEST(MeshSubdivide, OneSelectedQuadInAnUnselectedGrid)
{
    CMesh mesh;
    mesh.CreatePlane(3, 3);
    mesh.m_Faces[4].m_Selection = 1.0f; // the middle quad
    std::vector<CVector3> before;
    for (int i = 0; i < mesh.m_Vertices.m_Count; ++i)
        before.push_back(mesh.m_Vertices[i].m_Pos);
    ASSERT_TRUE(mesh.Subdivide(1.0f));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(mesh.m_Vertices[i].m_Pos, before[size_t(i)]) << "touches unselected faces";
    // 4 corner quads stay, 4 edge neighbours become 3 triangles each, the middle 4 quads.
    EXPECT_EQ(CountFaces(mesh, 4), 4 + 4);
    EXPECT_EQ(CountFaces(mesh, 3), 4 * 3);
    EXPECT_EQ(mesh.m_Vertices.m_Count, 16 + 1 + 4);
    // The edge points of the middle quad sit at the midpoints (its edges touch
    // unselected faces); the face point at the centre.
    EXPECT_EQ(mesh.m_Vertices[16].m_Pos, (CVector3{1.5f, 0, 1.5f}));
    for (int i = 17; i < 21; ++i) {
        const CVector3& p = mesh.m_Vertices[i].m_Pos;
        EXPECT_TRUE((p.x == 1.5f) != (p.z == 1.5f)) << i;
    }
    ExpectSound(mesh);
}

TEST(MeshSubdivide, TrianglesBecomeQuadsAndColoursDarkenALittle)
{
    CMesh tri;
    tri.m_Vertices.Push(CMeshVertexA({0, 0, 0}, 0, 0));
    tri.m_Vertices.Push(CMeshVertexA({1, 0, 0}, 1, 0));
    tri.m_Vertices.Push(CMeshVertexA({0, 1, 0}, 0, 1));
    CMeshFace face(3);
    face.m_Corners[0] = 0;
    face.m_Corners[1] = 1;
    face.m_Corners[2] = 2;
    face.m_Selection = 1;
    tri.m_Faces.Push(face);
    tri.AddCluster();
    ASSERT_TRUE(tri.Subdivide(1.0f));
    EXPECT_EQ(CountFaces(tri, 4), 3);
    EXPECT_EQ(tri.m_Vertices.m_Count, 3 + 1 + 3);
    // Face point of three white corners: 3 x trunc(255 x 21845 / 65536) = 252.
    EXPECT_EQ(tri.m_Vertices[3].m_Color, 0xFCFCFCFCu);
    EXPECT_EQ(tri.m_Vertices[4].m_Color, 0xFEFEFEFEu);
    EXPECT_EQ(tri.m_Faces[0].m_Corners[0], 3);

    CMesh quad;
    quad.CreatePlane(1, 1);
    SelectAll(quad);
    quad.Subdivide(0.0f);
    EXPECT_EQ(quad.m_Vertices[4].m_Color, 0xFCFCFCFCu); // 4 x trunc(255 x 16384 / 65536)
    EXPECT_EQ(quad.m_Vertices[5].m_Color, 0xFEFEFEFEu);
    // A border vertex of an open plane moves towards its edge points only.
    CMesh open;
    open.CreatePlane(2, 2);
    SelectAll(open);
    open.Subdivide(1.0f);
    EXPECT_EQ(open.m_Vertices[0].m_Pos.y, 0.0f);
    EXPECT_NE(open.m_Vertices[0].m_Pos, (CVector3{0, 0, 0}));
}

TEST(MeshSubdivide, NothingSelectedOnlyWelds)
{
    CMesh mesh;
    mesh.CreateCube(1, 1, 1);
    for (int i = 0; i < 24; ++i)
        mesh.m_Vertices[i].m_U = float(i);
    EXPECT_FALSE(mesh.Subdivide(1.0f));
    EXPECT_EQ(mesh.m_Faces.m_Count, 6);
    EXPECT_EQ(mesh.m_Vertices.m_Count, 24);
    EXPECT_NEAR(std::fabs(mesh.m_Vertices[0].m_Normal.x), 1 / std::sqrt(3.0f), 1e-5f);
}

// A single selected quad: all four edges are open borders, so nothing is smoothed along
// them. Each corner moves to the average of its two new edge points (P + (E - P) s) and
// each edge point ends between the moved corners.
TEST(MeshSubdivide, OpenBordersAreNotSmoothed)
{
    struct Case {
        float s;
        float corner;   // corner 0 ends at (corner, corner)
        float edgeLift; // the edge point of the edge along y = 0 ends at (1, edgeLift)
    };
    for (const Case& c : {Case{1.0f, 0.5f, 0.5f}, Case{0.5f, 0.25f, 0.25f}, Case{0.0f, 0, 0}}) {
        SCOPED_TRACE(c.s);
        CMesh mesh;
        for (const CVector3& p :
             {CVector3{0, 0, 0}, CVector3{2, 0, 0}, CVector3{2, 2, 0}, CVector3{0, 2, 0}})
            mesh.m_Vertices.Push(CMeshVertexA(p, 0, 0));
        CMeshFace quad(4);
        for (int k = 0; k < 4; ++k)
            quad.m_Corners[k] = k;
        quad.m_Selection = 1.0f;
        mesh.m_Faces.Push(quad);
        mesh.AddCluster();
        ASSERT_TRUE(mesh.Subdivide(c.s));
        ASSERT_EQ(mesh.m_Vertices.m_Count, 4 + 1 + 4);
        ASSERT_EQ(mesh.m_Faces.m_Count, 4);
        EXPECT_EQ(mesh.m_Vertices[0].m_Pos, (CVector3{c.corner, c.corner, 0}));
        EXPECT_EQ(mesh.m_Vertices[2].m_Pos, (CVector3{2 - c.corner, 2 - c.corner, 0}));
        EXPECT_EQ(mesh.m_Vertices[4].m_Pos, (CVector3{1, 1, 0})) << "face point";
        std::set<Key> edgePoints;
        for (int i = 5; i < 9; ++i)
            edgePoints.insert(KeyOf(mesh.m_Vertices[i].m_Pos));
        const std::set<Key> expected = {
            {1, c.edgeLift, 0}, {2 - c.edgeLift, 1, 0}, {1, 2 - c.edgeLift, 0}, {c.edgeLift, 1, 0}};
        EXPECT_EQ(edgePoints, expected);
    }
}

// Two quads side by side along a texture seam: the shared edge x = 1 has u = 1 on the
// left quad and u = 0 on the right. The edge is split once by position, but each side
// keeps an edge point of its own with its own texture coordinates, so that u still runs
// with x on both sides.
TEST(MeshSubdivide, ASeamEdgeKeepsEachSidesTextureCoordinates)
{
    CMesh mesh;
    for (int side = 0; side < 2; ++side) {
        for (const CVector3& p :
             {CVector3{0, 0, 0}, CVector3{1, 0, 0}, CVector3{1, 1, 0}, CVector3{0, 1, 0}})
            mesh.m_Vertices.Push(CMeshVertexA(p + CVector3{float(side), 0, 0}, p.x, p.y));
        CMeshFace quad(4);
        for (int k = 0; k < 4; ++k)
            quad.m_Corners[k] = side * 4 + k;
        quad.m_Selection = 1.0f;
        mesh.m_Faces.Push(quad);
    }
    mesh.AddCluster();
    ASSERT_TRUE(mesh.Subdivide(0.0f));
    ExpectSound(mesh);
    ASSERT_EQ(mesh.m_Faces.m_Count, 8);
    int seamCorners[2] = {0, 0};
    for (int f = 0; f < mesh.m_Faces.m_Count; ++f) {
        const CMeshFace& face = mesh.m_Faces[f];
        float right = 0.0f;
        for (int k = 0; k < face.m_Count; ++k)
            right = std::max(right, mesh.m_Vertices[face.m_Corners[k]].m_Pos.x);
        const int side = right > 1.0f ? 1 : 0;
        for (int k = 0; k < face.m_Count; ++k) {
            const CMeshVertexA& v = mesh.m_Vertices[face.m_Corners[k]];
            EXPECT_EQ(v.m_U, v.m_Pos.x - float(side)) << "face " << f << " corner " << k;
            EXPECT_EQ(v.m_V, v.m_Pos.y) << "face " << f << " corner " << k;
            seamCorners[side] += v.m_Pos.x == 1.0f && v.m_Pos.y == 0.5f;
        }
    }
    EXPECT_EQ(seamCorners[0], 2) << "the seam's edge point on the left";
    EXPECT_EQ(seamCorners[1], 2) << "the seam's edge point on the right";
}

// Three copies of one quad stacked at one place (kept apart by their texture coordinates),
// the third one reversed: each edge of the reversed copy pairs with the most recently
// created record that has a free side, the second copy's, never the first's. The paired
// edges are smoothed (both sides present), the first copy's stay open borders.
TEST(MeshSubdivide, StackedFacesPairWithTheNewestOpenRecord)
{
    CMesh mesh;
    const CVector3 corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (int copy = 0; copy < 3; ++copy) {
        for (const CVector3& p : corners)
            mesh.m_Vertices.Push(CMeshVertexA(p, float(copy), 0));
        CMeshFace quad(4);
        for (int k = 0; k < 4; ++k)
            quad.m_Corners[k] = copy * 4 + (copy == 2 ? (4 - k) % 4 : k);
        quad.m_Selection = 1.0f;
        mesh.m_Faces.Push(quad);
    }
    mesh.AddCluster();
    ASSERT_TRUE(mesh.Subdivide(1.0f));
    ExpectSound(mesh);
    // Every new quad is (face point, edge point, old corner, edge point).
    std::set<Key> edgePoints[3];
    for (int f = 0; f < mesh.m_Faces.m_Count; ++f) {
        const CMeshFace& face = mesh.m_Faces[f];
        ASSERT_EQ(face.m_Count, 4);
        const int copy = face.m_Corners[2] / 4;
        ASSERT_LT(copy, 3);
        edgePoints[copy].insert(KeyOf(mesh.m_Vertices[face.m_Corners[1]].m_Pos));
        edgePoints[copy].insert(KeyOf(mesh.m_Vertices[face.m_Corners[3]].m_Pos));
    }
    EXPECT_EQ(edgePoints[2], edgePoints[1]);
    EXPECT_NE(edgePoints[0], edgePoints[1]);
    EXPECT_EQ(edgePoints[1].count(Key{0.5f, 0.25f, 0}), 1u) << "smoothed towards the centre";
}

TEST(MeshSubdivide, DegenerateFacesGiveNoNaN)
{
    CMesh mesh;
    for (int i = 0; i < 4; ++i)
        mesh.m_Vertices.Push(CMeshVertexA({1, 1, 1}, 0, 0));
    mesh.m_Vertices.Push(CMeshVertexA({2, 1, 1}, 0, 0));
    CMeshFace quad(4);
    for (int k = 0; k < 4; ++k)
        quad.m_Corners[k] = k;
    quad.m_Selection = 1;
    mesh.m_Faces.Push(quad);
    CMeshFace tri(3);
    tri.m_Corners[0] = 0;
    tri.m_Corners[1] = 4;
    tri.m_Corners[2] = 0;
    mesh.m_Faces.Push(tri);
    mesh.AddCluster();
    mesh.Subdivide(1.0f);
    ExpectSound(mesh);
    for (int i = 0; i < mesh.m_Vertices.m_Count; ++i) {
        EXPECT_TRUE(Finite(mesh.m_Vertices[i].m_Pos)) << i;
        EXPECT_TRUE(Finite(mesh.m_Vertices[i].m_Normal)) << i;
    }
}

TEST(MeshExtrude, OneQuadOfAGrid)
{
    struct Case {
        int steps;
        int flags;
        float scale;
        CVector3 moved; // where the quad's centre ends
    };
    const Case cases[] = {
        {1, 1, 1.0f, {1.5f, 1.0f, 1.5f}}, {3, 1, 1.0f, {1.5f, 1.0f, 1.5f}},
        {1, 3, 1.0f, {1.5f, 1.0f, 1.5f}}, // vertex normals: all up on a flat grid
        {1, 5, 1.0f, {1.5f, 0.0f, 1.5f}}, // away from the centre point: outward in xz
        {1, 7, 1.0f, {1.5f, 0.0f, 1.5f}}, // mode 3 moves nothing
        {1, 1, 0.0f, {1.5f, 1.0f, 1.5f}}, // collapsed to the centre, then moved
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.steps << " " << c.flags << " " << c.scale);
        CMesh mesh;
        mesh.CreatePlane(3, 3); // 16 shared vertices, facing +y
        mesh.m_Faces[4].m_Selection = 1.0f;
        ASSERT_TRUE(mesh.Extrude(c.steps, c.flags, {1.5f, 0, 1.5f}, c.scale, 0.5f, 0, 1.0f));
        EXPECT_EQ(mesh.m_Vertices.m_Count, 16 + 4 + 4 * 2 * (c.steps + 1));
        EXPECT_EQ(mesh.m_Faces.m_Count, 9 + 4 * c.steps);
        ExpectSound(mesh);
        const CMeshFace& top = mesh.m_Faces[4];
        CVector3 centre = {0, 0, 0};
        for (int k = 0; k < 4; ++k) {
            EXPECT_GE(top.m_Corners[k], 16) << "the face uses the copies";
            centre += mesh.m_Vertices[top.m_Corners[k]].m_Pos;
        }
        centre = centre * 0.25f;
        EXPECT_NEAR(centre.x, c.moved.x, 1e-5f);
        EXPECT_NEAR(centre.y, c.moved.y, 1e-5f);
        EXPECT_NEAR(centre.z, c.moved.z, 1e-5f);
        if (c.scale == 0.0f) {
            EXPECT_EQ(mesh.m_Vertices[top.m_Corners[0]].m_Pos,
                      mesh.m_Vertices[top.m_Corners[2]].m_Pos);
        }
        // The copy of grid vertex 5 (the quad's first corner) got the texture offset.
        EXPECT_EQ(mesh.m_Vertices[top.m_Corners[0]].m_U, mesh.m_Vertices[5].m_U + 0.5f);
        // The walls are the selection; everything else is not.
        for (int f = 0; f < mesh.m_Faces.m_Count; ++f)
            EXPECT_EQ(mesh.m_Faces[f].m_Selection, f < 9 ? 0.0f : 1.0f);
        // Wall rings at l / N of the way.
        if (c.steps == 3 && c.flags == 1) {
            const int base = 20;
            EXPECT_NEAR(mesh.m_Vertices[base + 2].m_Pos.y, 1.0f / 3.0f, 1e-6f);
            EXPECT_NEAR(mesh.m_Vertices[base + 4].m_Pos.y, 2.0f / 3.0f, 1e-6f);
        }
        if (c.flags == 1 && c.scale == 1.0f) {
            // Closed where it was open before: the top and walls meet the grid.
            for (int f = 9; f < mesh.m_Faces.m_Count; ++f)
                EXPECT_GT(LengthSq(mesh.FaceNormal(f)), 0.5f);
        }
    }
}

// Steps enough to pass the size budget: refused, and the mesh stays exactly as it was, the
// selection of the faces to extrude included (a later try must find them selected).
TEST(MeshExtrude, RefusalLeavesTheMeshAlone)
{
    CMesh mesh;
    mesh.CreatePlane(2, 2);
    mesh.m_Faces[1].m_Selection = 1.0f;
    mesh.m_Faces[2].m_Selection = 0.75f;
    CMesh before;
    before.Copy(mesh);
    EXPECT_FALSE(mesh.Extrude(1 << 23, 1, {0, 0, 0}, 1.0f, 0, 0, 1.0f));
    ASSERT_EQ(mesh.m_Vertices.m_Count, before.m_Vertices.m_Count);
    ASSERT_EQ(mesh.m_Faces.m_Count, before.m_Faces.m_Count);
    for (int i = 0; i < mesh.m_Vertices.m_Count; ++i) {
        EXPECT_TRUE(mesh.m_Vertices[i].Equals(before.m_Vertices[i])) << i;
        EXPECT_EQ(mesh.m_Vertices[i].m_Selection, before.m_Vertices[i].m_Selection) << i;
    }
    for (int f = 0; f < mesh.m_Faces.m_Count; ++f) {
        EXPECT_EQ(mesh.m_Faces[f].m_Selection, before.m_Faces[f].m_Selection) << f;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(mesh.m_Faces[f].m_Corners[k], before.m_Faces[f].m_Corners[k]) << f;
    }
    // Inside the budget the same call extrudes both faces and clears their selection.
    EXPECT_TRUE(mesh.Extrude(1, 1, {0, 0, 0}, 1.0f, 0, 0, 1.0f));
    for (int f = 0; f < before.m_Faces.m_Count; ++f)
        EXPECT_EQ(mesh.m_Faces[f].m_Selection, 0.0f) << f;
    EXPECT_EQ(mesh.m_Faces.m_Count, 4 + 4 + 4);
}

TEST(MeshExtrude, NothingSelectedAndAdjacentFaces)
{
    CMesh none;
    none.CreatePlane(2, 2);
    none.m_Vertices[0].m_Selection = 1;
    ASSERT_TRUE(none.Extrude(1, 1, {0, 0, 0}, 1, 0, 0, 1));
    EXPECT_EQ(none.m_Vertices.m_Count, 9);
    EXPECT_EQ(none.m_Faces.m_Count, 4);
    EXPECT_EQ(none.m_Vertices[0].m_Selection, 0.0f);

    CMesh two;
    two.CreatePlane(2, 1);
    SelectAll(two);
    ASSERT_TRUE(two.Extrude(1, 1, {0, 0, 0}, 1, 0, 0, 1));
    EXPECT_EQ(two.m_Faces.m_Count, 2 + 8) << "each face its own four walls";
    EXPECT_EQ(two.m_Vertices.m_Count, 6 + 8 + 8 * 4);

    // A closed cube with every face extruded stays closed.
    CMesh cube;
    cube.CreateCube(1, 1, 1);
    cube.Weld();
    SelectAll(cube);
    ASSERT_TRUE(cube.Extrude(2, 1, {0, 0, 0}, 0.5f, 0, 0, 0.25f));
    ExpectSound(cube);
    ExpectClosed(cube);
}

TEST(MeshExtrude, UndefinedDirectionsGiveNoNaN)
{
    // An island whose normals cancel and a vertex at the centre point.
    CMesh mesh;
    mesh.CreatePlane(1, 1);
    mesh.m_Vertices[0].m_Normal = {0, 1, 0};
    mesh.m_Vertices[1].m_Normal = {0, -1, 0};
    mesh.m_Vertices[2].m_Normal = {0, 1, 0};
    mesh.m_Vertices[3].m_Normal = {0, -1, 0};
    SelectAll(mesh);
    CMesh centred;
    centred.Copy(mesh);
    ASSERT_TRUE(mesh.Extrude(1, 1, {0, 0, 0}, 1, 0, 0, 1));
    ASSERT_TRUE(centred.Extrude(1, 5, {0, 0, 0}, 1, 0, 0, 1));
    for (CMesh* m : {&mesh, &centred}) {
        for (int i = 0; i < m->m_Vertices.m_Count; ++i) {
            EXPECT_TRUE(Finite(m->m_Vertices[i].m_Pos)) << i;
            EXPECT_TRUE(Finite(m->m_Vertices[i].m_Normal)) << i;
        }
    }
    EXPECT_EQ(mesh.m_Vertices[mesh.m_Faces[0].m_Corners[0]].m_Pos.y, 0.0f);
}

TEST(MeshBevel, CubeWithHardEdges)
{
    CMesh cube;
    cube.CreateCube(1, 1, 1);
    cube.Bevel(0.1f);
    ExpectSound(cube);
    // 6 shrunk faces, 12 edge strips, 8 corner triangles.
    EXPECT_EQ(cube.m_Faces.m_Count, 6 + 12 + 8);
    EXPECT_EQ(CountFaces(cube, 3), 8);
    int selected = 0;
    for (int f = 0; f < cube.m_Faces.m_Count; ++f)
        selected += cube.m_Faces[f].m_Selection == 1.0f;
    EXPECT_EQ(selected, 12 + 8);
    ExpectClosed(cube);
    EXPECT_EQ(EulerCharacteristic(cube), 2);
    // The face at y = 0 shrank by 0.1 from each edge, inside its plane.
    CBox box;
    for (int k = 0; k < 4; ++k)
        box.AddPoint(cube.m_Vertices[cube.m_Faces[0].m_Corners[k]].m_Pos);
    EXPECT_NEAR(box.m_Min.x, 0.1f, 1e-5f);
    EXPECT_NEAR(box.m_Max.x, 0.9f, 1e-5f);
    EXPECT_NEAR(box.m_Min.z, 0.1f, 1e-5f);
    EXPECT_NEAR(box.m_Max.z, 0.9f, 1e-5f);
    EXPECT_EQ(box.m_Min.y, 0.0f);
    EXPECT_EQ(box.m_Max.y, 0.0f);
    for (int i = 0; i < cube.m_Vertices.m_Count; ++i)
        EXPECT_TRUE(Finite(cube.m_Vertices[i].m_Normal));
}

TEST(MeshBevel, SmoothMeshesAndAmountZero)
{
    CMesh sphere;
    sphere.CreateSphere(8, 6);
    const int faces = sphere.m_Faces.m_Count;
    sphere.Bevel(0.1f);
    EXPECT_EQ(sphere.m_Faces.m_Count, faces) << "no hard edge, nothing added";

    CMesh cube;
    cube.CreateCube(1, 1, 1);
    std::vector<CVector3> before;
    for (int i = 0; i < cube.m_Vertices.m_Count; ++i)
        before.push_back(cube.m_Vertices[i].m_Pos);
    cube.Bevel(0.0f);
    ASSERT_EQ(cube.m_Vertices.m_Count, int(before.size()));
    for (int i = 0; i < cube.m_Vertices.m_Count; ++i) {
        EXPECT_EQ(cube.m_Vertices[i].m_Pos, before[size_t(i)]);
        EXPECT_EQ(cube.m_Vertices[i].m_Selection, 1.0f) << "every cube vertex is on a hard edge";
    }
    for (int f = 0; f < cube.m_Faces.m_Count; ++f)
        EXPECT_EQ(cube.m_Faces[f].m_Selection, 0.0f);

    // An open plane has no hard edge either: corners at the border get no marks.
    CMesh plane;
    plane.CreatePlane(2, 2);
    plane.Bevel(0.2f);
    EXPECT_EQ(plane.m_Faces.m_Count, 4);
}

// Cones (the cylinder's top ring scaled to 0): every side face meets the apex, where the
// split vertices around one position each start a walk. The counts are those of walking
// every start in full.
TEST(MeshBevel, ConesAroundTheirApex)
{
    const struct {
        int segments, slices;
        int vertices, faces;
    } cases[] = {{5, 1, 32, 15},    {5, 3, 44, 25},    {12, 1, 85, 36},     {12, 3, 100, 60},
                 {64, 1, 522, 192}, {64, 3, 565, 320}, {300, 1, 2987, 900}, {300, 3, 3032, 1500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.segments);
        SCOPED_TRACE(c.slices);
        CMesh cone;
        cone.CreateCylinder(c.segments, c.slices, 1, 0.0f, 1.0f, 0);
        cone.Bevel(0.1f);
        ExpectSound(cone);
        EXPECT_EQ(cone.m_Vertices.m_Count, c.vertices);
        EXPECT_EQ(cone.m_Faces.m_Count, c.faces);
        for (int i = 0; i < cone.m_Vertices.m_Count; ++i)
            ASSERT_TRUE(Finite(cone.m_Vertices[i].m_Pos)) << i;
    }
}

// A cube moved far from the origin: the final weld's cells (4 millionths of the size) pass
// the int range there. The bevel must end; at 10000 it still gives the whole shape.
TEST(MeshBevel, FarFromTheOrigin)
{
    const struct {
        float offset;
        int faces;
    } cases[] = {{1e4f, 6 + 12 + 8}, {-1e4f, 6 + 12 + 8}, {1e30f, -1}, {-3e38f, -1}};
    for (const auto& c : cases) {
        CMesh cube;
        cube.CreateCube(1, 1, 1);
        for (int i = 0; i < cube.m_Vertices.m_Count; ++i)
            cube.m_Vertices[i].m_Pos += CVector3{c.offset, c.offset, c.offset};
        cube.Bevel(0.1f);
        ExpectSound(cube);
        if (c.faces >= 0) {
            EXPECT_EQ(cube.m_Faces.m_Count, c.faces) << c.offset;
            ExpectClosed(cube);
        }
    }
}

// Random small meshes: random faces of 3 or 4 corners over a few random vertices, repeated
// corners and positions included; every operation must end with a sound mesh.
TEST(MeshTopologyFuzz, RandomSmallMeshes)
{
    CRandom random(12345);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        CMesh mesh;
        const int vertices = 1 + random.GetInt(8);
        for (int i = 0; i < vertices; ++i) {
            const CVector3 p = {float(random.GetInt(3)), float(random.GetInt(3)),
                                float(random.GetInt(2))};
            CMeshVertexA v(p, float(random.GetInt(2)), random.GetFloat());
            v.m_Normal = {random.GetSignedFloat(), random.GetSignedFloat(), 1};
            v.m_Selection = random.GetFloat();
            mesh.m_Vertices.Push(v);
        }
        const int faces = random.GetInt(8);
        for (int f = 0; f < faces; ++f) {
            CMeshFace face(3 + random.GetInt(2));
            for (int k = 0; k < face.m_Count; ++k)
                face.m_Corners[k] = random.GetInt(vertices);
            face.m_Selection = random.GetFloat();
            mesh.m_Faces.Push(face);
        }
        if (faces > 0)
            mesh.AddCluster();
        switch (round % 4) {
        case 3:
            mesh.Bevel(random.GetFloat() * 0.5f);
            break;
        case 0:
            mesh.Subdivide(random.GetSignedFloat() * 2.0f);
            mesh.Subdivide(1.0f);
            break;
        case 1:
            mesh.Extrude(1 + random.GetInt(3), 1 + 2 * random.GetInt(4), {1, 1, 0},
                         random.GetFloat() * 2, 0.25f, 0, random.GetSignedFloat());
            break;
        default:
            mesh.Extrude(1, 1, {0, 0, 0}, 1, 0, 0, 1);
            mesh.Subdivide(0.5f);
            break;
        }
        ExpectSound(mesh);
        for (int i = 0; i < mesh.m_Vertices.m_Count; ++i) {
            ASSERT_TRUE(Finite(mesh.m_Vertices[i].m_Pos)) << i;
            ASSERT_TRUE(Finite(mesh.m_Vertices[i].m_Normal)) << i;
        }
    }
}
