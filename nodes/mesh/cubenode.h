#pragma once
// CCubeNode ("Cube", group 3): a box of the given size centred on the origin, each side
// a tessellated grid of its own vertices.
#include "nodes/mesh/meshnode.h"

class CPortBool;
class CPortFloat;
class CPortInt;
class CPortString;
class CPortVector;

class CCubeNode : public CMeshNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    bool CreateMesh(CPDMesh* target) override;

private:
    CPortVector* m_pSize = nullptr;
    CPortFloat* m_pScaleU = nullptr;
    CPortFloat* m_pScaleV = nullptr;
    CPortInt* m_pTesselateX = nullptr;
    CPortInt* m_pTesselateY = nullptr;
    CPortInt* m_pTesselateZ = nullptr;
};
