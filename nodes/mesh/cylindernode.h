#pragma once
// CCylinderNode ("Cylinder", group 3): a cylinder or cone along y, capped or open,
// spanning -Height/2..Height/2 (Center) or 0..Height. ScaleU and ScaleV are registered
// (scene files store them) but leave the texture coordinates as generated.
#include "nodes/mesh/meshnode.h"

class CPortBool;
class CPortFloat;
class CPortInt;
class CPortString;
class CPortVector;

class CCylinderNode : public CMeshNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    bool CreateMesh(CPDMesh* target) override;

private:
    CPortFloat* m_pRadius = nullptr;
    CPortFloat* m_pRadiusScaleTop = nullptr;
    CPortFloat* m_pRadiusScaleBottom = nullptr;
    CPortFloat* m_pHeight = nullptr;
    CPortInt* m_pNumSegments = nullptr;
    CPortInt* m_pNumSlices = nullptr;
    CPortInt* m_pRings = nullptr;
    CPortFloat* m_pScaleU = nullptr;
    CPortFloat* m_pScaleV = nullptr;
    CPortBool* m_pCapped = nullptr;
    CPortBool* m_pCenter = nullptr;
};
