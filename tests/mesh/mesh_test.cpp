// The mesh data model: vertex defaults, comparison, hashing, weighted sums,
// transforms, face winding and the container operations the node core uses.
#include "mesh/mesh.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

TEST(MeshVertex, Defaults)
{
    const CMeshVertexA v;
    EXPECT_EQ(v.m_Pos, (CVector3{0, 0, 0}));
    EXPECT_EQ(v.m_Normal, (CVector3{0, 0, 1}));
    EXPECT_EQ(v.m_Tangent, (CVector3{0, 1, 0}));
    EXPECT_EQ(v.m_TangentW, 1.0f);
    EXPECT_EQ(v.m_Color, 0xFFFFFFFFu);
    EXPECT_EQ(v.m_Tag, -1);
    EXPECT_EQ(v.m_Selection, 0.0f);
    const CMeshVertexA p({1, 2, 3}, 0.25f, 0.5f);
    EXPECT_EQ(p.m_Pos, (CVector3{1, 2, 3}));
    EXPECT_EQ(p.m_U, 0.25f);
    EXPECT_EQ(p.m_V, 0.5f);
    EXPECT_EQ(p.m_Normal, (CVector3{0, 0, 1}));
}

// Each case changes one field of b and compares it with a default vertex, showing which fields
// Equals reads. Selection and scratch are left out of the comparison.
TEST(MeshVertex, EqualsComparesTheKeyFieldsOnly)
{
    struct Case {
        const char* what;
        void (*change)(CMeshVertexA&);
        bool equal;
    };
    const Case cases[] = {
        {"selection", [](CMeshVertexA& v) { v.m_Selection = 1; }, true},
        {"scratch", [](CMeshVertexA& v) { v.m_Scratch = 7; }, true},
        {"uv2", [](CMeshVertexA& v) { v.m_U2 = 0.5f; }, false},
        {"tag", [](CMeshVertexA& v) { v.m_Tag = 3; }, false},
        {"colour", [](CMeshVertexA& v) { v.m_Color = 0; }, false},
        {"tangent w", [](CMeshVertexA& v) { v.m_TangentW = -1; }, false},
        {"normal", [](CMeshVertexA& v) { v.m_Normal.y = 1; }, false},
        {"negative zero", [](CMeshVertexA& v) { v.m_Pos.x = -0.0f; }, true},
        {"NaN", [](CMeshVertexA& v) { v.m_Pos.x = std::numeric_limits<float>::quiet_NaN(); },
         false},
    };
    for (const Case& c : cases) {
        CMeshVertexA a;
        CMeshVertexA b;
        c.change(b);
        // The NaN goes into both vertices, so the false result comes from NaN comparing unequal to
        // itself and not from one side differing.
        if (std::isnan(b.m_Pos.x))
            c.change(a);
        EXPECT_EQ(a.Equals(b), c.equal) << c.what;
    }
}

TEST(MeshVertex, Hash)
{
    CMeshVertexA a;
    CMeshVertexA b;
    b.m_Pos.x = -0.0f;
    EXPECT_TRUE(a.Equals(b));
    // The hash works on bit patterns, so -0.0 and 0.0 hash apart even though Equals calls them the
    // same vertex.
    EXPECT_NE(a.Hash(), b.Hash());

    // Equal u and v bit patterns cancel each other out.
    CMeshVertexA uv;
    uv.m_U = uv.m_V = 0.75f;
    EXPECT_EQ(uv.Hash(), CMeshVertexA().Hash());

    // Fields outside the hash do not change it.
    CMeshVertexA other;
    other.m_Normal.z = 5;
    other.m_Tangent = {1, 0, 0};
    other.m_Color = 0x12345678;
    // Normal, tangent and colour do not change the hash, but position does.
    EXPECT_EQ(other.Hash(), CMeshVertexA().Hash());
    other.m_Pos.z = 1;
    EXPECT_NE(other.Hash(), CMeshVertexA().Hash());
}

TEST(MeshVertex, AddScaledColour)
{
    CMeshVertexA source;
    source.m_Color = 0xFF808080u; // alpha 255, red, green and blue 128
    source.m_Pos = {2, 4, 6};
    CMeshVertexA sum;
    // SetZero clears the colour to 0 so that AddScaled can build a weighted sum. The tag stays -1.
    sum.SetZero();
    EXPECT_EQ(sum.m_Color, 0u);
    EXPECT_EQ(sum.m_Tag, -1);
    sum.AddScaled(source, 0.5f);
    // Each channel is scaled and the result rounded down: alpha 255 * 0.5 = 127.5 gives 0x7F, and
    // 0x80 * 0.5 gives 0x40.
    EXPECT_EQ(sum.m_Color, 0x7F404040u);
    EXPECT_EQ(sum.m_Pos, (CVector3{1, 2, 3}));
    EXPECT_EQ(sum.m_Tangent, (CVector3{0, 0, 0})); // the tangent is not summed
    sum.AddScaled(source, 0.5f);
    // A second half adds 0x7F + 0x7F = 0xFE to alpha and 0x40 + 0x40 = 0x80 to each colour
    // channel.
    EXPECT_EQ(sum.m_Color, 0xFE808080u);
    sum.AddScaled(source, 0.5f);
    // Here alpha 0xFE + 0x7F is capped at 0xFF, and each colour channel reaches 0x80 + 0x40 =
    // 0xC0.
    EXPECT_EQ(sum.m_Color, 0xFFC0C0C0u); // channel sums stop at 255

    CMeshVertexA nan;
    nan.SetZero();
    // A NaN weight leaves the colour sum at 0 instead of spreading garbage into the channels.
    nan.AddScaled(source, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(nan.m_Color, 0u);
}

TEST(MeshVertex, TransformNormalisesDirections)
{
    // The translation sits in elements 12 to 14, so (1, 1, 1) scaled by 2 and moved by (1, 2, 3)
    // gives (3, 4, 5). The scaled normal and tangent are normalised back to unit length.
    float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}; // scale 2, then move
    CMeshVertexA v({1, 1, 1}, 0, 0);
    v.Transform(m, m);
    EXPECT_EQ(v.m_Pos, (CVector3{3, 4, 5}));
    EXPECT_EQ(v.m_Normal, (CVector3{0, 0, 1}));
    EXPECT_EQ(v.m_Tangent, (CVector3{0, 1, 0}));

    float flat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}; // squashes z
    CMeshVertexA w;
    // The z row is all zero, so the normal (0, 0, 1) maps to a zero vector. Normalising leaves it
    // zero instead of dividing by zero.
    w.Transform(flat, flat);
    EXPECT_EQ(w.m_Normal, (CVector3{0, 0, 0})); // zero length: zero, not NaN
}

TEST(MeshFace, Flip)
{
    CMeshFace tri(3);
    const int triCorners[4] = {1, 2, 3, 9};
    std::memcpy(tri.m_Corners, triCorners, sizeof triCorners);
    // Flip reverses only the first m_Count corners, so the unused fourth slot of a triangle keeps
    // its 9. Flipping twice restores the original order.
    tri.Flip();
    EXPECT_EQ(tri.m_Corners[0], 3);
    EXPECT_EQ(tri.m_Corners[1], 2);
    EXPECT_EQ(tri.m_Corners[2], 1);
    EXPECT_EQ(tri.m_Corners[3], 9);

    CMeshFace quad(4);
    const int quadCorners[4] = {1, 2, 3, 4};
    std::memcpy(quad.m_Corners, quadCorners, sizeof quadCorners);
    quad.Flip();
    EXPECT_EQ(quad.m_Corners[0], 4);
    EXPECT_EQ(quad.m_Corners[1], 3);
    EXPECT_EQ(quad.m_Corners[2], 2);
    EXPECT_EQ(quad.m_Corners[3], 1);
    quad.Flip();
    EXPECT_EQ(std::memcmp(quad.m_Corners, quadCorners, sizeof quadCorners), 0);
    EXPECT_EQ(quad.m_Cluster, 0);
    EXPECT_EQ(quad.m_Selection, 0.0f);
}

TEST(Mesh, ClearKeepsStorage)
{
    CMesh mesh;
    EXPECT_TRUE(mesh.IsEmpty());
    mesh.m_Vertices.SetCount(10);
    EXPECT_FALSE(mesh.IsEmpty()); // vertices alone make it non-empty
    mesh.m_Faces.SetCount(4);
    mesh.AddCluster();
    mesh.AddCluster();
    // Clear empties vertices, faces and clusters but keeps the capacities, so a rebuild of similar
    // size does not allocate again.
    mesh.Clear();
    EXPECT_TRUE(mesh.IsEmpty());
    EXPECT_EQ(mesh.m_Vertices.m_Capacity, 10);
    EXPECT_EQ(mesh.m_Faces.m_Capacity, 4);
}

TEST(Mesh, CopyAndClusters)
{
    CMesh source;
    source.m_Vertices.Push(CMeshVertexA({1, 0, 0}, 0, 0));
    source.m_Vertices.Push(CMeshVertexA({0, 1, 0}, 0, 0));
    source.m_Faces.Push(CMeshFace(3));
    source.AddCluster();

    CMesh target;
    target.AddCluster();
    target.AddCluster();
    // CopyClusters adds to what the target already has: 2 + 1 = 3.
    target.CopyClusters(source);
    EXPECT_EQ(target.GetClusterCount(), 3); // appended, not replaced

    target.Clear();
    target.Copy(source);
    EXPECT_EQ(target.m_Vertices.m_Count, 2);
    EXPECT_EQ(target.m_Vertices[1].m_Pos, (CVector3{0, 1, 0}));
    EXPECT_EQ(target.m_Faces.m_Count, 1);
    EXPECT_EQ(target.GetClusterCount(), 1);
    // Copy makes new cluster objects instead of sharing the source's pointers.
    EXPECT_NE(target.m_Clusters[0], source.m_Clusters[0]);
    EXPECT_EQ(target.m_Clusters[0]->m_Discard, 0);
}
