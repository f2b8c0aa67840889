#pragma once
// CRenderPoints: particles drawn in one of six modes from point records a node writes
// every update step; the render queue draws them with the queued record's effect.
//
// mode 0: points, 16-byte records (x, y, z, colour: a VBF_PC vertex), 10000 per batch
// mode 1: lines, 32 bytes (two mode-0 records), 5000 per batch
// mode 2: camera-facing textured quads, 28 bytes, 600 per batch
// mode 3: three crossed axis-aligned quads, 28 bytes, 200 points per batch
// mode 4: one instance of an input object per point, 28 bytes, drawn by the object
// mode 5: sized point sprites, 20 bytes (a VBF_PCS vertex), 10000 per batch
// other:  nothing drawn (buffers and records as mode 0)
// 28-byte records: x, y, z, packed colour, size x, size y, size z.
//
// Batches go through three dynamic vertex buffers in rotation (see CRenderLines); modes
// 2 and 3 also use a static index buffer. Main thread only.
#include "render/renderlines.h"

class CNode;

// A 28-byte point record of modes 2 to 4.
struct SSizedPoint {
    float x, y, z;
    uint32_t color;
    float sx, sy, sz;
};
static_assert(sizeof(SSizedPoint) == 28, "sized points are 28 bytes");

class CRenderPoints : public CPDObject {
public:
    CRenderPoints() = default;
    CRenderPoints(const CRenderPoints&) = delete;
    CRenderPoints& operator=(const CRenderPoints&) = delete;

    // Record size in bytes of a mode.
    static int GetRecordSize(int mode);
    // 1 for mode 1, 2 for modes 2 to 4, 3 for mode 5, 0 otherwise.
    static int GetRecordKind(int mode);
    static bool DrawsQuads(int mode) { return mode == 2 || mode == 3; }
    static bool HasDeviceBuffers(int mode) { return mode != 4; }
    // Packed 0xAABBGGRR to four floats, each byte / 255.
    static void ColorFromPacked(uint32_t packed, float* rgba);

    // Stores mode and point count (0 for n below 0) and grows the point data to n
    // records; true then. A size past the size budget, or a growth that crosses the
    // memory budget (util/memorybudget.h), is refused with one log line per batch and
    // budget: nothing changes, false.
    bool SetMode(int mode, int n);
    bool RestoreDevice(CRender* render);
    void InvalidateDevice(CRender* render);
    // Fixes the draw count (count, or the point count when 0 or less). Without an input
    // object: one drawing record per instance when there is an effect. With one (modes
    // 2 to 4): per instance a composing record per point (scaled and moved by the point,
    // tinted by its colour) below which the object queues itself.
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances, CCamera* camera,
                          CPDEffect* effect, CNode* object, int count);
    // Draws the draw count.
    void Draw(CRender* render) override;

    // Record i as a sized point (modes 2 to 4).
    SSizedPoint* SizedPoints() { return reinterpret_cast<SSizedPoint*>(m_PointData.GetData()); }

    int m_Mode = 0;
    CPodArray<unsigned char> m_PointData; // point count × record size bytes
    int m_DrawCount = 0;
    int m_PointCount = 0;
    float m_NormalFactor = 0.0f;      // mode 2: 0 normals face the camera, 1 spread out
    int m_RenderBufferPoints = 10000; // batch capacity in vertices, modes 0, 1 and 5
    int m_RenderBufferQuads = 600;    // batch capacity in quads, modes 2 and 3
    int m_CurrentBuffer = 0;
    SBatchDeviceObjects m_DeviceObjects;
    bool m_SizeLogged = false;   // a refused size was logged (once per object)
    bool m_MemoryLogged = false; // a growth past the memory budget was logged (once)

private:
    void DrawCopied(CRender* render, int n, int recordBytes, int verticesPerItem, int capacity,
                    int type);
    void DrawFacingQuads(CRender* render, int n);
    void DrawCrossedQuads(CRender* render, int n);
    // Locks the current vertex buffer; null when there is none or it cannot be mapped.
    void* LockCurrent();
    void DrawQuadBatch(CRender* render, int quads);
};

// Writes the index pattern of `quads` strip-ordered quads (4q, 4q+1, 4q+2, 4q+3, 4q+3,
// 4q+4, or with `swapMiddle` 4q, 4q+2, 4q+1, 4q+3, 4q+3, 4q+4) into a locked index buffer.
bool FillQuadIndices(CIndexBuffer* buffer, int quads, bool swapMiddle);
// The strip triangles that draw `quads` quads of that pattern. The pattern's last join
// names vertex 4 × quads, past the last quad; stopping before it draws the same pixels
// and keeps every index inside the vertex buffer.
inline int QuadStripPrimitives(int quads)
{
    return 6 * quads - 4;
}
