/*
 * Builds drawing records for batch objects and drives the line batch. Reserve sizes the point
 * array within the size and memory budgets, RestoreDevice makes three dynamic vertex buffers,
 * AddToRenderQueue fixes the draw count and queues records, and Draw expands the line points into
 * full vertices batch by batch. The count fixed at queue time is what the override Draw later
 * renders, and m_CurrentBuffer carries the buffer rotation from one draw to the next.
 */
#include "render/renderlines.h"

#include "app/log.h"
#include "render/indexbuffer.h"
#include "render/render.h"
#include "render/renderqueue.h"
#include "render/vertexbuffer.h"
#include "util/sizebudget.h"

#include <algorithm>
#include <cstring>

void QueueDrawingRecords(CRenderQueue* queue, CRenderItemList* instances, CCamera* camera,
                         CPDEffect* effect, CPDObject* object)
{
    // Each record gets its own copy of the instance's matrix and colour and is appended to that
    // instance's children.
    for (CRenderItem* instance : *instances) {
        CRenderItem* item = queue->AllocItem();
        std::memcpy(item->m_Matrix, instance->m_Matrix, sizeof(item->m_Matrix));
        std::memcpy(item->m_Color, instance->m_Color, sizeof(item->m_Color));
        item->m_pObject = object;
        item->m_pEffect = effect;
        item->m_pCamera = camera;
        instance->m_Children.Append(item);
    }
}

bool CRenderLines::Reserve(int n)
{
    if (n < 0)
        n = 0;
    // Owners size the batch from port values; 2n points past the size budget are
    // refused and the batch keeps its size.
    if (!FitsSizeBudget(2 * int64_t(n), int64_t(sizeof(SLinePoint)))) {
        if (!m_SizeLogged)
            CLog::Log("Line batch of %d lines refused", n);
        m_SizeLogged = true;
        return false;
    }
    // Both checks run before SetCapacity, so a refusal leaves the points untouched; each flag
    // limits its log line to one per object. Example: 1000 lines are 2000 points of 16 bytes,
    // 32000 bytes.
    if (!m_Points.AdmitsCapacity(2 * int64_t(n))) {
        if (!m_MemoryLogged)
            CLog::Log("Line batch of %d lines refused: above the memory budget of the scene", n);
        m_MemoryLogged = true;
        return false;
    }
    m_Points.SetCapacity(2 * n);
    m_LineCount = n;
    m_DrawCount = 0;
    return true;
}

bool CRenderLines::RestoreDevice(CRender* render)
{
    // A second restore (after the node changed its sizes) replaces the buffers.
    m_DeviceObjects.Release();
    SBatchDeviceObjects* dObjs = &m_DeviceObjects;
    for (int i = 0; i < 3; ++i) {
        GLIMRA_CHECK(dObjs->m_VertexBuffer[i] = render->CreateVertexBuffer(2 * m_RenderBufferLines,
                                                                           VBF_DYNAMIC, VBF_PNTBTC),
                     "render\\renderlines", 50);
    }
    return true;
}

void CRenderLines::InvalidateDevice(CRender*)
{
    m_DeviceObjects.Release();
}

void CRenderLines::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                                    CCamera* camera, CPDEffect* effect, void*)
{
    // Set before the effect test, so the count is fixed even when nothing is queued.
    m_DrawCount = m_LineCount;
    if (!effect)
        return;
    QueueDrawingRecords(queue, instances, camera, effect, this);
}

void CRenderLines::Draw(CRender* render, int count)
{
    CCallStackScope scope("CRenderLines::Draw");
    int n = count > 0 ? count : m_LineCount;
    const SLinePoint* points = m_Points.GetData();
    n = std::min(n, m_Points.m_Capacity / 2); // never read past the points written
    while (n > 0) {
        CVertexBuffer* buffer = m_DeviceObjects.m_VertexBuffer[m_CurrentBuffer];
        if (!buffer)
            return; // device not restored
        // Example: 2500 lines with 1000 per batch draw 1000, 1000 and 500 lines from three buffers
        // in turn, starting wherever the last draw left the rotation.
        const int batch = std::min(n, m_RenderBufferLines);
        auto* vertices = static_cast<SVertexPNTBTC*>(buffer->Lock());
        if (!vertices)
            return;
        for (int i = 0; i < 2 * batch; ++i) {
            const SLinePoint& p = points[i];
            SVertexPNTBTC& v = vertices[i];
            v.x = p.x;
            v.y = p.y;
            v.z = p.z;
            // The packed 32-bit colour is copied byte for byte into the vertex colour; u is 0 at a
            // line's first end and 1 at its second, and normal, tangent and binormal are the same
            // fixed vectors for every vertex.
            std::memcpy(&v.r, &p.color, 4);
            v.u = (i & 1) ? 1.0f : 0.0f;
            v.v = 0.5f;
            v.nx = 0.0f;
            v.ny = 0.0f;
            v.nz = -1.0f;
            v.tx = 1.0f;
            v.ty = 0.0f;
            v.tz = 0.0f;
            v.bx = 0.0f;
            v.by = -1.0f;
            v.bz = 0.0f;
            v.unused = 0;
        }
        buffer->Unlock();
        render->SetIndexBuffer(nullptr);
        render->SetVertexBuffer(buffer);
        render->DrawPrimitive(PT_LineList, 0, batch);
        m_CurrentBuffer = (m_CurrentBuffer + 1) % 3;
        points += 2 * batch;
        n -= batch;
    }
}
