#pragma once
// CBrightfoldNode ("Brightfold", group 2): a stack of NumObjects flat objects strung
// along a centre axis, each turned a little further about the axis than the one before.
// Each object is a unit quad drawn with Effect or, with Object connected, an instance of
// that object; optionally each also gets an outline (OutlineEffect) and four corner
// points (PointEffect or PointObject).
//
// The per-object parameters run through a delay line: every update the oldest record
// takes the current port values and becomes the newest, so a change travels along the
// stack one object per update. Quads, outlines and points are built in Update into the
// embedded batches, which draw them. Main thread only.
#include "nodes/node.h"
#include "nodes/pdobject.h"
#include "render/renderlines.h"
#include "render/renderpoints.h"
#include "render/renderquads.h"

#include <list>

class CNodeInfo;
class CPortColor;
class CPortEffect;
class CPortFloat;
class CPortInt;
class CPortObject;
class CPortVector;

// One object of the stack: 27 parameter floats, then its world matrix.
struct CBrightfoldItem {
    float m_Rot[3]; // degrees
    float m_Scale[3];
    float m_Dist[3]; // distance from the centre axis
    float m_Pivot[3];
    float m_Color[4];
    float m_OutlineColor[4];
    float m_PointColor[4];
    float m_PointSize[3];
    float m_Matrix[16];
};

class CBrightfoldNode : public CNode, public CPDObject {
public:
    static CNodeInfo* GetNodeInfo();

    CBrightfoldNode();

    // Rotation 0, scale 1, distance 0, pivot 0, white, transparent outline and point
    // colours, point size 1; the matrix is left as it was.
    static void InitItem(CBrightfoldItem& item);
    // The 27 parameter floats (not the matrix).
    static void CopyItem(CBrightfoldItem& to, const CBrightfoldItem& from);

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;

    CBrightfoldItem m_Template;
    bool m_FirstUpdate = true;
    bool m_OutlinesEnabled = false;
    bool m_PointsEnabled = false;
    std::list<CBrightfoldItem> m_Items; // front: newest, back: oldest
    int m_Count = 0;                    // NumObjects as last sized (0 when refused)
    CRenderQuads m_Quads;
    CRenderLines m_Lines;
    CRenderPoints m_Points;
    bool m_QuadBuffers = false; // the quad batch's device buffers exist
    bool m_SizeLogged = false;  // a refused size was logged (once per object)

private:
    void Resize(int n, bool objectConnected);

    CPortEffect* m_pPointEffect = nullptr;
    CPortObject* m_pPointObject = nullptr;
    CPortEffect* m_pOutlineEffect = nullptr;
    CPortEffect* m_pEffect = nullptr;
    CPortObject* m_pInObject = nullptr;
    CPortObject* m_pObject = nullptr;
    CPortInt* m_pNumObjects = nullptr;
    CPortFloat* m_pObjectYDelta = nullptr;
    CPortVector* m_pCenterAxisRot = nullptr;
    CPortVector* m_pObjectCAxisRot = nullptr;
    CPortVector* m_pObjectRot = nullptr;
    CPortVector* m_pObjectScale = nullptr;
    CPortVector* m_pCenterAxisDist = nullptr;
    CPortColor* m_pObjectCol = nullptr;
    CPortColor* m_pPointCol = nullptr;
    CPortColor* m_pOutlineCol = nullptr;
    CPortVector* m_pPointSize = nullptr;
    CPortVector* m_pObjectPivotPos = nullptr;
    CPortInt* m_pPrimType = nullptr;
};
