/*
 * Stores point batches as raw records whose size depends on the mode and draws them in several
 * ways. Modes 0, 1 and 5 copy records straight into vertex buffers as points, lines or point
 * sprites; modes 2 and 3 expand each sized point into a camera-facing quad or three crossed quads
 * drawn as indexed triangle strips. Mode 4 draws nothing itself: AddToRenderQueue makes one record
 * per point and queues another node over them. SetMode is followed by RestoreDevice, which builds
 * the buffers the current mode needs, and every draw rotates through three vertex buffers via
 * m_CurrentBuffer.
 */
#include "render/renderpoints.h"

#include "app/log.h"
#include "nodes/node.h"
#include "render/indexbuffer.h"
#include "render/render.h"
#include "render/renderqueue.h"
#include "render/vertexbuffer.h"
#include "util/matrix.h"
#include "util/sizebudget.h"
#include "util/vector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int CRenderPoints::GetRecordSize(int mode)
{
    // Bytes per record: a mode-1 record holds two 16-byte line ends, modes 2 to 4 a 28-byte sized
    // point, mode 5 20 bytes, every other mode one 16-byte point.
    switch (mode) {
    case 1:
        return 32;
    case 2:
    case 3:
    case 4:
        return 28;
    case 5:
        return 20;
    default:
        return 16;
    }
}

int CRenderPoints::GetRecordKind(int mode)
{
    // Groups modes by record layout: 1 for lines, 2 for the sized-point modes 2 to 4, 3 for mode
    // 5, 0 for all others.
    if (mode == 1)
        return 1;
    if (mode >= 2 && mode <= 4)
        return 2;
    if (mode == 5)
        return 3;
    return 0;
}

void CRenderPoints::ColorFromPacked(uint32_t packed, float* rgba)
{
    // Byte i of the packed value becomes channel i scaled to 0..1; 0x80FF0000 gives (0, 0, 1,
    // 0.502).
    for (int i = 0; i < 4; ++i)
        rgba[i] = float((packed >> (8 * i)) & 0xFF) / 255.0f;
}

bool CRenderPoints::SetMode(int mode, int n)
{
    if (n < 0)
        n = 0;
    // The capacity comes from port values: records past the size budget are refused and
    // the batch keeps its mode and size.
    if (!FitsSizeBudget(n, GetRecordSize(mode))) {
        if (!m_SizeLogged)
            CLog::Log("Point batch of %d points refused", n);
        m_SizeLogged = true;
        return false;
    }
    // Both checks run before any field changes, so a refusal keeps mode, count and data as they
    // were; capacity is in bytes, so 100 points in mode 2 need 2800.
    if (!m_PointData.AdmitsCapacity(int64_t(n) * GetRecordSize(mode))) {
        if (!m_MemoryLogged)
            CLog::Log("Point batch of %d points refused: above the memory budget of the scene", n);
        m_MemoryLogged = true;
        return false;
    }
    m_Mode = mode;
    m_PointCount = n;
    m_PointData.SetCapacity(n * GetRecordSize(mode));
    return true;
}

bool FillQuadIndices(CIndexBuffer* buffer, int quads, bool swapMiddle)
{
    void* data = buffer->Lock();
    if (!data)
        return false;
    // Each quad adds six strip indices: its four corners, then its last corner again and the next
    // quad's first, joining consecutive quads through degenerate triangles; swapMiddle exchanges
    // corners 1 and 2, which reverses the triangles' vertex order.
    const int a = swapMiddle ? 2 : 1;
    const int b = swapMiddle ? 1 : 2;
    for (int q = 0; q < quads; ++q) {
        const uint32_t pattern[6] = {uint32_t(4 * q),     uint32_t(4 * q + a), uint32_t(4 * q + b),
                                     uint32_t(4 * q + 3), uint32_t(4 * q + 3), uint32_t(4 * q + 4)};
        for (int k = 0; k < 6; ++k) {
            // The index width is tested per index, so one fill serves both 16- and 32-bit buffers.
            if (buffer->Is32Bit())
                static_cast<uint32_t*>(data)[6 * q + k] = pattern[k];
            else
                static_cast<uint16_t*>(data)[6 * q + k] = uint16_t(pattern[k]);
        }
    }
    buffer->Unlock();
    return true;
}

bool CRenderPoints::RestoreDevice(CRender* render)
{
    // A second restore (after a change of mode or size) replaces the buffers.
    m_DeviceObjects.Release();
    SBatchDeviceObjects* dObjs = &m_DeviceObjects;
    // Mode 4 draws through the records it queues under another node, so it needs no buffers.
    if (m_Mode == 4)
        return true;
    if (m_Mode == 5) {
        for (int i = 0; i < 3; ++i)
            GLIMRA_CHECK(dObjs->m_VertexBuffer[i] =
                             render->CreateVertexBuffer(m_RenderBufferPoints, VBF_DYNAMIC, VBF_PCS),
                         "render\\renderpoints", 118);
        return true;
    }
    if (!DrawsQuads(m_Mode)) {
        for (int i = 0; i < 3; ++i)
            GLIMRA_CHECK(dObjs->m_VertexBuffer[i] =
                             render->CreateVertexBuffer(m_RenderBufferPoints, VBF_DYNAMIC, VBF_PC),
                         "render\\renderpoints", 125);
        return true;
    }
    // Quad modes write four full vertices per point and share one index buffer filled once here,
    // since the index pattern depends only on the quad count.
    for (int i = 0; i < 3; ++i)
        GLIMRA_CHECK(dObjs->m_VertexBuffer[i] = render->CreateVertexBuffer(4 * m_RenderBufferQuads,
                                                                           VBF_DYNAMIC, VBF_PNTBTC),
                     "render\\renderpoints", 132);
    GLIMRA_CHECK(dObjs->m_IndexBuffer = render->CreateIndexBuffer(6 * m_RenderBufferQuads, 0),
                 "render\\renderpoints", 136);
    FillQuadIndices(dObjs->m_IndexBuffer, m_RenderBufferQuads, false);
    return true;
}

void CRenderPoints::InvalidateDevice(CRender*)
{
    m_DeviceObjects.Release();
}

void CRenderPoints::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                                     CCamera* camera, CPDEffect* effect, CNode* object, int count)
{
    // The draw count is fixed before any early return; a count of 0 or less means every point.
    m_DrawCount = count > 0 ? count : m_PointCount;
    if (!object) {
        if (effect)
            QueueDrawingRecords(queue, instances, camera, effect, this);
        return;
    }
    if (m_Mode < 2 || m_Mode > 4)
        return;

    // Never more records than the point data holds.
    const int n = std::min(m_DrawCount, m_PointData.m_Capacity / 28);
    const SSizedPoint* points = SizedPoints();
    for (CRenderItem* instance : *instances) {
        CRenderItemList temporary;
        // Stops once the queue reports full, so a large batch may queue only its first points.
        for (int i = 0; i < n && !queue->CheckFull(); ++i) {
            const SSizedPoint& p = points[i];
            CRenderItem* item = queue->AllocItem();
            // With row vectors the local scale-and-translate matrix comes first, so the point's
            // size and position apply inside the instance's transform.
            float local[16];
            MatrixIdentity(local);
            local[0] = p.sx;
            local[5] = p.sy;
            local[10] = p.sz;
            local[12] = p.x;
            local[13] = p.y;
            local[14] = p.z;
            MatrixMultiply(item->m_Matrix, local, instance->m_Matrix);
            float color[4];
            ColorFromPacked(p.color, color);
            for (int c = 0; c < 4; ++c)
                item->m_Color[c] = color[c] * instance->m_Color[c];
            temporary.Append(item);
        }
        // The records are gathered in a temporary list so the other node is queued with exactly
        // these points as its instances; afterwards they become children of the instance.
        CNode::AddToRenderQueueGuarded(object, queue, &temporary, camera);
        instance->m_Children.MoveAllFrom(temporary);
    }
}

void* CRenderPoints::LockCurrent()
{
    CVertexBuffer* buffer = m_DeviceObjects.m_VertexBuffer[m_CurrentBuffer];
    return buffer ? buffer->Lock() : nullptr;
}

void CRenderPoints::DrawCopied(CRender* render, int n, int recordBytes, int verticesPerItem,
                               int capacity, int type)
{
    const unsigned char* records = m_PointData.GetData();
    // Records are copied byte for byte, so their layout must match the buffer's vertex format; a
    // mode-1 item is two 16-byte vertices, which is why its batch capacity is halved.
    const int itemBytes = recordBytes * verticesPerItem;
    // Clamps to whole items actually stored: 100 bytes of mode-0 data allow at most 6 points.
    n = std::min(n, m_PointData.m_Capacity / itemBytes);
    while (n > 0) {
        const int batch = std::min(n, capacity);
        void* vertices = LockCurrent();
        if (!vertices)
            return;
        std::memcpy(vertices, records, size_t(batch) * size_t(itemBytes));
        CVertexBuffer* buffer = m_DeviceObjects.m_VertexBuffer[m_CurrentBuffer];
        buffer->Unlock();
        render->SetIndexBuffer(nullptr);
        render->SetVertexBuffer(buffer);
        render->DrawPrimitive(type, 0, batch);
        m_CurrentBuffer = (m_CurrentBuffer + 1) % 3;
        records += size_t(batch) * size_t(itemBytes);
        n -= batch;
    }
}

void CRenderPoints::DrawQuadBatch(CRender* render, int quads)
{
    // The caller must have locked the current buffer and written its vertices; this unlocks it,
    // draws and advances the rotation.
    CVertexBuffer* buffer = m_DeviceObjects.m_VertexBuffer[m_CurrentBuffer];
    buffer->Unlock();
    render->SetIndexBuffer(m_DeviceObjects.m_IndexBuffer);
    render->SetVertexBuffer(buffer);
    render->DrawIndexedPrimitive(PT_TriangleStrip, 4 * quads, QuadStripPrimitives(quads), 0);
    m_CurrentBuffer = (m_CurrentBuffer + 1) % 3;
}

namespace {

CVector3 Normalised(const CVector3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? v * (1.0f / length) : CVector3{0.0f, 0.0f, 0.0f};
}

CVector3 Scaled(const SSizedPoint& p, const CVector3& v)
{
    return {p.sx * v.x, p.sy * v.y, p.sz * v.z};
}

} // namespace

void CRenderPoints::DrawFacingQuads(CRender* render, int n)
{
    // The camera's axes in object space: rows of (world × view) transposed.
    float m[16];
    MatrixMultiply(m, render->GetTransform(TS_World), render->GetTransform(TS_View));
    MatrixTranspose(m);
    const CVector3 right{m[0], m[1], m[2]};
    const CVector3 up{m[4], m[5], m[6]};
    const CVector3 forward{m[8], m[9], m[10]};
    const CVector3 back = forward * -1.0f;
    const CVector3 corners[4] = {(right + up) * -1.0f, right - up, up - right, right + up};
    CVector3 normals[4];
    for (int j = 0; j < 4; ++j)
        normals[j] = Normalised(back + (corners[j] - back) * m_NormalFactor);
    const CVector3 binormal = up * -1.0f;

    const SSizedPoint* points = SizedPoints();
    while (n > 0) {
        const int batch = std::min(n, m_RenderBufferQuads);
        auto* v = static_cast<SVertexPNTBTC*>(LockCurrent());
        if (!v)
            return;
        for (int i = 0; i < batch; ++i, v += 4) {
            const SSizedPoint& p = points[i];
            const CVector3 pos{p.x, p.y, p.z};
            // Corners go bottom-left, bottom-right, top-left, top-right with uv (0,0), (1,0),
            // (0,1), (1,1), the order a four-vertex strip needs; the camera axes are scaled per
            // component by sx, sy and sz.
            SetVertexPNTBTC(v[0], pos - Scaled(p, right + up), p.color, 0, 0, normals[0], right,
                            binormal);
            SetVertexPNTBTC(v[1], pos + Scaled(p, right - up), p.color, 1, 0, normals[1], right,
                            binormal);
            SetVertexPNTBTC(v[2], pos - Scaled(p, right - up), p.color, 0, 1, normals[2], right,
                            binormal);
            SetVertexPNTBTC(v[3], pos + Scaled(p, right + up), p.color, 1, 1, normals[3], right,
                            binormal);
        }
        DrawQuadBatch(render, batch);
        points += batch;
        n -= batch;
    }
}

void CRenderPoints::DrawCrossedQuads(CRender* render, int n)
{
    const CVector3 zero{0.0f, 0.0f, 0.0f};
    // Each point takes three quads, so a batch holds a third of the quad capacity: with 1000
    // quads, 333 points or 999 quads.
    const int capacity = std::max(1, m_RenderBufferQuads / 3);
    const SSizedPoint* points = SizedPoints();
    while (n > 0) {
        const int batch = std::min(n, capacity);
        auto* v = static_cast<SVertexPNTBTC*>(LockCurrent());
        if (!v)
            return;
        for (int i = 0; i < batch; ++i) {
            const SSizedPoint& p = points[i];
            // One quad in each of the XY, XZ and YZ planes through the point, with half-sizes sx,
            // sy and sz; the low two bits of k give uv (0,0), (1,0), (0,1), (1,1) within each
            // quad.
            const CVector3 corners[12] = {
                {p.x - p.sx, p.y + p.sy, p.z}, {p.x - p.sx, p.y - p.sy, p.z},
                {p.x + p.sx, p.y + p.sy, p.z}, {p.x + p.sx, p.y - p.sy, p.z},
                {p.x - p.sx, p.y, p.z + p.sz}, {p.x - p.sx, p.y, p.z - p.sz},
                {p.x + p.sx, p.y, p.z + p.sz}, {p.x + p.sx, p.y, p.z - p.sz},
                {p.x, p.y - p.sy, p.z + p.sz}, {p.x, p.y - p.sy, p.z - p.sz},
                {p.x, p.y + p.sy, p.z + p.sz}, {p.x, p.y + p.sy, p.z - p.sz}};
            for (int k = 0; k < 12; ++k)
                SetVertexPNTBTC(*v++, corners[k], p.color, float(k & 1), float((k >> 1) & 1), zero,
                                zero, zero);
        }
        DrawQuadBatch(render, 3 * batch);
        points += batch;
        n -= batch;
    }
}

void CRenderPoints::Draw(CRender* render)
{
    CCallStackScope scope("CRenderPoints::Draw");
    if (m_DrawCount <= 0)
        return;
    switch (m_Mode) {
    case 0:
        DrawCopied(render, m_DrawCount, 16, 1, m_RenderBufferPoints, PT_PointList);
        break;
    case 1:
        DrawCopied(render, m_DrawCount, 16, 2, m_RenderBufferPoints / 2, PT_LineList);
        break;
    case 5:
        DrawCopied(render, m_DrawCount, 20, 1, m_RenderBufferPoints, PT_PointSprite);
        break;
    case 2:
    case 3: {
        // Quad modes draw only after RestoreDevice made the index buffer; the count is clamped to
        // the stored sized points here because the quad routines do not clamp it.
        if (!m_DeviceObjects.m_IndexBuffer)
            return;
        const int n = std::min(m_DrawCount, m_PointData.m_Capacity / 28);
        if (m_Mode == 2)
            DrawFacingQuads(render, n);
        else
            DrawCrossedQuads(render, n);
        break;
    }
    // Mode 4 and unknown modes draw nothing here.
    default:
        break;
    }
}
