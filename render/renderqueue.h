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
// A fill stops growing the tree at the record budget (kMaxItems records): connections can
// multiply records (a transform of five inputs fed by one node, chained) past what a frame
// can draw. The budget holds for each queue, and inside a scene step (CStepScope) for the
// records that every queue of the step hands out together, which are what the following
// frames draw. Every fill that reaches a node through a connection asks CheckFull first,
// and every loop that composes many records stops when it turns true. Main thread only.
//
// A draw stops where it is once the program was asked to end, and, past the first
// kRecordsBeforeClock records of the frame, once the frame has been drawing for longer
// than WorkClock::kDrawSeconds: what a record costs the device (pixels, vertices) no count
// bounds. The frame is the outermost Draw with every Draw made inside it (the queues of
// the render nodes it reaches). Before it asks the clock, the draw waits for the device,
// at the first record past the threshold and each time the frame's records double: the
// device may still be drawing what was issued long before.
#include "render/renderitem.h"
#include "util/blockpool.h"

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

    // The records one step may hold, which every following frame draws: in the optimised
    // player with Mesa's software rasteriser on 8 busy cores, a frame of 2^16 small
    // meshes (1920x1080) took about 0.3 s.
    static constexpr int kMaxItems = 1 << 16;
    // Records a frame draws before the clock is asked: the shipped scenes draw a few
    // hundred at most, so their frames are drawn whole however long a frame takes.
    static constexpr int kRecordsBeforeClock = 1 << 10;

    // The records that the queues hand out from its start to its end count against one
    // budget of kMaxItems. A scope opened inside another (a scene updated by a node of
    // another scene's step) belongs to the outer one.
    class CStepScope {
    public:
        CStepScope();
        ~CStepScope();
        CStepScope(const CStepScope&) = delete;
        CStepScope& operator=(const CStepScope&) = delete;
    };

    // True once the queue, or the step under way, has handed out kMaxItems records: fills
    // queue nothing more.
    bool IsFull() const
    {
        return GetAllocCount() >= kMaxItems || (s_StepDepth > 0 && s_StepRecords >= kMaxItems);
    }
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
    // True when the frame should stop before its next record (see the top).
    bool IsDrawOver(CRender* render);

    bool m_FullLogged = false;    // the line of a full queue was written
    bool m_DrawCutLogged = false; // the line of a draw stopped by the clock was written

    static int s_StepRecords; // records handed out since the outermost step scope began
    static int s_StepDepth;   // step scopes open
    static int s_FrameDrawn;  // records drawn since the outermost Draw began
    static int s_DrawDepth;   // Draw calls under way
};
