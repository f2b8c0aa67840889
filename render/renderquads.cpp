/*
 * Keeps a quad batch's vertices in memory and draws them through device buffers. Reserve sizes the
 * storage within the budgets, and RestoreDevice makes the buffers and records the batch capacity
 * they were made with. Draw copies at most that many quads at a time into the next vertex buffer
 * of the rotation. AddLineQuads writes thick segments into such storage.
 */
#include "render/renderquads.h"

#include "app/log.h"
#include "render/indexbuffer.h"
#include "render/renderlines.h"
#include "render/vertexbuffer.h"
#include "util/sizebudget.h"

#include <algorithm>
#include <cstring>

CRenderQuads::CRenderQuads() = default;

CRenderQuads::~CRenderQuads() = default;

bool CRenderQuads::Reserve(int n)
{
    // Owners size the batch from outside data (text lengths, port values); a request
    // past the size budget is refused and the batch keeps its size.
    if (n < 0)
        n = 0;
    // The size check runs before the memory check, so a request refused by both logs only the size
    // line. Each flag is set on its refusal and stays set, so later refusals of the same kind log
    // nothing.
    if (!FitsSizeBudget(4 * int64_t(n), int64_t(sizeof(SVertexPNTBTC)))) {
        if (!m_SizeLogged)
            CLog::Log("Quad batch of %d quads refused", n);
        m_SizeLogged = true;
        return false;
    }
    if (!m_Vertices.AdmitsCapacity(4 * int64_t(n))) {
        if (!m_MemoryLogged)
            CLog::Log("Quad batch of %d quads refused: above the memory budget of the scene", n);
        m_MemoryLogged = true;
        return false;
    }
    m_QuadCount = n;
    m_Vertices.SetCapacity(4 * m_QuadCount);
    return true;
}

bool CRenderQuads::RestoreDevice(CRender* render)
{
    SDeviceObjects* dObjs = &m_DeviceObjects[render->GetDeviceIndex()];
    // A second restore replaces the buffers instead of leaking them.
    InvalidateDevice(render);
    // The check texts are the resource checks' own spelling, kept for the log.
    for (int i = 0; i < 3; ++i) {
        // A failure returns before m_MadeBufferQuads is written, so it stays 0 from
        // InvalidateDevice and Draw draws nothing until a restore succeeds.
        if (!(dObjs->m_VertexBuffer[i] =
                  render->CreateVertexBuffer(4 * m_RenderBufferQuads, VBF_DYNAMIC, VBF_PNTBTC))) {
            CLog::LogCheckFailed("!(dObjs->m_VertexBuffer[i] = render->CreateVertexBuffer("
                                 "4*m_RenderBufferQuads, VBF_DYNAMIC, VBF_PNTBTC))",
                                 "render\\renderquads", 50);
            return false;
        }
    }
    if (!(dObjs->m_IndexBuffer = render->CreateIndexBuffer(6 * m_RenderBufferQuads, 0))) {
        CLog::LogCheckFailed(
            "!(dObjs->m_IndexBuffer = render->CreateIndexBuffer(6*m_RenderBufferQuads, 0))",
            "render\\renderquads", 53);
        return false;
    }

    // Quad q: 4q .. 4q+3, then 4q+3 and 4q+4 join it to the next quad by degenerate
    // triangles. The last quad's join repeats its own last vertex so no index names a
    // vertex past the buffer.
    const int vertexCount = 4 * m_RenderBufferQuads;
    const int indexCount = 6 * m_RenderBufferQuads;
    void* data = dObjs->m_IndexBuffer->Lock();
    if (data) {
        const bool wide = dObjs->m_IndexBuffer->Is32Bit();
        for (int q = 0; q < m_RenderBufferQuads; ++q) {
            const int base = 4 * q;
            // Example with 500 quads: the buffer holds vertices 0 to 1999. Quad 499 has base 1996,
            // and base + 4 = 2000 is not below 2000, so its join uses 1999.
            const int next = base + 4 < vertexCount ? base + 4 : base + 3;
            const unsigned idx[6] = {unsigned(base),     unsigned(base + 1), unsigned(base + 2),
                                     unsigned(base + 3), unsigned(base + 3), unsigned(next)};
            for (int k = 0; k < 6; ++k) {
                if (wide)
                    static_cast<uint32_t*>(data)[6 * q + k] = idx[k];
                else
                    static_cast<uint16_t*>(data)[6 * q + k] = uint16_t(idx[k]);
            }
        }
        (void)indexCount;
        dObjs->m_IndexBuffer->Unlock();
    }
    m_MadeBufferQuads[render->GetDeviceIndex()] = m_RenderBufferQuads;
    return true;
}

void CRenderQuads::InvalidateDevice(CRender* render)
{
    m_DeviceObjects[render->GetDeviceIndex()].Release();
    m_MadeBufferQuads[render->GetDeviceIndex()] = 0;
}

void CRenderQuads::Draw(CRender* render)
{
    Draw(render, m_DrawCount);
}

void CRenderQuads::Draw(CRender* render, int count)
{
    CCallStackScope scope("CRenderQuads::Draw");
    SDeviceObjects* dObjs = &m_DeviceObjects[render->GetDeviceIndex()];
    // Example: buffers made with 500 quads, then m_RenderBufferQuads raised to 800. The batch
    // stays 500 until the next restore, so no copy overruns a vertex buffer.
    const int batch = std::min(m_RenderBufferQuads, m_MadeBufferQuads[render->GetDeviceIndex()]);
    if (!dObjs->m_IndexBuffer || batch <= 0)
        return;
    if (count <= 0)
        count = m_QuadCount;
    const SVertexPNTBTC* source = m_Vertices.GetData();
    // The owner may have set a count its storage does not hold.
    count = std::min(count, m_Vertices.m_Capacity / 4);
    for (int first = 0; first < count; first += batch) {
        const int n = std::min(batch, count - first);
        CVertexBuffer* vb = dObjs->m_VertexBuffer[m_CurrentBuffer];
        // A missing buffer or a failed lock stops the whole draw, leaving the quads of later
        // batches undrawn.
        if (!vb)
            return;
        void* target = vb->Lock();
        if (!target)
            return;
        std::memcpy(target, source + 4 * first, size_t(n) * 4 * sizeof(SVertexPNTBTC));
        vb->Unlock();
        render->SetIndexBuffer(dObjs->m_IndexBuffer);
        render->SetVertexBuffer(vb);
        // 6n strip indices give 6n - 2 triangles; the degenerate joins between quads have no area.
        render->DrawIndexedPrimitive(PT_TriangleStrip, 4 * n, 6 * n - 2, 0);
        // The next batch locks a different one of the three buffers than the one just drawn from;
        // the index persists between draws.
        m_CurrentBuffer = (m_CurrentBuffer + 1) % 3;
    }
}

namespace {

void SetVertex(SVertexPNTBTC* v, const CVector3& p, uint32_t color, float u, float t,
               const CVector3& side)
{
    v->x = p.x;
    v->y = p.y;
    v->z = p.z;
    std::memcpy(&v->r, &color, 4);
    v->u = u;
    v->v = t;
    v->nx = 0.0f;
    v->ny = 0.0f;
    v->nz = -1.0f;
    v->tx = side.x;
    v->ty = side.y;
    v->tz = side.z;
    // normal x tangent for the normal (0, 0, -1): (side.y, -side.x, 0).
    v->bx = side.y;
    v->by = -side.x;
    v->bz = 0.0f;
    v->unused = 0;
}

} // namespace

SVertexPNTBTC* AddLineQuads(SVertexPNTBTC* out, const CVector3& from, const CVector3& to,
                            float width, uint32_t color, int across, int along, float uRepeat,
                            float vRepeat)
{
    const CVector3 d = to - from;
    // The side is d turned a quarter turn in the xy plane. Example from (0, 0, 0) to (2, 0, 0):
    // side (0, 2, 0) normalises to (0, 1, 0), and width 1 gives half = (0, 0.5, 0).
    CVector3 side = {-d.y, d.x, 0.0f};
    const float lengthSq = side.x * side.x + side.y * side.y;
    // A segment along z (or of no length) has no side direction.
    side = lengthSq > 0.0f ? side * FastInvSqrt(lengthSq) : CVector3{0.0f, 0.0f, 0.0f};
    const CVector3 half = side * (width * 0.5f);

    // Counts of 0 or below also land here when both are below 2, so across 0 with along 1 still
    // writes one quad.
    if (across < 2 && along < 2) {
        // For that example the vertices are (0, -0.5), (2, -0.5), (0, 0.5), (2, 0.5). The strip's
        // two triangles share the diagonal from the second to the third.
        SetVertex(out++, from - half, color, 0.0f, 0.0f, side);
        SetVertex(out++, to - half, color, 0.0f, vRepeat, side);
        SetVertex(out++, from + half, color, uRepeat, 0.0f, side);
        SetVertex(out++, to + half, color, uRepeat, vRepeat, side);
        return out;
    }
    // Only a grid with one count of 2 or more gets here. If the other is 0 or below, nothing is
    // written, e.g. across 3 with along 0.
    if (across <= 0 || along <= 0)
        return out;

    const CVector3 start = from - half;
    const CVector3 full = half * 2.0f;
    // c and t advance by repeated addition, so the far edges reach 1 only up to float rounding;
    // across 2 gives columns at c = 0, 0.5 and 1.
    const float stepT = 1.0f / float(along);
    const float stepC = 1.0f / float(across);
    auto corner = [&](SVertexPNTBTC* v, float c, float t) {
        SetVertex(v, start + full * c + d * t, color, c * uRepeat, t * vRepeat, side);
    };
    float t = 0.0f;
    for (int j = 0; j < along; ++j) {
        const float t1 = t + stepT;
        float c = 0.0f;
        for (int i = 0; i < across; ++i) {
            const float c1 = c + stepC;
            corner(out++, c, t);
            corner(out++, c, t1);
            corner(out++, c1, t);
            corner(out++, c1, t1);
            c = c1;
        }
        t = t1;
    }
    return out;
}

void CRenderQuads::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                                    CCamera* camera, CPDEffect* effect, int count)
{
    SetDrawCount(count);
    if (!effect)
        return;
    QueueDrawingRecords(queue, instances, camera, effect, this);
}
