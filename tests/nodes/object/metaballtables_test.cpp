// The marching-cubes tables over all 256 cases, from the cube's geometry: the numbering
// is the unit cube; each row is whole triangles; every case's triangles cut exactly its
// crossed edges, face outwards, close up inside the cell and meet the neighbouring cells
// along the same face segments; the face table names the faces they end on; turned,
// mirrored and (where no face is ambiguous) swapped cases hold the same surface. A few
// rows are checked against the classic table itself.
#include "nodes/object/metaballtables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

// The triangles of a case; reads stay within the row, and triangles with a number that
// names no edge are left out (RowsAreWholeTrianglesEndedByMinusOne names them).
std::vector<std::vector<int>> Triangles(int c)
{
    const signed char(*t)[16] = GetMetaballTriangleTable();
    std::vector<std::vector<int>> out;
    for (int k = 0; k + 2 < 16 && t[c][k] != -1; k += 3) {
        std::vector<int> triangle = {t[c][k], t[c][k + 1], t[c][k + 2]};
        if (std::all_of(triangle.begin(), triangle.end(), [](int e) { return e >= 0 && e < 12; }))
            out.push_back(triangle);
    }
    return out;
}

// The cell's unit cube: corner offsets 0 or 1 on each axis, all eight different, and the
// twelve edges joining the corners that differ on one axis.
TEST(MetaballTables, TheNumberingIsTheUnitCube)
{
    std::set<std::vector<int>> corners;
    for (const auto& o : g_MetaballCornerOffsets) {
        for (int j = 0; j < 3; ++j)
            EXPECT_TRUE(o[j] == 0 || o[j] == 1);
        corners.insert({o[0], o[1], o[2]});
    }
    EXPECT_EQ(corners.size(), 8u);
    std::set<std::set<int>> edges;
    for (const auto& e : g_MetaballEdgeCorners) {
        const int* a = g_MetaballCornerOffsets[e[0]];
        const int* b = g_MetaballCornerOffsets[e[1]];
        EXPECT_EQ(std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]), 1)
            << e[0] << "-" << e[1];
        edges.insert({e[0], e[1]});
    }
    EXPECT_EQ(edges.size(), 12u);
}

// The node reads a row up to its first -1, three edge numbers a triangle: every row is
// whole triangles of edges 0..11 (at most five), then -1 to its end.
TEST(MetaballTriangleTable, RowsAreWholeTrianglesEndedByMinusOne)
{
    const signed char(*t)[16] = GetMetaballTriangleTable();
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        int end = 0;
        while (end < 16 && t[c][end] != -1)
            ++end;
        EXPECT_EQ(end % 3, 0) << "the first -1 ends a triangle";
        EXPECT_LE(end, 15) << "a -1 ends the row";
        for (int k = 0; k < 16; ++k) {
            if (k < end)
                EXPECT_TRUE(t[c][k] >= 0 && t[c][k] < 12) << "entry " << k;
            else
                EXPECT_EQ(t[c][k], -1) << "entry " << k;
        }
    }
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

// The edges of face f (bit f of the face table): 0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z.
std::set<int> FaceEdges(int f)
{
    const int axis = f / 2, side = f % 2 == 0 ? 1 : 0;
    std::set<int> edges;
    for (int e = 0; e < 12; ++e)
        if (g_MetaballCornerOffsets[g_MetaballEdgeCorners[e][0]][axis] == side &&
            g_MetaballCornerOffsets[g_MetaballEdgeCorners[e][1]][axis] == side)
            edges.insert(e);
    return edges;
}

// The two tables agree: a case crosses exactly the faces on which its triangles end, so
// the node walks on to the neighbours that continue its surface and to no others.
TEST(MetaballCaseTable, TheCrossedFacesAreThoseTheTrianglesEndOn)
{
    unsigned char table[256];
    BuildMetaballCaseTable(table);
    for (int c = 0; c < 256; ++c) {
        std::set<int> used;
        for (const auto& t : Triangles(c))
            used.insert(t.begin(), t.end());
        for (int f = 0; f < 6; ++f) {
            const std::set<int> edges = FaceEdges(f);
            ASSERT_EQ(edges.size(), 4u);
            const bool touched =
                std::any_of(edges.begin(), edges.end(), [&](int e) { return used.count(e) > 0; });
            EXPECT_EQ((table[c] >> f) & 1, touched ? 1 : 0) << "case " << c << " face " << f;
        }
    }
}

// The pieces of a case's surface: triangles joined through shared sides, each piece as
// the set of its edges (vertices) and its triangle count.
std::multiset<std::pair<std::set<int>, int>> Pieces(const std::vector<std::vector<int>>& tris)
{
    std::vector<size_t> root(tris.size());
    for (size_t i = 0; i < tris.size(); ++i)
        root[i] = i;
    const auto find = [&](size_t i) {
        while (root[i] != i)
            i = root[i] = root[root[i]];
        return i;
    };
    std::map<std::set<int>, size_t> sides;
    for (size_t i = 0; i < tris.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            const auto [it, fresh] =
                sides.emplace(std::set<int>{tris[i][k], tris[i][(k + 1) % 3]}, i);
            if (!fresh)
                root[find(i)] = find(it->second);
        }
    std::map<size_t, std::pair<std::set<int>, int>> byRoot;
    for (size_t i = 0; i < tris.size(); ++i) {
        auto& piece = byRoot[find(i)];
        piece.first.insert(tris[i].begin(), tris[i].end());
        ++piece.second;
    }
    std::multiset<std::pair<std::set<int>, int>> pieces;
    for (const auto& [r, piece] : byRoot)
        pieces.insert(piece);
    return pieces;
}

// The 48 symmetries of the cube as a signed permutation of the axes: axis j of the image
// is axis perm[j] of the original, mirrored when flip bit j is set.
std::vector<std::vector<int>> CornerSymmetries()
{
    std::vector<std::vector<int>> maps;
    int perm[3] = {0, 1, 2};
    do {
        for (int flip = 0; flip < 8; ++flip) {
            std::vector<int> map(8);
            for (int c = 0; c < 8; ++c) {
                int image[3];
                for (int j = 0; j < 3; ++j) {
                    const int v = g_MetaballCornerOffsets[c][perm[j]];
                    image[j] = (flip >> j) & 1 ? 1 - v : v;
                }
                for (int d = 0; d < 8; ++d)
                    if (std::equal(image, image + 3, g_MetaballCornerOffsets[d]))
                        map[size_t(c)] = d;
            }
            maps.push_back(map);
        }
    } while (std::next_permutation(perm, perm + 3));
    return maps;
}

// A turned or mirrored cell of a turned or mirrored pattern holds the same surface: the
// pieces of a case, carried over by a symmetry of the cube, are the pieces of the image
// case. Swapping inside and outside keeps the pieces where no face has its inside corners
// diagonally opposite (there the rule keeps the other pair apart).
TEST(MetaballTriangleTable, TurnedMirroredAndSwappedCasesHoldTheSameSurface)
{
    using PieceSet = std::multiset<std::pair<std::set<int>, int>>;
    std::vector<PieceSet> pieces;
    for (int c = 0; c < 256; ++c)
        pieces.push_back(Pieces(Triangles(c)));
    const auto maps = CornerSymmetries();
    ASSERT_EQ(maps.size(), 48u);
    for (const auto& map : maps) {
        int edgeMap[12];
        for (int e = 0; e < 12; ++e)
            edgeMap[e] = EdgeOf(map[size_t(g_MetaballEdgeCorners[e][0])],
                                map[size_t(g_MetaballEdgeCorners[e][1])]);
        for (int c = 0; c < 256; ++c) {
            int image = 0;
            for (int corner = 0; corner < 8; ++corner)
                if ((c >> corner) & 1)
                    image |= 1 << map[size_t(corner)];
            // Triangles joined by a side stay joined when their edges are carried over.
            PieceSet carried;
            for (const auto& [edges, count] : pieces[size_t(c)]) {
                std::set<int> moved;
                for (int e : edges)
                    moved.insert(edgeMap[e]);
                carried.insert({moved, count});
            }
            EXPECT_EQ(carried, pieces[size_t(image)]) << "case " << c << " and its image " << image;
        }
    }
    for (int c = 0; c < 256; ++c) {
        if (FaceSegments(c) == FaceSegments(255 - c)) {
            EXPECT_EQ(pieces[size_t(c)], pieces[size_t(255 - c)]) << "case " << c;
        }
    }
}

} // namespace
