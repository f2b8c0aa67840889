#pragma once
// CNode: the base of every node type. A node computes its output ports from its
// input ports once per evaluation pass (or on every pull, for the few types that
// clear the once-per-step flag), pulling the inputs it reads first.
//
// A node owns its ports (cloned from its type's prototypes by CreatePorts) and is
// owned by its scene. The device-dirty mask has one bit per render device; a set
// bit makes the node rebuild its GPU objects (ResetDevice) after its next update.
// Main thread only.
#include "app/log.h"
#include "ports/port.h"
#include "render/renderqueue.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

class CCamera;
struct CFrameInfo;
class CNodeInfo;
class CRender;
class CRenderItemList;
class CRenderQueue;
class QXmlStreamReader;
class QXmlStreamWriter;

class CNode {
public:
    CNode();
    // Breaks every connection of the node's ports on both sides, then deletes the
    // output ports and the input ports.
    virtual ~CNode();
    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;

    // Called once after the ports exist; node types look their ports up here.
    virtual bool Init() { return true; }
    // Computes this pass's outputs; only UpdateOnce calls it.
    virtual void Update(float time, CFrameInfo* frame);
    virtual void Reserved() {}
    // End-of-frame hook after a frame was shown.
    virtual void FrameFinished() {}
    // Creates / releases the node's GPU objects for the renderer's current device.
    virtual bool RestoreDevice(CRender* render);
    virtual void InvalidateDevice(CRender* render);
    // InvalidateDevice then RestoreDevice; true whatever RestoreDevice returned.
    virtual bool ResetDevice(CRender* render);
    virtual void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances, CCamera* camera);
    // The "Node" element (Type, Name, the input ports' values).
    virtual void Serialize(QXmlStreamWriter* writer);
    // Reads a "Node" element the reader stands on; callers ignore the result.
    virtual bool Deserialize(QXmlStreamReader* reader);

    // Clones the type's prototypes into this node's port lists and owns them.
    void CreatePorts(CNodeInfo* info);
    // First port of the list with that name (case-sensitive); null when none.
    static CPort* FindPort(const CPortList& list, const QString& name);
    CPort* FindInPort(const QString& name) const { return FindPort(m_InPorts, name); }
    CPort* FindOutPort(const QString& name) const { return FindPort(m_OutPorts, name); }

    // The only way a node is updated: at most once per pass while the once-per-step
    // flag is set; never re-entered while its own update runs (a cycle of
    // connections reads the outputs as they stand). Then rebuilds the GPU objects
    // when the current device's dirty bit is set. A node updated on every pull that was
    // updated before in this pass is updated again only while the pass's count of such
    // repeats lasts (MayUpdateAgain).
    static void UpdateOnce(CNode* node, float time, CFrameInfo* frame)
    {
        node->m_pFrame = frame;
        // Two flag tests when the node is already done for this pass.
        if (node->m_Updated && (node->m_OncePerStep || !MayUpdateAgain()))
            return;
        node->UpdateNow(time, frame);
    }
    // The updates of nodes updated on every pull, past their first in a pass, that one
    // pass of the work clock may make (any number without a pass: tools and tests that
    // drive nodes without steps). Past it a node pulled again reads its outputs as they
    // stand, as in a cycle, and one line tells it for a stretch of such passes. Such
    // nodes joined along many paths (each of several inputs pulling the same node, which
    // pulls the same node through each of its own) ask for a number of updates that grows
    // as a power of the graph's depth: hours for a few dozen nodes. A scene pulls them
    // once per item of a clone or a particle system, far below the count.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    static constexpr int64_t kRepeatedUpdatesPerPass = int64_t(1) << 16;
#else
    static constexpr int64_t kRepeatedUpdatesPerPass = int64_t(1) << 24;
#endif
    // Passes in a row without a refused repeat that end a stretch (a second of steps and
    // frames): the next refusal logs its line again.
    static constexpr unsigned kQuietPasses = 60;
    // Counts a repeated update in the pass under way; false once the pass's count is
    // spent. Main thread, as every update is.
    static bool MayUpdateAgain();
    // Tests: the count of a pass (0: kRepeatedUpdatesPerPass) from the pass under way on,
    // and no stretch under way.
    static void SetRepeatedUpdatesForTesting(int64_t count);
    // Pulls every input in list order; true when any input's changed flag is set.
    bool UpdateInputs(float time);

    // The walks that follow connections from a node to the nodes feeding it. Each marks
    // the nodes on its current path, so that a cycle of connections (a node feeding
    // itself, directly or through others) ends where the walk meets a marked node
    // instead of recursing without end. A node reached twice along different paths is
    // visited twice: only a repeat on the same path is a cycle.
    enum EWalk : uint8_t {
        WALK_Update = 1, // UpdateOnce: pulls of inputs
        WALK_Queue = 2,  // AddToRenderQueueGuarded: render-queue fills
        WALK_Search = 4, // searches of the graph (the scene manager's, for example)
    };
    // Marks the node as on the path of walk; false, marking nothing, when it already is.
    bool EnterWalk(EWalk walk)
    {
        if (m_Walks & walk)
            return false;
        m_Walks = uint8_t(m_Walks | walk);
        return true;
    }
    void LeaveWalk(EWalk walk) { m_Walks = uint8_t(m_Walks & ~walk); }

    // node->AddToRenderQueue(queue, instances, camera), unless node is already filling
    // further up the same walk (a cycle of Render or Object connections): the repeat
    // queues nothing, and the first one the node meets writes one log line. Nor does a
    // full queue (CRenderQueue::CheckFull) take more. Every fill that reaches a node
    // through a connection, and the scene's fill of its root, goes through here (inline:
    // the batch renderers of render/ queue objects too).
    static void AddToRenderQueueGuarded(CNode* node, CRenderQueue* queue,
                                        CRenderItemList* instances, CCamera* camera)
    {
        if (!node || queue->CheckFull())
            return;
        if (!node->EnterWalk(WALK_Queue)) {
            if (!node->m_QueueCycleLogged) {
                const QByteArray name = node->m_Name.toUtf8();
                CLog::LogError("Node %s is connected to itself through its inputs: the "
                               "repeated part is not drawn",
                               name.constData());
            }
            node->m_QueueCycleLogged = true;
            return;
        }
        node->AddToRenderQueue(queue, instances, camera);
        node->LeaveWalk(WALK_Queue);
    }

    // Connects this node's input to the source's output; false with an error line
    // when a node or port is missing.
    bool Connect(const QString& inputName, CNode* source, const QString& outputName);
    // Breaks every connection from other's outputs into this node's inputs.
    void DisconnectFrom(CNode* other);
    // Breaks every connection of this node's inputs and outputs, on both sides.
    void DisconnectAll();

    // The port part of the XML form: one "Port" element (Id and value) per value
    // port; object ports are never written.
    static void WritePorts(const CPortList& list, QXmlStreamWriter* writer);
    // Reads "Port" children into the ports they name; always false.
    static bool ReadPorts(const CPortList& list, QXmlStreamReader* reader);

    void SetAllDevicesDirty() { m_DeviceDirty = ~uint32_t(0); }
    bool IsDeviceDirty(int index) const { return (m_DeviceDirty >> (index & 31)) & 1u; }
    void ClearDeviceDirty(int index) { m_DeviceDirty &= ~(uint32_t(1) << (index & 31)); }

    const QString& GetName() const { return m_Name; }
    void SetName(const QString& name) { m_Name = name; }
    CNodeInfo* GetInfo() const { return m_pInfo; }
    QString GetTypeName() const;

    bool m_Updated = false;                // set when the node's update starts in a pass
    bool m_UpdatedBefore = false;          // this update is a later pull in the same pass
    bool m_OncePerStep = true;             // cleared by types updated on every pull
    uint32_t m_DeviceDirty = ~uint32_t(0); // bit i: GPU objects of device i are stale
    QString m_Name;
    CNodeInfo* m_pInfo = nullptr;   // not owned
    CPortList m_InPorts;            // owned, in prototype order
    CPortList m_OutPorts;           // owned, in prototype order
    CFrameInfo* m_pFrame = nullptr; // set by every UpdateOnce; not owned

private:
    void UpdateNow(float time, CFrameInfo* frame);

    uint8_t m_Walks = 0;             // EWalk bits: the walks whose current path holds the node
    bool m_QueueCycleLogged = false; // the cycle line of the render-queue fill was written
};
