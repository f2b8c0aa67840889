// The marching-cubes tables: the face table's entries and the triangle table's values
// and shape (every case's triangles cut exactly its crossed edges, face outwards, close
// up inside the cell and meet the neighbouring cells along the same face segments).
#include "nodes/object/metaballtables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace {

TEST(MetaballCaseTable, Entries)
{
    unsigned char table[256];
    BuildMetaballCaseTable(table);
    struct SCase {
        int pattern;
        int faces;
    };
    const SCase cases[] = {{0, 0},
                           {255, 0},
                           {1, 2 + 8 + 32},
                           {0x0F, 1 + 2 + 16 + 32},
                           {0x40, 1 + 4 + 16},
                           {0x66, 4 + 8 + 16 + 32},
                           {0xF0, 1 + 2 + 16 + 32},
                           {0x81, 2 + 4 + 8 + 16 + 32}};
    for (const SCase& c : cases)
        EXPECT_EQ(table[c.pattern], c.faces) << "pattern " << c.pattern;
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(table[i] & 0xC0, 0);
        EXPECT_EQ(table[i], table[255 - i]) << "inside and outside swapped cross the same faces";
    }
}

std::vector<std::vector<int>> Triangles(int c)
{
    const signed char(*t)[16] = GetMetaballTriangleTable();
    std::vector<std::vector<int>> out;
    for (int k = 0; t[c][k] != -1; k += 3)
        out.push_back({t[c][k], t[c][k + 1], t[c][k + 2]});
    return out;
}

// The classic table's own triangles, in its order and rotation.
TEST(MetaballTriangleTable, ClassicCases)
{
    using Tris = std::vector<std::vector<int>>;
    struct SCase {
        int pattern;
        Tris triangles;
    };
    const SCase cases[] = {{0, {}},
                           {255, {}},
                           {1, {{0, 8, 3}}},
                           {3, {{1, 8, 3}, {9, 8, 1}}},
                           {254, {{0, 3, 8}}},
                           {252, {{1, 3, 8}, {9, 1, 8}}}};
    for (const SCase& c : cases)
        EXPECT_EQ(Triangles(c.pattern), c.triangles) << "pattern " << c.pattern;
    // Corners 0 and 2 share the -y face diagonally: two separate corner triangles.
    EXPECT_EQ(Triangles(5).size(), 2u);
}

// The edge between two corners.
int EdgeOf(int a, int b)
{
    for (int e = 0; e < 12; ++e) {
        const int* ends = g_MetaballEdgeCorners[e];
        if ((ends[0] == a && ends[1] == b) || (ends[0] == b && ends[1] == a))
            return e;
    }
    return -1;
}

// The segments the surface leaves on the cell's faces: on each face one segment between
// its two cut edges, and with two inside corners diagonally opposite one segment cutting
// off each inside corner (the inside corners kept apart). A neighbouring cell sees the
// same corners on the shared face, so it ends its surface along the same segments.
std::set<std::set<int>> FaceSegments(int c)
{
    static const int kFaces[6][4] = {{1, 2, 6, 5}, {0, 3, 7, 4}, {4, 5, 6, 7},
                                     {0, 1, 2, 3}, {2, 3, 7, 6}, {0, 1, 5, 4}};
    std::set<std::set<int>> segments;
    for (const auto& face : kFaces) {
        int edges[4];
        bool in[4];
        std::vector<int> cut;
        for (int k = 0; k < 4; ++k) {
            edges[k] = EdgeOf(face[k], face[(k + 1) % 4]);
            in[k] = (c >> face[k]) & 1;
        }
        for (int k = 0; k < 4; ++k)
            if (in[k] != in[(k + 1) % 4])
                cut.push_back(edges[k]);
        if (cut.size() == 2)
            segments.insert({cut[0], cut[1]});
        else if (cut.size() == 4)
            for (int k = 0; k < 4; ++k)
                if (in[k])
                    segments.insert({edges[(k + 3) % 4], edges[k]});
    }
    return segments;
}

TEST(MetaballTriangleTable, EveryCaseCutsItsEdgesOutwardsAndCloses)
{
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        const auto tris = Triangles(c);
        EXPECT_LE(tris.size(), 5u);
        std::set<int> crossed, used;
        for (int e = 0; e < 12; ++e) {
            const int a = g_MetaballEdgeCorners[e][0], b = g_MetaballEdgeCorners[e][1];
            if (((c >> a) & 1) != ((c >> b) & 1))
                crossed.insert(e);
        }
        std::map<std::pair<int, int>, int> directed;
        double caseFacing = 0;
        for (const auto& t : tris) {
            double p[3][3];
            for (int k = 0; k < 3; ++k) {
                used.insert(t[k]);
                const int* a = g_MetaballCornerOffsets[g_MetaballEdgeCorners[t[k]][0]];
                const int* b = g_MetaballCornerOffsets[g_MetaballEdgeCorners[t[k]][1]];
                for (int j = 0; j < 3; ++j)
                    p[k][j] = 0.5 * (a[j] + b[j]);
                ++directed[{t[k], t[(k + 1) % 3]}];
            }
            const double u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
            const double v[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
            const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                 u[0] * v[1] - u[1] * v[0]};
            // Towards the inside corners of its three edges: negative.
            double d = 0;
            for (int k = 0; k < 3; ++k) {
                const int* ends = g_MetaballEdgeCorners[t[k]];
                const int in = ((c >> ends[0]) & 1) ? ends[0] : ends[1];
                const int* q = g_MetaballCornerOffsets[in];
                d += n[0] * (q[0] - p[k][0]) + n[1] * (q[1] - p[k][1]) + n[2] * (q[2] - p[k][2]);
            }
            EXPECT_LE(d, 0.0) << "triangle faces inwards";
            caseFacing += d;
        }
        EXPECT_EQ(used, crossed);
        if (!tris.empty()) {
            EXPECT_LT(caseFacing, 0.0);
        }
        // Inside the cell every triangle side is shared with one of opposite direction;
        // the sides on the faces are the face segments.
        std::set<std::set<int>> onFaces;
        for (const auto& [side, count] : directed) {
            EXPECT_EQ(count, 1);
            const auto back = directed.find({side.second, side.first});
            const int* a = g_MetaballEdgeCorners[side.first];
            const int* b = g_MetaballEdgeCorners[side.second];
            // Two cut edges on one face make a surface side on that face; no partner.
            bool sameFace = false;
            for (int axis = 0; axis < 3; ++axis)
                for (int val = 0; val < 2; ++val) {
                    bool all = true;
                    for (int corner : {a[0], a[1], b[0], b[1]})
                        all = all && g_MetaballCornerOffsets[corner][axis] == val;
                    sameFace = sameFace || all;
                }
            if (!sameFace) {
                EXPECT_NE(back, directed.end()) << side.first << "-" << side.second;
            } else {
                onFaces.insert({side.first, side.second});
            }
        }
        EXPECT_EQ(onFaces, FaceSegments(c));
    }
}

} // namespace
