#pragma once
// CRenderGrass: simulates and draws grass. Each straw (CGrassStraw) is a two-segment
// chain moved by gravity, wind and a random gust (Verlet integration with 0.99 velocity
// damping), held in shape by four square-root-free distance constraints, pushed out of
// a collision sphere, and drawn as a ribbon along the quadratic Bezier curve through
// tip, middle and base, in rows of quads from tip to base.
//
// Straws live in clusters (CGrassCluster) handed out by a pool; the owning node adds
// clusters, sizes their straw arrays and writes the straws, and writes the parameters
// before every Update. Drawing copies the straws' vertices into three dynamic vertex
// buffers in rotation, in batches sized from the segment count so that a batch needs at
// most 5000 vertices and 5500 indices (16-bit indices). Main thread only.
#include "nodes/pdobject.h"
#include "render/batchdeviceobjects.h"
#include "render/grassstraw.h"
#include "util/colour.h"
#include "util/freelistpool.h"
#include "util/podarray.h"
#include "util/vector.h"

class CCamera;
class CIndexBuffer;
class CPDEffect;
class CRender;
class CRenderGrass;
class CRenderItemList;
class CRenderQueue;
class CVertexBuffer;

class CGrassCluster : public CFreeListItem<CGrassCluster> {
public:
    // One simulation step of this cluster's straws with the owner's parameters.
    void Update(float dt);

    CRenderGrass* m_pOwner = nullptr;
    CPodArray<CGrassStraw> m_Straws; // m_Count straws in use
};

class CRenderGrass : public CPDObject {
public:
    CRenderGrass();
    ~CRenderGrass() override;
    CRenderGrass(const CRenderGrass&) = delete;
    CRenderGrass& operator=(const CRenderGrass&) = delete;

    // A cluster from the pool with no straws, owned by this renderer, appended to the
    // cluster list. Clusters live until the renderer is destroyed.
    CGrassCluster* AddCluster();
    CGrassCluster* GetFirstCluster() const { return m_pFirstCluster; }

    // One simulation step (dt in seconds) of every cluster in list order.
    void Update(float dt);

    // Buffers for the current segment count (none for 0 segments, which draws
    // nothing); call again after changing m_Segments. On a failure: the FAILED line
    // and false; buffers made so far stay until InvalidateDevice.
    bool RestoreDevice(CRender* render);
    void InvalidateDevice(CRender* render);
    // One drawing record per instance (its matrix and colour, this object, the effect,
    // the camera). The effect is not tested: the owner queues only with an effect.
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances, CCamera* camera,
                          CPDEffect* effect);
    void Draw(CRender* render) override;

    // Straws that fit one batch for the given segment count; 0 for counts below 1 or
    // too large for a batch.
    static int StrawsPerBatch(int segments);

    using SDeviceObjects = SBatchDeviceObjects;

    CVector3 m_Gravity = {0.0f, 0.0f, 0.0f};   // acceleration of middle and tip
    CVector3 m_Wind = {0.0f, 0.0f, 0.0f};      // extra acceleration of the tips
    CVector3 m_GustScale = {0.0f, 0.0f, 0.0f}; // x a fresh signed random vector per tip
    float m_Strength1 = 0.0f;                  // stiffness of the one-segment constraints
    float m_Strength2 = 0.0f;                  // stiffness of the two-segment constraints
    float m_TipWidth = 0.0f;                   // width at the tip relative to the base
    CColor m_StrawColor = {0.0f, 0.0f, 0.0f, 1.0f};
    CVector3 m_SphereCentre = {0.0f, 0.0f, 0.0f};
    float m_SphereRadius = 1.0f;
    int m_Segments = 0; // rows of quads from tip to base

    CGrassCluster* m_pFirstCluster = nullptr;
    CGrassCluster* m_pLastCluster = nullptr;
    CFreeListPool<CGrassCluster> m_Pool;
    int m_StrawsPerBatch = 0;
    int m_CurrentBuffer = 0;
    int m_BufferSegments = 0; // the segment count the buffers were made for
    SDeviceObjects m_DeviceObjects[1];
};
