#pragma once
// CCloneMeshNode ("CloneMesh", group 3): NumClones copies of the input, copy i scaled by
// 1 + ScaleChange·i, turned by RotChange·i degrees and moved by PosChange·i. The input
// builds into a scratch mesh the node owns.
#include "nodes/mesh/meshnode.h"

class CPortBool;
class CPortFloat;
class CPortInt;
class CPortString;
class CPortVector;

class CCloneMeshNode : public CMeshNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    bool CreateMesh(CPDMesh* target) override;

private:
    CPortInt* m_pNumClones = nullptr;
    CPortVector* m_pPosChange = nullptr;
    CPortVector* m_pRotChange = nullptr;
    CPortVector* m_pScaleChange = nullptr;
    CPortMesh* m_pMesh = nullptr;
    CPDMesh m_Scratch;
};
