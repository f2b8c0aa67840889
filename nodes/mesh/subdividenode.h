#pragma once
// CSubdivideNode ("Subdivide", group 3): refines the faces that pass the selection test
// NumSteps times (each face into one quad per corner), smoothing by Smootness, then
// recomputes normals and tangents. Steps stop early when one would pass the size budget.
#include "nodes/mesh/meshnode.h"

class CPortFloat;
class CPortInt;

class CSubdivideNode : public CMeshNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    bool CreateMesh(CPDMesh* target) override;

private:
    CPortMesh* m_pMesh = nullptr;
    CPortInt* m_pSelection = nullptr;
    CPortInt* m_pNumSteps = nullptr;
    CPortFloat* m_pSmootness = nullptr;
};
