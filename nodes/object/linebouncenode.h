#pragma once
// CLineBounceNode ("LineBounce", group 2): NumObjects closed polylines whose
// NumPointsPerObj corners fly straight through the cube -1..1 and bounce off its walls;
// drawn scaled to Width × Height × Depth (widened or heightened to the aspect ratio with
// AdjustForAspect) by an embedded line batch with Effect. A change of the layout ports
// or of the aspect ratio restarts the points from the process-wide random generator.
// Polylines that would cross the memory budget across the scene's nodes
// (util/memorybudget.h) are refused, and asked for again at every update until they fit.
// NumTrails is registered but draws nothing. Main thread only.
#include "nodes/node.h"
#include "nodes/pdobject.h"
#include "render/renderlines.h"
#include "util/podarray.h"

class CNodeInfo;
class CPortBool;
class CPortColor;
class CPortEffect;
class CPortFloat;
class CPortInt;
class CPortObject;

// One polyline: up to 100 points of position x, y, z and velocity x, y, z (cube units,
// cube units per second).
struct CLineBounceObject {
    static constexpr int kMaxPoints = 100;
    float m_Points[kMaxPoints][6];
};
static_assert(sizeof(CLineBounceObject) == 2400, "polylines are 2400 bytes");

class CLineBounceNode : public CNode, public CPDObject {
public:
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;

    float m_Size[3] = {}; // box after the aspect correction
    CRenderLines m_Lines;
    CPodArray<CLineBounceObject> m_Objects; // grow-only
    int m_ObjectCount = 0;                  // polylines of the last restart
    int m_PointCount = 0;                   // points per polyline of the last restart
    bool m_SizeLogged = false;              // a refused size was logged (once per object)
    bool m_MemoryLogged = false;            // a growth past the memory budget was logged (once)
    bool m_RestartPending = false;          // the last restart was refused by the memory budget

private:
    void Restart(int n, int k, float speed);

    CPortEffect* m_pEffect = nullptr;
    CPortObject* m_pObject = nullptr;
    CPortColor* m_pColor = nullptr;
    CPortFloat* m_pPointSpeed = nullptr;
    CPortInt* m_pNumObjects = nullptr;
    CPortInt* m_pNumPointsPerObj = nullptr;
    CPortInt* m_pNumTrails = nullptr;
    CPortFloat* m_pWidth = nullptr;
    CPortFloat* m_pHeight = nullptr;
    CPortFloat* m_pDepth = nullptr;
    CPortBool* m_pAdjustForAspect = nullptr;
};
