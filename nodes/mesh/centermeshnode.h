#pragma once
// CCenterMeshNode ("CenterMesh", group 3): moves the mesh so that the centre of its
// bounding box lies at the origin.
#include "nodes/mesh/meshnode.h"

class CPortBool;
class CPortFloat;
class CPortInt;
class CPortString;
class CPortVector;

class CCenterMeshNode : public CMeshNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    bool CreateMesh(CPDMesh* target) override;

private:
    CPortMesh* m_pMesh = nullptr;
};
