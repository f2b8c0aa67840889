// Vertex sharing: position maps, exact welding, welding by distance, edge adjacency and
// the small face utilities the topology operations share.
#include "mesh/fixedarray.h"
#include "mesh/mesh.h"
#include "mesh/meshvector.h"
#include "util/safeint.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr uint32_t kHashM = 0x5bd1e995u;
constexpr uint32_t kHashSeed = 0x286a90b9u;

uint32_t Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

uint32_t Mix(uint32_t k)
{
    const uint32_t km = k * kHashM;
    return (km ^ (km >> 24)) * kHashM;
}

// Every word but the last: h = (mix(word) ^ h)·m; the last: h = mix(word) ^ h.
uint32_t HashWords3(const CVector3& a)
{
    uint32_t h = (Mix(Bits(a.x)) ^ kHashSeed) * kHashM;
    h = (Mix(Bits(a.y)) ^ h) * kHashM;
    return Mix(Bits(a.z)) ^ h;
}

uint32_t HashWords6(const CVector3& a, const CVector3& b)
{
    uint32_t h = (Mix(Bits(a.x)) ^ kHashSeed) * kHashM;
    h = (Mix(Bits(a.y)) ^ h) * kHashM;
    h = (Mix(Bits(a.z)) ^ h) * kHashM;
    h = (Mix(Bits(b.x)) ^ h) * kHashM;
    h = (Mix(Bits(b.y)) ^ h) * kHashM;
    return Mix(Bits(b.z)) ^ h;
}

// A tag that keys equal under float comparison share (+0 and -0 give the same one):
// chains compare tags before keys. Unlike the hashes above, which pick the buckets from
// the bit patterns, it may not tell +0 from -0.
uint32_t EqualityTag(float a)
{
    return a == 0.0f ? 0u : Bits(a);
}

uint32_t EqualityTag(const CVector3& a)
{
    return EqualityTag(a.x) * 0x9E3779B1u ^ EqualityTag(a.y) * 0x85EBCA77u ^
           EqualityTag(a.z) * 0xC2B2AE3Du;
}

// The equality tag of a vertex over the fields that tell most vertices apart (equal
// vertices share it).
int WeldTag(const CMeshVertexA& v)
{
    return int(EqualityTag(v.m_Pos) ^ EqualityTag(v.m_Normal) * 31u ^
               (EqualityTag(v.m_U) * 0x27D4EB2Fu + EqualityTag(v.m_V)) ^ v.m_Color);
}

// The largest power of two not above n (1 below 2).
int FloorPow2(int64_t n)
{
    int64_t p = 1;
    while (p * 2 <= n && p < (int64_t(1) << 30))
        p *= 2;
    return int(p);
}

// Corner count of a face as the loops may use it: 0..4.
int CornerCount(const CMeshFace& face)
{
    return face.m_Count < 0 ? 0 : (face.m_Count > 4 ? 4 : face.m_Count);
}

// Where a coordinate over the cell size passes this, neighbouring floats lie farther apart
// than the distance (a float's spacing there is above 2^8 distances), so only an equal
// coordinate can be within the distance.
constexpr double kFarCell = double(1 << 30);

// The cells along one axis that WeldByDistance visits for coordinate c (distance d, cell
// size s = 4 d): trunc((c - d) / s) .. trunc((c + d) / s), one or two of them, written to
// cells; own gets the cell the vertex itself joins, trunc(c / s). Far from the origin the
// coordinate's own bits name its one cell instead: an index there would pass the int range,
// and a loop counter running to INT_MAX never ends. wide is set when rounding stretched the
// range past two cells (only the first is visited then).
int DistanceCells(float c, float d, float s, int* cells, int& own, bool& wide)
{
    if (!(std::fabs(double(c) / double(s)) < kFarCell)) {
        int32_t bits;
        std::memcpy(&bits, &c, sizeof(bits));
        own = bits;
        cells[0] = bits;
        return 1;
    }
    own = SafeFloatToInt(double(c / s));
    const int lo = SafeFloatToInt(double((c - d) / s));
    const int hi = SafeFloatToInt(double((c + d) / s));
    cells[0] = lo;
    // At most two cells, whatever the rounding.
    if (hi <= lo || hi - int64_t(lo) > 1) {
        wide = wide || hi - int64_t(lo) > 1;
        return 1;
    }
    cells[1] = hi;
    return 2;
}

// WeldByDistance's buckets are split into this many sub-buckets by cell (see there).
constexpr int kCellSplitBits = 4;
static_assert((1 << kCellSplitBits) <= 16, "a walk keeps at most 16 sub-bucket cursors");

// The sub-bucket of a cell inside its bucket: bits of the cell's hash that the bucket's
// own (low) bits do not use.
uint32_t CellSplit(uint32_t cellHash)
{
    return (cellHash * 0x9E3779B1u) >> (32 - kCellSplitBits);
}

} // namespace

uint32_t CellHash(int x, int y, int z)
{
    return uint32_t(z) * 0x5bd1e995u - uint32_t(x) * 0x72594cbdu - uint32_t(y) * 0x27e9c7bfu;
}

void CMesh::BuildMapInto(int* map, bool withNormal)
{
    const int n = m_Vertices.m_Count;
    const int size = std::max(4096, FloorPow2(n / 2));
    int* buckets = WorkArray(3, size);
    std::fill(buckets, buckets + size, -1);
    // Beside each vertex that heads a group: the chain link (also left in its scratch
    // field) and a tag of its key, so that walking a chain reads neither the vertices
    // that it passes over nor their cache lines.
    int* chain = WorkArray(4, 2 * std::max(n, 1));
    CMeshVertexA* v = m_Vertices.m_pItems;
    // The buckets are fetched into the cache a few vertices ahead, then the first entry
    // of each chain, as in Weld.
    constexpr int kAhead = 16;
    uint32_t ahead[kAhead];
    auto fetch = [&](int i) {
        if (i >= n)
            return;
        const uint32_t hash =
            withNormal ? HashWords6(v[i].m_Pos, v[i].m_Normal) : HashWords3(v[i].m_Pos);
        ahead[i % kAhead] = hash & uint32_t(size - 1);
        __builtin_prefetch(&buckets[ahead[i % kAhead]]);
    };
    auto fetchChain = [&](int i) {
        if (i >= n)
            return;
        const int first = buckets[ahead[i % kAhead]];
        if (first >= 0)
            __builtin_prefetch(&chain[2 * first]);
    };
    for (int i = 0; i < kAhead; ++i)
        fetch(i);
    for (int i = 0; i < kAhead / 2; ++i)
        fetchChain(i);
    for (int i = 0; i < n; ++i) {
        const uint32_t bucket = ahead[i % kAhead];
        fetch(i + kAhead);
        fetchChain(i + kAhead / 2);
        // A key holding NaN equals nothing: its own group, kept out of the chains (many
        // such vertices share one hash and would make the walk quadratic).
        if (!(v[i].m_Pos == v[i].m_Pos) || (withNormal && !(v[i].m_Normal == v[i].m_Normal))) {
            map[i] = -1;
            continue;
        }
        const int tag = int(withNormal ? EqualityTag(v[i].m_Pos) ^ EqualityTag(v[i].m_Normal) * 31u
                                       : EqualityTag(v[i].m_Pos));
        int& head = buckets[bucket];
        int found = -1;
        for (int r = head; r >= 0; r = chain[2 * r]) {
            if (chain[2 * r + 1] != tag || !(v[r].m_Pos == v[i].m_Pos))
                continue;
            if (!withNormal || v[r].m_Normal == v[i].m_Normal) {
                found = r;
                break;
            }
        }
        if (found >= 0) {
            map[i] = found;
        } else {
            v[i].m_Scratch = head;
            chain[2 * i] = head;
            chain[2 * i + 1] = tag;
            head = i;
            map[i] = -1;
        }
    }
}

int* CMesh::BuildPositionMap()
{
    int* map = new int[size_t(std::max(m_Vertices.m_Count, 1))];
    BuildMapInto(map, false);
    return map;
}

int* CMesh::BuildPositionNormalMap()
{
    int* map = new int[size_t(std::max(m_Vertices.m_Count, 1))];
    BuildMapInto(map, true);
    return map;
}

int* CMesh::BuildPositionNormalMapInWork()
{
    int* map = WorkArray(2, m_Vertices.m_Count);
    BuildMapInto(map, true);
    return map;
}

void CMesh::Weld()
{
    const int n = m_Vertices.m_Count;
    if (n == 0)
        return;
    // Chained buckets of the weld key hash (CMeshVertexA::Hash), heads inserted first:
    // no two vertices in the table are Equal, so the first Equal one found is the only one.
    const int bucketCount = FloorPow2(int64_t(n) + 4096);
    const uint32_t mask = uint32_t(bucketCount - 1);
    int* remap = WorkArray(0, n);
    int* order = WorkArray(1, n);
    int* next = WorkArray(2, n);
    int* buckets = WorkArray(3, bucketCount);
    // The equality tag of each vertex in the table: a chain compares tags first and reads
    // only the vertices that may be equal.
    int* tags = WorkArray(4, n);
    std::fill(buckets, buckets + bucketCount, -1);
    CMeshVertexA* v = m_Vertices.m_pItems;

    // Vertices no face uses keep remap -1; the others are marked 0 until placed.
    std::fill(remap, remap + n, -1);
    for (int f = 0; f < m_Faces.m_Count; ++f) {
        const CMeshFace& face = m_Faces[f];
        for (int k = 0; k < CornerCount(face); ++k) {
            const int c = face.m_Corners[k];
            if (c >= 0 && c < n)
                remap[c] = 0;
        }
    }

    // The buckets are looked up a few vertices ahead and fetched into the cache, then the
    // first vertex of each chain: the walk waits on memory far less (the result is the
    // same; the hashes wait in a small ring).
    constexpr int kAhead = 16;
    uint32_t ahead[kAhead];
    auto fetch = [&](int k) {
        if (k >= n)
            return;
        ahead[k % kAhead] = v[k].Hash() & mask;
        __builtin_prefetch(&buckets[ahead[k % kAhead]]);
    };
    auto fetchChain = [&](int k) {
        if (k >= n || remap[k] < 0)
            return;
        const int first = buckets[ahead[k % kAhead]];
        if (first >= 0) {
            __builtin_prefetch(&tags[first]);
            __builtin_prefetch(&v[first]);
        }
    };
    for (int k = 0; k < kAhead; ++k)
        fetch(k);
    for (int k = 0; k < kAhead / 2; ++k)
        fetchChain(k);
    int count = 0;
    for (int k = 0; k < n; ++k) {
        const uint32_t bucket = ahead[k % kAhead];
        fetch(k + kAhead);
        fetchChain(k + kAhead / 2);
        if (remap[k] < 0)
            continue;
        // A vertex holding NaN equals nothing: a new index, kept out of the chains.
        const bool comparable = v[k].Equals(v[k]);
        int& head = buckets[bucket];
        const int tag = comparable ? WeldTag(v[k]) : 0;
        int found = -1;
        for (int e = comparable ? head : -1; e >= 0; e = next[e]) {
            if (tags[e] == tag && v[e].Equals(v[k])) {
                found = e;
                break;
            }
        }
        if (found >= 0) {
            remap[k] = remap[found];
            continue;
        }
        v[k].m_Scratch = count;
        remap[k] = count;
        order[count] = k;
        ++count;
        if (comparable) {
            next[k] = head;
            tags[k] = tag;
            head = k;
        }
    }
    if (count == n)
        return;

    for (int j = 0; j < count; ++j) {
        if (order[j] != j)
            v[j] = v[order[j]];
    }
    m_Vertices.m_Count = count;
    for (int f = 0; f < m_Faces.m_Count; ++f) {
        CMeshFace& face = m_Faces[f];
        for (int k = 0; k < CornerCount(face); ++k) {
            const int c = face.m_Corners[k];
            // A corner outside the mesh was a broken face already; it stays outside.
            face.m_Corners[k] = c >= 0 && c < n ? remap[c] : -1;
        }
    }
}

void CMesh::WeldByDistance(float d)
{
    // A distance of 0 snaps nothing (no squared distance is below 0), nor does NaN: no
    // cells to form, plain Weld. A negative distance snaps within its absolute value:
    // the cells mirror and the limit is d².
    if (!(d > 0.0f || d < 0.0f)) {
        Weld();
        return;
    }
    const int n = m_Vertices.m_Count;
    const float s = 4.0f * d;
    const float q = d * d;
    const int pow2 = FloorPow2(n);
    const int bucketCount = pow2 < 4096 ? 256 : pow2 / 16;
    const uint32_t mask = uint32_t(bucketCount - 1);
    // A vertex snaps onto the first earlier kept position within the distance, walking
    // the buckets of its cells in cell order, each newest first. Such a position lies in
    // one of the vertex's cells (a cell is four distances wide), so in each bucket only
    // the entries of those cells can match: every bucket is split by cell into sub-
    // buckets, and a walk merges the sub-buckets of its cells, newest first, which meets
    // the matching entries in the bucket's own order without stepping over the others.
    // (Where rounding stretched a vertex's range past two cells on some axis, its walk
    // merges every sub-bucket of each bucket: the whole bucket.)
    const int split = 1 << kCellSplitBits;
    const int64_t headCount = int64_t(bucketCount) * split;
    // The chains hold copies of the inserted positions, four words an entry (position,
    // link): walking them reads a few cache lines instead of a whole vertex per entry.
    // (Meshes that large are past the size budget long before.)
    if (int64_t(n) * 4 > INT_MAX || headCount > INT_MAX) {
        Weld();
        return;
    }
    int* heads = WorkArray(0, int(headCount));
    std::fill(heads, heads + headCount, -1);
    static_assert(sizeof(CVector3) == 3 * sizeof(int), "a position fills three words");
    int* entries = WorkArray(1, n * 4);
    int used = 0;
    CMeshVertexA* v = m_Vertices.m_pItems;

    // What a vertex visits, worked out a few vertices ahead so that its sub-bucket heads
    // can be fetched into the cache before the walk needs them (a vertex's position
    // changes only in its own turn).
    struct Plan {
        bool finite;
        bool wide;
        int cellTotal;
        uint32_t bucketOf[8]; // the cells in visiting order: bucket and sub-bucket
        int subOf[8];
        uint32_t ownHash; // the cell the vertex joins when it stays
    };
    constexpr int kAhead = 8;
    Plan plans[kAhead];
    auto plan = [&](int i) {
        if (i >= n)
            return;
        Plan& to = plans[i % kAhead];
        const CVector3 p = v[i].m_Pos;
        // A position that is not finite is within no distance of anything; it joins no
        // cell (all of them would share one and make the walk quadratic).
        to.finite = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
        if (!to.finite)
            return;
        int own[3];
        int cells[3][2];
        int cellCount[3];
        to.wide = false;
        const float c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a)
            cellCount[a] = DistanceCells(c[a], d, s, cells[a], own[a], to.wide);
        to.cellTotal = 0;
        for (int x = 0; x < cellCount[0]; ++x) {
            for (int y = 0; y < cellCount[1]; ++y) {
                for (int z = 0; z < cellCount[2]; ++z) {
                    const uint32_t h = CellHash(cells[0][x], cells[1][y], cells[2][z]);
                    to.bucketOf[to.cellTotal] = h & mask;
                    to.subOf[to.cellTotal] = int(CellSplit(h));
                    __builtin_prefetch(&heads[(h & mask) * split + CellSplit(h)]);
                    ++to.cellTotal;
                }
            }
        }
        to.ownHash = CellHash(own[0], own[1], own[2]);
    };
    for (int i = 0; i < kAhead; ++i)
        plan(i);

    for (int i = 0; i < n; ++i) {
        const Plan current = plans[i % kAhead];
        plan(i + kAhead);
        if (!current.finite)
            continue;
        const CVector3 p = v[i].m_Pos;
        const bool wide = current.wide;
        const int cellTotal = current.cellTotal;
        const uint32_t* bucketOf = current.bucketOf;
        const int* subOf = current.subOf;
        bool snapped = false;
        for (int k = 0; k < cellTotal && !snapped; ++k) {
            const uint32_t bucket = bucketOf[k];
            if (std::find(bucketOf, bucketOf + k, bucket) != bucketOf + k)
                continue; // walked with an earlier cell of the same bucket
            // The newest entry of each sub-bucket to merge.
            int sub[16];
            int subs = 0;
            for (int m = k; m < cellTotal && !wide; ++m) {
                if (bucketOf[m] == bucket && std::find(sub, sub + subs, subOf[m]) == sub + subs)
                    sub[subs++] = subOf[m];
            }
            for (int t = 0; wide && t < split; ++t)
                sub[subs++] = t;
            int cursor[16];
            int cursors = 0;
            for (int t = 0; t < subs; ++t) {
                const int first = heads[bucket * split + uint32_t(sub[t])];
                if (first >= 0)
                    cursor[cursors++] = first;
            }
            while (cursors > 0) {
                int newest = 0;
                for (int t = 1; t < cursors; ++t) {
                    if (cursor[t] > cursor[newest])
                        newest = t;
                }
                const int e = cursor[newest];
                CVector3 other;
                std::memcpy(&other, entries + e * 4, sizeof(other));
                if (LengthSq(other - p) < q) {
                    v[i].m_Pos = other;
                    snapped = true;
                    break;
                }
                cursor[newest] = entries[e * 4 + 3];
                if (cursor[newest] < 0)
                    cursor[newest] = cursor[--cursors];
            }
        }
        if (snapped)
            continue;
        const uint32_t h = current.ownHash;
        int& head = heads[(h & mask) * split + CellSplit(h)];
        std::memcpy(entries + used * 4, &p, sizeof(p));
        entries[used * 4 + 3] = head;
        head = used++;
    }
    Weld();
}

int* CMesh::BuildEdges()
{
    const int faceCount = m_Faces.m_Count;
    const int n = m_Vertices.m_Count;
    int* result = new int[size_t(std::max(faceCount, 1)) * 4];
    std::fill(result, result + size_t(std::max(faceCount, 1)) * 4, -1);

    std::unique_ptr<int[]> rep(BuildPositionMap());
    for (int i = 0; i < n; ++i) {
        if (rep[size_t(i)] < 0)
            rep[size_t(i)] = i;
    }
    int64_t corners = 0;
    for (int f = 0; f < faceCount; ++f)
        corners += CornerCount(m_Faces[f]);
    if (corners > INT_MAX)
        return result;
    CFixedArray<CMeshTempEdge> edges{static_cast<int>(corners)};
    int used = 0;
    for (int f = 0; f < faceCount && edges.m_Count == corners; ++f) {
        const CMeshFace& face = m_Faces[f];
        const int count = CornerCount(face);
        for (int j = 0; j < count; ++j) {
            const int va = face.m_Corners[j];
            const int vb = face.m_Corners[(j + 1) % count];
            // Corners outside the mesh belong to no position group.
            const int a = va >= 0 && va < n ? rep[size_t(va)] : -1 - va;
            const int b = vb >= 0 && vb < n ? rep[size_t(vb)] : -1 - vb;
            edges[used++] = {f * 4 + j, std::min(a, b), std::max(a, b)};
        }
    }
    std::sort(edges.m_pItems, edges.m_pItems + used,
              [](const CMeshTempEdge& a, const CMeshTempEdge& b) {
                  return a.m_Low != b.m_Low ? a.m_Low < b.m_Low : a.m_High < b.m_High;
              });
    for (int i = 0; i + 1 < used;) {
        if (edges[i].m_Low == edges[i + 1].m_Low && edges[i].m_High == edges[i + 1].m_High) {
            result[edges[i].m_Edge] = edges[i + 1].m_Edge;
            result[edges[i + 1].m_Edge] = edges[i].m_Edge;
            i += 2;
        } else {
            ++i;
        }
    }
    return result;
}

bool CMesh::IsFaceDegenerate(int f) const
{
    const CMeshFace& face = m_Faces[f];
    const int count = CornerCount(face);
    for (int i = 1; i < count; ++i) {
        const CVector3& a = m_Vertices[face.m_Corners[i]].m_Pos;
        for (int j = 0; j < i; ++j) {
            if (a == m_Vertices[face.m_Corners[j]].m_Pos)
                return true;
        }
    }
    return false;
}

void CMesh::RemoveDegenerateFaces()
{
    int kept = 0;
    for (int f = 0; f < m_Faces.m_Count; ++f) {
        if (!IsFaceDegenerate(f))
            m_Faces[kept++] = m_Faces[f];
    }
    m_Faces.m_Count = kept;
}

void CMesh::RemoveEmptyFaces()
{
    for (int f = 0; f < m_Faces.m_Count;) {
        if (m_Faces[f].m_Count == 0)
            m_Faces.RemoveSwap(f);
        else
            ++f;
    }
}

int CMesh::GetTriangleCount() const
{
    int count = 0;
    for (int f = 0; f < m_Faces.m_Count; ++f) {
        if (m_Faces[f].m_Count >= 3)
            count += m_Faces[f].m_Count - 2;
    }
    return count;
}
