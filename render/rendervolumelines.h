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
    // Sizes past the size budget, or growth that crosses the memory budget
    // (util/memorybudget.h), are refused with one log line per batch and budget (nothing
    // changes).
    void Reserve(int lines, int points);
    // Bytes that Reserve(lines, points) would add to the blocks held now.
    int64_t GrowthBytes(int lines, int points) const;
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
    bool m_SizeLogged = false;   // a refused size was logged (once per object)
    bool m_MemoryLogged = false; // a growth past the memory budget was logged (once)
};

// A trail point: position, colour r, g, b, a and width, as the node writes it.
struct STrailPoint {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
    float width = 0.0f;
};

// One trail: a ring of its most recent points; when the ring is full the oldest point
// is overwritten.
class CVolumeLineTrail {
public:
    // Storage for `ringSize` points, no points, head 0.
    void Reset(int ringSize);
    // The slot to fill with the newest point (the caller writes it). Without a ring
    // (size 0) a scratch slot that is never counted.
    STrailPoint* AddPoint();
    // The point added last; null after a reset.
    STrailPoint* GetLastPoint() { return m_Last >= 0 ? &m_Points[m_Last] : nullptr; }

    int m_PointCount = 0; // at most the ring size
    CPodArray<STrailPoint> m_Points;
    int m_Head = 0; // the slot written next
    int m_RingSize = 0;
    // An index rather than a pointer: the trail array copies trails when it grows.
    int m_Last = -1;
};

// A set of trails drawn through one CRenderVolumeLines, oldest point v = 1 to newest 0.
class CVolumeLineTrails {
public:
    // Sets the trail count and the points per trail. New trails start empty; with a new
    // points-per-trail value every trail is emptied, with the same one they keep their
    // points. Points -1 only sets the count (and a ring size of 0, which queues nothing);
    // the trail array holds every counted trail either way. Negative counts read as 0. A
    // request past the size budget, or one whose trails, rings and line batch would cross
    // the memory budget (util/memorybudget.h), changes nothing and returns false (one log
    // line per budget); otherwise true.
    bool SetNumTrails(int trails, int pointsPerTrail);
    CVolumeLineTrail* GetTrail(int i) { return &m_Trails[i]; }
    // Rebuilds the lines (one per trail of two or more points) and their quads. With no
    // such trail the quads built last stay.
    void BuildTrails(const CCamera* camera);
    // With trails and an effect, one drawing record per instance for the lines.
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances, CCamera* camera,
                          CPDEffect* effect);
    bool RestoreDevice(CRender* render) { return m_Lines.RestoreDevice(render); }
    void InvalidateDevice(CRender* render) { m_Lines.InvalidateDevice(render); }

    int m_TrailCount = 0;
    CPodArray<CVolumeLineTrail> m_Trails; // grow-only
    CRenderVolumeLines m_Lines;
    int m_RingSize = 0;          // points per trail + 1
    bool m_SizeLogged = false;   // a refused size was logged (once per object)
    bool m_MemoryLogged = false; // a growth past the memory budget was logged (once)
};
