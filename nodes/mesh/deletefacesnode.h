#pragma once
// CDeleteFacesNode ("DeleteFaces", group 3): removes the faces that pass the selection
// test, keeping the order of the rest; vertices stay, used or not.
#include "nodes/mesh/meshnode.h"

class CPortBool;
class CPortFloat;
class CPortInt;
class CPortString;
class CPortVector;

class CDeleteFacesNode : public CMeshNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    bool CreateMesh(CPDMesh* target) override;

private:
    CPortMesh* m_pMesh = nullptr;
    CPortInt* m_pSelection = nullptr;
};
