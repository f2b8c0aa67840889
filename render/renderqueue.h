#pragma once
// CRenderQueue: the tree of draw records that one update step produces and every
// following frame draws.
//
// Per step: Reset, one fill through the scene's render root (AddToRenderQueue with
// GetRootList as the instance list), then any number of Draw calls until the next
// Reset. Records come from a block pool that only grows, so a queue that has reached
// the size of its largest tree allocates nothing more.
//
// Filling rules for every AddToRenderQueue, once per instance P of the instance list
// (never link into the instance list itself, never change P):
// - drawing record: AllocItem; matrix = (local ×) P's matrix; colour = P's colour (×
//   the node's colour); effect, object or mesh, camera; append to P's children;
// - composing record: AllocItem with local × P's matrix and the multiplied colour and
//   nothing else; put it alone in a temporary list, let the input queue below it, then
//   move the temporary list's records to the tail of P's children;
// - render delegate record: the same with m_pRender set; nodes that own a camera pass
//   it to their input instead of the one they received.
//
// Draw: when the root's first child has a render delegate, that delegate draws
// everything (and nothing else of the queue is looked at). Otherwise the records are
// collected in post-order (children before their parent, siblings in order) into one
// group per effect, the groups in the order their effects are first met, and each
// group is drawn pass by pass.
//
// A fill stops growing the tree at the size budget (kMaxItems records): connections can
// multiply records (a transform of five inputs fed by one node, chained) past any memory.
// Every fill that reaches a node through a connection asks CheckFull first, and every
// loop that composes many records stops when it turns true. Main thread only.
#include "render/renderitem.h"
#include "util/blockpool.h"
#include "util/sizebudget.h"

class CRender;

class CRenderQueue : public CBlockPool<CRenderItem> {
public:
    CRenderQueue();
    ~CRenderQueue() = default;

    // Starts a new step: every record handed out before is free again; the top list
    // holds only the root item (cleared, its colour kept).
    void Reset();
    // A record with no children, no pointers, the identity matrix and cleared links; its
    // colour is whatever the slot held (set it when the record draws or is a parent).
    // Not linked anywhere.
    CRenderItem* AllocItem();

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // A full queue of the player's budget takes the fuzzers' instrumented build about
    // seven seconds to fill: they look for faults in how a fill stops, which 2^16
    // records show as well.
    static constexpr int kMaxItems = 1 << 16;
#else
    // The records one step may hold: 256 MiB of them.
    static constexpr int kMaxItems = int(kSizeBudgetBytes / int64_t(sizeof(CRenderItem)));
#endif
    // True once the step has handed out kMaxItems records: fills queue nothing more.
    bool IsFull() const { return GetAllocCount() >= kMaxItems; }
    // IsFull, writing one log line the first time the queue is found full.
    bool CheckFull();
    // AllocItem with the 16 matrix floats, camera, object, effect and the four colour
    // floats stored.
    CRenderItem* AddItem(const float* matrix, CCamera* camera, CPDObject* object, CPDEffect* effect,
                         const float* color);

    CRenderItemList* GetRootList() { return &m_RootList; }
    // The root item; a queue owner that places a whole sub-scene writes its matrix and
    // colour after the reset and before filling.
    CRenderItem* GetRootItem() { return m_RootList.First(); }

    // Draws the tree with `render`; does not change it and may run any number of times.
    void Draw(CRender* render);
    // Appends `item`'s subtree in post-order to the effect groups (used by Draw).
    void CollectGroups(CRenderItem* item, CRender* render);

    // The groups of the last draw (for inspection).
    int GetGroupCount() const { return m_Groups.m_Count; }
    const CRenderGroup& GetGroup(int i) const { return m_Groups[i]; }

private:
    CPodArray<CRenderGroup> m_Groups; // m_Count groups in use; their arrays are kept
    CRenderItemList m_RootList;
    CRenderItem m_RootItem;
    bool m_FullLogged = false; // the line of a full queue was written
};
