/*
 * Simulates and draws grass straws held in a doubly linked list of pooled clusters. Update gives
 * each straw of every non-empty cluster a damped Verlet step, four distance constraints and a push
 * out of one sphere. RestoreDevice builds three dynamic vertex buffers and one index buffer sized
 * for a batch of straws, and fills the indices once. Draw writes straws into the vertex buffers
 * batch by batch, cycling through the three, and draws each batch as one triangle strip; without
 * those buffers it draws nothing.
 */
#include "render/rendergrass.h"

#include "app/log.h"
#include "render/indexbuffer.h"
#include "render/render.h"
#include "render/renderlines.h"
#include "render/vertexbuffer.h"
#include "util/randomvector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

float Dot(const CVector3& a, const CVector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Moves p out of the sphere onto its surface. A point exactly at the centre has no
// direction to be pushed along and stays.
void Collide(CVector3& p, const CVector3& centre, float radius)
{
    // Example: centre at the origin, radius 2, p at (1,0,0); distSq 1 is below 4, so p becomes
    // (2,0,0).
    const CVector3 d = p - centre;
    const float distSq = Dot(d, d);
    if (radius * radius > distSq && distSq > 0.0f)
        p = centre + d * (radius / std::sqrt(distSq));
}

} // namespace

void CGrassCluster::Update(float dt)
{
    const CRenderGrass& o = *m_pOwner;
    const float q = dt * dt;
    const float k1 = o.m_Strength1;
    const float k2 = o.m_Strength2;
    CGrassStraw* straws = m_Straws.m_pItems;
    for (int i = 0; i < m_Straws.m_Count; ++i) {
        CGrassStraw& s = straws[i];
        // Verlet step with 0.99 damping.
        CVector3 r;
        RandomSignedVector3(r);
        // The expanded form of x + 0.99 (x - prev) + g dt^2; the middle feels only gravity.
        const CVector3 m = s.m_Middle * 1.99f - s.m_MiddlePrev * 0.99f + o.m_Gravity * q;
        s.m_MiddlePrev = s.m_Middle;
        s.m_Middle = m;
        // The tip also gets wind and the random vector scaled per axis by m_GustScale, a fresh
        // gust for each straw and step.
        const CVector3 accel =
            o.m_Gravity + o.m_Wind +
            CVector3{o.m_GustScale.x * r.x, o.m_GustScale.y * r.y, o.m_GustScale.z * r.z};
        const CVector3 t = s.m_Tip * 1.99f - s.m_TipPrev * 0.99f + accel * q;
        s.m_TipPrev = s.m_Tip;
        s.m_Tip = t;

        // Constraints; L^2 / (d^2 + L^2) - 0.5 approximates the relative stretch.
        CVector3 d = s.m_Base - s.m_Middle;
        // f is 0 at distance h. Example: h = 1, k1 = 1, distance 2 gives f = 1/5 - 0.5 = -0.3, so
        // the middle moves 0.6 of the gap toward the fixed base and ends 0.8 away.
        float f = (s.m_HeightSq / (Dot(d, d) + s.m_HeightSq) - 0.5f) * k1;
        s.m_Middle = s.m_Middle - d * (2.0f * f);

        // The same rule against the anchor, with rest length 2h and strength k2; holding the
        // middle 2h from the mirrored base resists bending at the base.
        d = s.m_Anchor - s.m_Middle;
        f = (s.m_Height2Sq / (Dot(d, d) + s.m_Height2Sq) - 0.5f) * k2;
        s.m_Middle = s.m_Middle - d * (2.0f * f);

        // Both ends are free here, so middle and tip each move by f of the gap instead of one
        // moving 2f.
        d = s.m_Middle - s.m_Tip;
        f = (s.m_HeightSq / (Dot(d, d) + s.m_HeightSq) - 0.5f) * k1;
        s.m_Middle = s.m_Middle + d * f;
        s.m_Tip = s.m_Tip - d * f;

        // Base to tip at 2h resists bending at the middle; only the tip moves.
        d = s.m_Base - s.m_Tip;
        f = (s.m_Height2Sq / (Dot(d, d) + s.m_Height2Sq) - 0.5f) * k2;
        s.m_Tip = s.m_Tip - d * (2.0f * f);

        // The previous positions were saved before constraints and collision, so their corrections
        // count as motion in the next step.
        Collide(s.m_Middle, o.m_SphereCentre, o.m_SphereRadius);
        Collide(s.m_Tip, o.m_SphereCentre, o.m_SphereRadius);
    }
}

CRenderGrass::CRenderGrass() : m_Pool(50) {}

CRenderGrass::~CRenderGrass()
{
    m_pFirstCluster = m_pLastCluster = nullptr;
}

CGrassCluster* CRenderGrass::AddCluster()
{
    CGrassCluster* cluster = m_Pool.Alloc();
    cluster->m_pOwner = this;
    // Appends at the tail, and the new cluster becomes the head too when the list is empty.
    cluster->m_Straws.m_Count = 0;
    cluster->m_pPrev = m_pLastCluster;
    if (m_pLastCluster)
        m_pLastCluster->m_pNext = cluster;
    else
        m_pFirstCluster = cluster;
    m_pLastCluster = cluster;
    return cluster;
}

void CRenderGrass::Update(float dt)
{
    for (CGrassCluster* c = m_pFirstCluster; c; c = c->m_pNext)
        if (c->m_Straws.m_Count > 0)
            c->Update(dt);
}

int CRenderGrass::StrawsPerBatch(int segments)
{
    if (segments < 1)
        return 0;
    // A straw takes 2S + 2 vertices and 2S + 4 indices. S = 3 gives min(550, 625) = 550 straws.
    // 64-bit sums keep a huge S from overflowing, and such an S yields 0.
    const long long perIndices = 5500 / (2LL * segments + 4);
    const long long perVertices = 5000 / (2LL * segments + 2);
    return int(std::min(perIndices, perVertices));
}

bool CRenderGrass::RestoreDevice(CRender* render)
{
    SDeviceObjects* dObjs = &m_DeviceObjects[render->GetDeviceIndex()];
    // The buffers of an earlier segment count no longer fit.
    InvalidateDevice(render);
    m_StrawsPerBatch = StrawsPerBatch(m_Segments);
    // Draw reads the count the buffers were built for, which m_Segments may leave behind.
    m_BufferSegments = m_Segments;
    // A count below 1, or too large for one straw, leaves no buffers yet returns true; only a
    // non-zero count is logged.
    if (m_StrawsPerBatch <= 0) {
        if (m_Segments != 0)
            CLog::Log("Grass segment count %d out of range, nothing drawn", m_Segments);
        return true;
    }
    const int S = m_Segments;
    const int triVBufSize = m_StrawsPerBatch * (2 * S + 2);
    const int triIndexSize = m_StrawsPerBatch * (2 * S + 4);
    // The check texts are the resource checks' own spelling, kept for the log.
    for (int i = 0; i < 3; ++i) {
        if (!(dObjs->m_VertexBuffer[i] =
                  render->CreateVertexBuffer(triVBufSize, VBF_DYNAMIC, VBF_PNTBTC))) {
            CLog::LogCheckFailed("!(dObjs->m_VertexBuffer[i] = render->CreateVertexBuffer("
                                 "triVBufSize, VBF_DYNAMIC, VBF_PNTBTC))",
                                 "render\\rendergrass", 82);
            return false;
        }
    }
    if (!(dObjs->m_IndexBuffer = render->CreateIndexBuffer(triIndexSize, 0))) {
        CLog::LogCheckFailed("!(dObjs->m_IndexBuffer = render->CreateIndexBuffer(triIndexSize, 0))",
                             "render\\rendergrass", 86);
        return false;
    }

    // One strip: every straw but the first starts by repeating its first index, every
    // straw ends by repeating its last, which joins straws by degenerate triangles.
    uint16_t* out = static_cast<uint16_t*>(dObjs->m_IndexBuffer->Lock());
    if (out) {
        // At most 5500 indices, below 0xFFFF, so the buffer is 16-bit and matches uint16_t writes.
        // For S = 1 and two straws: 0 1 2 3 3, 4 4 5 6 7 7, then 7, twelve in all, n(2S + 4). Each
        // straw's first real index falls at an even strip position, keeping one winding.
        const int perStraw = 2 * S + 2;
        for (int k = 0; k < m_StrawsPerBatch; ++k) {
            const int first = k * perStraw;
            if (k > 0)
                *out++ = uint16_t(first);
            for (int v = 0; v < perStraw; ++v)
                *out++ = uint16_t(first + v);
            *out++ = uint16_t(first + perStraw - 1);
        }
        *out++ = uint16_t(m_StrawsPerBatch * perStraw - 1);
        dObjs->m_IndexBuffer->Unlock();
    }
    return true;
}

void CRenderGrass::InvalidateDevice(CRender* render)
{
    m_DeviceObjects[render->GetDeviceIndex()].Release();
}

namespace {

void WriteVertex(SVertexPNTBTC* v, const CVector3& p, uint32_t color, float u, float t)
{
    SetVertexPNTBTC(*v, p, color, u, t, {0.0f, 0.0f, -1.0f}, {1.0f, 0.0f, 0.0f},
                    {0.0f, -1.0f, 0.0f});
}

// 2S + 2 vertices: rows from the tip (row 0) to the base (row S), plus side first.
SVertexPNTBTC* WriteStraw(SVertexPNTBTC* out, const CGrassStraw& s, int segments, float tipFactor)
{
    // Rows between tip and base follow the quadratic Bézier tip, middle, base at u = j / S. For S
    // = 2, row 1 is 0.25 tip + 0.5 middle + 0.25 base. The tip's half-width is scaled by tipFactor
    // and widens toward the base.
    const uint32_t color = ColorToPacked(s.m_Color);
    const CVector3 side = s.m_Side * s.m_Width;
    const CVector3 tipSide = side * tipFactor;
    const CVector3 tipP = s.m_Tip + tipSide, tipM = s.m_Tip - tipSide;
    const CVector3 midP = s.m_Middle + side, midM = s.m_Middle - side;
    const CVector3 baseP = s.m_Base + side, baseM = s.m_Base - side;
    const float step = 1.0f / float(segments);
    float u = 0.0f;
    for (int j = 0; j <= segments; ++j) {
        CVector3 plus, minus;
        if (j == 0) {
            plus = tipP;
            minus = tipM;
        } else if (j == segments) {
            plus = baseP;
            minus = baseM;
            // Set exactly so summed steps cannot leave the base row short of 1.
            u = 1.0f;
        } else {
            const float a = (1.0f - u) * (1.0f - u), b = 2.0f * u * (1.0f - u), c = u * u;
            plus = tipP * a + midP * b + baseP * c;
            minus = tipM * a + midM * b + baseM * c;
        }
        // Texture u is 0 on the plus side and 1 on the minus side; v runs from 0 at the tip to 1
        // at the base.
        WriteVertex(out++, plus, color, 0.0f, u);
        WriteVertex(out++, minus, color, 1.0f, u);
        u += step;
    }
    return out;
}

} // namespace

void CRenderGrass::Draw(CRender* render)
{
    SDeviceObjects* dObjs = &m_DeviceObjects[render->GetDeviceIndex()];
    if (!dObjs->m_VertexBuffer[m_CurrentBuffer] || !dObjs->m_IndexBuffer || m_StrawsPerBatch <= 0)
        return;
    // The index buffer was built for this count.
    const int S = m_BufferSegments;
    render->SetIndexBuffer(dObjs->m_IndexBuffer);
    for (CGrassCluster* c = m_pFirstCluster; c; c = c->m_pNext) {
        const CGrassStraw* straws = c->m_Straws.GetData();
        const int count = std::min(c->m_Straws.m_Count, c->m_Straws.m_Capacity);
        for (int first = 0; first < count; first += m_StrawsPerBatch) {
            const int n = std::min(m_StrawsPerBatch, count - first);
            CVertexBuffer* vb = dObjs->m_VertexBuffer[m_CurrentBuffer];
            SVertexPNTBTC* out = static_cast<SVertexPNTBTC*>(vb->Lock());
            // A failed lock ends the whole draw, later clusters included.
            if (!out)
                return;
            for (int k = 0; k < n; ++k)
                out = WriteStraw(out, straws[first + k], S, m_TipWidth);
            vb->Unlock();
            render->SetIndexBuffer(dObjs->m_IndexBuffer);
            render->SetVertexBuffer(vb);
            // n straws use n(2S + 4) indices, so n(2S + 4) - 2 triangles; the instance count 0 is
            // not above 1, so the draw is not instanced.
            render->DrawIndexedPrimitive(PT_TriangleStrip, (2 * S + 2) * n, (2 * S + 4) * n - 2, 0);
            // The next batch writes the next of the three vertex buffers.
            m_CurrentBuffer = (m_CurrentBuffer + 1) % 3;
        }
    }
}

void CRenderGrass::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                                    CCamera* camera, CPDEffect* effect)
{
    QueueDrawingRecords(queue, instances, camera, effect, this);
}
