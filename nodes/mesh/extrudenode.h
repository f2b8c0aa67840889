#pragma once
// CExtrudeNode ("Extrude", group 3): pushes each selected face out (along the face's
// normal, the vertex normals or away from a centre point), joined to its old place by
// NumSteps rings of wall quads; the walls become the selection.
#include "nodes/mesh/meshnode.h"

class CPortFloat;
class CPortInt;
class CPortVector;

class CExtrudeNode : public CMeshNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    bool CreateMesh(CPDMesh* target) override;

private:
    CPortMesh* m_pMesh = nullptr;
    CPortInt* m_pNumSteps = nullptr;
    CPortFloat* m_pAmount = nullptr;
    CPortInt* m_pDirection = nullptr;
    CPortVector* m_pCenter = nullptr;
    CPortFloat* m_pLocalScale = nullptr;
    CPortFloat* m_pOffsetU = nullptr;
    CPortFloat* m_pOffsetV = nullptr;
};
