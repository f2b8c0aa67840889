#pragma once
// CRenderObjectNode ("RenderObject", group 1): draws the object at its Object input
// with a position, rotation (degrees), scale and colour, after its upstream chain.
// The object's draw records live in the node's own render queue, refilled whenever
// the scene queues with the Object input connected; updated on every pull.
#include "nodes/node.h"
#include "nodes/pdrender.h"
#include "render/renderqueue.h"

class CNodeInfo;
class CPortColor;
class CPortObject;
class CPortRender;
class CPortVector;

class CRenderObjectNode : public CNode, public CPDRender {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;
    void Render(CRender* render) override;

    CRenderQueue& GetOwnQueue() { return m_Queue; }

private:
    CRenderQueue m_Queue;
    CPortRender* m_pRenderIn = nullptr;
    CPortObject* m_pObject = nullptr;
    CPortColor* m_pCol = nullptr;
    CPortVector* m_pPos = nullptr;
    CPortVector* m_pRot = nullptr;
    CPortVector* m_pScale = nullptr;
    CPortRender* m_pRenderOut = nullptr;
    // The scene's node-removal count when the own queue was last filled: the records
    // borrow the object node's data and must not outlive a removal.
    unsigned m_QueuedAtRemovals = 0;
    bool m_QueueFilled = false;
};
