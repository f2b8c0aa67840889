#pragma once
// What the render node types share: the Render ports of the chain and the way a link
// of the chain queues itself.
class CCamera;
class CNode;
class CPDRender;
class CPort;
class CPortRender;
class CRenderItemList;
class CRenderQueue;

// A new "Render" port prototype (input or output; the record decides).
CPortRender* NewRenderPort();

// For every record P of instances: a render delegate record for `delegate` (P's matrix
// and colour), below which the node feeding renderInput queues itself with `camera`
// (when renderInput is connected); the records then go to the tail of P's children.
void QueueRenderDelegate(CPDRender* delegate, CPort* renderInput, CRenderQueue* queue,
                         CRenderItemList* instances, CCamera* camera);

// The upstream link's delegate (the data of the Render input), null when unconnected.
CPDRender* GetUpstream(CPort* renderInput);
