/*
 * Helpers shared by the render nodes: the Render port factory, the queuing of one delegate record
 * per parent instance with the upstream node nested below it, and the lookup of an input's
 * delegate.
 */
#include "nodes/render/renderchain.h"

#include "nodes/node.h"
#include "ports/portdata.h"
#include "render/renderqueue.h"

#include <cstring>

CPortRender* NewRenderPort()
{
    return new CPortRender("Render", "Render");
}

void QueueRenderDelegate(CPDRender* delegate, CPort* renderInput, CRenderQueue* queue,
                         CRenderItemList* instances, CCamera* camera)
{
    CNode* upstream =
        renderInput && renderInput->IsConnected() ? renderInput->GetSourceNode() : nullptr;
    // Each new record gets its own one-item list, so the upstream node attaches its records
    // beneath that record alone; the list is then moved under the parent.
    for (CRenderItem* parent : *instances) {
        // A full queue ends the loop; parents already handled keep their records.
        if (queue->CheckFull())
            return;
        CRenderItem* item = queue->AllocItem();
        item->m_pRender = delegate;
        std::memcpy(item->m_Matrix, parent->m_Matrix, sizeof(item->m_Matrix));
        std::memcpy(item->m_Color, parent->m_Color, sizeof(item->m_Color));
        CRenderItemList below;
        below.Append(item);
        if (upstream)
            CNode::AddToRenderQueueGuarded(upstream, queue, &below, camera);
        parent->m_Children.MoveAllFrom(below);
    }
}

CPDRender* GetUpstream(CPort* renderInput)
{
    if (!renderInput || renderInput->m_Type != EPT_Render)
        return nullptr;
    return static_cast<CPortRender*>(renderInput)->m_pData;
}
