#pragma once
// CTransformExNode ("TransformEx", group 3): transforms one vertex component (position,
// normal, tangent, texture coordinates or colour) as a point and writes it into a chosen
// component. Normals and tangents are not recomputed.
#include "nodes/mesh/meshnode.h"

class CPortBool;
class CPortFloat;
class CPortInt;
class CPortString;
class CPortVector;

class CTransformExNode : public CMeshNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    bool CreateMesh(CPDMesh* target) override;

private:
    CPortVector* m_pPos = nullptr;
    CPortVector* m_pRot = nullptr;
    CPortVector* m_pScale = nullptr;
    CPortInt* m_pSelection = nullptr;
    CPortInt* m_pInputComponent = nullptr;
    CPortInt* m_pOutputComponent = nullptr;
    CPortMesh* m_pMesh = nullptr;
};
