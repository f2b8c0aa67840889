#pragma once
// CGrassNode ("Grass", group 11): one grass straw on every vertex of the input mesh,
// pointing along the vertex normal, simulated and drawn by the grass renderer (short
// point chains under gravity and wind, drawn as blades).
//
// The straws are built (from the process-wide generator) when the mesh or a shape or
// colour port changes; gravity, wind and the constraint strengths act on the running
// simulation. Every update copies the ports into the renderer and advances it by the
// frame's step. A mesh beyond the size budget is refused (the straws stay as they
// were). Main thread only.
#include "nodes/node.h"
#include "nodes/pdmesh.h"
#include "nodes/pdobject.h"
#include "render/rendergrass.h"

class CNodeInfo;
class CPortColor;
class CPortEffect;
class CPortFloat;
class CPortInt;
class CPortMesh;
class CPortObject;
class CPortVector;

class CGrassNode : public CNode, public CPDObject {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;

    CPDMesh m_MeshHolder; // the input's mesh, generated into it at every rebuild
    CRenderGrass m_Grass;

    ~CGrassNode() override;

private:
    void BuildStraws();

    CPortMesh* m_pMesh = nullptr;
    CPortEffect* m_pEffect = nullptr;
    CPortFloat* m_pWidth = nullptr;
    CPortFloat* m_pWidthVar = nullptr;
    CPortVector* m_pGravity = nullptr;
    CPortFloat* m_pTopWidthFactor = nullptr;
    CPortVector* m_pWindDir = nullptr;
    CPortVector* m_pLWindDirVar = nullptr;
    CPortFloat* m_pStrength = nullptr;
    CPortFloat* m_pStrength2 = nullptr;
    CPortFloat* m_pHeight = nullptr;
    CPortFloat* m_pHeightVar = nullptr;
    CPortInt* m_pSegments = nullptr;
    CPortColor* m_pColor = nullptr;
    CPortObject* m_pOut = nullptr;
    bool m_RefusalLogged = false;
};
