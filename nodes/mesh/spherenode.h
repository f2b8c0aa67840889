#pragma once
// CSphereNode ("Sphere", group 3): a UV sphere of the given radius about the origin.
// NumRings divides the way around the vertical axis, NumSegments the way from pole to pole.
#include "nodes/mesh/meshnode.h"

class CPortBool;
class CPortFloat;
class CPortInt;
class CPortString;
class CPortVector;

class CSphereNode : public CMeshNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    bool CreateMesh(CPDMesh* target) override;

private:
    CPortFloat* m_pRadius = nullptr;
    CPortInt* m_pNumRings = nullptr;
    CPortInt* m_pNumSegments = nullptr;
    CPortFloat* m_pScaleU = nullptr;
    CPortFloat* m_pScaleV = nullptr;
};
