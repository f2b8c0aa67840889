/*
 * Places NumStars stars on ellipses around the origin and advances each one along its ellipse on
 * every update, writing sized point records that AddToRenderQueue submits. Stars are re-placed
 * only when NumStars changes and the size budget allows it, so m_Stars can hold fewer stars than
 * asked. Every update then advances the angles and rewrites the records of the stars it can draw,
 * and m_DrawCount carries that count from Update to AddToRenderQueue.
 */
#include "nodes/simulation/galaxynode.h"

#include "nodes/nodeinfo.h"
#include "nodes/simulation/portmakers.h"
#include "nodes/sizebudgetlog.h"
#include "ports/portdata.h"
#include "ports/types/portfloat.h"
#include "scene/frameinfo.h"
#include "util/random.h"

#include <algorithm>
#include <cmath>

CNodeInfo* CGalaxyNode::GetNodeInfo()
{
    // Built once, on the first call, as a function-local static.
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(11, "Galaxy", []() -> CNode* { return new CGalaxyNode; });
        i->m_Desc = "A galaxy simulation.";
        i->AddInPort(new CPortEffect("Effect", "Effect"));
        i->AddInPort(new CPortInt("NumStars", "Number of stars", 10000, 0, 1000000));
        i->AddInPort(
            new CPortFloat("GalaxyRadius", "Radius of galaxy", 1.0f, 0.1f, -100000.0f, 100000.0f));
        i->AddInPort(
            new CPortFloat("Speed", "Speed of stars", 0.002f, 0.001f, -10000.0f, 10000.0f));
        i->AddInPort(
            new CPortFloat("EllipseRatio", "Ellipse ratio", 0.85f, 0.001f, -10000.0f, 10000.0f));
        i->AddInPort(
            new CPortFloat("Twisting", "Twisting factor", 8.0f, 0.001f, -10000.0f, 10000.0f));
        i->AddInPort(MakeColorPort("Color", "Color of particle", 0.8f, 0.9f, 1.0f, 1.0f));
        i->AddInPort(new CPortFloat("Size", "The size of the stars when created", 0.1f, 0.1f, 0.0f,
                                    10000.0f));
        i->AddInPort(new CPortFloat("SizeVar", "The size of the stars when created variance", 0.1f,
                                    0.1f, -10000.0f, 10000.0f));
        i->AddOutPort(new CPortObject("Object", "Object"));
        return i;
    }();
    return info;
}

bool CGalaxyNode::Init()
{
    m_pEffect = static_cast<CPortEffect*>(FindInPort("Effect"));
    m_pNumStars = static_cast<CPortInt*>(FindInPort("NumStars"));
    m_pGalaxyRadius = static_cast<CPortFloat*>(FindInPort("GalaxyRadius"));
    m_pSpeed = static_cast<CPortFloat*>(FindInPort("Speed"));
    m_pEllipseRatio = static_cast<CPortFloat*>(FindInPort("EllipseRatio"));
    m_pTwisting = static_cast<CPortFloat*>(FindInPort("Twisting"));
    m_pColor = static_cast<CPortColor*>(FindInPort("Color"));
    m_pSize = static_cast<CPortFloat*>(FindInPort("Size"));
    m_pSizeVar = static_cast<CPortFloat*>(FindInPort("SizeVar"));
    m_pOut = static_cast<CPortObject*>(FindOutPort("Object"));
    return true;
}

bool CGalaxyNode::RestoreDevice(CRender* render)
{
    if (!render)
        return false;
    return m_Points.RestoreDevice(render);
}

CGalaxyNode::~CGalaxyNode()
{
    // The buffers go with the node (the render context is current on the main thread).
    m_Points.m_DeviceObjects.Release();
}

void CGalaxyNode::InvalidateDevice(CRender* render)
{
    if (!render)
        return;
    m_Points.InvalidateDevice(render);
}

void CGalaxyNode::Update(float time, CFrameInfo*)
{
    UpdateInputs(time);
    // A negative NumStars counts as 0.
    int n = std::max(0, m_pNumStars->m_Value);
    const float R = m_pGalaxyRadius->m_Value;

    if (m_pNumStars->m_Changed) {
        // A refused count leaves the earlier stars and their count in place.
        if (WithinSizeBudget(double(n), double(sizeof(SStar) + sizeof(SSizedPoint)), "Galaxy",
                             m_RefusalLogged)) {
            // Capacity is at least 8 even for 0 stars.
            m_Stars.SetCapacity(std::max(n, 8));
            m_Stars.m_Count = n;
            for (int s = 0; s < n; ++s) {
                SStar& star = m_Stars[s];
                star.m_Angle = RandomFloat() * 6.2831855f;
                // The radius is uniform between 1 and R. At the default R = 1 every star has
                // radius 1; for R < 1 the radii fall between R and 1.
                star.m_Radius = 1.0f + RandomFloat() * (R - 1.0f);
                star.m_Color = {0.5f, 0.6f, 0.9f, 1.0f};
            }
        }
    }
    // Caps n at the stars actually placed, for example after a refused increase.
    n = std::min(n, m_Stars.m_Count);

    if (m_Points.m_PointCount < n) {
        // Mode 2 writes one SSizedPoint per star, and SizedPoints below writes into those records.
        m_Points.SetMode(2, n);
        SetAllDevicesDirty();
    }
    // Never more records than the point data holds (the memory budget may refuse it).
    n = std::min(n, m_Points.m_PointData.m_Capacity / int(sizeof(SSizedPoint)));

    const float speed = m_pSpeed->m_Value;
    const float e = m_pEllipseRatio->m_Value;
    const float w = m_pTwisting->m_Value;
    const float size = m_pSize->m_Value;
    // Radius 0 would divide by zero and leave every position not a number; the
    // ellipses are then drawn untwisted.
    const float twist = R != 0.0f ? w / R : 0.0f;
    SSizedPoint* out = m_Points.SizedPoints();
    for (int s = 0; s < n; ++s) {
        SStar& star = m_Stars[s];
        star.m_Angle += speed;
        // A speed that is not a number would stop the star for good.
        if (!std::isfinite(star.m_Angle))
            star.m_Angle = 0.0f;
        const float r = star.m_Radius;
        // The twist grows with radius: phi = Twisting * r / R. Example: r = R with Twisting 8
        // turns that ellipse by 8 radians.
        const float phi = twist * r;
        // EllipseRatio squashes the x axis before the turn, so 0.85 gives a 0.85 : 1 ellipse.
        const float X = r * e * std::cos(star.m_Angle);
        const float Y = r * std::sin(star.m_Angle);
        const float cp = std::cos(phi);
        const float sp = std::sin(phi);
        // Turns (X, Y) by -phi.
        out[s] = {
            X * cp + Y * sp, Y * cp - X * sp, 0.0f, ColorToPacked(star.m_Color), size, size, size};
    }
    m_DrawCount = n;
    // The node publishes itself as the object data of its output port.
    m_pOut->m_pData = static_cast<CPDObject*>(this);
}

void CGalaxyNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances, CCamera* camera)
{
    // NumStars stars, never more than the last update wrote; none for 0 (a count of 0
    // would ask the point renderer for its whole capacity).
    const int count = std::min(m_pNumStars->m_Value, m_DrawCount);
    if (count <= 0)
        return;
    m_Points.AddToRenderQueue(queue, instances, camera, m_pEffect->m_pData, nullptr, count);
}
