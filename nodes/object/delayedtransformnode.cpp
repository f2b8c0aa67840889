/*
 * Makes NumObjects copies of the input object that trail one another in time. Each Update clamps
 * the count to the size and memory budgets and keeps m_Copies large enough. It then advances a
 * timer, and every Delay seconds it passes each copy's target on to the next copy. Copy 0 is
 * pinned to the Delayed* and Color inputs. Every copy's current values come from interpolating
 * between its start and target. Those values, plus the per-index offsets, are baked into the
 * copy's matrix. AddToRenderQueue then reads those matrices and current colours, so it relies on
 * Update having run first.
 */
#include "nodes/object/delayedtransformnode.h"

#include "app/log.h"
#include "nodes/nodeinfo.h"
#include "nodes/object/objectcomposition.h"
#include "ports/portdata.h"
#include "ports/types/portcolor.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "ports/types/portvector.h"
#include "scene/frameinfo.h"
#include "util/matrix.h"
#include "util/sizebudget.h"

#include <cmath>
#include <cstring>

// Scale slots hold offsets added to a factor of 1, so zero here means unit scale. The start colour
// is opaque black and the matrix is the identity.
SDelayedCopy::SDelayedCopy()
{
    for (int k = 0; k < 3; ++k) {
        m_Pos[k] = {0.0f, 0.0f, 0.0f};
        m_Scale[k] = {0.0f, 0.0f, 0.0f};
        m_Rot[k] = CQuaternion::Identity();
        m_Color[k][0] = m_Color[k][1] = m_Color[k][2] = 0.0f;
        m_Color[k][3] = 1.0f;
    }
    MatrixIdentity(m_Matrix);
}

CNodeInfo* CDelayedTransformNode::GetNodeInfo()
{
    // Built once on the first call and kept for the program's life. Init looks the ports up by the
    // names given here, so the two must stay in step.
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(2, "DelayedTransform",
                                []() -> CNode* { return new CDelayedTransformNode; });
        i->m_Desc = "Rotates a set of objects at different scales using a delay";
        i->AddInPort(new CPortObject("Object", "Object"));
        i->AddOutPort(MakeObjectPort());
        i->AddInPort(new CPortInt("NumObjects", "Number of objects", 5, 1, 1000));
        i->AddInPort(new CPortFloat("Delay",
                                    "Delay before moving current transform to the next object",
                                    0.5f, 0.01f, 0.0f, 100000.0f));
        i->AddInPort(
            MakeObjectVectorPort("PosDelta", "Position change between each object", 0, 0, 0));
        i->AddInPort(MakeObjectVectorPort("RotDelta",
                                          "Rotation rotation change between each object", 0, 0, 0));
        i->AddInPort(MakeObjectVectorPort(
            "ScaleDelta", "How much to scale each object relative to the last object", 0.1f, 0.1f,
            0.1f));
        i->AddInPort(MakeObjectVectorPort("DelayedPosDelta", "Delayed position", 0, 0, 0));
        i->AddInPort(MakeObjectVectorPort("DelayedRotDelta", "Delayed rotation", 0, 0, 0));
        i->AddInPort(MakeObjectVectorPort(
            "DelayedScaleDelta", "How much to scale each object relative to the last object", 0, 0,
            0));
        i->AddInPort(MakeObjectColorPort("Color", "The color of the center object", 1, 1, 1, 1));
        return i;
    }();
    return info;
}

bool CDelayedTransformNode::Init()
{
    m_Accumulator = 0.0f;
    m_Delay = 0.0f;
    m_pInObject = FindInPort("Object");
    m_pObject = static_cast<CPortObject*>(FindOutPort("Object"));
    m_pNumObjects = static_cast<CPortInt*>(FindInPort("NumObjects"));
    m_pDelayPort = static_cast<CPortFloat*>(FindInPort("Delay"));
    m_pPosDelta = static_cast<CPortVector*>(FindInPort("PosDelta"));
    m_pRotDelta = static_cast<CPortVector*>(FindInPort("RotDelta"));
    m_pScaleDelta = static_cast<CPortVector*>(FindInPort("ScaleDelta"));
    m_pDelayedPos = static_cast<CPortVector*>(FindInPort("DelayedPosDelta"));
    m_pDelayedRot = static_cast<CPortVector*>(FindInPort("DelayedRotDelta"));
    m_pDelayedScale = static_cast<CPortVector*>(FindInPort("DelayedScaleDelta"));
    m_pColor = static_cast<CPortColor*>(FindInPort("Color"));
    return true;
}

// Clamps the count to the storage actually held. For example, NumObjects 7 with capacity 5 gives
// 5, and -3 gives 0. Rendering uses this so it never indexes past m_Copies.
int CDelayedTransformNode::GetCopyCount() const
{
    const int n = m_pNumObjects->m_Value;
    if (n <= 0)
        return 0;
    return n < m_Copies.m_Capacity ? n : m_Copies.m_Capacity;
}

namespace {

// Start and target of `to` from those of `from` (all four quantities).
void TakeStartAndTarget(SDelayedCopy& to, const SDelayedCopy& from)
{
    to.m_Pos[1] = from.m_Pos[1];
    to.m_Pos[2] = from.m_Pos[2];
    to.m_Scale[1] = from.m_Scale[1];
    to.m_Scale[2] = from.m_Scale[2];
    to.m_Rot[1] = from.m_Rot[1];
    to.m_Rot[2] = from.m_Rot[2];
    std::memcpy(to.m_Color[1], from.m_Color[1], sizeof(to.m_Color[1]));
    std::memcpy(to.m_Color[2], from.m_Color[2], sizeof(to.m_Color[2]));
}

CVector3 Lerp(const CVector3& a, const CVector3& b, float f)
{
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
}

} // namespace

void CDelayedTransformNode::Update(float time, CFrameInfo* frame)
{
    // Without a frame, dt is 0, so the timer and the hand-overs do not advance.
    UpdateInputs(frame ? frame->m_Time : time);
    const float dt = frame ? frame->m_Dt : 0.0f;
    int n = m_pNumObjects->m_Value;
    if (n < 0)
        n = 0;
    const bool countChanged = m_pNumObjects->m_Changed;

    // The port stops at 1000; a connection may bring any count.
    if (!FitsSizeBudget(n, sizeof(SDelayedCopy))) {
        if (!m_SizeLogged)
            CLog::Log("DelayedTransform: %d objects refused", n);
        m_SizeLogged = true;
        n = 0;
    }
    // When growth is refused, the existing capacity stays and the clamp below limits n to it.
    if (!m_Copies.AdmitsCapacity(n)) {
        // The copies held so far go on; the count stops at them.
        if (!m_MemoryLogged)
            CLog::Log("DelayedTransform: %d objects refused: above the memory budget of the scene",
                      n);
        m_MemoryLogged = true;
    } else if (countChanged || m_Copies.m_Capacity < n) {
        m_Copies.SetCapacity(n);
    }
    n = n < m_Copies.m_Capacity ? n : m_Copies.m_Capacity;

    m_Accumulator += dt;
    m_Delay = m_pDelayPort->m_Value;
    const bool noDelay = std::fabs(m_Delay) <= 1e-5f;
    // Example with Delay 0.5: the timer at 0.45 plus dt 0.1 gives 0.55, which passes 0.5 and
    // leaves 0.05, so f becomes 0.1. A leftover above 1 s, or a zero delay, restarts the timer at
    // 0. The last clamp keeps f at or below 1.
    if (m_Accumulator > m_Delay) {
        m_Accumulator -= m_Delay;
        if (m_Accumulator > 1.0f || noDelay)
            m_Accumulator = 0.0f;
        if (m_Accumulator > m_Delay)
            m_Accumulator = m_Delay;
        // Runs from the back so copy k+1 takes copy k's target before step k-1 overwrites it.
        // Going forward would push copy 0's target through every copy in one step. The start
        // becomes the copy's current value, so the glide begins where the copy is and does not
        // jump.
        for (int k = n - 2; k >= 0; --k) {
            SDelayedCopy& next = m_Copies[k + 1];
            const SDelayedCopy& copy = m_Copies[k];
            next.m_Pos[1] = next.m_Pos[0];
            next.m_Scale[1] = next.m_Scale[0];
            next.m_Rot[1] = next.m_Rot[0];
            std::memcpy(next.m_Color[1], next.m_Color[0], sizeof(next.m_Color[0]));
            next.m_Pos[2] = copy.m_Pos[2];
            next.m_Scale[2] = copy.m_Scale[2];
            next.m_Rot[2] = copy.m_Rot[2];
            std::memcpy(next.m_Color[2], copy.m_Color[2], sizeof(copy.m_Color[2]));
        }
    }

    // Copy 0 sets current, start and target alike, so it sits exactly on the inputs whatever f is.
    // The hand-over above already ran, so copy 1 took copy 0's target from the previous update.
    if (n >= 1) {
        SDelayedCopy& first = m_Copies[0];
        const float* p = m_pDelayedPos->m_Value;
        const float* s = m_pDelayedScale->m_Value;
        const float* r = m_pDelayedRot->m_Value;
        const CQuaternion q = QuaternionRotationEulerDegrees(r[0], r[1], r[2]);
        for (int k = 0; k < 3; ++k) {
            first.m_Pos[k] = {p[0], p[1], p[2]};
            first.m_Scale[k] = {s[0], s[1], s[2]};
            first.m_Rot[k] = q;
            std::memcpy(first.m_Color[k], m_pColor->m_Value, sizeof(first.m_Color[k]));
        }
    }
    // After a count change, every copy restarts from copy 0's start and target. Their current
    // slots are recomputed by the loop below.
    if (countChanged && n >= 2) {
        for (int k = 1; k < n; ++k)
            TakeStartAndTarget(m_Copies[k], m_Copies[0]);
    }

    // f lies in 0..1 because of the clamp above, and it stays 0 when there is no delay, which
    // avoids dividing by a near-zero Delay.
    const float f = noDelay ? 0.0f : m_Accumulator / m_Delay;
    const float* posDelta = m_pPosDelta->m_Value;
    const float* rotDelta = m_pRotDelta->m_Value;
    const float* scaleDelta = m_pScaleDelta->m_Value;
    for (int i = 0; i < n; ++i) {
        SDelayedCopy& c = m_Copies[i];
        const float t = float(i);
        c.m_Pos[0] = Lerp(c.m_Pos[1], c.m_Pos[2], f);
        c.m_Scale[0] = Lerp(c.m_Scale[1], c.m_Scale[2], f);
        for (int k = 0; k < 4; ++k)
            c.m_Color[0][k] = c.m_Color[1][k] + (c.m_Color[2][k] - c.m_Color[1][k]) * f;
        c.m_Rot[0] = QuaternionSlerp(c.m_Rot[1], c.m_Rot[2], f);
        // Applies the interpolated rotation followed by the fixed offset of RotDelta times i
        // degrees. For example, RotDelta (0, 0, 10) at i = 2 adds 20 degrees about z.
        const CQuaternion p = QuaternionMultiply(
            c.m_Rot[0], QuaternionRotationEuler(rotDelta[0] * t * kDegreesToRadians,
                                                rotDelta[1] * t * kDegreesToRadians,
                                                rotDelta[2] * t * kDegreesToRadians));
        float rotation[16];
        MatrixRotationQuaternion(rotation, p);
        // For example, a scale offset of 0 with ScaleDelta 0.1 at i = 3 gives a factor of 1.3 on
        // that axis.
        const float scale[3] = {c.m_Scale[0].x + scaleDelta[0] * t + 1.0f,
                                c.m_Scale[0].y + scaleDelta[1] * t + 1.0f,
                                c.m_Scale[0].z + scaleDelta[2] * t + 1.0f};
        // Each of the top three rows of the rotation is scaled by its axis factor and its fourth
        // element cleared. The translation goes in elements 12 to 14.
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col)
                c.m_Matrix[4 * r + col] = scale[r] * rotation[4 * r + col];
            c.m_Matrix[4 * r + 3] = 0.0f;
        }
        c.m_Matrix[12] = c.m_Pos[0].x + posDelta[0] * t;
        c.m_Matrix[13] = c.m_Pos[0].y + posDelta[1] * t;
        c.m_Matrix[14] = c.m_Pos[0].z + posDelta[2] * t;
        c.m_Matrix[15] = 1.0f;
    }
    // Publishes this node as the output port's data for downstream nodes.
    m_pObject->m_pData = this;
}

void CDelayedTransformNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                                             CCamera* camera)
{
    // The count comes from GetCopyCount, so only stored copies are read. The callback hands out
    // copy i's matrix and its current colour.
    QueueComposed(queue, instances, camera, GetInputSourceNode(m_pInObject), GetCopyCount(),
                  [this](int i, float* matrix, float* color) {
                      std::memcpy(matrix, m_Copies[i].m_Matrix, 16 * sizeof(float));
                      std::memcpy(color, m_Copies[i].m_Color[0], 4 * sizeof(float));
                  });
}
