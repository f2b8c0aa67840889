#pragma once
// CRenderVolumeLines: polylines drawn as camera-facing ribbons of varying width
// (lightning, trails, ribbons). The node fills points and lines every update step,
// builds the quads with BuildGeometry and queues the object; a draw copies the quads
// into three dynamic vertex buffers in rotation, 1000 quads per batch, with a static
// index buffer. Main thread only.
#include "render/render.h"
#include "render/renderlines.h"

class CCamera;

// A polyline point: position, packed colour (0xAABBGGRR), width and texture v.
struct SVolumeLinePoint {
    float x, y, z;
    uint32_t color;
    float width;
    float v;
};
static_assert(sizeof(SVolumeLinePoint) == 24, "volume line points are 24 bytes");

// A polyline: points m_First .. m_End − 1 (at least two) and its texture u.
struct SVolumeLine {
    int m_First;
    int m_End;
    float m_U;
};

class CRenderVolumeLines : public CPDObject {
public:
    CRenderVolumeLines() = default;
    CRenderVolumeLines(const CRenderVolumeLines&) = delete;
    CRenderVolumeLines& operator=(const CRenderVolumeLines&) = delete;

    // Room (grow-only) for 4 × (points − lines) vertices, `points` points, `lines` lines.
    void Reserve(int lines, int points);
    // Point count and line count 0.
    void Clear();
    // Appends a line of n points with texture u; returns where its n points are written.
    SVolumeLinePoint* AddLine(int n, float u);
    // Rebuilds the quads from the points and lines as seen from `camera`.
    void BuildGeometry(const CCamera* camera);
    bool RestoreDevice(CRender* render);
    void InvalidateDevice(CRender* render);
    // With an effect, one drawing record per instance.
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances, CCamera* camera,
                          CPDEffect* effect);
    // Draws every quad.
    void Draw(CRender* render) override;

    CPodArray<SVolumeLinePoint> m_Points; // m_Count: points written
    CPodArray<SVolumeLine> m_Lines;       // m_Count: lines
    CPodArray<SVertexPNTBTC> m_Vertices;  // four per quad
    int m_QuadCount = 0;
    int m_RenderBufferQuads = 1000; // batch capacity in quads
    int m_CurrentBuffer = 0;
    SBatchDeviceObjects m_DeviceObjects;
};
