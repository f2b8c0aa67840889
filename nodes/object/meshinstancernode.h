#pragma once
// CMeshInstancerNode ("MeshInstancer", group 2): draws the connected mesh NumInstances
// times in one instanced draw; the effect places the instances by their instance index.
// Under every instance it queues one drawing record (matrix and colour of the instance,
// this object, the effect); nothing without an effect. Draw draws the mesh with the
// instance count: 1, or a count of 0 or below (possible only through a connection),
// draws once without instancing; a count past the size budget draws nothing. Owns no
// GPU objects. Main thread only.
#include "nodes/node.h"
#include "nodes/pdobject.h"

class CNodeInfo;
class CPortEffect;
class CPortInt;
class CPortMesh;
class CPortObject;

class CMeshInstancerNode : public CNode, public CPDObject {
public:
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;
    void Draw(CRender* render) override;
    bool m_SizeLogged = false; // a refused size was logged (once per object)

private:
    CPortEffect* m_pEffect = nullptr;
    CPortMesh* m_pMesh = nullptr;
    CPortInt* m_pNumInstances = nullptr;
    CPortObject* m_pObject = nullptr;
};
