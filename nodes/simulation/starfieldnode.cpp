/*
 * Moves a field of stars through a box and writes them on each update as records for the point
 * renderer. Positions live in the cube [-1, 1]^3. Each update wraps a star that left it to the
 * opposite face with fresh colours, moves it by -Dir·dt and blends its colour from start to end by
 * its closeness to the centre. The positions, scaled by SpaceSize, go straight into m_Points'
 * record bytes in the current PrimType's layout, and AddToRenderQueue draws min(NumStars,
 * m_DrawCount) of them.
 */
#include "nodes/simulation/starfieldnode.h"

#include "nodes/nodeinfo.h"
#include "nodes/simulation/portmakers.h"
#include "nodes/sizebudgetlog.h"
#include "ports/portdata.h"
#include "scene/frameinfo.h"
#include "util/random.h"
#include "util/randomvector.h"

#include <algorithm>
#include <cmath>

CNodeInfo* CStarfieldNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(11, "Starfield", []() -> CNode* { return new CStarfieldNode; });
        i->m_Desc = "A starfield";
        i->AddInPort(new CPortEffect("Effect", "Effect"));
        i->AddInPort(new CPortObject("Object", "Object"));
        i->AddInPort(new CPortInt("NumStars", "Number of stars", 5000, 0, 10000));
        i->AddInPort(MakeVectorPort("Dir", "Star movement dir", 0.0f, 0.0f, 0.25f, -10000.0f,
                                    10000.0f, 0.01f));
        i->AddInPort(MakeVectorPort("CamRot", "Camera rotation", 0.0f, 0.0f, 0.0f, -10000.0f,
                                    10000.0f, 0.1f));
        i->AddInPort(MakeVectorPort("SpaceSize", "Size of space", 2.0f, 2.0f, 10.0f, 0.001f,
                                    10000.0f, 0.1f));
        i->AddInPort(MakeColorPort("StartColMin", "Star start color (Min)", 0, 0, 0, 0));
        i->AddInPort(MakeColorPort("StartColMax", "Star start color (Max)", 0, 0, 0, 0));
        i->AddInPort(MakeColorPort("EndColMin", "Star end color (Min)", 1, 1, 1, 1));
        i->AddInPort(MakeColorPort("EndColMax", "Star end color (Max)", 1, 1, 1, 1));
        i->AddInPort(MakeVectorPort("StarSize",
                                    "Size of a single star (Used for all but point and line modes)",
                                    0.01f, 0.01f, 0.01f, 0.001f, 10000.0f, 0.01f));
        i->AddInPort(MakePrimTypePort(1));
        i->AddOutPort(new CPortObject("Object", "Object"));
        return i;
    }();
    return info;
}

bool CStarfieldNode::Init()
{
    m_pEffect = static_cast<CPortEffect*>(FindInPort("Effect"));
    m_pObject = static_cast<CPortObject*>(FindInPort("Object"));
    m_pNumStars = static_cast<CPortInt*>(FindInPort("NumStars"));
    m_pDir = static_cast<CPortVector*>(FindInPort("Dir"));
    m_pCamRot = static_cast<CPortVector*>(FindInPort("CamRot"));
    m_pSpaceSize = static_cast<CPortVector*>(FindInPort("SpaceSize"));
    m_pStartColMin = static_cast<CPortColor*>(FindInPort("StartColMin"));
    m_pStartColMax = static_cast<CPortColor*>(FindInPort("StartColMax"));
    m_pEndColMin = static_cast<CPortColor*>(FindInPort("EndColMin"));
    m_pEndColMax = static_cast<CPortColor*>(FindInPort("EndColMax"));
    m_pStarSize = static_cast<CPortVector*>(FindInPort("StarSize"));
    m_pPrimType = static_cast<CPortInt*>(FindInPort("PrimType"));
    m_pOut = static_cast<CPortObject*>(FindOutPort("Object"));
    return true;
}

bool CStarfieldNode::RestoreDevice(CRender* render)
{
    if (!render)
        return false;
    return m_Points.RestoreDevice(render);
}

CStarfieldNode::~CStarfieldNode()
{
    // The buffers go with the node (the render context is current on the main thread).
    m_Points.m_DeviceObjects.Release();
}

void CStarfieldNode::InvalidateDevice(CRender* render)
{
    if (!render)
        return;
    m_Points.InvalidateDevice(render);
}

// Each channel is an independent random fraction of the way from the min colour to the max; start
// channels are drawn before end channels.
void CStarfieldNode::NewColours(SStar& star)
{
    const float* smin = m_pStartColMin->m_Value;
    const float* smax = m_pStartColMax->m_Value;
    const float* emin = m_pEndColMin->m_Value;
    const float* emax = m_pEndColMax->m_Value;
    float* start = &star.m_StartColor.r;
    float* end = &star.m_EndColor.r;
    for (int c = 0; c < 4; ++c)
        start[c] = smin[c] + RandomFloat() * (smax[c] - smin[c]);
    for (int c = 0; c < 4; ++c)
        end[c] = emin[c] + RandomFloat() * (emax[c] - emin[c]);
}

namespace {

// Re-entry through the opposite face; true when the coordinate wrapped. A coordinate
// that is not a number (a NaN direction through a connection) restarts at the centre,
// so one bad step does not blank the star for good.
bool Wrap(float& c)
{
    if (c > 1.0f) {
        // An exit through one face re-enters through the other and keeps the overshoot: 1.3
        // becomes fmod(0.3, 2) - 1 = -0.7, and -1.3 becomes -0.3 + 1 = 0.7.
        c = std::fmod(c - 1.0f, 2.0f) - 1.0f;
        return true;
    }
    if (c < -1.0f) {
        c = std::fmod(c + 1.0f, 2.0f) + 1.0f;
        return true;
    }
    // NaN fails both comparisons above, so only c != c catches it.
    if (c != c) {
        c = 0.0f;
        return true;
    }
    return false;
}

} // namespace

void CStarfieldNode::Update(float time, CFrameInfo* frame)
{
    UpdateInputs(time);
    // Without frame info dt is 0, so stars stay still but are still coloured and written.
    const float dt = frame ? frame->m_Dt : 0.0f;
    int n = std::max(0, m_pNumStars->m_Value);

    // Growth: the new count plus 100 spare stars.
    if (m_pNumStars->m_Changed && n >= m_Stars.m_Count) {
        const int64_t grown = int64_t(n) + 100;
        if (WithinSizeBudget(double(grown), double(sizeof(SStar) + 32), "Starfield",
                             m_RefusalLogged)) {
            const int old = m_Stars.m_Count;
            n = int(grown);
            m_Stars.SetCapacity(n);
            m_Stars.m_Count = n;
            for (int s = old; s < n; ++s) {
                SStar& star = m_Stars[s];
                RandomSignedVector3(star.m_Pos);
                NewColours(star);
            }
        }
    }
    n = std::min(n, m_Stars.m_Count);

    const int mode = m_pPrimType->m_Value;
    // SetMode sizes the point data for the new mode and count, and the devices are marked dirty so
    // they are rebuilt from it.
    if (m_pPrimType->m_Changed || m_pNumStars->m_Changed) {
        m_Points.SetMode(mode, n);
        SetAllDevicesDirty();
    }
    // Never more records than the point data holds.
    const int recordSize = CRenderPoints::GetRecordSize(m_Points.m_Mode);
    n = std::min(n, m_Points.m_PointData.m_Capacity / recordSize);

    CVector3 dir = {m_pDir->m_Value[0], m_pDir->m_Value[1], m_pDir->m_Value[2]};
    const float* space = m_pSpaceSize->m_Value;
    const float* size = m_pStarSize->m_Value;
    const int kind = CRenderPoints::GetRecordKind(m_Points.m_Mode);
    unsigned char* records = m_Points.m_PointData.m_pItems;
    for (int s = 0; s < n; ++s) {
        SStar& star = m_Stars[s];
        star.m_PrevColor = star.m_Color;
        // Bitwise | rather than || wraps all three coordinates even when the first one already
        // wrapped. The wrap comes before the move, so a written position may lie one step past a
        // face until the next update.
        const bool wrapped = Wrap(star.m_Pos.x) | Wrap(star.m_Pos.y) | Wrap(star.m_Pos.z);
        if (wrapped)
            NewColours(star);
        star.m_Pos = star.m_Pos - dir * dt;
        const float d = std::sqrt(star.m_Pos.x * star.m_Pos.x + star.m_Pos.y * star.m_Pos.y +
                                  star.m_Pos.z * star.m_Pos.z);
        // h is 1 at the centre and 0 at distance 1 or more; at distance 0.5 the colour lies
        // halfway from the start colour to the end colour.
        const float h = 1.0f - std::min(d, 1.0f);
        const float* start = &star.m_StartColor.r;
        const float* end = &star.m_EndColor.r;
        float* colour = &star.m_Color.r;
        for (int c = 0; c < 4; ++c)
            colour[c] = start[c] + (end[c] - start[c]) * h;

        const CVector3& p = star.m_Pos;
        const float P[3] = {space[0] * p.x, space[1] * p.y, space[2] * p.z};
        const uint32_t packed = ColorToPacked(star.m_Color);
        // Line mode writes two points per star: the head with this update's colour, and a tail
        // 0.01·Dir behind the motion with the previous update's colour.
        if (kind == 1) {
            SLinePoint* out = reinterpret_cast<SLinePoint*>(records) + 2 * s;
            out[0] = {P[0], P[1], P[2], packed};
            out[1] = {space[0] * (p.x + dir.x * 0.01f), space[1] * (p.y + dir.y * 0.01f),
                      space[2] * (p.z + dir.z * 0.01f), ColorToPacked(star.m_PrevColor)};
        } else if (kind == 2) {
            SSizedPoint* out = reinterpret_cast<SSizedPoint*>(records) + s;
            *out = {P[0], P[1], P[2], packed, size[0] * 0.5f, size[1] * 0.5f, size[2] * 0.5f};
        } else {
            // Points, and the 16 leading bytes of any other mode's records.
            SLinePoint* out = reinterpret_cast<SLinePoint*>(records + size_t(s) * recordSize);
            *out = {P[0], P[1], P[2], packed};
        }
    }
    m_DrawCount = n;
    m_pOut->m_pData = static_cast<CPDObject*>(this);
}

void CStarfieldNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                                      CCamera* camera)
{
    // The Object input's source node, when connected, goes to the point renderer with the effect.
    CNode* object = m_pObject->IsConnected() ? m_pObject->GetSourceNode() : nullptr;
    // NumStars stars, never more than the last update wrote; none for 0 (a count of 0
    // would ask the point renderer for its whole capacity).
    const int count = std::min(m_pNumStars->m_Value, m_DrawCount);
    if (count <= 0)
        return;
    m_Points.AddToRenderQueue(queue, instances, camera, m_pEffect->m_pData, object, count);
}
