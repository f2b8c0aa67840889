#pragma once
// CPlaneNode ("Plane", group 3): a tessellated rectangle in the xy plane, centred on the
// origin, facing -z ("Normal"), +z ("Invert") or both ways ("Double").
#include "nodes/mesh/meshnode.h"

class CPortBool;
class CPortFloat;
class CPortInt;
class CPortString;
class CPortVector;

class CPlaneNode : public CMeshNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    bool CreateMesh(CPDMesh* target) override;

private:
    CPortFloat* m_pWidth = nullptr;
    CPortFloat* m_pHeight = nullptr;
    CPortInt* m_pTesselateW = nullptr;
    CPortInt* m_pTesselateH = nullptr;
    CPortFloat* m_pScaleU = nullptr;
    CPortFloat* m_pScaleV = nullptr;
    CPortInt* m_pPlaneType = nullptr;
};
