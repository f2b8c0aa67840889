/*
 * RenderRect node: a w by h grid of quads over clip space -1..1, built into per-device vertex and
 * index buffers in RestoreDevice and drawn through the Effect input's effect after the upstream
 * chain. Update marks the buffers stale when a tessellation input changes. Buffers are reused
 * while they are large enough. A grid past the size limits is refused, logged once, and the
 * previous buffers stay.
 */
#include "nodes/render/renderrectnode.h"

#include "app/log.h"
#include "nodes/nodeinfo.h"
#include "nodes/pdeffect.h"
#include "nodes/render/renderchain.h"
#include "nodes/renderdevice.h"
#include "ports/portdata.h"
#include "ports/types/portint.h"
#include "render/indexbuffer.h"
#include "render/render.h"
#include "render/vertexbuffer.h"
#include "scene/frameinfo.h"
#include "util/matrix.h"
#include "util/sizebudget.h"

#include <cstdint>

CNodeInfo* CRenderRectNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(1, "RenderRect", []() -> CNode* { return new CRenderRectNode; });
        i->m_Desc = "Renders a rectangle that covers the whole screen";
        i->AddInPort(NewRenderPort());
        i->AddInPort(new CPortInt("TesselateW", "Width tessellation", 1, 1, 100000));
        i->AddInPort(new CPortInt("TesselateH", "Height tessellation", 1, 1, 100000));
        i->AddInPort(new CPortEffect("Effect", "Effect to apply. If used SrcBlend, DstBlend, "
                                               "Color and Texture is ignored on this node"));
        i->AddOutPort(NewRenderPort());
        return i;
    }();
    return info;
}

CRenderRectNode::~CRenderRectNode()
{
    // A node removed from its scene goes without an InvalidateDevice first.
    for (SDeviceObjects& d : m_DeviceObjects) {
        if (d.m_VertexBuffer)
            d.m_VertexBuffer->Release();
        if (d.m_IndexBuffer)
            d.m_IndexBuffer->Release();
    }
}

bool CRenderRectNode::Init()
{
    m_pRenderIn = static_cast<CPortRender*>(FindInPort("Render"));
    m_pTesselateW = static_cast<CPortInt*>(FindInPort("TesselateW"));
    m_pTesselateH = static_cast<CPortInt*>(FindInPort("TesselateH"));
    m_pEffect = static_cast<CPortEffect*>(FindInPort("Effect"));
    m_pRenderOut = static_cast<CPortRender*>(FindOutPort("Render"));
    m_TriangleCount = 0;
    return true;
}

void CRenderRectNode::Update(float, CFrameInfo* frame)
{
    m_pRenderOut->m_pData = this;
    UpdateInputs(frame ? frame->m_Time : 0.0f);
    // A change of either tessellation marks every device stale so the grid is built again.
    if (m_pTesselateW->m_Changed || m_pTesselateH->m_Changed)
        SetAllDevicesDirty();
}

bool CRenderRectNode::RestoreDevice(CRender* render)
{
    // Connected sources are not clamped to the ports' limits.
    const int64_t w = m_pTesselateW->m_Value;
    const int64_t h = m_pTesselateH->m_Value;
    // The counts are multiplied in 64 bits before the limit check: a 10 x 4 grid needs 11 * 5 = 55
    // vertices and 6 * 10 * 4 = 240 indices.
    const int64_t vertices = BudgetMul(w + 1, h + 1);
    const int64_t indices = BudgetMul(6 * w, h);
    // A refusal returns true and leaves the buffers and triangle count untouched, so the previous
    // grid keeps drawing; the log line is written only for the node's first refusal.
    if (w < 1 || h < 1 || vertices > kMaxVertices || indices > kMaxIndices) {
        if (!m_SizeRefusalLogged)
            CLog::Log("RenderRect \"%s\": grid of %lld x %lld refused; the previous one stays",
                      GetName().toUtf8().constData(), static_cast<long long>(w),
                      static_cast<long long>(h));
        m_SizeRefusalLogged = true;
        return true;
    }
    // The narrowing is exact because both limits are far below the int range.
    const int vertexCount = int(vertices);
    const int indexCount = int(indices);
    SDeviceObjects* dObjs = DeviceObjects(render);
    // The count is cleared before the buffers change and set again only after both are written.
    m_TriangleCount = 0;

    // A buffer is replaced only when it is missing or too small; a larger one is reused, so
    // shrinking the grid keeps the bigger allocation.
    if (!dObjs->m_VertexBuffer || dObjs->m_VertexBuffer->GetCount() < vertexCount) {
        if (dObjs->m_VertexBuffer)
            dObjs->m_VertexBuffer->Release();
        dObjs->m_VertexBuffer = nullptr;
        GLIMRA_CHECK(dObjs->m_VertexBuffer = render->CreateVertexBuffer(vertexCount, 0, VBF_PNTBTC),
                     "nodes\\render\\renderrect", 83);
    }
    if (!dObjs->m_IndexBuffer || dObjs->m_IndexBuffer->GetCount() < indexCount) {
        if (dObjs->m_IndexBuffer)
            dObjs->m_IndexBuffer->Release();
        dObjs->m_IndexBuffer = nullptr;
        GLIMRA_CHECK(dObjs->m_IndexBuffer = render->CreateIndexBuffer(indexCount, 0),
                     "nodes\\render\\renderrect", 88);
    }

    auto* v = static_cast<SVertexPNTBTC*>(dObjs->m_VertexBuffer->Lock());
    if (v) {
        // Steps added up in single precision from the starting values.
        const float dx = 2.0f / float(w), du = 1.0f / float(w);
        const float dy = -2.0f / float(h), dv = 1.0f / float(h);
        float y = 1.0f, tv = 0.0f;
        for (int64_t j = 0; j <= h; ++j, y += dy, tv += dv) {
            float x = -1.0f, u = 0.0f;
            for (int64_t i = 0; i <= w; ++i, x += dx, u += du) {
                // Every vertex is white, faces -z, and has tangent +x and binormal +y.
                SetVertexPNTBTC(*v++, {x, y, 0.0f}, 0xFFFFFFFFu, u, 1.0f - tv, {0, 0, -1},
                                {1, 0, 0}, {0, 1, 0});
            }
        }
    }
    dObjs->m_VertexBuffer->Unlock();

    void* indexData = dObjs->m_IndexBuffer->Lock();
    if (indexData) {
        // The lambda writes 16- or 32-bit entries to match the buffer's index format.
        const bool wide = dObjs->m_IndexBuffer->Is32Bit();
        auto* i32 = static_cast<uint32_t*>(indexData);
        auto* i16 = static_cast<uint16_t*>(indexData);
        int n = 0;
        auto put = [&](int64_t index) {
            if (wide)
                i32[n++] = uint32_t(index);
            else
                i16[n++] = uint16_t(index);
        };
        for (int64_t j = 0; j < h; ++j) {
            for (int64_t i = 0; i < w; ++i) {
                // Vertex a is the cell's top-left and b is the vertex below it in the next row,
                // since rows hold w + 1 vertices. With w = 2, the cell i = 0, j = 0 gives a = 0
                // and b = 3, and the triangles (0, 4, 3) and (4, 0, 1).
                const int64_t a = j * (w + 1) + i;
                const int64_t b = a + w + 1;
                put(a);
                put(b + 1);
                put(b);
                put(b + 1);
                put(a);
                put(a + 1);
            }
        }
    }
    dObjs->m_IndexBuffer->Unlock();
    // Two triangles per cell: a 10 x 4 grid gives 80.
    m_TriangleCount = int(2 * w * h);
    return true;
}

CRenderRectNode::SDeviceObjects* CRenderRectNode::DeviceObjects(CRender* render)
{
    // The renderer has one device; an index beyond the records falls back to it.
    const int device = GetRenderDeviceIndex(render);
    return &m_DeviceObjects[device >= 0 && device < kDeviceCount ? device : 0];
}

void CRenderRectNode::InvalidateDevice(CRender* render)
{
    CCallStackScope scope("CRenderRectNode::InvalidateDevice");
    SDeviceObjects* dObjs = DeviceObjects(render);
    if (dObjs->m_VertexBuffer)
        dObjs->m_VertexBuffer->Release();
    if (dObjs->m_IndexBuffer)
        dObjs->m_IndexBuffer->Release();
    // Both pointers are cleared, so the next restore creates fresh buffers and Render skips
    // drawing until then.
    dObjs->m_VertexBuffer = nullptr;
    dObjs->m_IndexBuffer = nullptr;
}

void CRenderRectNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                                       CCamera* camera)
{
    QueueRenderDelegate(this, m_pRenderIn, queue, instances, camera);
}

void CRenderRectNode::Render(CRender* render)
{
    if (CPDRender* upstream = GetUpstream(m_pRenderIn))
        upstream->RenderGuarded(render);
    CPDEffect* effect = m_pEffect->m_pData;
    if (!effect)
        return;
    SDeviceObjects* dObjs = DeviceObjects(render);
    // After a failed restore the buffers are missing: the grid is not drawn.
    if (!dObjs->m_VertexBuffer || !dObjs->m_IndexBuffer || m_TriangleCount <= 0)
        return;
    float identity[16];
    MatrixIdentity(identity);
    const float white[4] = {1, 1, 1, 1};
    // The effect is pointed at the current renderer before Begin. Begin returns the first pass
    // handle and a zero handle ends the loop, so an effect with no passes draws nothing.
    effect->m_pRender = render;
    uintptr_t pass = effect->Begin();
    while (pass) {
        effect->BeginPass(pass);
        // Each pass gets a white colour and identity transforms, so the grid's positions reach the
        // effect unchanged.
        effect->SetColor(white);
        effect->SetTransform(0, identity);
        render->SetTransform(TS_World, identity);
        effect->Commit(render);
        render->SetVertexBuffer(dObjs->m_VertexBuffer);
        render->SetIndexBuffer(dObjs->m_IndexBuffer);
        render->DrawIndexedPrimitive(PT_TriangleList, 0, m_TriangleCount, 0);
        effect->EndPass(pass);
        pass = effect->NextPass(pass);
    }
    effect->End();
}
