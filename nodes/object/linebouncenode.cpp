/*
 * Runs the LineBounce node each frame. Update first works out the box size from the ports and the
 * aspect ratio. It calls Restart when the layout changes or a refused restart is still pending,
 * then moves and bounces every corner in cube units. Last, it writes the polylines' segments,
 * scaled to the box, into m_Lines and publishes the node on its object port. Restart sizes
 * m_Objects and m_Lines and draws every corner afresh, so it relies on m_Size having been set
 * earlier in the same Update. AddToRenderQueue hands the batch on only while Effect is connected.
 */
#include "nodes/object/linebouncenode.h"

#include "app/log.h"
#include "nodes/nodeinfo.h"
#include "nodes/object/objectcomposition.h"
#include "ports/portdata.h"
#include "ports/types/portbool.h"
#include "ports/types/portcolor.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "scene/frameinfo.h"
#include "util/colour.h"
#include "util/random.h"
#include "util/randomvector.h"
#include "util/sizebudget.h"

#include <algorithm>
#include <cmath>

CNodeInfo* CLineBounceNode::GetNodeInfo()
{
    // Built once, on the first call, and kept for the process. Init finds the ports by these names
    // and casts them to these types, so a change here must be matched there.
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(2, "LineBounce", []() -> CNode* { return new CLineBounceNode; });
        i->m_Desc = "A number of lines bouncing around in a box";
        i->AddInPort(new CPortEffect("Effect", "Effect"));
        i->AddOutPort(MakeObjectPort());
        i->AddInPort(MakeObjectColorPort("Color", "Color of the line", 0, 1, 0, 1));
        i->AddInPort(new CPortFloat(
            "PointSpeed",
            "Movement speed of each point. The point speed will be updated at each bounce", 1.0f,
            0.001f, 0.0f, 10.0f));
        i->AddInPort(new CPortInt("NumObjects", "Number of objects", 2, 1, 1000));
        i->AddInPort(new CPortInt("NumPointsPerObj", "Number of lines in each object", 5, 2, 100));
        i->AddInPort(new CPortInt("NumTrails", "Number of trails that will be left by the objects",
                                  5, 0, 1000));
        i->AddInPort(new CPortFloat("Width", "Width of space", 1.0f, 0.01f, 0.0f, 100000.0f));
        i->AddInPort(new CPortFloat("Height", "Height of space", 1.0f, 0.01f, 0.0f, 100000.0f));
        i->AddInPort(new CPortFloat("Depth", "Depth of space", 0.0f, 0.01f, 0.0f, 100000.0f));
        i->AddInPort(new CPortBool(
            "AdjustForAspect", "Adjust the width and height depending on the screen aspect", true));
        return i;
    }();
    return info;
}

bool CLineBounceNode::Init()
{
    // Each cast relies on the port registered under that name in GetNodeInfo having that type.
    m_pEffect = static_cast<CPortEffect*>(FindInPort("Effect"));
    m_pObject = static_cast<CPortObject*>(FindOutPort("Object"));
    m_pColor = static_cast<CPortColor*>(FindInPort("Color"));
    m_pPointSpeed = static_cast<CPortFloat*>(FindInPort("PointSpeed"));
    m_pNumObjects = static_cast<CPortInt*>(FindInPort("NumObjects"));
    m_pNumPointsPerObj = static_cast<CPortInt*>(FindInPort("NumPointsPerObj"));
    m_pNumTrails = static_cast<CPortInt*>(FindInPort("NumTrails"));
    m_pWidth = static_cast<CPortFloat*>(FindInPort("Width"));
    m_pHeight = static_cast<CPortFloat*>(FindInPort("Height"));
    m_pDepth = static_cast<CPortFloat*>(FindInPort("Depth"));
    m_pAdjustForAspect = static_cast<CPortBool*>(FindInPort("AdjustForAspect"));
    return true;
}

void CLineBounceNode::Restart(int n, int k, float speed)
{
    // Counts come from ports that a connection may push anywhere: at most 100 points
    // (the slots of a polyline), no negative counts, and polylines within the budget.
    k = std::clamp(k, 0, CLineBounceObject::kMaxPoints);
    n = std::max(n, 0);
    // The polyline array (n × 2400 bytes) and the line batch (two points per line) must both fit
    // the size budget. The product is widened to 64 bits so that 2 × n × k can't overflow; e.g. n
    // = 1000, k = 100 asks for 200000 line points.
    if (!FitsSizeBudget(n, sizeof(CLineBounceObject)) ||
        !FitsSizeBudget(2 * int64_t(n) * k, sizeof(SLinePoint))) {
        if (!m_SizeLogged)
            CLog::Log("LineBounce: %d objects refused", n);
        m_SizeLogged = true;
        n = 0;
    }
    // Polylines past the memory budget across the scene's nodes are asked for again at
    // the next update, until memory is free or the ports ask for fewer.
    m_RestartPending = !m_Objects.AdmitsCapacity(n);
    // A refusal empties the node rather than keeping the old polylines. The pending flag makes
    // Update call Restart again at the next frame.
    if (m_RestartPending) {
        if (!m_MemoryLogged)
            CLog::Log("LineBounce: %d objects refused: above the memory budget of the scene", n);
        m_MemoryLogged = true;
        n = 0;
    }
    m_Objects.SetCapacity(n);
    m_ObjectCount = n;
    m_PointCount = k;
    for (int o = 0; o < n; ++o) {
        for (int j = 0; j < k; ++j) {
            float* p = m_Objects[o].m_Points[j];
            CVector3 position;
            // The direction is drawn uniformly on the unit sphere (z uniform in -1..1, a uniform
            // angle around it). It is then stretched by the box size, so a wide box gives mostly
            // sideways motion, and rescaled to length speed. With Depth 0 the z velocity is 0, so
            // corners keep their starting depth.
            RandomSignedVector3(position);
            const float z = g_Random.GetSignedFloat();
            const float angle = g_Random.GetFloat() * 6.2831855f;
            const float r = std::sqrt(1.0f - z * z);
            const float d[3] = {std::cos(angle) * r * m_Size[0], std::sin(angle) * r * m_Size[1],
                                z * m_Size[2]};
            const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // A box of no size gives no direction: such points stand still.
            const float scale = length > 0.0f ? speed / length : 0.0f;
            p[0] = position.x;
            p[1] = position.y;
            p[2] = position.z;
            p[3] = d[0] * scale;
            p[4] = d[1] * scale;
            p[5] = d[2] * scale;
        }
    }
    // Matches the segments Update writes: k ≥ 3 corners make a closed polyline of k segments, two
    // corners make one segment, and fewer make none. E.g. n = 3, k = 5 gives 15 lines and n = 3, k
    // = 2 gives 3. The reserve of n × k covers both cases.
    const int lines = k >= 3 ? n * k : (k == 2 ? n : 0);
    m_Lines.Reserve(n * k);
    m_Lines.m_LineCount = lines;
    m_Lines.m_DrawCount = 0;
}

void CLineBounceNode::Update(float time, CFrameInfo* frame)
{
    // Without frame info dt is 0, so the points hold still, and the aspect ratio counts as 1 and
    // unchanged.
    UpdateInputs(frame ? frame->m_Time : time);
    const float dt = frame ? frame->m_Dt : 0.0f;
    const float aspect = frame ? frame->m_AspectRatio : 1.0f;
    const float previousAspect = frame ? frame->m_PrevAspectRatio : 1.0f;

    m_Size[0] = m_pWidth->m_Value;
    m_Size[1] = m_pHeight->m_Value;
    m_Size[2] = m_pDepth->m_Value;
    // Only one side is stretched: at aspect 1.6 with Width 1 the box is 1.6 wide, and at aspect
    // 0.5 with Height 1 it is 2 high.
    if (m_pAdjustForAspect->m_Value) {
        if (aspect > 1.0f)
            m_Size[0] = m_pWidth->m_Value * aspect;
        else
            m_Size[1] = m_pHeight->m_Value / aspect;
    }

    const float speed = m_pPointSpeed->m_Value;
    // PointSpeed is not among these, so a new speed reaches a corner only at its next bounce.
    // NumTrails is among them, though it draws nothing.
    if (aspect != previousAspect || m_pWidth->m_Changed || m_pHeight->m_Changed ||
        m_pDepth->m_Changed || m_pAdjustForAspect->m_Changed || m_pNumTrails->m_Changed ||
        m_pNumObjects->m_Changed || m_pNumPointsPerObj->m_Changed || m_RestartPending)
        Restart(m_pNumObjects->m_Value, m_pNumPointsPerObj->m_Value, speed);

    const int n = m_ObjectCount;
    const int k = m_PointCount;
    for (int o = 0; o < n; ++o) {
        for (int j = 0; j < k; ++j) {
            float* p = m_Objects[o].m_Points[j];
            bool bounced = false;
            for (int a = 0; a < 3; ++a) {
                // A component is reversed only when the corner is beyond a wall and still heading
                // out. A corner that overshoots therefore turns once and isn't flipped back every
                // frame while it returns.
                if ((p[a] > 1.0f && p[3 + a] > 0.0f) || (p[a] < -1.0f && p[3 + a] < 0.0f)) {
                    p[3 + a] = -p[3 + a];
                    bounced = true;
                }
            }
            // Renormalising at a bounce applies the current PointSpeed; a zero velocity stays
            // zero.
            if (bounced) {
                const float length = std::sqrt(p[3] * p[3] + p[4] * p[4] + p[5] * p[5]);
                if (length > 0.0f) {
                    const float scale = speed / length;
                    p[3] *= scale;
                    p[4] *= scale;
                    p[5] *= scale;
                }
            }
            p[0] += p[3] * dt;
            p[1] += p[4] * dt;
            p[2] += p[5] * dt;
        }
    }

    // Cube coordinates -1..1 map to plus and minus half the box each way, so the drawing spans
    // exactly Width × Height × Depth.
    const float hx = m_Size[0] * 0.5f, hy = m_Size[1] * 0.5f, hz = m_Size[2] * 0.5f;
    const float* c = m_pColor->m_Value;
    const uint32_t color = ColorToPacked(c[0], c[1], c[2], c[3]);
    // Lines written stay within what the batch holds (a refused size keeps the old room).
    const int room = m_Lines.m_Points.m_Capacity / 2;
    SLinePoint* out = m_Lines.m_Points.m_pItems;
    int written = 0;
    auto line = [&](const float* a, const float* b) {
        if (written >= room)
            return;
        out[2 * written] = {a[0] * hx, a[1] * hy, a[2] * hz, color};
        out[2 * written + 1] = {b[0] * hx, b[1] * hy, b[2] * hz, color};
        ++written;
    };
    for (int o = 0; o < n; ++o) {
        const CLineBounceObject& object = m_Objects[o];
        for (int j = 1; j < k; ++j)
            line(object.m_Points[j - 1], object.m_Points[j]);
        // The closing segment is left out for two corners, where it would repeat the only segment.
        if (k > 2)
            line(object.m_Points[0], object.m_Points[k - 1]);
    }
    m_Lines.m_LineCount = written;
    // The node is published on the object port at every update, even when no segment was written.
    m_pObject->m_pData = this;
}

bool CLineBounceNode::RestoreDevice(CRender* render)
{
    return m_Lines.RestoreDevice(render);
}

void CLineBounceNode::InvalidateDevice(CRender* render)
{
    m_Lines.InvalidateDevice(render);
}

void CLineBounceNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                                       CCamera* camera)
{
    // Without a connected Effect nothing is queued.
    if (m_pEffect->IsConnected())
        m_Lines.AddToRenderQueue(queue, instances, camera, m_pEffect->m_pData);
}
