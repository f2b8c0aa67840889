// Mesh operations: position maps, welding, edge adjacency, face utilities, normals and
// tangents, transforms, appending, faceting, mirroring, bounds, and the device buffers of
// a generated mesh.
#include "mesh/mesh.h"
#include "mesh/meshvector.h"
#include "tests/support/fakerender.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <vector>

using testnodes::CFakeIndexBuffer;
using testnodes::CFakeRender;
using testnodes::CFakeVertexBuffer;

namespace {

int AddVertex(CMesh& mesh, CVector3 pos, float u = 0, float v = 0)
{
    mesh.m_Vertices.Push(CMeshVertexA(pos, u, v));
    return mesh.m_Vertices.m_Count - 1;
}

void AddFace(CMesh& mesh, std::vector<int> corners)
{
    CMeshFace face(int(corners.size()));
    for (size_t k = 0; k < corners.size(); ++k)
        face.m_Corners[k] = corners[k];
    mesh.m_Faces.Push(face);
    if (mesh.GetClusterCount() == 0)
        mesh.AddCluster();
}

std::vector<int> Corners(const CMeshFace& face)
{
    return std::vector<int>(face.m_Corners, face.m_Corners + face.m_Count);
}

// Two quads side by side in the xy plane sharing the edge x = 1, each with vertices of its
// own (the shared ones duplicated, optionally with a different u).
void TwoQuads(CMesh& mesh, float sharedU)
{
    AddVertex(mesh, {0, 0, 0});
    AddVertex(mesh, {1, 0, 0});
    AddVertex(mesh, {1, 1, 0});
    AddVertex(mesh, {0, 1, 0});
    AddVertex(mesh, {1, 0, 0}, sharedU);
    AddVertex(mesh, {2, 0, 0});
    AddVertex(mesh, {2, 1, 0});
    AddVertex(mesh, {1, 1, 0}, sharedU);
    AddFace(mesh, {0, 1, 2, 3});
    AddFace(mesh, {4, 5, 6, 7});
}

bool IsFiniteVector(const CVector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

TEST(MeshWeld, MergesOnlyEqualVerticesAndDropsUnused)
{
    struct Case {
        const char* what;
        float sharedU;
        bool unused;
        int vertices;
    };
    const Case cases[] = {
        {"identical duplicates merge", 0.0f, false, 6},
        {"texture coordinates keep them apart", 0.5f, false, 8},
        {"an unreferenced vertex goes", 0.5f, true, 8},
    };
    for (const Case& c : cases) {
        CMesh mesh;
        TwoQuads(mesh, c.sharedU);
        if (c.unused)
            AddVertex(mesh, {5, 5, 5});
        mesh.Weld();
        EXPECT_EQ(mesh.m_Vertices.m_Count, c.vertices) << c.what;
        for (int f = 0; f < 2; ++f)
            for (int k = 0; k < 4; ++k)
                EXPECT_LT(mesh.m_Faces[f].m_Corners[k], mesh.m_Vertices.m_Count);
    }
    // Merged: the second quad names the first's vertices, new ones numbered in order.
    CMesh mesh;
    TwoQuads(mesh, 0.0f);
    mesh.m_Vertices[4].m_Selection = 1.0f; // not compared; the survivor's weight stays
    mesh.Weld();
    EXPECT_EQ(Corners(mesh.m_Faces[1]), (std::vector<int>{1, 4, 5, 2}));
    EXPECT_EQ(mesh.m_Vertices[1].m_Selection, 0.0f);
}

// Vertices equal but for the sign of a zero merge where they meet in one bucket. The
// buckets come from the bit patterns (CMeshVertexA::Hash), and the texture coordinates
// enter the hash last, by their bits alone: +0 and -0 there change only the top bit, so
// such vertices always share a bucket.
TEST(MeshWeld, ZerosOfEitherSignMergeWhereTheyMeet)
{
    for (int field = 0; field < 2; ++field) {
        SCOPED_TRACE(field == 0 ? "u" : "v");
        CMesh mesh;
        AddVertex(mesh, {1, 2, 3}, 0.0f, 0.5f);
        AddVertex(mesh, {5, 0, 0});
        AddVertex(mesh, {5, 5, 0});
        AddVertex(mesh, {1, 2, 3}, field == 0 ? -0.0f : 0.0f, 0.5f);
        AddVertex(mesh, {-5, 0, 0});
        AddVertex(mesh, {-5, -5, 0});
        if (field == 1) {
            mesh.m_Vertices[0].m_V = 0.0f;
            mesh.m_Vertices[3].m_V = -0.0f;
        }
        ASSERT_EQ(mesh.m_Vertices[0].Hash() & 4095u, mesh.m_Vertices[3].Hash() & 4095u);
        AddFace(mesh, {0, 1, 2});
        AddFace(mesh, {3, 4, 5});
        mesh.Weld();
        EXPECT_EQ(mesh.m_Vertices.m_Count, 5);
        EXPECT_EQ(mesh.m_Faces[1].m_Corners[0], 0);
    }
}

TEST(MeshWeld, NothingToMergeLeavesOrderAlone)
{
    CMesh mesh;
    mesh.CreatePlane(2, 2);
    std::vector<CVector3> before;
    for (int i = 0; i < mesh.m_Vertices.m_Count; ++i)
        before.push_back(mesh.m_Vertices[i].m_Pos);
    const std::vector<int> face = Corners(mesh.m_Faces[3]);
    mesh.Weld();
    ASSERT_EQ(mesh.m_Vertices.m_Count, int(before.size()));
    for (int i = 0; i < mesh.m_Vertices.m_Count; ++i)
        EXPECT_EQ(mesh.m_Vertices[i].m_Pos, before[size_t(i)]);
    EXPECT_EQ(Corners(mesh.m_Faces[3]), face);
}

TEST(MeshWeld, ByDistance)
{
    struct Case {
        const char* what;
        float offset; // second triangle's first vertex from the first triangle's
        float distance;
        bool snapped;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"closer than the distance snaps", 0.05f, 0.1f, true},
        {"exactly the distance does not", 0.1f, 0.1f, false},
        {"farther does not", 0.3f, 0.1f, false},
        {"across a cell border", 0.05f, 0.1f, true},
        {"zero is a plain weld", 0.0f, 0.0f, true},
        {"zero snaps nothing", 0.01f, 0.0f, false},
        {"negative snaps within its absolute value", 0.05f, -0.1f, true},
        {"negative: exactly the distance does not", 0.1f, -0.1f, false},
        {"negative: across a cell border", 0.05f, -0.1f, true},
        {"NaN is a plain weld", 0.01f, nan, false},
    };
    for (const Case& c : cases) {
        CMesh mesh;
        // The cell size is 4 d; 0.39 and 0.41 sit in different cells for d = 0.1.
        const float x =
            std::string(c.what).find("across a cell border") != std::string::npos ? 0.38f : 0.0f;
        AddVertex(mesh, {x, 0, 0});
        AddVertex(mesh, {5, 0, 0});
        AddVertex(mesh, {5, 5, 0});
        AddVertex(mesh, {x + c.offset, 0, 0});
        AddVertex(mesh, {-5, 0, 0});
        AddVertex(mesh, {-5, -5, 0});
        AddFace(mesh, {0, 1, 2});
        AddFace(mesh, {3, 4, 5});
        mesh.WeldByDistance(c.distance);
        EXPECT_EQ(mesh.m_Vertices.m_Count, c.snapped ? 5 : 6) << c.what;
        EXPECT_EQ(mesh.m_Faces[1].m_Corners[0] == mesh.m_Faces[0].m_Corners[0], c.snapped)
            << c.what;
        for (int i = 0; i < mesh.m_Vertices.m_Count; ++i)
            EXPECT_TRUE(IsFiniteVector(mesh.m_Vertices[i].m_Pos)) << c.what;
    }
}

// Far from the origin, measured in cells of 4 distances, a cell index would pass the int
// range; the weld must still end, snap what lies within the distance and nothing else.
TEST(MeshWeld, ByDistanceFarFromTheOrigin)
{
    struct Case {
        const char* what;
        CVector3 first;
        CVector3 second; // the second triangle's first vertex
        float distance;
        bool snapped;
    };
    const float big = 1e30f;
    const Case cases[] = {
        {"one float step below at 10000",
         {1e4f, 1e4f, 1e4f},
         {1e4f, 1e4f, std::nextafter(1e4f, 0.0f)},
         1e-6f,
         false},
        {"within the distance across y", {1e4f, 0, 0}, {1e4f, 5e-7f, 0}, 1e-6f, true},
        {"one float step away is farther than the distance",
         {1e4f, 0, 0},
         {std::nextafter(1e4f, 2e4f), 0, 0},
         1e-6f,
         false},
        {"scaled plane welded at 0.0001", {5e6f, 5e6f, 0}, {5e6f, 5e6f, 5e-5f}, 1e-4f, true},
        {"huge coordinates", {big, -big, big}, {big, -big, big + 0}, 1e-4f, true},
        {"huge coordinates, one apart", {big, -big, 0}, {big, -big, 0.5f}, 1e-4f, false},
        {"huge coordinates, negative distance", {-big, 0, big}, {-big, 5e-5f, big}, -1e-4f, true},
        {"largest floats", {3.4e38f, -3.4e38f, 0}, {3.4e38f, -3.4e38f, 0}, 1e-30f, true},
        {"cells past the int range along x", {8.6e9f, 0, 0}, {8.6e9f, 0.5f, 0}, 1.0f, true},
        {"cells just inside it", {4e9f, 0, 0}, {4e9f, 0.5f, 0}, 1.0f, true},
    };
    for (const Case& c : cases) {
        CMesh mesh;
        AddVertex(mesh, c.first);
        AddVertex(mesh, c.first + CVector3{0, 1e30f, 0});
        AddVertex(mesh, c.first + CVector3{0, 0, -1e30f});
        AddVertex(mesh, c.second, 0.0f);
        AddVertex(mesh, c.second + CVector3{0, -1e30f, 0});
        AddVertex(mesh, c.second + CVector3{0, 0, 1e30f});
        AddFace(mesh, {0, 1, 2});
        AddFace(mesh, {3, 4, 5});
        mesh.WeldByDistance(c.distance);
        EXPECT_EQ(mesh.m_Faces[1].m_Corners[0] == mesh.m_Faces[0].m_Corners[0], c.snapped)
            << c.what;
    }
}

TEST(MeshWeld, SnappedVerticesWithOtherAttributesStaySeparate)
{
    CMesh mesh;
    AddVertex(mesh, {0, 0, 0}, 0.0f);
    AddVertex(mesh, {1, 0, 0});
    AddVertex(mesh, {0, 1, 0});
    AddVertex(mesh, {0.01f, 0, 0}, 0.5f);
    AddFace(mesh, {0, 1, 2});
    AddFace(mesh, {3, 1, 2});
    mesh.WeldByDistance(0.1f);
    EXPECT_EQ(mesh.m_Vertices.m_Count, 4);
    EXPECT_EQ(mesh.m_Vertices[3].m_Pos, (CVector3{0, 0, 0}));
}

TEST(MeshMaps, PositionGroupsOfACube)
{
    CMesh mesh;
    mesh.CreateCube(1, 1, 1);
    std::unique_ptr<int[]> map(mesh.BuildPositionMap());
    int representatives = 0;
    for (int i = 0; i < mesh.m_Vertices.m_Count; ++i) {
        if (map[i] < 0) {
            ++representatives;
            continue;
        }
        EXPECT_LT(map[i], i);
        EXPECT_LT(map[map[i]], 0) << "a representative names no other";
        EXPECT_EQ(mesh.m_Vertices[map[i]].m_Pos, mesh.m_Vertices[i].m_Pos);
    }
    EXPECT_EQ(representatives, 8);

    // With normals in the key, the cube's faces keep their corners apart.
    mesh.RecalcNormals();
    std::unique_ptr<int[]> pn(mesh.BuildPositionNormalMap());
    for (int i = 0; i < mesh.m_Vertices.m_Count; ++i)
        EXPECT_EQ(pn[i], -1);
}

TEST(MeshEdges, Adjacency)
{
    CMesh single;
    single.CreatePlane(1, 1);
    std::unique_ptr<int[]> alone(single.BuildEdges());
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(alone[k], -1);

    // Duplicated shared vertices with different normals still pair up.
    CMesh mesh;
    TwoQuads(mesh, 0.5f);
    mesh.m_Vertices[4].m_Normal = {1, 0, 0};
    std::unique_ptr<int[]> edges(mesh.BuildEdges());
    // Quad 0 edge 1 runs (1,0)-(1,1); quad 1 edge 3 runs (1,1)-(1,0).
    EXPECT_EQ(edges[1], 4 + 3);
    EXPECT_EQ(edges[4 + 3], 1);
    for (int id : {0, 2, 3, 4, 5, 6})
        EXPECT_EQ(edges[id], -1) << id;

    // A closed cube: every edge has a partner on another face, running the other way.
    CMesh cube;
    cube.CreateCube(2, 1, 1);
    std::unique_ptr<int[]> cubeEdges(cube.BuildEdges());
    std::unique_ptr<int[]> map(cube.BuildPositionMap());
    auto rep = [&](int v) { return map[v] < 0 ? v : map[v]; };
    for (int f = 0; f < cube.m_Faces.m_Count; ++f) {
        for (int k = 0; k < 4; ++k) {
            const int id = f * 4 + k;
            const int other = cubeEdges[id];
            ASSERT_GE(other, 0) << id;
            EXPECT_NE(other / 4, f);
            EXPECT_EQ(rep(cube.EdgeVertex(id)), rep(cube.EdgeEndVertex(other)));
            EXPECT_EQ(rep(cube.EdgeEndVertex(id)), rep(cube.EdgeVertex(other)));
        }
    }
    EXPECT_EQ(cube.NextEdge(4 * 3 + 3), 4 * 3);
    EXPECT_EQ(cube.PrevEdge(4 * 3), 4 * 3 + 3);
}

TEST(MeshFaces, DegenerateEmptyAndTriangleCount)
{
    CMesh mesh;
    AddVertex(mesh, {0, 0, 0});
    AddVertex(mesh, {1, 0, 0});
    AddVertex(mesh, {0, 1, 0});
    AddVertex(mesh, {0, 0, 0});
    AddFace(mesh, {0, 1, 2});
    AddFace(mesh, {0, 1, 2, 3}); // corners 0 and 3 coincide
    AddFace(mesh, {1, 2, 0});
    AddFace(mesh, {0, 1, 3, 2});
    EXPECT_EQ(mesh.GetTriangleCount(), 1 + 2 + 1 + 2);
    EXPECT_FALSE(mesh.IsFaceDegenerate(0));
    EXPECT_TRUE(mesh.IsFaceDegenerate(1));
    mesh.RemoveDegenerateFaces();
    ASSERT_EQ(mesh.m_Faces.m_Count, 2);
    EXPECT_EQ(Corners(mesh.m_Faces[1]), (std::vector<int>{1, 2, 0}));

    mesh.m_Faces[0].m_Count = 0;
    AddFace(mesh, {2, 1, 0});
    mesh.RemoveEmptyFaces();
    ASSERT_EQ(mesh.m_Faces.m_Count, 2);
    EXPECT_EQ(Corners(mesh.m_Faces[0]), (std::vector<int>{2, 1, 0})); // the last moved in
    EXPECT_EQ(mesh.GetTriangleCount(), 2);
}

TEST(MeshNormals, SimpleShapes)
{
    CMesh tri;
    AddVertex(tri, {0, 0, 0});
    AddVertex(tri, {1, 0, 0});
    AddVertex(tri, {0, 1, 0});
    AddFace(tri, {0, 1, 2});
    tri.RecalcNormals();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tri.m_Vertices[i].m_Normal, (CVector3{0, 0, 1}));

    // A smooth sphere: every normal close to the direction from the centre.
    CMesh sphere;
    sphere.CreateSphere(16, 12);
    sphere.RecalcNormalsAndTangents();
    for (int i = 0; i < sphere.m_Vertices.m_Count; ++i) {
        const CMeshVertexA& v = sphere.m_Vertices[i];
        EXPECT_GT(Dot(v.m_Normal, SafeNormalize(v.m_Pos)), 0.98f) << i;
        EXPECT_NEAR(LengthSq(v.m_Normal), 1.0f, 1e-5f);
        // Near the poles the edges to the pole (u 0.5) tilt the tangents; on the seam
        // (columns 0 and 16) a vertex has only the edges of one side, whose chords lean
        // by half a column.
        const int column = (i - 2) % 17;
        if (std::fabs(v.m_Pos.y) < 0.35f && column != 0 && column != 16) {
            EXPECT_NEAR(Dot(v.m_Normal, v.m_Tangent), 0.0f, 0.15f) << i;
        }
    }
    // The seam is shared: the two vertices at one position carry one normal.
    EXPECT_EQ(sphere.m_Vertices[2].m_Normal, sphere.m_Vertices[2 + 16].m_Normal);

    // Position map versus position-normal map on duplicated vertices.
    CMesh bent;
    TwoQuads(bent, 0.0f);
    bent.m_Vertices[5].m_Pos.z = 1; // the second quad bends up
    bent.m_Vertices[6].m_Pos.z = 1;
    std::unique_ptr<int[]> pmap(bent.BuildPositionMap());
    bent.CalcNormals(pmap.get());
    EXPECT_EQ(bent.m_Vertices[1].m_Normal, bent.m_Vertices[4].m_Normal);
    std::unique_ptr<int[]> pnmap(bent.BuildPositionNormalMap());
    EXPECT_EQ(pnmap[4], 1); // the normals are now equal: grouped
}

// A bent quad: every corner counts alike, so the normal does not depend on which corner
// the face lists first (up to rounding).
TEST(MeshNormals, BentQuadWhicheverCornerComesFirst)
{
    const CVector3 corners[4] = {{1, 0, 0.5f}, {0, 1, -0.5f}, {-1, 0, 0.25f}, {0, -1, -0.5f}};
    CVector3 first{0, 0, 0};
    for (int start = 0; start < 4; ++start) {
        SCOPED_TRACE(start);
        CMesh quad;
        for (int k = 0; k < 4; ++k)
            AddVertex(quad, corners[(start + k) % 4]);
        AddFace(quad, {0, 1, 2, 3});
        quad.RecalcNormals();
        const CVector3 n = quad.m_Vertices[0].m_Normal;
        EXPECT_NEAR(LengthSq(n), 1.0f, 1e-5f);
        EXPECT_GT(n.z, 0.5f);
        if (start == 0)
            first = n;
        EXPECT_NEAR(n.x, first.x, 1e-6f);
        EXPECT_NEAR(n.y, first.y, 1e-6f);
        EXPECT_NEAR(n.z, first.z, 1e-6f);
    }
}

TEST(MeshNormals, TangentsFollowU)
{
    CMesh quad;
    AddVertex(quad, {0, 0, 0}, 0, 0);
    AddVertex(quad, {1, 0, 0}, 1, 0);
    AddVertex(quad, {1, 1, 0}, 1, 1);
    AddVertex(quad, {0, 1, 0}, 0, 1);
    AddFace(quad, {0, 1, 2, 3});
    quad.m_Vertices[2].m_TangentW = -1;
    quad.RecalcTangents();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(quad.m_Vertices[i].m_Tangent, (CVector3{1, 0, 0})) << i;
        EXPECT_EQ(quad.m_Vertices[i].m_TangentW, 1.0f);
    }
}

// On the seam of a sphere of 4 columns and 3 bands the two vertices at one position
// (u 1 and u 0) form one group. The representative, vertex 2 (ring 0, column 0), keeps only
// the edges it lies on itself: to the pole (u 0.5) and, twice, to column 1 (u 0.75). Summing
// the partner's edges as well would cancel the pole edge and give (1, 0, 0).
TEST(MeshNormals, SeamTangentHoldsOnlyTheRepresentativesEdges)
{
    CMesh sphere;
    sphere.CreateSphere(4, 3);
    sphere.RecalcNormalsAndTangents();
    ASSERT_EQ(sphere.m_Vertices.m_Count, 12);
    const float s = 0.5f * std::sin(float(M_PI) / 4.0f); // ring radius and height
    ASSERT_NEAR(sphere.m_Vertices[2].m_Pos.z, -s, 1e-6f);
    ASSERT_EQ(sphere.m_Vertices[2].m_Pos, sphere.m_Vertices[6].m_Pos);
    // Pole edge: d = (0, 0.5 - s, s), c = (0.5 - 1) / |d|^2.
    const CVector3 dPole = {0, 0.5f - s, s};
    const CVector3 pole = dPole * (-0.5f / LengthSq(dPole));
    // Column edge: d = (s, 0, -s), c = (1 - 0.75) / (2 s^2) = 1; once from the top
    // triangle, once from the quad below.
    const CVector3 column = CVector3{s, 0, -s} * 2.0f;
    const CVector3 sum = pole + column; // (0.7071, -0.5, -1.9142)
    const CVector3 expected = sum * (1.0f / std::sqrt(LengthSq(sum)));
    for (int i : {2, 6}) {
        const CVector3 t = sphere.m_Vertices[i].m_Tangent;
        EXPECT_NEAR(t.x, expected.x, 1e-5f) << i;
        EXPECT_NEAR(t.y, expected.y, 1e-5f) << i;
        EXPECT_NEAR(t.z, expected.z, 1e-5f) << i;
    }
    EXPECT_NEAR(expected.x, 0.33656f, 1e-4f); // the hand-worked value
    EXPECT_NEAR(expected.y, -0.23798f, 1e-4f);
    EXPECT_NEAR(expected.z, -0.91110f, 1e-4f);
}

TEST(MeshNormals, DegenerateGeometryGivesZeroNeverNaN)
{
    struct Case {
        const char* what;
        CVector3 p[3];
    };
    const float big = 3e38f;
    const Case cases[] = {
        {"zero area", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
        {"one point", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}},
        {"overflowing", {{-big, -big, 0}, {big, -big, 0}, {0, big, 0}}},
    };
    for (const Case& c : cases) {
        CMesh mesh;
        for (const CVector3& p : c.p)
            AddVertex(mesh, p, p.x, p.y);
        AddFace(mesh, {0, 1, 2});
        AddVertex(mesh, {7, 7, 7}); // used by no face
        mesh.RecalcNormalsAndTangents();
        for (int i = 0; i < mesh.m_Vertices.m_Count; ++i) {
            EXPECT_TRUE(IsFiniteVector(mesh.m_Vertices[i].m_Normal)) << c.what << " " << i;
            EXPECT_TRUE(IsFiniteVector(mesh.m_Vertices[i].m_Tangent)) << c.what << " " << i;
        }
        EXPECT_EQ(mesh.m_Vertices[3].m_Normal, (CVector3{0, 0, 0})) << c.what;
        EXPECT_TRUE(IsFiniteVector(mesh.FaceNormal(0))) << c.what;
    }
}

TEST(MeshTransform, NormalsAndWinding)
{
    struct Case {
        const char* what;
        float m[16];
        CVector3 normal; // of the +z triangle afterwards
        bool flipped;
    };
    const Case cases[] = {
        {"uniform scale", {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}, {0, 0, 1}, false},
        {"mirror x", {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 0, -1}, true},
        {"mirror z", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}, {0, 0, 1}, true},
        {"squash z", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        CMesh mesh;
        AddVertex(mesh, {0, 0, 0});
        AddVertex(mesh, {1, 0, 0});
        AddVertex(mesh, {0, 1, 0});
        AddFace(mesh, {0, 1, 2});
        mesh.RecalcNormals();
        mesh.Transform(c.m);
        EXPECT_EQ(mesh.m_Vertices[0].m_Normal, c.normal) << c.what;
        EXPECT_EQ(mesh.m_Faces[0].m_Corners[0], c.flipped ? 2 : 0) << c.what;
        // A recomputation agrees with the transformed normals of a turning or scaling
        // matrix (a mirroring one leaves them negated after the winding is reversed).
        if (LengthSq(c.normal) > 0 && !c.flipped) {
            mesh.RecalcNormals();
            EXPECT_EQ(mesh.m_Vertices[0].m_Normal, c.normal) << c.what;
        }
    }
    CMesh mesh;
    AddVertex(mesh, {1, 2, 3}, 0.5f, 0.25f);
    const float uv[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1};
    mesh.TransformUV(uv);
    EXPECT_EQ(mesh.m_Vertices[0].m_U, 2.0f);
    EXPECT_EQ(mesh.m_Vertices[0].m_V, 2.0f);
}

TEST(MeshAppend, ClustersOffsetsAndMirroring)
{
    CMesh src;
    src.CreatePlane(1, 1);
    CMesh mesh;
    mesh.AppendMesh(src);
    EXPECT_EQ(mesh.GetClusterCount(), 1);
    EXPECT_EQ(Corners(mesh.m_Faces[0]), (std::vector<int>{0, 2, 3, 1}));

    const float m[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
    const CVector3 scale = {-1, 1, 1};
    mesh.AppendMesh(src, m, m, &scale);
    ASSERT_EQ(mesh.m_Vertices.m_Count, 8);
    EXPECT_EQ(mesh.GetClusterCount(), 1);
    EXPECT_EQ(mesh.m_Faces[1].m_Cluster, 0);
    EXPECT_EQ(Corners(mesh.m_Faces[1]), (std::vector<int>{5, 7, 6, 4})); // offset and reversed
    EXPECT_EQ(mesh.m_Vertices[5].m_Pos, (CVector3{4, 0, 0}));
    EXPECT_EQ(mesh.m_Vertices[4].m_Tangent, (CVector3{-1, 0, 0})); // by n, not renormalised

    // A mesh holding several clusters ends with one; an empty source adds none.
    CMesh many;
    many.CreatePlane(1, 1);
    many.AddCluster();
    many.AddCluster();
    many.m_Faces[0].m_Cluster = 2;
    many.RebuildClusters();
    EXPECT_EQ(many.GetClusterCount(), 1);
    EXPECT_EQ(many.m_Faces[0].m_Cluster, 0);
    CMesh empty;
    CMesh target;
    target.AppendMesh(empty);
    EXPECT_TRUE(target.IsEmpty());

    // Appending a mesh to itself doubles it.
    CMesh self;
    self.CreatePlane(1, 1);
    self.AppendMesh(self);
    EXPECT_EQ(self.m_Vertices.m_Count, 8);
    EXPECT_EQ(Corners(self.m_Faces[1]), (std::vector<int>{4, 6, 7, 5}));
}

TEST(MeshFacette, SmoothAndFacetedPaths)
{
    struct Case {
        float smoothing;
        bool faceted;
    };
    const Case cases[] = {{1.0f, false},
                          {0.99999f, false},
                          {0.9999f, true},
                          {0.0f, true},
                          {std::numeric_limits<float>::quiet_NaN(), true}};
    for (const Case& c : cases) {
        CMesh cube;
        cube.CreateCube(1, 1, 1);
        cube.Facette(c.smoothing);
        if (!c.faceted) {
            // Welded where only normals and tangents differed: the corners keep their
            // texture coordinates apart, so some stay split, but all corners at one
            // position share one smooth normal.
            std::unique_ptr<int[]> map(cube.BuildPositionMap());
            for (int i = 0; i < cube.m_Vertices.m_Count; ++i) {
                const CMeshVertexA& v = cube.m_Vertices[i];
                EXPECT_NEAR(std::fabs(v.m_Normal.x), 1 / std::sqrt(3.0f), 1e-5f);
                if (map[i] >= 0) {
                    EXPECT_EQ(v.m_Normal, cube.m_Vertices[map[i]].m_Normal);
                }
            }
            continue;
        }
        ASSERT_EQ(cube.m_Vertices.m_Count, 24) << c.smoothing;
        for (int f = 0; f < 6; ++f) {
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(cube.m_Faces[f].m_Corners[k], f * 4 + k);
            const CVector3 flat = cube.FaceNormal(f);
            const CVector3 n = cube.m_Vertices[f * 4].m_Normal;
            EXPECT_TRUE(IsFiniteVector(n));
            if (c.smoothing == 0.0f) {
                EXPECT_NEAR(Dot(n, flat), 1.0f, 1e-6f);
            } else if (c.smoothing > 0.5f) {
                EXPECT_LT(Dot(n, flat), 0.999f); // leans towards the smooth normal
            }
        }
    }
}

TEST(MeshMirror, AxesSelectionAndWinding)
{
    struct Case {
        bool x, y, z;
        int selection;
        bool flipped;
        CVector3 normal;
    };
    const Case cases[] = {
        {false, false, false, 1, false, {0, 0, 1}}, {true, true, false, 1, false, {0, 0, 1}},
        {true, false, false, 1, true, {0, 0, 1}},   {false, false, true, 1, true, {0, 0, -1}},
        {false, false, true, 0, false, {0, 0, 1}},  {false, false, true, 2, false, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        CMesh mesh;
        AddVertex(mesh, {1, 2, 3});
        AddVertex(mesh, {2, 2, 3});
        AddVertex(mesh, {1, 3, 3});
        AddFace(mesh, {0, 1, 2});
        mesh.Mirror(c.x, c.y, c.z, c.selection, false, false);
        const bool moved = c.selection == 1 && (c.x || c.y || c.z);
        EXPECT_EQ(mesh.m_Vertices[0].m_Pos,
                  (CVector3{moved && c.x ? -1.0f : 1.0f, moved && c.y ? -2.0f : 2.0f,
                            moved && c.z ? -3.0f : 3.0f}));
        EXPECT_EQ(mesh.m_Faces[0].m_Corners[0] == 2, c.flipped);
        EXPECT_EQ(mesh.m_Vertices[0].m_Normal, c.normal);
    }
    // Recomputed normals after an odd mirror still face the mirrored way out.
    CMesh cube;
    cube.CreateCube(1, 1, 1);
    cube.Mirror(true, false, false, 1, true, true);
    for (int f = 0; f < 6; ++f) {
        const CMeshFace& face = cube.m_Faces[f];
        CVector3 centre = {0, 0, 0};
        for (int k = 0; k < 4; ++k)
            centre += cube.m_Vertices[face.m_Corners[k]].m_Pos;
        centre = centre * 0.25f - CVector3{-0.5f, 0.5f, 0.5f};
        EXPECT_GT(Dot(cube.m_Vertices[face.m_Corners[0]].m_Normal, centre), 0.0f) << f;
    }
}

TEST(MeshBounds, EmptyAndFilled)
{
    CMesh mesh;
    CBox box = mesh.GetBoundingBox();
    EXPECT_EQ(box.m_Min, (CVector3{1e30f, 1e30f, 1e30f}));
    EXPECT_EQ(box.m_Max, (CVector3{-1e30f, -1e30f, -1e30f}));
    mesh.CreateCube(1, 2, 3);
    box = mesh.GetBoundingBox();
    EXPECT_EQ(box.m_Min, (CVector3{0, 0, 0}));
    EXPECT_EQ(box.m_Max, (CVector3{1, 2, 3}));
}

TEST(MeshDeviceBuffers, GeneratedSphereLayout)
{
    CFakeRender render;
    CMesh mesh;
    mesh.CreateSphere(8, 6);
    mesh.RecalcNormalsAndTangents();
    mesh.CreateDeviceBuffers(&render);
    auto* vb = static_cast<CFakeVertexBuffer*>(mesh.m_pVertexBuffer);
    auto* ib = static_cast<CFakeIndexBuffer*>(mesh.m_pIndexBuffer);
    ASSERT_NE(vb, nullptr);
    ASSERT_NE(ib, nullptr);
    EXPECT_EQ(sizeof(SVertexPNTBTC), 64u);
    EXPECT_EQ(vb->GetFormat(), VBF_PNTBTC);
    EXPECT_EQ(vb->GetCount(), mesh.m_Vertices.m_Count);
    EXPECT_EQ(ib->GetCount(), 3 * mesh.GetTriangleCount());
    EXPECT_FALSE(ib->Is32Bit());
    // Every index names a vertex written; the first triangle is the first face reversed.
    for (int i = 0; i < ib->GetCount(); ++i)
        ASSERT_LT(int(ib->Index(i)), vb->GetCount());
    const CMeshFace& first = mesh.m_Faces[0];
    const SVertexPNTBTC* v = vb->Vertices();
    const CMeshVertexA& c0 = mesh.m_Vertices[first.m_Corners[0]];
    const CMeshVertexA& c2 = mesh.m_Vertices[first.m_Corners[2]];
    EXPECT_EQ(v[ib->Index(0)].x, c0.m_Pos.x);
    EXPECT_EQ(v[ib->Index(1)].y, c2.m_Pos.y);
    EXPECT_EQ(v[ib->Index(0)].nx, c0.m_Normal.x);
    EXPECT_EQ(v[ib->Index(0)].tz, c0.m_Tangent.z);
    // Binormal: unit tangent x normal to within the fast inverse square root.
    const CVector3 b = SafeNormalize(Cross(c0.m_Tangent, c0.m_Normal));
    EXPECT_NEAR(v[ib->Index(0)].bx, b.x, 0.003f);
    EXPECT_NEAR(v[ib->Index(0)].by, b.y, 0.003f);
    EXPECT_NEAR(v[ib->Index(0)].bz, b.z, 0.003f);
    EXPECT_EQ(v[0].r, 0xFF);

    // Same counts again: both buffers are reused.
    mesh.CreateDeviceBuffers(&render);
    EXPECT_EQ(mesh.m_pVertexBuffer, vb);
    EXPECT_EQ(mesh.m_pIndexBuffer, ib);
    EXPECT_EQ(render.m_Log.m_VertexBuffersMade, 1);
    EXPECT_EQ(render.m_Log.m_IndexBuffersMade, 1);
    mesh.m_pVertexBuffer->Release();
    mesh.m_pIndexBuffer->Release();
}
