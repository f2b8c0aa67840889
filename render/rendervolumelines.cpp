/*
 * Builds camera-facing ribbons from polylines, and keeps trails of recent points that feed them. A
 * node appends lines and points (Clear, then AddLine per line), then BuildGeometry turns every
 * segment into a four-vertex quad, and Draw uploads those quads in batches into dynamic buffers
 * that RestoreDevice must have made. CVolumeLineTrails sits on top: each trail is a ring of its
 * newest points, and BuildTrails copies the rings oldest first into one CRenderVolumeLines before
 * building its quads. Both classes size everything through Reserve and SetNumTrails, which check
 * the size and memory budgets before they change any state.
 */
#include "render/rendervolumelines.h"

#include "app/log.h"
#include "render/camera.h"
#include "render/indexbuffer.h"
#include "render/renderpoints.h"
#include "render/vertexbuffer.h"
#include "util/colour.h"
#include "util/memorybudget.h"
#include "util/sizebudget.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

CVector3 Cross(const CVector3& a, const CVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const CVector3& a, const CVector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

CVector3 FastNormalised(const CVector3& v)
{
    return v * FastInvSqrt(Dot(v, v));
}

CVector3 Position(const SVolumeLinePoint& p)
{
    return {p.x, p.y, p.z};
}

} // namespace

// A polyline of m points has m − 1 segments, so all lines together have points − lines quads of
// four vertices. For example, 2 lines of 5 points need 4 × (10 − 2) = 32 vertices. Each array
// counts only the items above its current capacity: 120 vertices needed against a capacity of 100
// add 20 × sizeof(SVertexPNTBTC).
int64_t CRenderVolumeLines::GrowthBytes(int lines, int points) const
{
    lines = std::max(lines, 0);
    points = std::max(points, 0);
    const int64_t vertices = 4 * std::max<int64_t>(0, int64_t(points) - lines);
    auto growth = [](int64_t n, int64_t capacity, int64_t itemBytes) {
        return n > capacity ? BudgetMul(n - capacity, itemBytes) : 0;
    };
    return BudgetAdd(BudgetAdd(growth(vertices, m_Vertices.m_Capacity, sizeof(SVertexPNTBTC)),
                               growth(points, m_Points.m_Capacity, sizeof(SVolumeLinePoint))),
                     growth(lines, m_Lines.m_Capacity, sizeof(SVolumeLine)));
}

void CRenderVolumeLines::Reserve(int lines, int points)
{
    lines = std::max(lines, 0);
    points = std::max(points, 0);
    const int64_t vertices = 4 * std::max<int64_t>(0, int64_t(points) - lines);
    // All three sizes are checked before any array is touched, so a refusal leaves the arrays as
    // they were. Each flag makes sure that only the first refusal of its kind is logged for the
    // life of the object.
    if (!FitsSizeBudget(vertices, sizeof(SVertexPNTBTC)) ||
        !FitsSizeBudget(points, sizeof(SVolumeLinePoint)) ||
        !FitsSizeBudget(lines, sizeof(SVolumeLine))) {
        if (!m_SizeLogged)
            CLog::Log("Volume line batch of %d lines and %d points refused", lines, points);
        m_SizeLogged = true;
        return;
    }
    if (!MemoryBudget::Admits(GrowthBytes(lines, points), 0)) {
        if (!m_MemoryLogged)
            CLog::Log("Volume line batch of %d lines and %d points refused: above the memory "
                      "budget of the scene",
                      lines, points);
        m_MemoryLogged = true;
        return;
    }
    m_Vertices.SetCapacity(int(vertices));
    m_Points.SetCapacity(points);
    m_Lines.SetCapacity(lines);
}

void CRenderVolumeLines::Clear()
{
    m_Points.m_Count = 0;
    m_Lines.m_Count = 0;
}

// The line is recorded before its points exist. The points grow by their old capacity plus this
// line's end plus 32, which leaves slack for the lines that follow.
SVolumeLinePoint* CRenderVolumeLines::AddLine(int n, float u)
{
    const int first = m_Points.m_Count;
    SVolumeLine* line = m_Lines.ElementAt(m_Lines.m_Count);
    ++m_Lines.m_Count;
    line->m_First = first;
    line->m_End = first + n;
    line->m_U = u;
    // Room for all n points, not only the first.
    if (first + n > m_Points.m_Capacity)
        m_Points.SetCapacity(m_Points.m_Capacity + first + n + 32);
    m_Points.m_Count = first + n;
    return m_Points.m_pItems + first;
}

void CRenderVolumeLines::BuildGeometry(const CCamera* camera)
{
    m_QuadCount = 0;
    int quads = 0;
    for (int l = 0; l < m_Lines.m_Count; ++l)
        quads += std::max(0, m_Lines[l].m_End - m_Lines[l].m_First - 1);
    // The caller normally reserved this; growing keeps a short reservation from
    // writing past the array.
    m_Vertices.SetCapacity(std::max(8, 4 * quads));
    SVertexPNTBTC* out = m_Vertices.m_pItems;

    const CVector3 eye = camera->m_Eye;
    const CVector3 forward = camera->m_Forward;
    for (int l = 0; l < m_Lines.m_Count; ++l) {
        const SVolumeLine& line = m_Lines[l];
        const int m = line.m_End - line.m_First;
        // A single point has no direction, so such a line is skipped and writes nothing.
        if (m < 2)
            continue;
        const SVolumeLinePoint* p = m_Points.m_pItems + line.m_First;
        CVector3 lastBinormal{0.0f, 0.0f, 0.0f};
        // The pair of the point before: the first point's in `first`, later ones are the
        // second half of the quad written last. Each pair is built once, in place.
        SVertexPNTBTC first[2];
        const SVertexPNTBTC* previous = first;
        for (int k = 0; k < m; ++k) {
            const CVector3 pk = Position(p[k]);
            CVector3 d;
            // The direction is a central difference inside the line, and a one-sided difference at
            // the two ends.
            if (k == 0)
                d = Position(p[1]) - Position(p[0]);
            else if (k < m - 1)
                d = Position(p[k + 1]) - Position(p[k - 1]);
            else
                d = Position(p[m - 1]) - Position(p[m - 2]);
            d = FastNormalised(d);
            const CVector3 e = FastNormalised(eye - pk);
            CVector3 s;
            // When the segment runs almost along the view direction, the cross product with
            // forward nearly vanishes, so the side is taken across the eye vector instead. The
            // first point always uses the plain cross product.
            if (k > 0 && std::fabs(Dot(forward, d)) > 0.99f)
                s = FastNormalised(Cross(e, forward));
            else
                s = Cross(forward, d); // not normalised: narrower when seen end-on
            const CVector3 b =
                k == 0 ? FastNormalised(Cross(e, s)) : FastNormalised(Cross(s, lastBinormal));
            lastBinormal = b;

            const CVector3 half = s * (p[k].width / 2.0f);
            SVertexPNTBTC* pair = first;
            // From the second point on, the pair of the point before is copied into the quad's
            // first two vertices, and this point's pair is written straight into its last two.
            // That pair then becomes `previous` for the next point.
            if (k > 0) {
                out[0] = previous[0];
                out[1] = previous[1];
                pair = out + 2;
                previous = pair;
                out += 4;
                ++m_QuadCount;
            }
            SetVertexPNTBTC(pair[0], pk - half, p[k].color, 0.0f, p[k].v, e, s, b);
            // The left edge gets u = 0 and the right edge the line's u, and both take the point's
            // v.
            SetVertexPNTBTC(pair[1], pk + half, p[k].color, line.m_U, p[k].v, e, s, b);
        }
    }
}

bool CRenderVolumeLines::RestoreDevice(CRender* render)
{
    // Any buffers still held are released first, so a repeated restore doesn't make a second set
    // over the first.
    m_DeviceObjects.Release();
    SBatchDeviceObjects* dObjs = &m_DeviceObjects;
    // Three vertex buffers of 4 × 1000 vertices each take turns in Draw. The index buffer holds 6
    // indices per quad and is filled once, because every batch uses the same quad layout.
    for (int i = 0; i < 3; ++i)
        GLIMRA_CHECK(dObjs->m_VertexBuffer[i] = render->CreateVertexBuffer(4 * m_RenderBufferQuads,
                                                                           VBF_DYNAMIC, VBF_PNTBTC),
                     "render\\rendervolumelines", 59);
    GLIMRA_CHECK(dObjs->m_IndexBuffer = render->CreateIndexBuffer(6 * m_RenderBufferQuads, 0),
                 "render\\rendervolumelines", 62);
    FillQuadIndices(dObjs->m_IndexBuffer, m_RenderBufferQuads, true);
    return true;
}

void CRenderVolumeLines::InvalidateDevice(CRender*)
{
    m_DeviceObjects.Release();
}

void CRenderVolumeLines::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                                          CCamera* camera, CPDEffect* effect)
{
    if (effect)
        QueueDrawingRecords(queue, instances, camera, effect, this);
}

void CRenderVolumeLines::Draw(CRender* render)
{
    CCallStackScope scope("CRenderVolumeLines::Draw");
    if (!m_DeviceObjects.m_IndexBuffer)
        return;
    // The count is capped by what the vertex array holds, so a quad count larger than the built
    // vertices is never read past.
    int n = std::min(m_QuadCount, m_Vertices.m_Capacity / 4);
    const SVertexPNTBTC* quads = m_Vertices.GetData();
    // For example, 2500 quads are drawn as batches of 1000, 1000 and 500. Each batch goes into the
    // next buffer of the three, and m_CurrentBuffer carries the rotation over into the next Draw.
    // If a lock fails, the remaining quads are not drawn in this call.
    while (n > 0) {
        const int batch = std::min(n, m_RenderBufferQuads);
        CVertexBuffer* buffer = m_DeviceObjects.m_VertexBuffer[m_CurrentBuffer];
        void* vertices = buffer->Lock();
        if (!vertices)
            return;
        std::memcpy(vertices, quads, size_t(batch) * 4 * sizeof(SVertexPNTBTC));
        buffer->Unlock();
        render->SetIndexBuffer(m_DeviceObjects.m_IndexBuffer);
        render->SetVertexBuffer(buffer);
        render->DrawIndexedPrimitive(PT_TriangleStrip, 4 * batch, QuadStripPrimitives(batch), 0);
        m_CurrentBuffer = (m_CurrentBuffer + 1) % 3;
        quads += 4 * batch;
        n -= batch;
    }
}

void CVolumeLineTrail::Reset(int ringSize)
{
    m_Points.SetCapacity(ringSize);
    m_PointCount = 0;
    m_Head = 0;
    m_RingSize = ringSize;
    m_Last = -1;
}

// On a ring of 3, successive calls hand out slots 0, 1, 2, 0, … while the count goes 1, 2, 3, 3.
// m_Last always names the slot just handed out.
STrailPoint* CVolumeLineTrail::AddPoint()
{
    // A trail without a ring keeps one scratch slot: the head never runs off.
    if (m_RingSize <= 0) {
        m_Head = 0;
        m_Last = -1;
        return m_Points.ElementAt(0);
    }
    STrailPoint* point = m_Points.ElementAt(m_Head);
    m_Last = m_Head;
    m_Head = (m_Head + 1) % m_RingSize;
    if (m_PointCount < m_RingSize)
        ++m_PointCount;
    return point;
}

bool CVolumeLineTrails::SetNumTrails(int trails, int pointsPerTrail)
{
    if (trails < 0)
        trails = 0;
    if (pointsPerTrail < -1)
        pointsPerTrail = -1;
    // Every trail holds a ring of points + 1 and the line batch four vertices a segment:
    // products of two port values, checked in 64 bits before anything changes.
    const int64_t ring = int64_t(pointsPerTrail) + 1;
    if (!FitsSizeBudget(trails, sizeof(CVolumeLineTrail)) ||
        !FitsSizeBudget(trails * ring, sizeof(STrailPoint)) ||
        !FitsSizeBudget(4 * trails * ring, sizeof(SVertexPNTBTC))) {
        if (!m_SizeLogged)
            CLog::Log("Volume line trails %d x %d refused", trails, pointsPerTrail);
        m_SizeLogged = true;
        return false;
    }
    // The memory the new trails, their rings and the line batch add (the rings of every
    // trail when the ring size changes), checked before anything changes.
    const int64_t newRings =
        ring != m_RingSize ? trails : std::max<int64_t>(0, int64_t(trails) - m_TrailCount);
    const int64_t growth = BudgetAdd(
        BudgetAdd(BudgetMul(std::max<int64_t>(0, int64_t(trails) - m_Trails.m_Capacity),
                            sizeof(CVolumeLineTrail)),
                  BudgetMul(newRings * (pointsPerTrail == -1 ? 0 : ring), sizeof(STrailPoint))),
        pointsPerTrail == -1 ? 0 : m_Lines.GrowthBytes(trails, int(trails * ring)));
    if (!MemoryBudget::Admits(growth, 0)) {
        if (!m_MemoryLogged)
            CLog::Log("Volume line trails %d x %d refused: above the memory budget of the scene",
                      trails, pointsPerTrail);
        m_MemoryLogged = true;
        return false;
    }
    const int oldCount = m_TrailCount;
    const int oldRing = m_RingSize;
    m_RingSize = int(ring);
    m_TrailCount = trails;
    // The array always holds every counted trail, also when nothing else changes.
    if (m_Trails.m_Capacity < trails) {
        const int had = m_Trails.m_Capacity;
        m_Trails.SetCapacity(trails);
        // Trail objects that are new to the array start empty at the new ring size.
        for (int i = had; i < trails; ++i)
            m_Trails[i].Reset(m_RingSize);
    }
    if (trails == 0 || pointsPerTrail == -1)
        return true;

    // A trail that once dropped out of the count but is still in the array would otherwise come
    // back with its old points. Going from 10 trails to 5 and back to 10, trails 5 to 9 are
    // emptied here.
    for (int i = oldCount; i < trails; ++i)
        m_Trails[i].Reset(m_RingSize);
    if (m_RingSize != oldRing)
        for (int i = 0; i < oldCount; ++i)
            m_Trails[i].Reset(m_RingSize);
    // Each trail becomes one line of up to a full ring of points.
    m_Lines.Reserve(trails, trails * (pointsPerTrail + 1));
    return true;
}

void CVolumeLineTrails::BuildTrails(const CCamera* camera)
{
    int total = 0;
    int lines = 0;
    for (int i = 0; i < m_TrailCount; ++i) {
        if (m_Trails[i].m_PointCount >= 2) {
            total += m_Trails[i].m_PointCount;
            ++lines;
        }
    }
    if (total == 0)
        return;

    // This reserves only the lines and points that this build uses. If the budget refuses it,
    // AddLine and BuildGeometry still grow their own arrays.
    m_Lines.Reserve(lines, total);
    m_Lines.Clear();
    for (int i = 0; i < m_TrailCount; ++i) {
        CVolumeLineTrail& trail = m_Trails[i];
        const int count = trail.m_PointCount;
        if (count < 2)
            continue;
        SVolumeLinePoint* out = m_Lines.AddLine(count, 1.0f);
        // Along a line, v runs from 1 at the oldest point down to 0 at the newest; three points
        // get v = 1, 0.5 and 0.
        const float step = 1.0f / float(count - 1);
        float v = 1.0f;
        // Oldest to newest: from the head to the end of the points, then from the start.
        const int head = trail.m_Head < count ? trail.m_Head : count;
        for (int k = 0; k < count; ++k) {
            const int slot = k < count - head ? head + k : k - (count - head);
            const STrailPoint& p = trail.m_Points[slot];
            *out++ = {p.x, p.y, p.z, ColorToPacked(p.r, p.g, p.b, p.a), p.width, v};
            v -= step;
        }
    }
    m_Lines.BuildGeometry(camera);
}

void CVolumeLineTrails::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                                         CCamera* camera, CPDEffect* effect)
{
    // A ring size of 0 comes from a points-per-trail of -1, so such trails are never queued.
    if (m_TrailCount <= 0 || m_RingSize == 0 || !effect)
        return;
    QueueDrawingRecords(queue, instances, camera, effect, &m_Lines);
}
