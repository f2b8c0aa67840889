/*
 * Builds the marching-cubes tables of the Metaballs node from the corner and edge numbering rather
 * than from stored rows. BuildMetaballCaseTable derives each case's crossed faces from face corner
 * masks. GetMetaballTriangleTable builds all 256 triangle lists on its first call through
 * BuildCase, which chains the surface's segments on the six faces into loops, turns each loop
 * outwards and fans it into triangles.
 */
#include "nodes/object/metaballtables.h"

#include <cassert>

const int g_MetaballCornerOffsets[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1},
                                           {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};
const int g_MetaballEdgeCorners[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                          {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

namespace {

// The six faces as corner cycles, in face-bit order.
const int kFaceCorners[6][4] = {{1, 2, 6, 5}, {0, 3, 7, 4}, {4, 5, 6, 7},
                                {0, 1, 2, 3}, {2, 3, 7, 6}, {0, 1, 5, 4}};

// The edge joining two corners in either order, or -1 when they share none.
int EdgeOf(int a, int b)
{
    for (int e = 0; e < 12; ++e)
        if ((g_MetaballEdgeCorners[e][0] == a && g_MetaballEdgeCorners[e][1] == b) ||
            (g_MetaballEdgeCorners[e][0] == b && g_MetaballEdgeCorners[e][1] == a))
            return e;
    return -1;
}

void EdgeMidpoint(int e, double* p)
{
    const int* a = g_MetaballCornerOffsets[g_MetaballEdgeCorners[e][0]];
    const int* b = g_MetaballCornerOffsets[g_MetaballEdgeCorners[e][1]];
    for (int k = 0; k < 3; ++k)
        p[k] = 0.5 * (a[k] + b[k]);
}

// One case's triangles: the surface's segments on every face chained into loops, each
// loop turned to face outwards and fanned from its lowest edge.
void BuildCase(int c, signed char* out)
{
    // link[e] holds the edges e is joined to and links[e] how many; a crossed edge lies on two
    // faces and is joined once on each, so it ends with exactly two links.
    int link[12][2];
    int links[12] = {};
    for (int f = 0; f < 6; ++f) {
        const int* fc = kFaceCorners[f];
        bool in[4];
        int edges[4];
        int crossed = 0;
        for (int k = 0; k < 4; ++k) {
            in[k] = (c >> fc[k]) & 1;
            // (k + 1) & 3 wraps 3 to 0, so the face's corners are walked as a cycle.
            edges[k] = EdgeOf(fc[k], fc[(k + 1) & 3]);
        }
        int cross[4];
        for (int k = 0; k < 4; ++k)
            if (in[k] != in[(k + 1) & 3])
                cross[crossed++] = edges[k];
        auto join = [&](int a, int b) {
            link[a][links[a]++] = b;
            link[b][links[b]++] = a;
        };
        // Case 1 (corner 0 alone inside): faces -x, -y and -z each have two crossings, joining
        // edges 3-8, 0-3 and 0-8 into one loop of three edges.
        if (crossed == 2) {
            join(cross[0], cross[1]);
        } else if (crossed == 4) {
            // Diagonal corners inside: cut each inside corner off on its own.
            for (int k = 0; k < 4; ++k)
                if (in[k])
                    join(edges[(k + 3) & 3], edges[k]);
        }
    }
    bool used[12] = {};
    int n = 0;
    // From each unvisited edge the walk takes the link that is not the one it came from, until it
    // reaches a visited edge, closing the loop.
    for (int start = 0; start < 12; ++start) {
        if (used[start] || links[start] == 0)
            continue;
        int loop[12];
        int count = 0;
        int prev = -1, cur = start;
        while (!used[cur]) {
            used[cur] = true;
            loop[count++] = cur;
            const int next = link[cur][0] != prev ? link[cur][0] : link[cur][1];
            prev = cur;
            cur = next;
        }
        // Newell normal of the loop and the direction towards its inside corners.
        double normal[3] = {}, inward[3] = {};
        for (int i = 0; i < count; ++i) {
            double p[3], q[3];
            EdgeMidpoint(loop[i], p);
            EdgeMidpoint(loop[(i + 1) % count], q);
            normal[0] += (p[1] - q[1]) * (p[2] + q[2]);
            normal[1] += (p[2] - q[2]) * (p[0] + q[0]);
            normal[2] += (p[0] - q[0]) * (p[1] + q[1]);
            const int* ends = g_MetaballEdgeCorners[loop[i]];
            const int inside = ((c >> ends[0]) & 1) ? ends[0] : ends[1];
            for (int k = 0; k < 3; ++k)
                inward[k] += g_MetaballCornerOffsets[inside][k] - p[k];
        }
        // When the Newell normal points the same way as the sum of directions to the inside
        // corners, the loop is reversed so its normal faces outwards.
        if (normal[0] * inward[0] + normal[1] * inward[1] + normal[2] * inward[2] > 0.0) {
            for (int i = 0, j = count - 1; i < j; ++i, --j) {
                const int t = loop[i];
                loop[i] = loop[j];
                loop[j] = t;
            }
        }
        int lowest = 0;
        for (int i = 1; i < count; ++i)
            if (loop[i] < loop[lowest])
                lowest = i;
        // A loop of count edges gives count - 2 triangles fanned from its lowest-numbered edge;
        // the case-1 loop gives one triangle starting at edge 0.
        for (int i = 1; i + 1 < count; ++i) {
            out[n++] = static_cast<signed char>(loop[lowest]);
            out[n++] = static_cast<signed char>(loop[(lowest + i) % count]);
            out[n++] = static_cast<signed char>(loop[(lowest + i + 1) % count]);
        }
    }
    // Five triangles fill 15 of the 16 entries, leaving room for the -1 terminator.
    assert(n <= 15);
    out[n] = -1;
}

} // namespace

void BuildMetaballCaseTable(unsigned char* table)
{
    // Bit f is set when some but not all of face f's corners are inside; case 1 (corner 0 alone)
    // sets the bits of -x, -y and -z (2, 8, 32).
    static const unsigned char kMasks[6] = {0x66, 0x99, 0xF0, 0x0F, 0xCC, 0x33};
    for (int i = 0; i < 256; ++i) {
        unsigned char bits = 0;
        for (int f = 0; f < 6; ++f) {
            const int m = i & kMasks[f];
            if (m != 0 && m != kMasks[f])
                bits |= static_cast<unsigned char>(1 << f);
        }
        table[i] = bits;
    }
}

const signed char (*GetMetaballTriangleTable())[16]
{
    // A function-local static, so the cases are built once on the first call; rows are prefilled
    // with -1, so entries past the terminator are -1 too.
    static const struct STable {
        signed char rows[256][16];
        STable()
        {
            for (int c = 0; c < 256; ++c) {
                for (int k = 0; k < 16; ++k)
                    rows[c][k] = -1;
                BuildCase(c, rows[c]);
            }
        }
    } table;
    return table.rows;
}
