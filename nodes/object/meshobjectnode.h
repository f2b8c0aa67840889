#pragma once
// CMeshObjectNode ("MeshObject", group 2): the pair of a mesh and an effect offered as an
// object. Under every instance it queues one drawing record with the instance's matrix
// and colour, the effect and the mesh (the queue draws the mesh); nothing without both.
// A changed mesh input asks for the mesh to be rebuilt in the same step. Owns no GPU
// objects: the mesh data keeps its own buffers. Main thread only.
#include "nodes/node.h"
#include "nodes/pdobject.h"

class CNodeInfo;
class CPortEffect;
class CPortMesh;
class CPortObject;

class CMeshObjectNode : public CNode, public CPDObject {
public:
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;

private:
    CPortEffect* m_pEffect = nullptr;
    CPortMesh* m_pMesh = nullptr;
    CPortObject* m_pObject = nullptr;
};
