#pragma once
// CTorusNode ("Torus", group 3): a torus about the y axis (optionally a partial arc
// with end caps) or a (p,q) torus knot with clumps.
#include "nodes/mesh/meshnode.h"

class CPortBool;
class CPortFloat;
class CPortInt;
class CPortString;
class CPortVector;

class CTorusNode : public CMeshNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    bool CreateMesh(CPDMesh* target) override;

private:
    CPortInt* m_pSubAxis = nullptr;
    CPortInt* m_pSubHeight = nullptr;
    CPortFloat* m_pRadius = nullptr;
    CPortFloat* m_pThickness = nullptr;
    CPortFloat* m_pArc = nullptr;
    CPortFloat* m_pPhase = nullptr;
    CPortFloat* m_pScaleU = nullptr;
    CPortFloat* m_pScaleV = nullptr;
    CPortBool* m_pIsPQTorus = nullptr;
    CPortFloat* m_pP = nullptr;
    CPortFloat* m_pQ = nullptr;
    CPortInt* m_pClumps = nullptr;
    CPortFloat* m_pClumpOffset = nullptr;
    CPortFloat* m_pClumpScale = nullptr;
};
