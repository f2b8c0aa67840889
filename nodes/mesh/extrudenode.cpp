/*
 * Extrudes the selected faces of the upstream mesh in place. BuildInput fills target from the
 * input, then one CMesh::Extrude call does the work. The Direction port is turned into a flag
 * word, and the other port values are passed straight through.
 */
#include "nodes/mesh/extrudenode.h"

#include "nodes/nodeinfo.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "ports/types/portvector.h"

CNodeInfo* CExtrudeNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(3, "Extrude", []() -> CNode* { return new CExtrudeNode; });
        i->m_Desc = "Extrude the surface of a mesh. Will change face selection to be the newly "
                    "created faces";
        AddMeshInPort(i);
        i->AddInPort(new CPortInt("NumSteps", "Number of steps.", 1, 1, 1000));
        i->AddInPort(new CPortFloat("Amount", "How much to extrude the surface", 1.0f, 0.01f,
                                    -1000.0f, 1000.0f));
        // AddInPort returns the port it was given, typed, so AddNamedValue can label the three
        // Direction values.
        auto* direction = i->AddInPort(
            new CPortInt("Direction", "The direction to extrude the surface in", 0, 0, 2));
        direction->AddNamedValue(0, "Group");
        direction->AddNamedValue(1, "Normal");
        direction->AddNamedValue(2, "Center point");
        AddVectorPort(i, "Center", "The center to extrude from. Only used if direction is 'Center'",
                      0, 0, 0, 0.1f, -10000.0f, 10000.0f);
        i->AddInPort(new CPortFloat("LocalScale", "How much to scale the extrude surface", 1.0f,
                                    0.01f, 0.0f, 100.0f));
        i->AddInPort(new CPortFloat("OffsetU", "Texture U offset", 0.0f, 0.01f, -1000.0f, 1000.0f));
        i->AddInPort(new CPortFloat("OffsetV", "Texture V offset", 0.0f, 0.01f, -1000.0f, 1000.0f));
        AddMeshOutPort(i);
        return i;
    }();
    return info;
}

bool CExtrudeNode::Init()
{
    CMeshNode::Init();
    m_pMesh = static_cast<CPortMesh*>(FindInPort("Mesh"));
    m_pNumSteps = static_cast<CPortInt*>(FindInPort("NumSteps"));
    m_pAmount = static_cast<CPortFloat*>(FindInPort("Amount"));
    m_pDirection = static_cast<CPortInt*>(FindInPort("Direction"));
    m_pCenter = static_cast<CPortVector*>(FindInPort("Center"));
    m_pLocalScale = static_cast<CPortFloat*>(FindInPort("LocalScale"));
    m_pOffsetU = static_cast<CPortFloat*>(FindInPort("OffsetU"));
    m_pOffsetV = static_cast<CPortFloat*>(FindInPort("OffsetV"));
    return true;
}

bool CExtrudeNode::CreateMesh(CPDMesh* target)
{
    CMesh* mesh = BuildInput(m_pMesh, target);
    if (!mesh)
        return false;
    const int direction = m_pDirection->m_Value;
    // Direction 1 gives flags 3 and 2 gives 5; 0 or any other value gives 1, so a value outside
    // 0..2 arriving over a connection is treated like Group.
    const int flags = direction == 1 ? 3 : direction == 2 ? 5 : 1;
    // Center is read and passed on every build, whatever Direction holds; its three floats are
    // copied into a CVector3 argument.
    const float* c = m_pCenter->m_Value;
    // Amount goes last in Extrude's argument list, although it is the second of the ports.
    mesh->Extrude(m_pNumSteps->m_Value, flags, {c[0], c[1], c[2]}, m_pLocalScale->m_Value,
                  m_pOffsetU->m_Value, m_pOffsetV->m_Value, m_pAmount->m_Value);
    return true;
}
