/*
 * Computes the Voronoi diagram of up to kMaxSites points and writes it as directed segments, each
 * tagged with the caller's index of the site whose cell it bounds. GenerateVoronoi copies the
 * sites and sorts them by y, then x. Sweep then moves a sweep line upward through them. It keeps
 * the beach line as a doubly linked list of half-edges between two sentinels, found through an
 * x-bucketed hash, and keeps pending vertex events in a y-bucketed queue. Vertices and half-edges
 * carry reference counts because the hash, the queue and edge ends share them. Each finished edge
 * is clipped to the box and emitted twice, once per neighbouring site, so every site's segments
 * run with the site on their left, as in the one-site case.
 */
#include "nodes/object/voronoi.h"

#include "app/log.h"
#include "util/safeint.h"

#include <algorithm>
#include <cmath>

namespace {

// NaN after every number, so that sorting sees a strict weak order.
int CompareNaNLast(float a, float b)
{
    const bool na = std::isnan(a), nb = std::isnan(b);
    if (na || nb)
        return na == nb ? 0 : (na ? 1 : -1);
    return a < b ? -1 : (a > b ? 1 : 0);
}

float Distance(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1, dy = y2 - y1;
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

CVoronoi::CVoronoi() : m_Vertices(50), m_Edges(50), m_HalfEdges(50) {}

CVoronoi::~CVoronoi() = default;

// Reads packed sites kSiteStride bytes apart; both overloads take the first two floats of each
// site as x and y.
bool CVoronoi::GenerateVoronoi(const void* sites, int n, float minX, float maxX, float minY,
                               float maxY, float minDist)
{
    return GenerateVoronoi(static_cast<const float*>(sites), n, kSiteStride, minX, maxX, minY, maxY,
                           minDist);
}

bool CVoronoi::GenerateVoronoi(const float* xy, int n, int strideBytes, float minX, float maxX,
                               float minY, float maxY, float minDist)
{
    CCallStackScope trace("CVoronoi::GenerateVoronoi");
    // Output and site count are cleared first, so every early return below leaves an empty result
    // while still reporting success.
    m_Output.m_Count = 0;
    m_SiteCount = 0;
    if (n > kMaxSites) {
        // Function-local flag: the refusal is logged once per process, not once per object.
        static bool logged = false;
        if (!logged)
            CLog::Log("Voronoi: %d sites refused (at most %d)", n, kMaxSites);
        logged = true;
        return true;
    }
    if (n < 1 || !xy)
        return true;
    // Room for two segments per site up front; Emit grows the array when more are needed.
    m_Output.SetCapacity(2 * n);
    m_Vertices.Reset();
    m_Edges.Reset();
    m_MinDist = minDist;

    m_Sites.SetCapacity(n);
    // Byte arithmetic lets strideBytes skip any extra per-site data, and the size_t products keep
    // i times stride from overflowing int.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(xy);
    for (int i = 0; i < n; ++i) {
        const float* p = reinterpret_cast<const float*>(bytes + size_t(i) * size_t(strideBytes));
        // The input position i is kept because sorting reorders the sites and the output must name
        // the caller's index.
        m_Sites[i] = {p[0], p[1], i};
    }
    m_SiteCount = n;
    m_XMin = m_XMax = m_Sites[0].x;
    m_YMin = m_YMax = m_Sites[0].y;
    for (int i = 1; i < n; ++i) {
        const SSite& s = m_Sites[i];
        // else-if is enough because the first site seeds both minimum and maximum, so no later
        // value can be below the one and above the other.
        if (s.x < m_XMin)
            m_XMin = s.x;
        else if (s.x > m_XMax)
            m_XMax = s.x;
        if (s.y < m_YMin)
            m_YMin = s.y;
        else if (s.y > m_YMax)
            m_YMax = s.y;
    }
    // Sweep order is ascending y, ties by ascending x, with NaN coordinates last; NextSite hands
    // the sites out in this order.
    std::sort(m_Sites.m_pItems, m_Sites.m_pItems + n, [](const SSite& a, const SSite& b) {
        const int cy = CompareNaNLast(a.y, b.y);
        return cy != 0 ? cy < 0 : CompareNaNLast(a.x, b.x) < 0;
    });

    // The clip box is normalised, so swapped limits such as minX 5, maxX -5 still give the box
    // -5..5.
    m_BoxMinX = std::min(minX, maxX);
    m_BoxMaxX = std::max(minX, maxX);
    m_BoxMinY = std::min(minY, maxY);
    m_BoxMaxY = std::max(minY, maxY);

    if (n == 1) {
        // The only site owns the whole box: its four sides, counter-clockwise.
        const int site = m_Sites[0].index;
        Emit(m_BoxMinX, m_BoxMinY, m_BoxMaxX, m_BoxMinY, site);
        Emit(m_BoxMaxX, m_BoxMinY, m_BoxMaxX, m_BoxMaxY, site);
        Emit(m_BoxMaxX, m_BoxMaxY, m_BoxMinX, m_BoxMaxY, site);
        Emit(m_BoxMinX, m_BoxMaxY, m_BoxMinX, m_BoxMinY, site);
        return true;
    }

    // Bucket counts grow with the square root of the site count: n 12 gives s = sqrt(16) = 4, so 8
    // hash slots and 16 queue buckets; n 2 gives s 2, so 4 and 8.
    const int s = int(std::sqrt(double(n) + 4.0));
    m_HashSize = 2 * s;
    m_QueueSize = 4 * s;
    m_DeltaX = m_XMax - m_XMin;
    m_DeltaY = m_YMax - m_YMin;
    Sweep();
    return true;
}

const CVoronoi::SSite* CVoronoi::NextSite()
{
    // Returns the next site in sorted order and advances, or null after the last; Sweep resets
    // m_NextSite before its first call.
    return m_NextSite < m_SiteCount ? &m_Sites[m_NextSite++] : nullptr;
}

const CVoronoi::SSite* CVoronoi::LeftSite(const SHalfEdge* he) const
{
    if (!he->edge)
        return m_pBottomSite;
    // Side 0 puts sites[0] left of the half-edge and sites[1] right; side 1 swaps them, and
    // RightSite is the mirror image.
    return he->side == 0 ? he->edge->sites[0] : he->edge->sites[1];
}

const CVoronoi::SSite* CVoronoi::RightSite(const SHalfEdge* he) const
{
    if (!he->edge)
        return m_pBottomSite;
    return he->side == 0 ? he->edge->sites[1] : he->edge->sites[0];
}

CVoronoi::SEdge* CVoronoi::Bisect(const SSite* s0, const SSite* s1)
{
    SEdge* e = m_Edges.Alloc();
    e->sites[0] = s0;
    e->sites[1] = s1;
    e->ends[0] = e->ends[1] = nullptr;
    const float dx = s1->x - s0->x, dy = s1->y - s0->y;
    const float adx = std::fabs(dx), ady = std::fabs(dy);
    // Perpendicular bisector a*x + b*y = c: c starts as d·s0 + |d|²/2, which equals d·midpoint.
    e->c = s0->x * dx + s0->y * dy + (dx * dx + dy * dy) * 0.5f;
    // The larger coefficient is scaled to 1, which later code tests as a == 1: s0 (0,0) and s1
    // (2,0) give a 1, b 0, c 1, the line x = 1.
    if (adx > ady) {
        e->a = 1.0f;
        e->b = dy / dx;
        e->c /= dx;
    } else {
        e->b = 1.0f;
        e->a = dx / dy;
        e->c /= dy;
    }
    return e;
}

CVoronoi::SHalfEdge* CVoronoi::NewHalfEdge(SEdge* edge, int side)
{
    SHalfEdge* he = m_HalfEdges.Alloc();
    he->left = he->right = nullptr;
    he->edge = edge;
    he->deleted = false;
    he->refs = 0;
    he->side = side;
    he->vertex = nullptr;
    he->ystar = 0.0f;
    he->pqNext = nullptr;
    return he;
}

void CVoronoi::InsertRightOf(SHalfEdge* left, SHalfEdge* he)
{
    // Links he directly right of left; left must already have a right neighbour, which the right
    // sentinel guarantees.
    he->left = left;
    he->right = left->right;
    left->right->left = he;
    left->right = he;
}

void CVoronoi::DeleteHalfEdge(SHalfEdge* he)
{
    // Unlinks and marks the half-edge but keeps its memory, because hash slots may still point at
    // it; GetHash frees it once its last slot lets go.
    he->left->right = he->right;
    he->right->left = he->left;
    he->edge = nullptr;
    he->deleted = true;
}

CVoronoi::SHalfEdge* CVoronoi::GetHash(int slot)
{
    // Out-of-range slots return null, which lets LeftBoundary's outward search step past either
    // end.
    if (slot < 0 || slot >= m_HashSize)
        return nullptr;
    SHalfEdge* he = m_Hash[slot];
    if (!he || !he->deleted)
        return he;
    // The slot still names a half-edge that left the beach line: drop it.
    m_Hash[slot] = nullptr;
    if (--he->refs == 0)
        m_HalfEdges.Free(he);
    return nullptr;
}

bool CVoronoi::RightOf(const SHalfEdge* he, float px, float py) const
{
    // Tests whether point p lies right of the half-edge, judged against the edge's upper site
    // sites[1]; side 1 inverts the answer at the end.
    const SEdge* e = he->edge;
    const SSite* top = e->sites[1];
    const bool rightOfSite = px > top->x;
    // When p is right of the top site on a side-0 half-edge, or left of it on a side-1 half-edge,
    // the side alone gives the answer.
    if (rightOfSite && he->side == 0)
        return true;
    if (!rightOfSite && he->side == 1)
        return false;
    bool above;
    if (e->a == 1.0f) {
        const float dyp = py - top->y;
        const float dxp = px - top->x;
        bool fast = false;
        // Each branch has a quick test that settles only one outcome (above in the first, below in
        // the second); the other outcome falls through to the exact test.
        if ((!rightOfSite && e->b < 0.0f) || (rightOfSite && e->b >= 0.0f)) {
            above = dyp >= e->b * dxp;
            fast = above;
        } else {
            above = px + py * e->b > e->c;
            if (e->b < 0.0f)
                above = !above;
            if (!above)
                fast = true;
        }
        if (!fast) {
            // The exact comparison runs in double precision.
            const double dxs = double(top->x) - double(e->sites[0]->x);
            above = double(e->b) * (double(dxp) * dxp - double(dyp) * dyp) <
                    dxs * dyp * (1.0 + 2.0 * dxp / dxs + double(e->b) * e->b);
            if (e->b < 0.0f)
                above = !above;
        }
    } else {
        // For lines with b == 1, compares the squared vertical distance from p to the line with
        // the squared distance from that line point to the top site.
        const float yl = e->c - e->a * px;
        const float t1 = py - yl;
        const float t2 = px - top->x;
        const float t3 = yl - top->y;
        above = t1 * t1 > t2 * t2 + t3 * t3;
    }
    return he->side == 0 ? above : !above;
}

CVoronoi::SHalfEdge* CVoronoi::LeftBoundary(float px, float py)
{
    // Hash bucket from x: with m_XMin 0, m_DeltaX 10 and 8 slots, px 5 maps to bucket 4; if all
    // sites share one x, bucket 0 is used.
    int bucket = 0;
    if (m_DeltaX != 0.0f)
        bucket =
            SafeFloatToIntClamped((double(px) - m_XMin) / m_DeltaX * m_HashSize, 0, m_HashSize - 1);
    SHalfEdge* he = GetHash(bucket);
    // Slots 0 and 2s - 1 always hold the sentinels, so the search ends.
    for (int i = 1; !he; ++i) {
        if ((he = GetHash(bucket - i)) != nullptr)
            break;
        he = GetHash(bucket + i);
    }
    // Walks right while p is right of the half-edge and then steps back one, or walks left until p
    // is right of it; either way the result is the half-edge directly left of p.
    if (he == m_pLeftEnd || (he != m_pRightEnd && RightOf(he, px, py))) {
        do {
            he = he->right;
        } while (he != m_pRightEnd && RightOf(he, px, py));
        he = he->left;
    } else {
        do {
            he = he->left;
        } while (he != m_pLeftEnd && !RightOf(he, px, py));
    }
    // Caches the answer in its bucket for later searches, moving one reference from the old
    // occupant to the new one; the sentinel slots are never overwritten.
    if (bucket > 0 && bucket < m_HashSize - 1) {
        if (m_Hash[bucket])
            --m_Hash[bucket]->refs;
        m_Hash[bucket] = he;
        ++he->refs;
    }
    return he;
}

CVoronoi::SVertex* CVoronoi::Intersect(const SHalfEdge* h1, const SHalfEdge* h2)
{
    const SEdge* e1 = h1->edge;
    const SEdge* e2 = h2->edge;
    // There is no vertex with a sentinel, for two edges sharing the same upper site, or for
    // near-parallel lines whose determinant lies within 1e-10.
    if (!e1 || !e2)
        return nullptr;
    if (e1->sites[1] == e2->sites[1])
        return nullptr;
    const float d = e1->a * e2->b - e1->b * e2->a;
    if (-1.0e-10f < d && d < 1.0e-10f)
        return nullptr;
    // Cramer's rule on the two line equations.
    const float x = (e1->c * e2->b - e2->c * e1->b) / d;
    const float y = (e2->c * e1->a - e1->c * e2->a) / d;
    const SSite* t1 = e1->sites[1];
    const SSite* t2 = e2->sites[1];
    const SHalfEdge* he;
    const SEdge* e;
    // The half-edge whose upper site is lower (ties by x) decides: the crossing must lie on its
    // side of that site, or there is no vertex.
    if (t1->y < t2->y || (t1->y == t2->y && t1->x < t2->x)) {
        he = h1;
        e = e1;
    } else {
        he = h2;
        e = e2;
    }
    const bool rightOfSite = x >= e->sites[1]->x;
    if ((rightOfSite && he->side == 0) || (!rightOfSite && he->side == 1))
        return nullptr;
    SVertex* v = m_Vertices.Alloc();
    v->x = x;
    v->y = y;
    // A fresh vertex has no references; the queue and each edge end it closes add one.
    v->refs = 0;
    return v;
}

void CVoronoi::Release(SVertex* v)
{
    if (--v->refs == 0)
        m_Vertices.Free(v);
}

int CVoronoi::EventBucket(const SHalfEdge* he)
{
    int bucket = 0;
    // Event bucket from the event's y: with m_YMin 0, m_DeltaY 10 and 16 buckets, ystar 2.5 gives
    // bucket 4, and values outside clamp to the end buckets. Lowering m_QueueMin keeps the minimum
    // scan from starting past this event.
    if (m_DeltaY != 0.0f)
        bucket = SafeFloatToIntClamped((double(he->ystar) - m_YMin) / m_DeltaY * m_QueueSize, 0,
                                       m_QueueSize - 1);
    if (bucket < m_QueueMin)
        m_QueueMin = bucket;
    return bucket;
}

void CVoronoi::QueueInsert(SHalfEdge* he, SVertex* v, float distance)
{
    he->vertex = v;
    ++v->refs;
    // The event fires when the sweep reaches the vertex's y plus its distance to the site, the top
    // of the circle through the sites. Each bucket list stays sorted by that y, then by vertex x.
    he->ystar = v->y + distance;
    SHalfEdge* last = &m_QueueHeads[EventBucket(he)];
    SHalfEdge* next;
    while ((next = last->pqNext) != nullptr &&
           (he->ystar > next->ystar || (he->ystar == next->ystar && v->x > next->vertex->x)))
        last = next;
    he->pqNext = last->pqNext;
    last->pqNext = he;
    ++m_QueueCount;
}

void CVoronoi::QueueDelete(SHalfEdge* he)
{
    // A half-edge without a vertex has no event queued.
    if (!he->vertex)
        return;
    SHalfEdge* last = &m_QueueHeads[EventBucket(he)];
    while (last->pqNext && last->pqNext != he)
        last = last->pqNext;
    if (last->pqNext == he) {
        last->pqNext = he->pqNext;
        --m_QueueCount;
    }
    // The queue's reference to the vertex is released and the half-edge is left without an event.
    Release(he->vertex);
    he->vertex = nullptr;
}

void CVoronoi::SetEnd(SEdge* e, int end, SVertex* v)
{
    e->ends[end] = v;
    ++v->refs;
    // Once both ends are known the edge is finished: it is clipped, emitted and returned to the
    // pool, so the pointer is invalid after this call.
    if (!e->ends[1 - end])
        return;
    ClipAndEmit(e);
    m_Edges.Free(e);
}

void CVoronoi::Sweep()
{
    CCallStackScope trace("CVoronoi::voronoi");
    m_QueueHeads.SetCapacity(m_QueueSize);
    for (int i = 0; i < m_QueueSize; ++i)
        m_QueueHeads[i].pqNext = nullptr;
    m_QueueCount = 0;
    m_QueueMin = 0;
    m_NextSite = 0;
    // The lowest site is taken before the loop; sentinel half-edges answer with it as their
    // neighbouring site.
    m_pBottomSite = NextSite();

    m_HalfEdges.Reset();
    m_Hash.SetCapacity(m_HashSize);
    for (int i = 0; i < m_HashSize; ++i)
        m_Hash[i] = nullptr;
    m_pLeftEnd = NewHalfEdge(nullptr, 0);
    m_pRightEnd = NewHalfEdge(nullptr, 0);
    m_pLeftEnd->right = m_pRightEnd;
    m_pRightEnd->left = m_pLeftEnd;
    // The sentinels sit in the first and last hash slots, which LeftBoundary never overwrites.
    m_Hash[0] = m_pLeftEnd;
    m_Hash[m_HashSize - 1] = m_pRightEnd;

    const SSite* newSite = NextSite();
    for (;;) {
        float eventY = 0.0f, eventX = 0.0f;
        if (m_QueueCount > 0) {
            // Skips empty buckets upward from the lowest one touched; m_QueueMin only falls in
            // EventBucket.
            while (m_QueueMin < m_QueueSize - 1 && !m_QueueHeads[m_QueueMin].pqNext)
                ++m_QueueMin;
            const SHalfEdge* first = m_QueueHeads[m_QueueMin].pqNext;
            if (first) {
                eventY = first->ystar;
                eventX = first->vertex->x;
            } else {
                m_QueueCount = 0; // only reachable with non-finite input
            }
        }
        // A site event wins when no event is queued or the site is lower, ties by x; otherwise the
        // lowest vertex event is processed.
        if (newSite && (m_QueueCount == 0 || newSite->y < eventY ||
                        (newSite->y == eventY && newSite->x < eventX))) {
            // Site event: the new site falls in the cell of the site right of its left boundary.
            // The bisector of those two sites enters the beach line as two half-edges, side 0 then
            // side 1.
            SHalfEdge* lbnd = LeftBoundary(newSite->x, newSite->y);
            SHalfEdge* rbnd = lbnd->right;
            const SSite* bottom = RightSite(lbnd);
            SEdge* e = Bisect(bottom, newSite);
            SHalfEdge* bisector = NewHalfEdge(e, 0);
            InsertRightOf(lbnd, bisector);
            // An event already queued on lbnd is replaced by its crossing with the new bisector.
            if (SVertex* p = Intersect(lbnd, bisector)) {
                QueueDelete(lbnd);
                QueueInsert(lbnd, p, Distance(p->x, p->y, newSite->x, newSite->y));
            }
            lbnd = bisector;
            bisector = NewHalfEdge(e, 1);
            InsertRightOf(lbnd, bisector);
            if (SVertex* p = Intersect(bisector, rbnd))
                QueueInsert(bisector, p, Distance(p->x, p->y, newSite->x, newSite->y));
            newSite = NextSite();
        } else if (m_QueueCount > 0) {
            // Vertex event: the half-edge at the head of the lowest bucket and its right neighbour
            // meet at its vertex.
            SHalfEdge* lbnd = m_QueueHeads[m_QueueMin].pqNext;
            m_QueueHeads[m_QueueMin].pqNext = lbnd->pqNext;
            --m_QueueCount;
            SHalfEdge* llbnd = lbnd->left;
            SHalfEdge* rbnd = lbnd->right;
            if (!lbnd->edge || !rbnd->edge) {
                // Non-finite input can leave an event without its right neighbour.
                if (lbnd->vertex)
                    Release(lbnd->vertex);
                lbnd->vertex = nullptr;
                continue;
            }
            SHalfEdge* rrbnd = rbnd->right;
            const SSite* bottom = LeftSite(lbnd);
            const SSite* top = RightSite(rbnd);
            SVertex* v = lbnd->vertex;
            // The vertex ends both edges; their half-edges leave the beach line, and the right
            // one's pending event is dropped.
            SetEnd(lbnd->edge, lbnd->side, v);
            SetEnd(rbnd->edge, rbnd->side, v);
            DeleteHalfEdge(lbnd);
            QueueDelete(rbnd);
            DeleteHalfEdge(rbnd);
            int side = 0;
            // The new edge runs between the outer sites, with bottom the lower one. When they
            // swap, the half-edge takes side 1 and the vertex becomes end 0 instead of end 1.
            if (bottom->y > top->y) {
                std::swap(bottom, top);
                side = 1;
            }
            SEdge* e = Bisect(bottom, top);
            SHalfEdge* bisector = NewHalfEdge(e, side);
            InsertRightOf(llbnd, bisector);
            SetEnd(e, 1 - side, v);
            // Drops the reference the queue took on v; the SetEnd calls hold their own.
            Release(v);
            if (SVertex* p = Intersect(llbnd, bisector)) {
                QueueDelete(llbnd);
                QueueInsert(llbnd, p, Distance(p->x, p->y, bottom->x, bottom->y));
            }
            if (SVertex* p = Intersect(bisector, rrbnd))
                QueueInsert(bisector, p, Distance(p->x, p->y, bottom->x, bottom->y));
        } else {
            break;
        }
    }
    // Half-edges still on the beach line belong to edges lacking an end; they are clipped to the
    // box with their open ends.
    for (SHalfEdge* he = m_pLeftEnd->right; he != m_pRightEnd; he = he->right)
        ClipAndEmit(he->edge);
}

void CVoronoi::ClipAndEmit(const SEdge* e)
{
    const SSite* s0 = e->sites[0];
    const SSite* s1 = e->sites[1];
    // Edges between sites closer than m_MinDist are dropped from both sites' output.
    if (Distance(s0->x, s0->y, s1->x, s1->y) < m_MinDist)
        return;
    const SVertex* first;
    const SVertex* second;
    // Orders the ends along the clip parameter: with a == 1 the edge is followed by y, otherwise
    // by x; for a == 1 with b >= 0, ends[1] goes first.
    if (e->a == 1.0f && e->b >= 0.0f) {
        first = e->ends[1];
        second = e->ends[0];
    } else {
        first = e->ends[0];
        second = e->ends[1];
    }
    const float a = e->a, b = e->b, c = e->c;
    float x1, y1, x2, y2;
    // x = c - b*y: y is clamped to the box between the known ends and x follows. An edge wholly
    // left or right of the box is dropped; an x outside the box is then clamped and y recomputed.
    if (a == 1.0f) {
        y1 = m_BoxMinY;
        if (first && first->y > m_BoxMinY)
            y1 = first->y;
        if (y1 > m_BoxMaxY)
            y1 = m_BoxMaxY;
        x1 = c - b * y1;
        y2 = m_BoxMaxY;
        if (second && second->y < m_BoxMaxY)
            y2 = second->y;
        if (y2 < m_BoxMinY)
            y2 = m_BoxMinY;
        x2 = c - b * y2;
        if ((x1 > m_BoxMaxX && x2 > m_BoxMaxX) || (x1 < m_BoxMinX && x2 < m_BoxMinX))
            return;
        if (x1 > m_BoxMaxX) {
            x1 = m_BoxMaxX;
            y1 = (c - x1) / b;
        }
        if (x1 < m_BoxMinX) {
            x1 = m_BoxMinX;
            y1 = (c - x1) / b;
        }
        if (x2 > m_BoxMaxX) {
            x2 = m_BoxMaxX;
            y2 = (c - x2) / b;
        }
        if (x2 < m_BoxMinX) {
            x2 = m_BoxMinX;
            y2 = (c - x2) / b;
        }
    } else {
        // Same with roles swapped: y = c - a*x, followed along x.
        x1 = m_BoxMinX;
        if (first && first->x > m_BoxMinX)
            x1 = first->x;
        if (x1 > m_BoxMaxX)
            x1 = m_BoxMaxX;
        y1 = c - a * x1;
        x2 = m_BoxMaxX;
        if (second && second->x < m_BoxMaxX)
            x2 = second->x;
        if (x2 < m_BoxMinX)
            x2 = m_BoxMinX;
        y2 = c - a * x2;
        if ((y1 > m_BoxMaxY && y2 > m_BoxMaxY) || (y1 < m_BoxMinY && y2 < m_BoxMinY))
            return;
        if (y1 > m_BoxMaxY) {
            y1 = m_BoxMaxY;
            x1 = (c - y1) / a;
        }
        if (y1 < m_BoxMinY) {
            y1 = m_BoxMinY;
            x1 = (c - y1) / a;
        }
        if (y2 > m_BoxMaxY) {
            y2 = m_BoxMaxY;
            x2 = (c - y2) / a;
        }
        if (y2 < m_BoxMinY) {
            y2 = m_BoxMinY;
            x2 = (c - y2) / a;
        }
    }
    // Segments shorter than 1e-5 in both axes are dropped.
    if (std::fabs(x1 - x2) <= 1e-5f && std::fabs(y1 - y2) <= 1e-5f)
        return;
    // Cross product of p1→p2 with p1→s0: a negative value puts s0 on the right, so the ends swap
    // to keep s0 on the left.
    if ((s0->y - y1) * (x2 - x1) - (s0->x - x1) * (y2 - y1) < 0.0f) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    Emit(x1, y1, x2, y2, s0->index);
    // The same segment reversed for s1, which then also lies on its left.
    Emit(x2, y2, x1, y1, s1->index);
}

void CVoronoi::Emit(float x1, float y1, float x2, float y2, int site)
{
    if (m_Output.m_Count >= m_Output.m_Capacity)
        m_Output.SetCapacity(m_Output.m_Capacity + m_Output.m_Count + 8);
    m_Output[m_Output.m_Count++] = {x1, y1, x2, y2, site};
}
