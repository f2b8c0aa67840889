/*
 * Shatters a 6 by 6 plane at z = 0 into triangle pieces. BuildPieces scatters points in one of two
 * layouts and triangulates them; each piece gets three corners holding home, current and previous
 * positions, plus an initial kick. Simulate moves the corners through a cycle: rest, a Verlet fall
 * with a floor, an eased return home, then a rebuild. Update advances the cycle clock and runs
 * Simulate in fixed steps. RestoreDevice creates three rotating dynamic vertex buffers and one
 * index buffer, which Draw fills batch by batch; Draw does nothing until RestoreDevice has
 * succeeded.
 */
#include "nodes/object/shatternode.h"

#include "app/log.h"
#include "nodes/object/objectports.h"
#include "render/indexbuffer.h"
#include "render/render.h"
#include "render/renderlines.h"
#include "render/vertexbuffer.h"
#include "scene/frameinfo.h"
#include "util/randomvector.h"
#include "util/safeint.h"

#include <QEasingCurve>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

using namespace objectports;

// Shared by every Shatter node: -1 until the first build picks a layout at random, after which
// each build by any node flips it between 0 and 1.
int CShatterNode::s_LayoutToggle = -1;

namespace {

struct SVertexPNTC {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
    uint32_t color;
};
static_assert(sizeof(SVertexPNTC) == 36, "VBF_PNTC is 36 bytes");

// Vertices per vertex buffer and indices in the index buffer; a batch writes three vertices per
// piece.
constexpr int kBufferVertices = 3000;

float Dist2(const float* a, const float* b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

} // namespace

CNodeInfo* CShatterNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(2, "Shatter", []() -> CNode* { return new CShatterNode; });
        i->m_Desc = "Shatters a 2d plane";
        AddVector(i, "Gravity", "Direction and strength of gravity", 0, -0.9f, 0);
        AddFloat(i, "ShatterDelay", "How long to wait before the object is shattered (Sec)", 2, 0,
                 1000, 0.01f);
        AddFloat(i, "ShatterTime", "How long time the shatter process will last (Sec)", 12, 0, 1000,
                 0.01f);
        AddFloat(i, "RebuildTime", "Minimum time to rebuilt the object again (Sec)", 0.25f, 0, 1000,
                 0.01f);
        AddFloat(i, "RebuildTimeVar", "Variation time added to the rebuild tim (Sec)", 4, 0, 1000,
                 0.01f);
        AddInt(i, "NumPoints", "Number of points", 1000, 1, 100000);
        i->AddInPort(new CPortEffect("Effect", "Effect applied to the object"));
        AddObjectOutput(i);
        return i;
    }();
    return info;
}

bool CShatterNode::Init()
{
    m_pGravity = static_cast<CPortVector*>(FindInPort("Gravity"));
    m_pShatterDelay = static_cast<CPortFloat*>(FindInPort("ShatterDelay"));
    m_pShatterTime = static_cast<CPortFloat*>(FindInPort("ShatterTime"));
    m_pRebuildTime = static_cast<CPortFloat*>(FindInPort("RebuildTime"));
    m_pRebuildTimeVar = static_cast<CPortFloat*>(FindInPort("RebuildTimeVar"));
    m_pNumPoints = static_cast<CPortInt*>(FindInPort("NumPoints"));
    m_pEffect = static_cast<CPortEffect*>(FindInPort("Effect"));
    m_pObject = static_cast<CPortObject*>(FindOutPort("Object"));
    // Buffers start null, so InvalidateDevice releases only what RestoreDevice created and Draw
    // returns before any exist.
    for (CVertexBuffer*& vb : m_VertexBuffer)
        vb = nullptr;
    m_IndexBuffer = nullptr;
    m_PiecesPerBatch = 0;
    m_CurrentBuffer = 0;
    m_StepAccumulator = 0.0f;
    // 100000 exceeds any D + T + R + V the port ranges allow (at most 4 × 1000), so the first step
    // takes the rebuild branch.
    m_ShatterClock = 100000.0f; // the first simulated step builds a pattern
    return true;
}

void CShatterNode::Update(float, CFrameInfo* frame)
{
    m_pObject->m_pData = static_cast<CPDObject*>(this);
    if (!frame)
        return;
    UpdateInputs(frame->m_Time);
    m_ShatterClock += frame->m_Dt;
    // The clock advances by frame dt, and the step accumulator by dt divided by the time scale. At
    // most one step of about 1/30 runs per update, with the remainder carried; dt 0.05 at scale 1
    // leaves 0.0167.
    m_StepAccumulator += frame->m_Dt / frame->m_TimeScale;
    if (m_StepAccumulator < 0.033333335f)
        return;
    m_StepAccumulator -= 0.033333335f;
    Simulate();
}

void CShatterNode::Simulate()
{
    // Gravity is multiplied by 1/900, the square of the 1/30 step, so it enters the positions as a
    // per-step displacement.
    const float g[3] = {m_pGravity->m_Value[0] * 0.0011111113f,
                        m_pGravity->m_Value[1] * 0.0011111113f,
                        m_pGravity->m_Value[2] * 0.0011111113f};
    const float c = m_ShatterClock;
    const float D = m_pShatterDelay->m_Value, T = m_pShatterTime->m_Value;
    const float R = m_pRebuildTime->m_Value, V = m_pRebuildTimeVar->m_Value;
    // Phases by the clock c: at rest before D, falling until D + T, easing home until D + T + R +
    // V, then the clock restarts on a new pattern.
    if (c < D) {
        // at rest
    } else if (c < D + T) {
        for (int i = 0; i < m_Pieces.m_Count; ++i) {
            for (CShatterVertex& v : m_Pieces[i].corner) {
                float next[3];
                for (int k = 0; k < 3; ++k)
                    next[k] = v.cur[k] + (v.cur[k] - v.prev[k]) * 0.995f + g[k];
                const float delta[3] = {next[0] - v.cur[0], next[1] - v.cur[1], next[2] - v.cur[2]};
                // The unclamped height measures how far the corner went below the floor at y = -3.
                const float unclampedY = next[1];
                std::memcpy(v.prev, v.cur, sizeof(v.cur));
                std::memcpy(v.cur, next, sizeof(next));
                if (unclampedY < -3.0f) {
                    v.cur[1] = -3.0f;
                    const float moved =
                        delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2];
                    const float depth = (-3.0f - unclampedY) * (-3.0f - unclampedY);
                    // A corner bounces only when both the step and the penetration pass a small
                    // threshold; otherwise it is only clamped, with prev left at its old position.
                    if (moved > 0.00001f && depth > 0.00001f) {
                        // Tangential motion damped, the normal one reflected at half speed.
                        v.prev[0] = v.cur[0] - 0.25f * delta[0];
                        // Example: with delta (0.4, -0.2, 0) the next velocity is (0.1, 0.1, 0).
                        v.prev[1] = -3.0f + 0.5f * delta[1];
                        v.prev[2] = v.cur[2] - 0.25f * delta[2];
                    }
                }
            }
        }
    } else if (c < D + T + R + V) {
        QEasingCurve curve(QEasingCurve::OutQuad);
        for (int i = 0; i < m_Pieces.m_Count; ++i) {
            CShatterPiece& piece = m_Pieces[i];
            // Each piece's return lasts R + delay × V, so pieces arrive at different times.
            // Example with R 0.25, V 4 and delay 0.5: the return lasts 2.25 s; at 1.125 s p is
            // 0.5, and OutQuad gives 0.75 of the way.
            float p = (c - (D + T)) / (R + piece.delay * V);
            // A zero duration gives infinity or NaN; both fail p < 1 and count as done.
            if (!(p < 1.0f))
                p = 1.0f; // also a rebuild time of 0
            const float e = float(curve.valueForProgress(p));
            for (CShatterVertex& v : piece.corner)
                for (int k = 0; k < 3; ++k)
                    v.cur[k] = v.prev[k] + (v.home[k] - v.prev[k]) * e;
        }
    } else {
        // BuildPieces sets prev from home and the kick, so the next fall starts afresh; if
        // NumPoints is refused, the old pieces run the cycle again.
        m_ShatterClock = 0.0f;
        BuildPieces();
    }

    // Every step, in every phase, recomputes each normal from the current corners and pulls each
    // edge toward its rest length.
    for (int i = 0; i < m_Pieces.m_Count; ++i) {
        CShatterPiece& piece = m_Pieces[i];
        const float* a = piece.corner[0].cur;
        const float* b = piece.corner[1].cur;
        const float* cc = piece.corner[2].cur;
        const float ac[3] = {a[0] - cc[0], a[1] - cc[1], a[2] - cc[2]};
        const float ab[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
        float n[3] = {ac[1] * ab[2] - ac[2] * ab[1], ac[2] * ab[0] - ac[0] * ab[2],
                      ac[0] * ab[1] - ac[1] * ab[0]};
        const float inv = FastInvSqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int k = 0; k < 3; ++k)
            piece.normal[k] = n[k] * inv;
        for (int e = 0; e < 3; ++e) {
            float* P = piece.corner[e].cur;
            float* Q = piece.corner[(e + 1) % 3].cur;
            const float d[3] = {P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]};
            const float r = piece.rest[e];
            // Square-root-free correction against the squared rest length r: f is 0 at that
            // length, negative when the edge is longer and positive when shorter. Example with r 1
            // and squared length 4: f is 0.2 - 0.5 = -0.3, each end moves 0.3 d toward the other,
            // and the edge shrinks to 0.4 of its length.
            const float f = r / (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + r) - 0.5f;
            for (int k = 0; k < 3; ++k) {
                P[k] += d[k] * f;
                Q[k] -= d[k] * f;
            }
        }
    }
}

void CShatterNode::BuildPieces()
{
    if (s_LayoutToggle < 0)
        s_LayoutToggle = (SafeFloatToInt(RandomFloat() * 2.0f) + 1) % 2;
    else
        s_LayoutToggle = (s_LayoutToggle + 1) % 2;
    const int toggle = s_LayoutToggle;

    // The impact point and ring centre for layout 1, scaled by 1.5 in x and y.
    CVector3 centre;
    RandomSignedVector3(centre);
    centre.x *= 1.5f;
    centre.y *= 1.5f;

    const int n = m_pNumPoints->m_Value;
    // A refused count keeps the old pieces; the toggle has already flipped, and the message is
    // logged once per node.
    if (n > kMaxPoints) {
        if (!m_BudgetLogged)
            CLog::Log("Shatter: %d points refused (at most %d)", n, kMaxPoints);
        m_BudgetLogged = true;
        return;
    }
    // Room for either layout: n points for layout 0, or 5 plus five rings of n / 5 for layout 1.
    // Example n 1000: room is 2003, and layout 1 needs at most 1005.
    const int room = std::max(n, 5) + 3 + 5 * (std::max(n, 0) / 5);
    m_PointList.SetCapacity(room);
    CVector3* points = m_PointList.GetData();
    const CVector3 corners[4] = {{-3, 3, 0}, {3, 3, 0}, {3, -3, 0}, {-3, -3, 0}};
    int count = 0;
    // Layout 0: the four plane corners (fewer when n < 4), with the rest scattered at random over
    // the plane.
    if (toggle == 0) {
        count = std::max(n, 0);
        for (int i = 0; i < std::min(count, 4); ++i)
            points[i] = corners[i];
        for (int i = 4; i < count; ++i) {
            CVector3 r;
            RandomSignedVector3(r);
            points[i] = {3.0f * r.x, 3.0f * r.y, 0.0f};
        }
    } else {
        // Layout 1: the corners, the centre and five rings of n / 5 points, jittered by 0.4 ×
        // radius times random signed factors. Points off the plane are dropped, so count may fall
        // short; n below 5 gives only the five fixed points.
        for (int i = 0; i < 4; ++i)
            points[i] = corners[i];
        points[4] = {centre.x, centre.y, 0.0f};
        count = 5;
        const int m = std::max(n, 0) / 5;
        const float radii[5] = {0.25f, 0.5f, 1.0f, 2.0f, 4.0f};
        for (float t : radii) {
            for (int k = 0; k < m; ++k) {
                const float a = float(k) / float(m) * 6.2831855f;
                const float s1 = RandomSignedFloat();
                const float s2 = RandomSignedFloat();
                const float x = centre.x + std::cos(a) * t + s2 * t * 0.4f;
                const float y = centre.y + std::sin(a) * t + s1 * t * 0.4f;
                if (x >= -3.0f && x <= 3.0f && y >= -3.0f && y <= 3.0f)
                    points[count++] = {x, y, 0.0f};
            }
        }
    }

    m_Delaunay.Triangulate(points, count);
    const float minX = m_Delaunay.m_MinX, minY = m_Delaunay.m_MinY;
    const float w = m_Delaunay.m_MaxX - minX, h = m_Delaunay.m_MaxY - minY;
    // q spreads the rebuild delays: 0 or 1 by mean v, 2 or 3 by closeness to the texture centre
    // (centre pieces return slowest), 4 at random.
    const int q = std::min(SafeFloatToInt(RandomFloat() * 5.0f), 4);

    const int triangles = m_Delaunay.GetTriangleCount();
    m_Pieces.SetCapacity(triangles);
    m_Pieces.m_Count = triangles;
    for (int t = 0; t < triangles; ++t) {
        const SDelaunayTriangle& tri = m_Delaunay.GetTriangles()[t];
        CShatterPiece& piece = m_Pieces[t];
        const int idx[3] = {tri.p1, tri.p2, tri.p3};
        float meanU = 0.0f, meanV = 0.0f;
        for (int k = 0; k < 3; ++k) {
            CShatterVertex& v = piece.corner[k];
            const CVector3& p = points[idx[k]];
            // home, cur and prev start equal, so a piece rests until the kicks below shift prev.
            v.home[0] = v.cur[0] = v.prev[0] = p.x;
            v.home[1] = v.cur[1] = v.prev[1] = p.y;
            v.home[2] = v.cur[2] = v.prev[2] = 0.0f;
            v.u = (p.x - minX) / w;
            v.v = (p.y - minY) / h;
            meanU += v.u;
            meanV += v.v;
        }
        meanU /= 3.0f;
        meanV /= 3.0f;
        // Rest lengths are squared, as the edge correction in Simulate expects.
        for (int e = 0; e < 3; ++e)
            piece.rest[e] = Dist2(piece.corner[e].home, piece.corner[(e + 1) % 3].home);
        piece.normal[0] = piece.normal[1] = 0.0f;
        piece.normal[2] = 1.0f;
        if (q <= 1) {
            piece.delay = meanV;
        } else if (q <= 3) {
            const float du = 2.0f * meanU - 1.0f, dv = 2.0f * meanV - 1.0f;
            piece.delay = 1.0f - std::min(1.0f, std::sqrt(du * du + dv * dv) / 1.414214f);
        } else {
            piece.delay = RandomFloat();
        }
    }

    // Layout 0 blast from a point behind the plane: each corner within distance 10 has prev moved
    // back along the direction away from the point. The size is (1 - d/10)² × k, times 1 plus a
    // random signed factor. Example with d 5 and k 0.35: 0.0875 before that factor.
    if (toggle == 0) {
        const float u1 = RandomFloat(), u2 = RandomFloat(), u3 = RandomFloat();
        const float blast[3] = {0.0f, -2.0f * u2, -(u1 * 4.0f + 0.1f)};
        const float k = u3 * 0.3f + 0.2f;
        for (int t = 0; t < triangles; ++t) {
            for (CShatterVertex& v : m_Pieces[t].corner) {
                const float d2 = Dist2(v.cur, blast);
                if (d2 > 100.0f)
                    continue;
                const float d = std::sqrt(d2);
                const float H = (1.0f - d / 10.0f) * (1.0f - d / 10.0f) * k;
                const float s = RandomSignedFloat();
                for (int c = 0; c < 3; ++c) {
                    const float dir = d > 0.0f ? (v.cur[c] - blast[c]) / d : 0.0f;
                    v.prev[c] -= dir * H * (1.0f + s);
                }
            }
        }
    } else {
        // Layout 1 impact at the centre: each corner is pushed along a randomly tilted +z
        // direction by f², where f falls linearly from Nn at the centre to a at radius Rr and
        // beyond. Example with Nn 0.5 and a 0.01: 0.25 at the centre and 0.0001 past Rr.
        const float u1 = RandomFloat(), u2 = RandomFloat(), u3 = RandomFloat();
        const float Rr = u1 * 3.0f + 1.5f;
        const float Nn = u2 * 0.3f + 0.4f;
        const float a = (u3 * 0.02f + 0.01f) * Nn;
        const float hit[3] = {centre.x, centre.y, 0.0f};
        for (int t = 0; t < triangles; ++t) {
            for (CShatterVertex& v : m_Pieces[t].corner) {
                const float d = std::sqrt(Dist2(v.cur, hit));
                const float s1 = RandomSignedFloat();
                const float s2 = RandomSignedFloat();
                float tilt[3] = {s2 * 0.5f, s1 * 0.5f, 1.0f};
                const float len =
                    std::sqrt(tilt[0] * tilt[0] + tilt[1] * tilt[1] + tilt[2] * tilt[2]);
                const float f = (1.0f - std::min(d, Rr) / Rr) * (Nn - a) + a;
                const float H = f * f;
                for (int c = 0; c < 3; ++c)
                    v.prev[c] -= tilt[c] / len * H;
            }
        }
    }
}

bool CShatterNode::RestoreDevice(CRender* render)
{
    InvalidateDevice(render); // a second restore must not lose the first buffers
    // Draw checks this and the index buffer, so a failed restore draws nothing.
    m_PiecesPerBatch = kPiecesPerBatch;
    for (int i = 0; i < 3; ++i) {
        if (!(m_VertexBuffer[i] =
                  render->CreateVertexBuffer(kBufferVertices, VBF_DYNAMIC, VBF_PNTC))) {
            CLog::Log("FAILED : \"%s\" in \"%s\"(%ld)",
                      "!(dObjs->m_VertexBuffer[i] = render->CreateVertexBuffer(triVBufSize, "
                      "VBF_DYNAMIC, VBF_PNTC))",
                      "nodes\\object\\shatter", 254L);
            // Buffers made before a failure are kept until the next InvalidateDevice, which the
            // destructor also calls.
            return false;
        }
    }
    if (!(m_IndexBuffer = render->CreateIndexBuffer(kBufferVertices, 0))) {
        CLog::Log("FAILED : \"%s\" in \"%s\"(%ld)",
                  "!(dObjs->m_IndexBuffer = render->CreateIndexBuffer(triIndexSize, 0))",
                  "nodes\\object\\shatter", 258L);
        return false;
    }
    // Identity indices 0 to 2999 as 16-bit values, so each draw uses its vertices in the order
    // written.
    if (auto* indices = static_cast<uint16_t*>(m_IndexBuffer->Lock())) {
        for (int i = 0; i < kBufferVertices; ++i)
            indices[i] = uint16_t(i);
        m_IndexBuffer->Unlock();
    }
    m_CurrentBuffer = 0;
    return true;
}

CShatterNode::~CShatterNode()
{
    // InvalidateDevice ignores its render argument, so null is passed here.
    InvalidateDevice(nullptr);
}

void CShatterNode::InvalidateDevice(CRender*)
{
    for (CVertexBuffer*& vb : m_VertexBuffer) {
        if (vb)
            vb->Release();
        vb = nullptr;
    }
    if (m_IndexBuffer)
        m_IndexBuffer->Release();
    m_IndexBuffer = nullptr;
}

void CShatterNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                                    CCamera* camera)
{
    QueueDrawingRecords(queue, instances, camera, m_pEffect->m_pData,
                        static_cast<CPDObject*>(this));
}

void CShatterNode::Draw(CRender* render)
{
    if (!m_IndexBuffer || m_PiecesPerBatch <= 0)
        return;
    // Batches of m_PiecesPerBatch pieces each go into the next of the three vertex buffers in
    // turn; the rotation carries over across frames.
    for (int first = 0; first < m_Pieces.m_Count; first += m_PiecesPerBatch) {
        CVertexBuffer* vb = m_VertexBuffer[m_CurrentBuffer];
        if (!vb)
            return;
        const int pieces = std::min(m_PiecesPerBatch, m_Pieces.m_Count - first);
        auto* out = static_cast<SVertexPNTC*>(vb->Lock());
        if (!out)
            return;
        for (int i = 0; i < pieces; ++i) {
            const CShatterPiece& piece = m_Pieces[first + i];
            for (const CShatterVertex& v : piece.corner) {
                *out++ = {v.cur[0],        v.cur[1], v.cur[2], piece.normal[0], piece.normal[1],
                          piece.normal[2], v.u,      v.v,      0xFFFFFFFFu};
            }
        }
        vb->Unlock();
        render->SetIndexBuffer(m_IndexBuffer);
        render->SetVertexBuffer(vb);
        render->DrawIndexedPrimitive(PT_TriangleList, pieces * 3, pieces, 0);
        m_CurrentBuffer = (m_CurrentBuffer + 1) % 3;
    }
}
