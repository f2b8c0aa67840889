/*
 * Builds, on each update, one record per clone of the node's input object: a matrix and a colour,
 * from a base transform shared by all copies and a per-copy transform that grows with the copy's
 * index. Update reads the ports bound in Init and refills m_Records. AddToRenderQueue then hands
 * the records of the last update to QueueComposed, together with the node wired into the Object
 * input, so the geometry comes from that node and only the placements come from here. Update also
 * publishes the node itself as its output object's data.
 */
#include "nodes/object/clonenode.h"

#include "app/log.h"
#include "nodes/nodeinfo.h"
#include "nodes/object/objectcomposition.h"
#include "ports/portdata.h"
#include "ports/types/portbool.h"
#include "ports/types/portcolor.h"
#include "ports/types/portint.h"
#include "ports/types/portvector.h"
#include "scene/frameinfo.h"
#include "util/matrix.h"
#include "util/sizebudget.h"

#include <cmath>
#include <cstring>

CNodeInfo* CCloneNode::GetNodeInfo()
{
    // The description is built on the first call only and shared by every later one; the port
    // names given here are the ones Init looks up.
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(2, "Clone", []() -> CNode* { return new CCloneNode; });
        i->m_Desc = "Clones a object";
        i->AddInPort(new CPortInt("NumClones", "Number of clones to create", 5, 1, 10000));
        i->AddInPort(MakeObjectVectorPort("Pos", "Position of object", 0, 0, 0));
        i->AddInPort(MakeObjectVectorPort("Rot", "Rotation of object", 0, 0, 0));
        i->AddInPort(MakeObjectVectorPort("Scale", "Scale of object", 1, 1, 1));
        i->AddInPort(
            MakeObjectVectorPort("PosChange", "Change in position per cloned object", 0, 1, 0));
        i->AddInPort(
            MakeObjectVectorPort("RotChange", "Change in rotation per cloned object", 0, 0, 0));
        i->AddInPort(
            MakeObjectVectorPort("ScaleChange", "Change in scale per cloned object", 0, 0, 0));
        i->AddInPort(MakeObjectColorPort("Color", "Color of object", 1, 1, 1, 1));
        i->AddInPort(new CPortBool("Center", "Center the row of cloned objects", true));
        i->AddInPort(new CPortObject("Object", "Object"));
        i->AddOutPort(MakeObjectPort());
        return i;
    }();
    return info;
}

bool CCloneNode::Init()
{
    m_pNumClones = static_cast<CPortInt*>(FindInPort("NumClones"));
    m_pPos = static_cast<CPortVector*>(FindInPort("Pos"));
    m_pRot = static_cast<CPortVector*>(FindInPort("Rot"));
    m_pScale = static_cast<CPortVector*>(FindInPort("Scale"));
    m_pPosChange = static_cast<CPortVector*>(FindInPort("PosChange"));
    m_pRotChange = static_cast<CPortVector*>(FindInPort("RotChange"));
    m_pScaleChange = static_cast<CPortVector*>(FindInPort("ScaleChange"));
    m_pColor = static_cast<CPortColor*>(FindInPort("Color"));
    m_pCenter = static_cast<CPortBool*>(FindInPort("Center"));
    m_pInObject = FindInPort("Object");
    m_pObject = static_cast<CPortObject*>(FindOutPort("Object"));
    return true;
}

void CCloneNode::Update(float time, CFrameInfo* frame)
{
    // A frame's time, when there is one, is used in place of the time argument.
    UpdateInputs(frame ? frame->m_Time : time);
    int n = m_pNumClones->m_Value;
    if (n < 0)
        n = 0;
    // Each refusal sets n to 0, so the update still runs and leaves no records; the flags keep
    // each message to a single log line per object.
    if (!FitsSizeBudget(n, sizeof(CCloneRecord))) {
        if (!m_SizeLogged)
            CLog::Log("Clone: %d clones refused", n);
        m_SizeLogged = true;
        n = 0;
    }
    if (!m_Records.AdmitsCapacity(n)) {
        if (!m_MemoryLogged)
            CLog::Log("Clone: %d clones refused: above the memory budget of the scene", n);
        m_MemoryLogged = true;
        n = 0;
    }

    const float* pos = m_pPos->m_Value;
    const float* rot = m_pRot->m_Value;
    const float* scale = m_pScale->m_Value;
    const float* posChange = m_pPosChange->m_Value;
    const float* rotChange = m_pRotChange->m_Value;
    const float* scaleChange = m_pScaleChange->m_Value;

    float base[16];
    MatrixIdentity(base);
    MatrixRotationEuler(base, rot[0] * kDegreesToRadians, rot[1] * kDegreesToRadians,
                        rot[2] * kDegreesToRadians);
    // With row vectors, row r of the rotation is axis r, so scaling the rows scales along the
    // object's own axes before the rotation acts.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            base[4 * r + c] *= scale[r];
    // With Center, the translation is moved back by half the row's length: for 5 copies, PosChange
    // (0, 1, 0) and Pos at the origin, it starts at y = -2, so the copies lie at y = -2 .. 2.
    for (int c = 0; c < 3; ++c)
        base[12 + c] = m_pCenter->m_Value ? pos[c] - float(n - 1) * posChange[c] * 0.5f : pos[c];

    // Capacity is set first, so indexing up to n - 1 below stays within the array.
    m_Records.SetCapacity(n);
    m_Records.m_Count = n;
    for (int i = 0; i < n; ++i) {
        const float t = float(i);
        const float ax = rotChange[0] * t * kDegreesToRadians;
        const float ay = rotChange[1] * t * kDegreesToRadians;
        const float az = rotChange[2] * t * kDegreesToRadians;
        const float sx = std::sin(ax), cx = std::cos(ax);
        const float sy = std::sin(ay), cy = std::cos(ay);
        const float sz = std::sin(az), cz = std::cos(az);
        const float kx = scaleChange[0] * t + 1.0f;
        const float ky = scaleChange[1] * t + 1.0f;
        const float kz = scaleChange[2] * t + 1.0f;
        // Rotation by the copy's angles, with each row scaled by 1 + ScaleChange × i, and
        // translation PosChange × i; for copy 0 this is the identity, so the first copy sits
        // exactly at the base transform.
        const float copy[16] = {cz * cy * kx,
                                sz * cy * kx,
                                -sy * kx,
                                0.0f,
                                (sy * sx * cz - sz * cx) * ky,
                                (cz * cx + sy * sx * sz) * ky,
                                cy * sx * ky,
                                0.0f,
                                (sz * sx + sy * cx * cz) * kz,
                                (sy * cx * sz - cz * sx) * kz,
                                cy * cx * kz,
                                0.0f,
                                posChange[0] * t,
                                posChange[1] * t,
                                posChange[2] * t,
                                1.0f};
        CCloneRecord& record = m_Records[i];
        // The copy's matrix comes first in the product, so with row vectors a vertex is moved by
        // the copy's transform and then by the base.
        MatrixMultiply(record.m_Matrix, copy, base);
        std::memcpy(record.m_Color, m_pColor->m_Value, sizeof(record.m_Color));
    }
    // Downstream nodes reach the records through the output port's data pointer.
    m_pObject->m_pData = this;
}

void CCloneNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances, CCamera* camera)
{
    // The callback copies record i's 16 matrix floats and 4 colour floats into the buffers
    // QueueComposed passes it.
    QueueComposed(queue, instances, camera, GetInputSourceNode(m_pInObject), m_Records.m_Count,
                  [this](int i, float* matrix, float* color) {
                      std::memcpy(matrix, m_Records[i].m_Matrix, 16 * sizeof(float));
                      std::memcpy(color, m_Records[i].m_Color, 4 * sizeof(float));
                  });
}
