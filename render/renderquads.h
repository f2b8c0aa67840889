#pragma once
// CRenderQuads: a batch of textured quads whose vertices the owner writes directly (four
// VBF_PNTBTC vertices a quad, in strip order: the quad is the triangle of its first three
// vertices and the triangle of its last three). Drawn in batches of m_RenderBufferQuads
// quads through three dynamic vertex buffers taken in rotation and one static index
// buffer that strings the quads into a single triangle strip with degenerate joins.
//
// AddLineQuads writes thick, optionally tessellated line segments into such a batch.
// Main thread only.
#include "nodes/pdobject.h"
#include "render/batchdeviceobjects.h"
#include "render/render.h"
#include "util/podarray.h"
#include "util/vector.h"

#include <cstdint>

class CCamera;
class CIndexBuffer;
class CPDEffect;
class CRenderItemList;
class CRenderQueue;
class CVertexBuffer;

class CRenderQuads : public CPDObject {
public:
    CRenderQuads();
    ~CRenderQuads() override;
    CRenderQuads(const CRenderQuads&) = delete;
    CRenderQuads& operator=(const CRenderQuads&) = delete;

    // Quad count n and room for 4n vertices (the storage only grows); true when the batch
    // now holds n quads. Vertices past the size budget (2^20 quads of 256 bytes), or whose
    // growth crosses the memory budget (util/memorybudget.h), are refused with one log
    // line per batch and budget, the batch left as it was, and false.
    bool Reserve(int n);

    // Three vertex buffers of 4 x m_RenderBufferQuads vertices, then the index buffer,
    // filled once. On a failure: the FAILED line, false; buffers made so far stay until
    // InvalidateDevice.
    bool RestoreDevice(CRender* render);
    // Releases every buffer that exists.
    void InvalidateDevice(CRender* render);

    // Sets the draw count for the next CPDObject::Draw: count when above 0, else the
    // quad count.
    void SetDrawCount(int count) { m_DrawCount = count > 0 ? count : m_QuadCount; }

    // Fixes the draw count (SetDrawCount(count)), also without an effect; with an
    // effect, one drawing record per instance (its matrix and colour, this object, the
    // effect, the camera).
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances, CCamera* camera,
                          CPDEffect* effect, int count);

    // Draws m_DrawCount quads.
    void Draw(CRender* render) override;
    // Draws the first `count` quads (0 or less: the quad count). Never reads past the
    // vertex storage.
    void Draw(CRender* render, int count);

    using SDeviceObjects = SBatchDeviceObjects;

    int m_QuadCount = 0;
    CPodArray<SVertexPNTBTC> m_Vertices; // 4 per quad
    int m_DrawCount = 0;
    int m_RenderBufferQuads = 500; // batch capacity in quads
    int m_CurrentBuffer = 0;       // the vertex buffer the next batch goes into
    SDeviceObjects m_DeviceObjects[1];
    // The batch capacity the buffers of each device were made with (0 without buffers):
    // an owner that raises m_RenderBufferQuads has its buffers made again only at its
    // next restore, and batches until then must still fit the old ones.
    int m_MadeBufferQuads[1] = {0};
    bool m_SizeLogged = false;   // a refused size was logged (once per batch)
    bool m_MemoryLogged = false; // a growth past the memory budget was logged (once)
};

// Writes the thick segment from -> to (width across, in the plane z = const) as one quad
// (across < 2 and along < 2) or as a grid of along x across quads, the along index
// outermost. Texture coordinates run 0..uRepeat across and 0..vRepeat along. Every vertex
// carries the colour (0xAABBGGRR), normal (0, 0, -1), tangent = the side direction and
// binormal = normal x tangent. Returns the pointer just past the vertices written; the
// caller adds the quads to its count. Nothing is written for a grid with across or along
// below 1.
SVertexPNTBTC* AddLineQuads(SVertexPNTBTC* out, const CVector3& from, const CVector3& to,
                            float width, uint32_t color, int across, int along, float uRepeat,
                            float vRepeat);
