#pragma once
// CTransformNode ("Transform", group 2): places up to five objects with one local
// matrix (scale, then the Euler rotation Rot in degrees, then the move Pos) and
// multiplies their colour by Color. It composes only: every connected ObjectN input, in
// the order Object1..Object5, gets one new record per instance (local × instance
// matrix, Color × instance colour) under which its source queues itself. Owns no GPU
// objects. Main thread only.
#include "nodes/node.h"
#include "nodes/pdobject.h"

class CNodeInfo;
class CPortColor;
class CPortObject;
class CPortVector;

class CTransformNode : public CNode, public CPDObject {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;

    float m_Matrix[16]; // local matrix of the last update
    CPort* m_pObjects[5] = {};

private:
    CPortVector* m_pPos = nullptr;
    CPortVector* m_pRot = nullptr;
    CPortVector* m_pScale = nullptr;
    CPortColor* m_pColor = nullptr;
    CPortObject* m_pObject = nullptr;
};
