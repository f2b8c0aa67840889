#pragma once
// CTransformMeshNode ("TransformMesh", group 3): merges up to five input meshes into one,
// each transformed by the same scale, rotation (degrees) and position. Each input builds
// into its own CPDMesh first.
#include "nodes/mesh/meshnode.h"

class CPortBool;
class CPortFloat;
class CPortInt;
class CPortString;
class CPortVector;

class CTransformMeshNode : public CMeshNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    bool CreateMesh(CPDMesh* target) override;

private:
    CPortVector* m_pPos = nullptr;
    CPortVector* m_pRot = nullptr;
    CPortVector* m_pScale = nullptr;
    CPortMesh* m_pMeshes[5] = {};
};
