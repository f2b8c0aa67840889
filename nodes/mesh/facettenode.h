#pragma once
// CFacetteNode ("Facette", group 3): normals blended from flat (Smootness 0) to smooth (1).
#include "nodes/mesh/meshnode.h"

class CPortBool;
class CPortFloat;
class CPortInt;
class CPortString;
class CPortVector;

class CFacetteNode : public CMeshNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    bool CreateMesh(CPDMesh* target) override;

private:
    CPortMesh* m_pMesh = nullptr;
    CPortFloat* m_pSmootness = nullptr;
};
