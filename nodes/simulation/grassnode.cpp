/*
 * Grows one grass straw from each vertex of the input mesh and hands them to m_Grass, which
 * simulates and draws them. Update copies the force and look inputs into m_Grass on every call. It
 * rebuilds the straws through BuildStraws only on the first update or when the mesh or a shape or
 * colour input changes, then advances the simulation by the frame time. A rebuild needs mesh data,
 * because without it Update returns before simulating or setting the output.
 */
#include "nodes/simulation/grassnode.h"

#include "nodes/nodeinfo.h"
#include "nodes/simulation/portmakers.h"
#include "nodes/sizebudgetlog.h"
#include "ports/portdata.h"
#include "ports/types/portfloat.h"
#include "scene/frameinfo.h"
#include "util/random.h"

#include <algorithm>
#include <cmath>

CNodeInfo* CGrassNode::GetNodeInfo()
{
    // Built once, on the first call, as a function-local static.
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(11, "Grass", []() -> CNode* { return new CGrassNode; });
        i->m_Desc = "Simulates some grass. A straw will be placed at each point in the mesh. The "
                    "straws direction will be along the normal";
        i->AddInPort(
            new CPortMesh("Mesh", "Mesh that will be used to decide where to create the straws"));
        i->AddInPort(new CPortEffect("Effect", "Effect to apply"));
        i->AddInPort(
            new CPortFloat("Width", "Straws base width", 0.02f, 0.001f, -10000.0f, 10000.0f));
        i->AddInPort(new CPortFloat("WidthVar", "Straws base width variance", 0.04f, 0.001f,
                                    -10000.0f, 10000.0f));
        i->AddInPort(
            MakeVectorPort("Gravity", "Gravity", 0.0f, -4.0f, 0.0f, -10000.0f, 10000.0f, 0.001f));
        i->AddInPort(new CPortFloat("TopWidthFactor", "Straw top width relative to it's base width",
                                    0.0f, 0.001f, -10000.0f, 10000.0f));
        i->AddInPort(MakeVectorPort("WindDir", "Global wind direction", 0.0f, 0.0f, 0.0f, -10000.0f,
                                    10000.0f, 0.001f));
        i->AddInPort(MakeVectorPort("LWindDirVar", "Local wind direction variance", 5.0f, 2.5f,
                                    5.0f, -10000.0f, 10000.0f, 0.001f));
        i->AddInPort(
            new CPortFloat("Strength", "Strength of 1st constraint", 1.0f, 0.001f, 0.0f, 10.0f));
        i->AddInPort(
            new CPortFloat("Strength2", "Strength of 2nd constraint", 0.5f, 0.001f, 0.0f, 10.0f));
        i->AddInPort(new CPortFloat("Height", "Base height of each straw", 0.25f, 0.001f, -10000.0f,
                                    10000.0f));
        i->AddInPort(new CPortFloat("HeightVar", "Height variance of each straw", 0.75f, 0.001f,
                                    -10000.0f, 10000.0f));
        i->AddInPort(new CPortInt("Segments", "Number of segments", 3, 2, 100));
        i->AddInPort(MakeColorPort("Color", "Color of the grass", 0.4f, 0.9f, 0.6f, 1.0f));
        i->AddOutPort(new CPortObject("Object", "Object"));
        return i;
    }();
    return info;
}

CGrassNode::~CGrassNode()
{
    // The buffers go with the node (the render context is current on the main thread).
    m_Grass.m_DeviceObjects[0].Release();
}

bool CGrassNode::Init()
{
    m_pMesh = static_cast<CPortMesh*>(FindInPort("Mesh"));
    m_pEffect = static_cast<CPortEffect*>(FindInPort("Effect"));
    m_pWidth = static_cast<CPortFloat*>(FindInPort("Width"));
    m_pWidthVar = static_cast<CPortFloat*>(FindInPort("WidthVar"));
    m_pGravity = static_cast<CPortVector*>(FindInPort("Gravity"));
    m_pTopWidthFactor = static_cast<CPortFloat*>(FindInPort("TopWidthFactor"));
    m_pWindDir = static_cast<CPortVector*>(FindInPort("WindDir"));
    m_pLWindDirVar = static_cast<CPortVector*>(FindInPort("LWindDirVar"));
    m_pStrength = static_cast<CPortFloat*>(FindInPort("Strength"));
    m_pStrength2 = static_cast<CPortFloat*>(FindInPort("Strength2"));
    m_pHeight = static_cast<CPortFloat*>(FindInPort("Height"));
    m_pHeightVar = static_cast<CPortFloat*>(FindInPort("HeightVar"));
    m_pSegments = static_cast<CPortInt*>(FindInPort("Segments"));
    m_pColor = static_cast<CPortColor*>(FindInPort("Color"));
    m_pOut = static_cast<CPortObject*>(FindOutPort("Object"));
    // Nothing pushes these straws aside.
    m_Grass.m_SphereRadius = 0.0f;
    return true;
}

bool CGrassNode::RestoreDevice(CRender* render)
{
    // Returns true in every case; the result of m_Grass.RestoreDevice is not passed on.
    if (!render)
        return true;
    m_Grass.RestoreDevice(render);
    return true;
}

void CGrassNode::InvalidateDevice(CRender* render)
{
    if (!render)
        return;
    m_Grass.InvalidateDevice(render);
}

void CGrassNode::Update(float time, CFrameInfo* frame)
{
    UpdateInputs(time);

    const float* g = m_pGravity->m_Value;
    const float* w = m_pWindDir->m_Value;
    const float* l = m_pLWindDirVar->m_Value;
    const float* c = m_pColor->m_Value;
    // Copied on every update, so force, strength, tip width and segment changes reach the
    // simulation without a rebuild.
    m_Grass.m_Gravity = {g[0], g[1], g[2]};
    m_Grass.m_Wind = {w[0], w[1], w[2]};
    m_Grass.m_GustScale = {l[0], l[1], l[2]};
    m_Grass.m_Strength1 = m_pStrength->m_Value;
    m_Grass.m_Strength2 = m_pStrength2->m_Value;
    m_Grass.m_TipWidth = m_pTopWidthFactor->m_Value;
    m_Grass.m_StrawColor = {c[0], c[1], c[2], c[3]};
    m_Grass.m_Segments = m_pSegments->m_Value;

    // Gravity, wind and strength inputs are left out because they are read live above; a missing
    // cluster means no straws have been built yet.
    const bool rebuild = !m_Grass.GetFirstCluster() || m_pMesh->m_Changed || m_pColor->m_Changed ||
                         m_pWidth->m_Changed || m_pWidthVar->m_Changed ||
                         m_pTopWidthFactor->m_Changed || m_pHeight->m_Changed ||
                         m_pHeightVar->m_Changed;
    if (rebuild) {
        CPDMesh* source = m_pMesh->m_pData;
        // Without mesh data the update stops here, so neither the simulation nor the output port
        // is touched.
        if (!source)
            return;
        // The mesh copy is emptied first so that CreateMesh does not add to the previous mesh.
        m_MeshHolder.m_Mesh.Clear();
        source->CreateMesh(&m_MeshHolder);
        BuildStraws();
        SetAllDevicesDirty();
    } else if (m_pSegments->m_Changed) {
        SetAllDevicesDirty();
    }

    // Without a frame the simulation advances by 0.
    m_Grass.Update(frame ? frame->m_Dt : 0.0f);
    m_pOut->m_pData = static_cast<CPDObject*>(this);
}

void CGrassNode::BuildStraws()
{
    const CMesh& mesh = m_MeshHolder.m_Mesh;
    const int vertices = mesh.m_Vertices.m_Count;
    // A refused vertex count leaves the earlier straws in place.
    if (!WithinSizeBudget(double(vertices), double(sizeof(CGrassStraw)), "Grass", m_RefusalLogged))
        return;
    // Straws always live in the first cluster, which is created on first use.
    CGrassCluster* cluster = m_Grass.GetFirstCluster();
    if (!cluster)
        cluster = m_Grass.AddCluster();
    cluster->m_Straws.m_Count = vertices;
    cluster->m_Straws.SetCapacity(std::max(vertices, 8));

    const float height = m_pHeight->m_Value;
    const float heightVar = m_pHeightVar->m_Value;
    const float width = m_pWidth->m_Value;
    const float widthVar = m_pWidthVar->m_Value;
    const float* c = m_pColor->m_Value;
    for (int v = 0; v < vertices; ++v) {
        const CVector3& R = mesh.m_Vertices[v].m_Pos;
        const CVector3& n = mesh.m_Vertices[v].m_Normal;
        CGrassStraw& s = cluster->m_Straws[v];
        // Height is Height plus a random share of HeightVar. Example: 0.25 and 0.75 give heights
        // from 0.25 to just under 1.
        const float h = height + RandomFloat() * heightVar;
        s.m_Height = h;
        // Squares of the base-to-middle length h and the base-to-tip length 2h. Example h = 0.25:
        // 0.0625 and 0.25.
        s.m_HeightSq = h * h;
        s.m_Height2Sq = (2.0f * h) * (2.0f * h);
        s.m_Width = width + RandomFloat() * widthVar;
        // A random angle in radians from 0 to 2 pi; the side vector lies in the xy plane.
        const float alpha = RandomFloat() * 360.0f * 0.017453292f;
        s.m_Side = {std::cos(alpha), -std::sin(alpha), 0.0f};
        // Anchor, base, middle and tip lie on the vertex normal at -h, 0, h and 2h. The previous
        // positions start equal to the current ones.
        s.m_Anchor = R - n * h;
        s.m_Base = R;
        s.m_Middle = R + n * h;
        s.m_MiddlePrev = s.m_Middle;
        s.m_Tip = R + n * (2.0f * h);
        s.m_TipPrev = s.m_Tip;
        s.m_Color = {c[0], c[1], c[2], c[3]};
        const float d4 = RandomSignedFloat();
        const float d5 = RandomSignedFloat();
        // The tip's previous position is moved by random amounts scaled by 0.02 in x and z, so
        // each tip starts a little apart from it.
        s.m_TipPrev.x += d5 * 0.02f;
        s.m_TipPrev.z += d4 * 0.02f;
    }
}

void CGrassNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances, CCamera* camera)
{
    // Nothing is drawn without an effect on the Effect input.
    if (m_pEffect->m_pData)
        m_Grass.AddToRenderQueue(queue, instances, camera, m_pEffect->m_pData);
}
