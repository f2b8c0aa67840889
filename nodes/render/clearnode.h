#pragma once
// CClearNode ("Clear", group 1): the far end of a render chain; clears colour, depth
// and stencil of the whole current target (the viewport does not limit it).
#include "nodes/node.h"
#include "nodes/pdrender.h"

class CNodeInfo;

class CClearNode : public CNode, public CPDRender {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override { return true; }
    void Update(float time, CFrameInfo* frame) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;
    void Render(CRender* render) override;
};
