#pragma once
// CRenderRectNode ("RenderRect", group 1): draws a grid over the clip-space square
// -1..1 through the effect at its Effect input (the effect's vertex program decides
// the projection); without an effect it draws nothing of its own.
//
// The grid's buffers are built in RestoreDevice (on device restore, scene
// invalidation, or a change of the tessellation) and released in InvalidateDevice.
#include "nodes/node.h"
#include "nodes/pdrender.h"

class CIndexBuffer;
class CNodeInfo;
class CPortEffect;
class CPortInt;
class CPortRender;
class CVertexBuffer;

class CRenderRectNode : public CNode, public CPDRender {
public:
    // Largest grid built, as vertex and index counts: beyond them (tessellations
    // up to 100000 x 100000 are allowed by the ports) the node keeps the grid it has.
    static constexpr int64_t kMaxVertices = int64_t(1) << 22; // 256 MiB of 64-byte vertices
    static constexpr int64_t kMaxIndices = int64_t(1) << 24;

    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    ~CRenderRectNode() override;

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;
    void Render(CRender* render) override;

    int GetTriangleCount() const { return m_TriangleCount; }
    CVertexBuffer* GetVertexBuffer() const { return m_DeviceObjects[0].m_VertexBuffer; }
    CIndexBuffer* GetIndexBuffer() const { return m_DeviceObjects[0].m_IndexBuffer; }

private:
    struct SDeviceObjects {
        CVertexBuffer* m_VertexBuffer = nullptr; // owned
        CIndexBuffer* m_IndexBuffer = nullptr;   // owned
    };

    CPortRender* m_pRenderIn = nullptr;
    CPortInt* m_pTesselateW = nullptr;
    CPortInt* m_pTesselateH = nullptr;
    CPortEffect* m_pEffect = nullptr;
    CPortRender* m_pRenderOut = nullptr;
    int m_TriangleCount = 0;
    bool m_SizeRefusalLogged = false;
    static constexpr int kDeviceCount = 1;
    SDeviceObjects* DeviceObjects(CRender* render);

    SDeviceObjects m_DeviceObjects[kDeviceCount];
};
