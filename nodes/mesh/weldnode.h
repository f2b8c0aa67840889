#pragma once
// CWeldNode ("Weld", group 3): welds vertices closer than Epsilon (then identical ones)
// and recomputes normals and tangents.
#include "nodes/mesh/meshnode.h"

class CPortBool;
class CPortFloat;
class CPortInt;
class CPortString;
class CPortVector;

class CWeldNode : public CMeshNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    bool CreateMesh(CPDMesh* target) override;

private:
    CPortMesh* m_pMesh = nullptr;
    CPortFloat* m_pEpsilon = nullptr;
};
