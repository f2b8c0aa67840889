// The primitive generators: vertex and face counts and orders, seams, smoothing keys,
// windings, selection weights, and what counts outside the shapes' limits give.
#include "mesh/mesh.h"
#include "mesh/meshbudget.h"
#include "mesh/meshvector.h"
#include "tests/render/logcapture.h"
#include "util/memorybudget.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace {

uint32_t Bits(float f)
{
    // Bits copies the float's bits with memcpy, so SameBits can tell -0.0 from 0.0. Seam vertices
    // must repeat their first column bit for bit.
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

bool SameBits(const CVector3& a, const CVector3& b)
{
    return Bits(a.x) == Bits(b.x) && Bits(a.y) == Bits(b.y) && Bits(a.z) == Bits(b.z);
}

// Every corner inside the mesh, every face in cluster 0 of exactly one cluster.
void ExpectSound(const CMesh& mesh)
{
    // Only a mesh with faces must have exactly one cluster. An empty mesh is not checked here.
    if (mesh.m_Faces.m_Count > 0) {
        EXPECT_EQ(mesh.GetClusterCount(), 1);
    }
    for (int f = 0; f < mesh.m_Faces.m_Count; ++f) {
        const CMeshFace& face = mesh.m_Faces[f];
        // ASSERT stops at a bad corner count, so the corner loop never reads past four slots.
        ASSERT_TRUE(face.m_Count == 3 || face.m_Count == 4) << f;
        EXPECT_EQ(face.m_Cluster, 0);
        for (int k = 0; k < face.m_Count; ++k) {
            ASSERT_GE(face.m_Corners[k], 0);
            ASSERT_LT(face.m_Corners[k], mesh.m_Vertices.m_Count) << f;
        }
    }
}

// Corner-order normal of a face (not normalised), as CalcNormals sums it.
CVector3 OrderNormal(const CMesh& mesh, int f)
{
    const CMeshFace& face = mesh.m_Faces[f];
    CVector3 n = {0, 0, 0};
    for (int k = 0; k < face.m_Count; ++k) {
        const CVector3& p0 = mesh.m_Vertices[face.m_Corners[k]].m_Pos;
        const CVector3& p1 = mesh.m_Vertices[face.m_Corners[(k + 1) % face.m_Count]].m_Pos;
        const CVector3& p2 = mesh.m_Vertices[face.m_Corners[(k + 2) % face.m_Count]].m_Pos;
        // At each corner the cross product of the two edges is added. For a flat convex face this
        // points to the side from which the corners run counter-clockwise, and its length grows
        // with the area, so callers use only its sign or its direction.
        n += Cross(p0 - p1, p1 - p2);
    }
    return n;
}

// Face centre.
CVector3 Centre(const CMesh& mesh, int f)
{
    const CMeshFace& face = mesh.m_Faces[f];
    CVector3 c = {0, 0, 0};
    for (int k = 0; k < face.m_Count; ++k)
        c += mesh.m_Vertices[face.m_Corners[k]].m_Pos;
    // The centre is the plain average of the corner positions.
    return c * (1.0f / float(face.m_Count));
}

// Every face of a closed shape about `centre` faces away from it.
void ExpectOutward(const CMesh& mesh, const CVector3& centre)
{
    for (int f = 0; f < mesh.m_Faces.m_Count; ++f) {
        const CVector3 n = OrderNormal(mesh, f);
        // A collapsed face, such as a row of repeated points, sums to a near-zero normal with no
        // direction, so it is skipped.
        if (LengthSq(n) < 1e-12f)
            continue;
        // Facing outward means the normal has a positive dot product with the step from the
        // shape's centre to the face centre.
        EXPECT_GT(Dot(n, Centre(mesh, f) - centre), 0.0f) << "face " << f;
    }
}

} // namespace

TEST(MeshGenerators, PlaneOneByOne)
{
    CMesh mesh;
    mesh.CreatePlane(1, 1);
    ASSERT_EQ(mesh.m_Vertices.m_Count, 4);
    ASSERT_EQ(mesh.m_Faces.m_Count, 1);
    // The four vertices lie in y = 0, x changing first and then z, with u and v equal to x and z.
    const CVector3 pos[4] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        const CMeshVertexA& v = mesh.m_Vertices[i];
        EXPECT_EQ(v.m_Pos, pos[i]) << i;
        EXPECT_EQ(v.m_U, uv[i][0]);
        EXPECT_EQ(v.m_V, uv[i][1]);
        EXPECT_EQ(v.m_Normal, (CVector3{0, 1, 0}));
        EXPECT_EQ(v.m_Tangent, (CVector3{1, 0, 0}));
        EXPECT_EQ(v.m_Color, 0xFFFFFFFFu);
    }
    const CMeshFace& q = mesh.m_Faces[0];
    EXPECT_EQ(q.m_Count, 4);
    // Corners 0, 2, 3, 1 give (0, 0, -1) cross (-1, 0, 0) = (0, 1, 0) at the first corner, so the
    // quad faces +y.
    EXPECT_EQ((std::vector<int>{q.m_Corners[0], q.m_Corners[1], q.m_Corners[2], q.m_Corners[3]}),
              (std::vector<int>{0, 2, 3, 1}));
    EXPECT_EQ(mesh.GetClusterCount(), 1);
    EXPECT_GT(OrderNormal(mesh, 0).y, 0.0f); // faces +y
}

TEST(MeshGenerators, Counts)
{
    struct Case {
        const char* what;
        void (*build)(CMesh&);
        int vertices;
        int faces;
        int triangles; // faces of three corners
    };
    // Trace: plane 3x2 has (3 + 1) * (2 + 1) = 12 vertices and 3 * 2 = 6 quads. Sphere 4x3 has two
    // rings of 4 + 1 vertices plus two poles = 12, with 4 quads and 8 pole triangles. Sphere 32x32
    // has 31 * 33 + 2 = 1025 vertices and 32 * 30 + 64 = 1024 faces. A full torus has (8 + 1) * (4
    // + 1) = 45 vertices and 32 quads. A partial one adds two caps of one centre and 4 + 1 rim
    // vertices each, with four triangles per cap.
    const Case cases[] = {
        {"plane 3x2", [](CMesh& m) { m.CreatePlane(3, 2); }, 12, 6, 0},
        {"cube 1", [](CMesh& m) { m.CreateCube(1, 1, 1); }, 24, 6, 0},
        {"cube 2x1x3", [](CMesh& m) { m.CreateCube(2, 1, 3); }, 2 * (3 * 4 + 3 * 2 + 2 * 4),
         2 * (2 * 3 + 2 * 1 + 1 * 3), 0},
        {"sphere 4x3", [](CMesh& m) { m.CreateSphere(4, 3); }, 12, 12, 8},
        {"sphere 32x32", [](CMesh& m) { m.CreateSphere(32, 32); }, 1025, 1024, 64},
        {"torus full",
         [](CMesh& m) { m.CreateTorus(1, 8, 4, 0, 1, 0, 2, 0.2f, 0, 0, 0, false, 1, 1); }, 9 * 5,
         32, 0},
        {"torus half",
         [](CMesh& m) { m.CreateTorus(0.5f, 8, 4, 0, 1, 0, 2, 0.2f, 0, 0, 0, false, 1, 1); },
         9 * 5 + 2 * 4 + 4, 32 + 8, 8},
        {"torus none",
         [](CMesh& m) { m.CreateTorus(0, 8, 4, 0, 1, 0, 2, 0.2f, 0, 0, 0, false, 1, 1); },
         9 * 5 + 12, 40, 8},
        {"knot", [](CMesh& m) { m.CreateTorus(0.5f, 8, 4, 0, 2, 3, 2, 0.2f, 0, 0, 0, true, 1, 1); },
         9 * 5, 32, 0},
        {"disc fan", [](CMesh& m) { m.CreateDisc(0, 1, 6, 0, false, 1, 1); }, 8, 6, 6},
        {"disc fan double", [](CMesh& m) { m.CreateDisc(0, 1, 6, 0, true, 1, 1); }, 16, 12, 12},
        {"ring", [](CMesh& m) { m.CreateDisc(0.5f, 1, 6, 0, false, 1, 1); }, 14, 6, 0},
        {"ring double", [](CMesh& m) { m.CreateDisc(0.5f, 1, 6, 0, true, 1, 1); }, 28, 12, 0},
        {"cylinder", [](CMesh& m) { m.CreateCylinder(12, 1, 1, 1, 1, 0); }, 13 * (1 + 2 + 3) + 2,
         12 * (1 + 2) + 24, 24},
        {"cylinder 2 slices 2 rings", [](CMesh& m) { m.CreateCylinder(6, 2, 2, 1, 1, 0); },
         7 * (2 + 4 + 3) + 2, 6 * (2 + 4) + 12, 12},
    };
    for (const Case& c : cases) {
        CMesh mesh;
        c.build(mesh);
        EXPECT_EQ(mesh.m_Vertices.m_Count, c.vertices) << c.what;
        EXPECT_EQ(mesh.m_Faces.m_Count, c.faces) << c.what;
        int triangles = 0;
        for (int f = 0; f < mesh.m_Faces.m_Count; ++f)
            triangles += mesh.m_Faces[f].m_Count == 3;
        EXPECT_EQ(triangles, c.triangles) << c.what;
        // Every generated mesh is also checked for corners in range and a single cluster.
        ExpectSound(mesh);
    }
}

TEST(MeshGenerators, CubeFacesAndOrientation)
{
    CMesh mesh;
    mesh.CreateCube(1, 1, 1);
    ASSERT_EQ(mesh.m_Faces.m_Count, 6);
    // Faces in the order -y, +y, -z, +z, -x, +x, each facing outward.
    const CVector3 outward[6] = {{0, -1, 0}, {0, 1, 0},  {0, 0, -1},
                                 {0, 0, 1},  {-1, 0, 0}, {1, 0, 0}};
    for (int f = 0; f < 6; ++f) {
        const CVector3 n = SafeNormalize(OrderNormal(mesh, f));
        // The corner order and FaceNormal must agree with the expected outward axis of each of the
        // six faces.
        EXPECT_NEAR(Dot(n, outward[f]), 1.0f, 1e-6f) << f;
        EXPECT_NEAR(Dot(mesh.FaceNormal(f), outward[f]), 1.0f, 1e-6f) << f;
    }
    // The first face lies at y = 0: grid (j, i) at (a - j, 0, i).
    EXPECT_EQ(mesh.m_Vertices[0].m_Pos, (CVector3{1, 0, 0}));
    EXPECT_EQ(mesh.m_Vertices[0].m_U, 1.0f); // 1 - u
    ExpectOutward(mesh, {0.5f, 0.5f, 0.5f});
}

TEST(MeshGenerators, SphereRingsPolesAndSeam)
{
    CMesh mesh;
    mesh.CreateSphere(4, 3);
    ASSERT_EQ(mesh.m_Vertices.m_Count, 12);
    // The poles come first, at radius 0.5, followed by rings of around + 1 vertices starting at
    // index 2.
    EXPECT_EQ(mesh.m_Vertices[0].m_Pos, (CVector3{0, 0.5f, 0}));
    EXPECT_EQ(mesh.m_Vertices[1].m_Pos, (CVector3{0, -0.5f, 0}));
    EXPECT_EQ(mesh.m_Vertices[0].m_V, 0.0f);
    EXPECT_EQ(mesh.m_Vertices[1].m_V, 1.0f);
    // The seam column repeats column 0 bit for bit; only u differs.
    for (int ring = 0; ring < 2; ++ring) {
        const CMeshVertexA& first = mesh.m_Vertices[2 + ring * 5];
        const CMeshVertexA& seam = mesh.m_Vertices[2 + ring * 5 + 4];
        EXPECT_TRUE(SameBits(first.m_Pos, seam.m_Pos));
        EXPECT_EQ(first.m_U, 1.0f);
        EXPECT_EQ(seam.m_U, 0.0f);
        EXPECT_EQ(first.m_Normal, (CVector3{0, 0, 1})); // the key stays the default
    }
    // Ring 0 half a step below the pole: theta = 0.25 pi.
    EXPECT_NEAR(mesh.m_Vertices[2].m_Pos.y, 0.5f * std::cos(0.25 * M_PI), 1e-6);
    EXPECT_NEAR(mesh.m_Vertices[2].m_Pos.z, -0.5f * std::sin(0.25 * M_PI), 1e-6);
    // 4 quads, then pole triangles in pairs (top, bottom), weight 1.
    for (int f = 0; f < 4; ++f) {
        EXPECT_EQ(mesh.m_Faces[f].m_Count, 4);
        EXPECT_EQ(mesh.m_Faces[f].m_Selection, 0.0f);
    }
    const int top[3] = {0, 2, 3};
    // The bottom pole triangle runs through ring 1, which starts at vertex 7, in the opposite
    // direction to the top one, so both face away from the centre.
    const int bottom[3] = {1, 7 + 1, 7};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(mesh.m_Faces[4].m_Corners[k], top[k]);
        EXPECT_EQ(mesh.m_Faces[5].m_Corners[k], bottom[k]);
    }
    for (int f = 4; f < 12; ++f) {
        EXPECT_EQ(mesh.m_Faces[f].m_Count, 3);
        EXPECT_EQ(mesh.m_Faces[f].m_Selection, 1.0f);
    }
    ExpectOutward(mesh, {0, 0, 0});
}

TEST(MeshGenerators, TorusSeamKeysAndCaps)
{
    CMesh full;
    full.CreateTorus(1, 8, 4, 0, 1, 0, 2, 0.5f, 0, 0, 0, false, 2, 10);
    // Complete: the last column reuses angle 0 bit for bit, keys included.
    for (int i = 0; i <= 4; ++i) {
        // Vertex i * 9 + 8 is the closing column of row i, which must match column 0 exactly so
        // the ring closes without a crack.
        const CMeshVertexA& a = full.m_Vertices[i * 9];
        const CMeshVertexA& b = full.m_Vertices[i * 9 + 8];
        EXPECT_TRUE(SameBits(a.m_Pos, b.m_Pos)) << i;
        EXPECT_TRUE(SameBits(a.m_Normal, b.m_Normal)) << i;
    }
    // The last row reuses the first row's tube angle.
    EXPECT_TRUE(SameBits(full.m_Vertices[3].m_Pos, full.m_Vertices[4 * 9 + 3].m_Pos));
    // Worked: column 8 of 8 gives (8 / 8) * 10 = 10, and row 2 of 4 gives (2 / 4) * 2 = 1.
    EXPECT_EQ(full.m_Vertices[9 * 2 + 8].m_V, 10.0f); // (j / around) * scaleV
    EXPECT_EQ(full.m_Vertices[9 * 2].m_U, 1.0f);      // (i / tube) * scaleU
    // Every face faces away from the tube's centre line.
    for (int f = 0; f < full.m_Faces.m_Count; ++f) {
        const CVector3 c = Centre(full, f);
        const float r = std::sqrt(c.x * c.x + c.z * c.z);
        // The point on the centre circle of radius 2 below the face centre. A tube face faces
        // outward when its normal points away from that point.
        const CVector3 ring = {c.x * (2 / r), 0, c.z * (2 / r)};
        EXPECT_GT(Dot(OrderNormal(full, f), c - ring), 0.0f) << f;
    }

    CMesh half;
    half.CreateTorus(0.5f, 8, 4, 0, 1, 0, 2, 0.5f, 0, 0, 0, false, 1, 1);
    // The cap vertices follow the 45 body vertices. The first cap's centre is at index 45 and the
    // second at 51.
    const int f0 = 45;
    EXPECT_EQ(half.m_Vertices[f0].m_Pos, (CVector3{-2, 0, 0}));
    // At the cap centres the normal field holds a key, 10 for the first cap and 11 for the second,
    // not a unit direction.
    EXPECT_EQ(half.m_Vertices[f0].m_Normal, (CVector3{10, 0, 0}));
    EXPECT_EQ(half.m_Vertices[f0 + 6].m_Normal, (CVector3{11, 0, 0}));
    // Rim vertices copy the body's end columns.
    EXPECT_EQ(half.m_Vertices[f0 + 1].m_Pos, half.m_Vertices[0].m_Pos);
    EXPECT_EQ(half.m_Vertices[f0 + 6 + 1 + 2].m_Pos, half.m_Vertices[2 * 9 + 8].m_Pos);
    // Angles run to pi: the end column sits at theta = pi.
    EXPECT_NEAR(half.m_Vertices[8].m_Pos.x, 2.5f, 1e-5f);
    // Faces 32 to 35 are the first cap and 36 to 39 the second. Their rim corners run in opposite
    // directions (2 then 1, against 1 then 2), so each cap faces out of its own open end.
    const CMeshFace& cap0 = half.m_Faces[32];
    EXPECT_EQ((std::vector<int>{cap0.m_Corners[0], cap0.m_Corners[1], cap0.m_Corners[2]}),
              (std::vector<int>{f0, f0 + 2, f0 + 1}));
    const CMeshFace& cap1 = half.m_Faces[36];
    EXPECT_EQ((std::vector<int>{cap1.m_Corners[0], cap1.m_Corners[1], cap1.m_Corners[2]}),
              (std::vector<int>{f0 + 6, f0 + 7, f0 + 8}));
    EXPECT_EQ(cap1.m_Selection, 1.0f);

    CMesh knot;
    knot.CreateTorus(0.5f, 16, 6, 0, 2, 3, 1.5f, 0.2f, 0, 0, 0, true, 1, 1);
    // Ring 0 is centred on (radius, radius, 0); every normal points away from its centre.
    CVector3 centre = {0, 0, 0};
    for (int j = 0; j < 6; ++j)
        centre += knot.m_Vertices[j].m_Pos;
    centre = centre * (1.0f / 6.0f);
    EXPECT_NEAR(centre.x, 1.5f, 1e-4f);
    EXPECT_NEAR(centre.y, 1.5f, 1e-4f);
    EXPECT_NEAR(centre.z, 0.0f, 1e-4f);
    EXPECT_NEAR(std::sqrt(LengthSq(knot.m_Vertices[0].m_Pos - centre)), 0.2f, 1e-4f);
}

TEST(MeshGenerators, DiscFanRingAndSides)
{
    CMesh fan;
    fan.CreateDisc(0, 1, 4, 0, true, 1, 1);
    EXPECT_EQ(fan.m_Vertices[0].m_Pos, (CVector3{0, 0, 0}));
    // Rim points are (sin a, cos a, 0), so the disc lies in the xy plane, and vertex 5 closes the
    // seam at angle 0.
    EXPECT_EQ(fan.m_Vertices[1].m_Pos, (CVector3{0, 1, 0}));                 // a = 0: (sin, cos)
    EXPECT_TRUE(SameBits(fan.m_Vertices[1].m_Pos, fan.m_Vertices[5].m_Pos)); // seam
    EXPECT_EQ(fan.m_Vertices[0].m_Normal, (CVector3{0, 0, -1}));
    EXPECT_EQ(fan.m_Vertices[6].m_Normal, (CVector3{0, 0, 1}));
    for (int f = 0; f < 4; ++f) {
        EXPECT_LT(OrderNormal(fan, f).z, 0.0f) << "side 0 faces -z";
        EXPECT_GT(OrderNormal(fan, f + 4).z, 0.0f) << "side 1 faces +z";
        EXPECT_EQ(fan.m_Faces[f].m_Selection, 1.0f);
    }
    // The second side repeats the first side's six positions at indices 6 to 11. Only the corner
    // order and the normal differ.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(fan.m_Vertices[i].m_Pos, fan.m_Vertices[i + 6].m_Pos);

    CMesh ring;
    ring.CreateDisc(0.5f, 1, 4, 0, false, 1, 1);
    // Outer, then inner, per step; the inner texture circle is half the size.
    EXPECT_EQ(ring.m_Vertices[0].m_Pos, (CVector3{0, 1, 0}));
    EXPECT_EQ(ring.m_Vertices[1].m_Pos, (CVector3{0, 0.5f, 0}));
    EXPECT_EQ(ring.m_Vertices[0].m_V, 0.0f);  // 1 - (0.5 * 1 + 0.5)
    EXPECT_EQ(ring.m_Vertices[1].m_V, 0.25f); // 1 - (0.5 * 0.5 + 0.5)
    const CMeshFace& q = ring.m_Faces[0];
    EXPECT_EQ((std::vector<int>{q.m_Corners[0], q.m_Corners[1], q.m_Corners[2], q.m_Corners[3]}),
              (std::vector<int>{1, 0, 2, 3}));
    EXPECT_LT(OrderNormal(ring, 0).z, 0.0f);
}

TEST(MeshGenerators, CylinderCapsKeysAndCones)
{
    CMesh mesh;
    mesh.CreateCylinder(4, 1, 1, 1, 1, 0);
    ExpectOutward(mesh, {0, 0.5f, 0});
    EXPECT_EQ(mesh.m_Vertices[0].m_Pos, (CVector3{0, 1, 0}));
    EXPECT_EQ(mesh.m_Vertices[1].m_Pos, (CVector3{0, 0, 0}));
    // Row 0: the inner top ring (h = 1/2), key (a, h, 0.1).
    EXPECT_EQ(mesh.m_Vertices[2].m_Pos, (CVector3{0, 1, 0.5f}));
    // The normal field holds the key (a, h, 0.1): angle 0, the ring's height 0.5 and 0.1 for the
    // top cap.
    EXPECT_EQ(mesh.m_Vertices[2].m_Normal, (CVector3{0, 0.5f, 0.1f}));
    // Seam angle 0 on every row.
    for (int row = 0; row < 6; ++row)
        EXPECT_TRUE(
            SameBits(mesh.m_Vertices[2 + row * 5].m_Pos, mesh.m_Vertices[6 + row * 5].m_Pos));
    // First side row at the top with key (a, 0, 0.2); last bottom ring innermost.
    EXPECT_EQ(mesh.m_Vertices[2 + 2 * 5].m_Normal, (CVector3{0, 0, 0.2f}));
    EXPECT_EQ(mesh.m_Vertices[2 + 5 * 5].m_Pos, (CVector3{0, 0, 0.5f}));
    // Weights: caps 1, sides 0.
    int selected = 0;
    for (int f = 0; f < mesh.m_Faces.m_Count; ++f)
        selected += mesh.m_Faces[f].m_Selection == 1.0f;
    // With one side row there are four side quads, each with weight 0. Every other face belongs to
    // a cap and has weight 1.
    EXPECT_EQ(selected, mesh.m_Faces.m_Count - 4);

    CMesh open;
    open.CreateCylinder(4, 1, 1, 1, 1, 6);
    EXPECT_EQ(open.m_Faces.m_Count, 4);
    // 10 vertices are the two side rows of 4 + 1, with no cap centres or cap rings left.
    EXPECT_EQ(open.m_Vertices.m_Count, 10); // the weld dropped every cap vertex
    ExpectSound(open);

    CMesh cone;
    cone.CreateCylinder(4, 2, 1, 0, 1, 0);
    // The top cap is dropped; the side's first row is one point repeated.
    for (int f = 0; f < cone.m_Faces.m_Count; ++f)
        for (int k = 0; k < cone.m_Faces[f].m_Count; ++k)
            EXPECT_GT(cone.m_Vertices[cone.m_Faces[f].m_Corners[k]].m_Pos.y + 1e-6f, 0.0f);
    ExpectSound(cone);
}

TEST(MeshGenerators, CountsOutsideTheLimitsBuildNothing)
{
    struct Case {
        const char* what;
        void (*build)(CMesh&);
    };
    const Case cases[] = {
        {"plane 0", [](CMesh& m) { m.CreatePlane(0, 5); }},
        {"plane negative", [](CMesh& m) { m.CreatePlane(-3, 5); }},
        {"cube 0", [](CMesh& m) { m.CreateCube(1, 0, 1); }},
        {"sphere 1 band", [](CMesh& m) { m.CreateSphere(8, 1); }},
        {"sphere 0 around", [](CMesh& m) { m.CreateSphere(0, 8); }},
        {"torus 0 tube",
         [](CMesh& m) { m.CreateTorus(1, 8, 0, 0, 1, 0, 1, 1, 0, 0, 0, false, 1, 1); }},
        {"knot negative",
         [](CMesh& m) { m.CreateTorus(1, -8, 3, 0, 1, 0, 1, 1, 0, 0, 0, true, 1, 1); }},
        {"disc 0", [](CMesh& m) { m.CreateDisc(0, 1, 0, 0, true, 1, 1); }},
        {"cylinder negative rings", [](CMesh& m) { m.CreateCylinder(8, 1, -1, 1, 1, 0); }},
        {"cylinder 0 slices", [](CMesh& m) { m.CreateCylinder(8, 0, 1, 1, 1, 0); }},
    };
    for (const Case& c : cases) {
        CMesh mesh;
        c.build(mesh);
        // A count below a shape's minimum, such as zero, a negative value or a single sphere band,
        // leaves the mesh empty instead of building part of it.
        EXPECT_TRUE(mesh.IsEmpty()) << c.what;
    }
}

TEST(MeshGenerators, SizesPastTheBudgetAreRefusedWithOneLogLine)
{
    CLogCapture log;
    // The refusal is logged once, so the log state is reset first to let this test see its line.
    ResetMeshBudgetLog();
    struct Case {
        const char* what;
        void (*build)(CMesh&);
    };
    // Several cases multiply to sizes far beyond the int range, and each one must still be refused
    // with the mesh left empty.
    const Case cases[] = {
        {"plane", [](CMesh& m) { m.CreatePlane(100000, 100000); }},
        {"plane int max", [](CMesh& m) { m.CreatePlane(INT_MAX, INT_MAX); }},
        {"cube", [](CMesh& m) { m.CreateCube(INT_MAX, INT_MAX, INT_MAX); }},
        {"sphere", [](CMesh& m) { m.CreateSphere(INT_MAX, 3); }},
        {"torus",
         [](CMesh& m) {
             m.CreateTorus(0.5f, 100000, 100000, 0, 1, 0, 1, 1, 0, 0, 0, false, 1, 1);
         }},
        {"disc", [](CMesh& m) { m.CreateDisc(0, 1, INT_MAX, 0, true, 1, 1); }},
        {"cylinder", [](CMesh& m) { m.CreateCylinder(INT_MAX, INT_MAX, INT_MAX, 1, 1, 0); }},
    };
    for (const Case& c : cases) {
        CMesh mesh;
        c.build(mesh);
        EXPECT_TRUE(mesh.IsEmpty()) << c.what;
    }
    const std::string text = log.Text();
    const size_t first = text.find("refused: above the size budget");
    ASSERT_NE(first, std::string::npos) << text;
    // The search for a second "refused" starts after the first, proving that seven refusals wrote
    // one log line.
    EXPECT_EQ(text.find("refused", first + 1), std::string::npos) << "one line only: " << text;
}

// The mesh containers' blocks are counted where they are made and freed.
TEST(MeshMemoryBudget, ContainersCountTheirBlocks)
{
    const int64_t before = MemoryBudget::MeshBytes();
    {
        CMesh mesh;
        mesh.CreatePlane(10, 10);
        // The budget counts capacity, not count, times element size across vertices, faces and
        // cluster pointers.
        const int64_t held = int64_t(mesh.m_Vertices.m_Capacity) * int64_t(sizeof(CMeshVertexA)) +
                             int64_t(mesh.m_Faces.m_Capacity) * int64_t(sizeof(CMeshFace)) +
                             int64_t(mesh.m_Clusters.m_Capacity) * int64_t(sizeof(CMeshCluster*));
        EXPECT_EQ(MemoryBudget::MeshBytes() - before, held);
        CArray<CMeshFace> copy(mesh.m_Faces);
        copy.Push(CMeshFace(3));
        // Trimming the copy to its count makes its block size exact for the expected sum.
        copy.SetCapacity(copy.m_Count);
        EXPECT_EQ(MemoryBudget::MeshBytes() - before,
                  held + int64_t(copy.m_Capacity) * int64_t(sizeof(CMeshFace)));
        copy.Free();
        EXPECT_EQ(MemoryBudget::MeshBytes() - before, held);
    }
    // Once the mesh leaves scope, every block it counted has been given back.
    EXPECT_EQ(MemoryBudget::MeshBytes(), before);
}

// Beside textures and other meshes that fill the budget, a mesh within the size budget is
// refused with one line of its own; a mesh rebuilt in the storage it already holds counts
// that storage once.
TEST(MeshMemoryBudget, MeshesPastTheMemoryBudgetAreRefused)
{
    CLogCapture log;
    ResetMeshBudgetLog();
    CMesh mesh;
    mesh.CreatePlane(300, 300);
    const int64_t request = int64_t(mesh.m_Vertices.m_Count) * int64_t(sizeof(CMeshVertexA)) +
                            int64_t(mesh.m_Faces.m_Count) * int64_t(sizeof(CMeshFace));
    // Room for half the mesh beside everything held.
    const int64_t taken = kMemoryBudgetBytes - MemoryBudget::HeldBytes() - request / 2;
    MemoryBudget::AddTextureBytes(taken);
    CMesh other;
    other.CreatePlane(300, 300);
    EXPECT_TRUE(other.IsEmpty());
    other.CreateSphere(400, 400);
    EXPECT_TRUE(other.IsEmpty());
    // Clear keeps the capacities, so the rebuild fits in storage already counted and is not
    // refused.
    mesh.Clear();
    mesh.CreatePlane(300, 300);
    EXPECT_EQ(int64_t(mesh.m_Vertices.m_Count) * int64_t(sizeof(CMeshVertexA)) +
                  int64_t(mesh.m_Faces.m_Count) * int64_t(sizeof(CMeshFace)),
              request)
        << "rebuilt in its own storage";
    // The texture bytes are taken back so the budget is as it was, and the plane that was refused
    // before now builds.
    MemoryBudget::AddTextureBytes(-taken);
    other.CreatePlane(300, 300);
    EXPECT_FALSE(other.IsEmpty());

    const std::string text = log.Text();
    const size_t first = text.find("refused: above the memory budget of the scene");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("refused", first + 1), std::string::npos) << "one line only: " << text;
    // A memory refusal must not also produce the size-budget line.
    EXPECT_EQ(text.find("size budget"), std::string::npos) << text;
}
