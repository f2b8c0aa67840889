#pragma once
// CMirrorMeshNode ("MirrorMesh", group 3): mirrors the selected vertices in the chosen
// axes; normals and tangents are recomputed only when asked.
#include "nodes/mesh/meshnode.h"

class CPortBool;
class CPortFloat;
class CPortInt;
class CPortString;
class CPortVector;

class CMirrorMeshNode : public CMeshNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    bool CreateMesh(CPDMesh* target) override;

private:
    CPortMesh* m_pMesh = nullptr;
    CPortBool* m_pMirrorX = nullptr;
    CPortBool* m_pMirrorY = nullptr;
    CPortBool* m_pMirrorZ = nullptr;
    CPortInt* m_pSelection = nullptr;
    CPortBool* m_pRecalcNormals = nullptr;
    CPortBool* m_pRecalcTangents = nullptr;
};
