#pragma once
// What the object node types share: the ports every one of them registers, the source
// node behind an Object input, and the composing step that places an input object
// under new render-queue records.
//
// Composing (for every instance P of the list, in order): one new record per local
// placement with matrix = local × P's matrix and colour = local colour × P's colour and
// nothing else; the source node queues its own records below them; then the new records
// move, in order, to the tail of P's children. Main thread only.
#include "nodes/node.h"
#include "render/renderqueue.h"
#include "util/matrix.h"

#include <QString>

class CCamera;
class CPort;
class CPortColor;
class CPortObject;
class CPortVector;

// A Vector port with step 0.1 and limits -10000..10000 on each component.
CPortVector* MakeObjectVectorPort(const QString& name, const QString& description, float x, float y,
                                  float z);
// A Color port with limits (0, 0, 0, 0)..(1, 1, 1, 1).
CPortColor* MakeObjectColorPort(const QString& name, const QString& description, float r, float g,
                                float b, float a);
// The "Object" port with the description "Object" (the output of every object node).
CPortObject* MakeObjectPort();

// The node that owns the output an input is connected to; null when unconnected.
CNode* GetInputSourceNode(const CPort* input);

// Degrees to radians as the rotation ports are converted (float 0.017453292).
constexpr float kDegreesToRadians = 0.017453292f;

// The composing step for `count` placements; fill(i, matrix, colour) writes the local
// matrix and colour of placement i (both arrays of the callee's size: 16 and 4). With
// no source or no placements nothing is queued.
template <class TFill>
void QueueComposed(CRenderQueue* queue, CRenderItemList* instances, CCamera* camera, CNode* source,
                   int count, TFill fill);

template <class TFill>
void QueueComposed(CRenderQueue* queue, CRenderItemList* instances, CCamera* camera, CNode* source,
                   int count, TFill fill)
{
    if (!source || count <= 0 || !instances)
        return;
    for (CRenderItem* instance : *instances) {
        CRenderItemList temporary;
        for (int i = 0; i < count && !queue->CheckFull(); ++i) {
            float local[16];
            float color[4];
            fill(i, local, color);
            CRenderItem* item = queue->AllocItem();
            MatrixMultiply(item->m_Matrix, local, instance->m_Matrix);
            for (int c = 0; c < 4; ++c)
                item->m_Color[c] = color[c] * instance->m_Color[c];
            temporary.Append(item);
        }
        CNode::AddToRenderQueueGuarded(source, queue, &temporary, camera);
        instance->m_Children.MoveAllFrom(temporary);
    }
}
