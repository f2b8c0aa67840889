#pragma once
// CDiscNode ("Disc", group 3): a disc (a fan) or a ring in the xy plane, one- or
// two-sided.
#include "nodes/mesh/meshnode.h"

class CPortBool;
class CPortFloat;
class CPortInt;
class CPortString;
class CPortVector;

class CDiscNode : public CMeshNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    bool CreateMesh(CPDMesh* target) override;

private:
    CPortFloat* m_pOuterRadius = nullptr;
    CPortFloat* m_pInnerRadius = nullptr;
    CPortInt* m_pNumSegments = nullptr;
    CPortBool* m_pDoubleSided = nullptr;
    CPortFloat* m_pPhase = nullptr;
    CPortFloat* m_pScaleU = nullptr;
    CPortFloat* m_pScaleV = nullptr;
};
