#pragma once
// CInvertMeshNode ("InvertMesh", group 3): reverses the faces and negates the vertex
// normals that pass the selection test; tangents stay.
#include "nodes/mesh/meshnode.h"

class CPortBool;
class CPortFloat;
class CPortInt;
class CPortString;
class CPortVector;

class CInvertMeshNode : public CMeshNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    bool CreateMesh(CPDMesh* target) override;

private:
    CPortMesh* m_pMesh = nullptr;
    CPortInt* m_pSelection = nullptr;
};
