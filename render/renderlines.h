#pragma once
// CRenderLines: a line list that a node writes every update step and the render queue
// draws with the queued record's effect.
//
// Line i is points 2i and 2i+1. A draw copies the lines into three dynamic vertex
// buffers in rotation, at most m_RenderBufferLines lines per batch, so the buffer just
// drawn is not written again before two more batches have gone. The device buffers
// exist between RestoreDevice and InvalidateDevice; the owning node releases them
// before it goes. Main thread only.
#include "nodes/pdobject.h"
#include "render/batchdeviceobjects.h"
#include "util/podarray.h"

#include <cstdint>

class CCamera;
class CIndexBuffer;
class CPDEffect;
class CRenderItemList;
class CRenderQueue;
class CVertexBuffer;

// One end of a line: position and packed colour (0xAABBGGRR).
struct SLinePoint {
    float x, y, z;
    uint32_t color;
};
static_assert(sizeof(SLinePoint) == 16, "line points are 16 bytes");

class CRenderLines : public CPDObject {
public:
    CRenderLines() = default;
    CRenderLines(const CRenderLines&) = delete;
    CRenderLines& operator=(const CRenderLines&) = delete;

    // Room for n lines (grow-only), line count n (0 for n below 0), draw count 0; true
    // when the batch now holds n lines. A request past the size budget is refused with a
    // log line (the batch stays as it was) and false.
    bool Reserve(int n);
    // Three vertex buffers of 2 × m_RenderBufferLines vertices; false (and one log
    // line) when one cannot be made.
    bool RestoreDevice(CRender* render);
    void InvalidateDevice(CRender* render);
    // Fixes the draw count at the line count; with an effect, one drawing record per
    // instance (its matrix and colour, this object, the effect, the camera).
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances, CCamera* camera,
                          CPDEffect* effect, void* unused = nullptr);
    // Draws `count` lines (0 or less: the line count) in batches.
    void Draw(CRender* render, int count);
    // Draws the count fixed when the object was queued.
    void Draw(CRender* render) override { Draw(render, m_DrawCount); }

    int m_DrawCount = 0;
    int m_LineCount = 0;
    CPodArray<SLinePoint> m_Points;
    int m_RenderBufferLines = 1000; // batch capacity in lines
    int m_CurrentBuffer = 0;        // vertex buffer of the next batch, 0..2
    SBatchDeviceObjects m_DeviceObjects;
    bool m_SizeLogged = false;   // a refused size was logged (once per object)
    bool m_MemoryLogged = false; // a growth past the memory budget was logged (once)
};

// One drawing record per instance of `instances` (matrix and colour copied from the
// instance, the object, effect and camera given), appended to the instance's children.
void QueueDrawingRecords(CRenderQueue* queue, CRenderItemList* instances, CCamera* camera,
                         CPDEffect* effect, CPDObject* object);
