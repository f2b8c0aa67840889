#pragma once
// CNoiseMeshNode ("NoiseMesh", group 3): displaces the vertices by summed octaves of 3D
// simplex noise, one field per axis. Vertices at one position move together.
#include "nodes/mesh/meshnode.h"

class CPortBool;
class CPortFloat;
class CPortInt;
class CPortString;
class CPortVector;

class CNoiseMeshNode : public CMeshNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    bool CreateMesh(CPDMesh* target) override;

private:
    CPortMesh* m_pMesh = nullptr;
    CPortInt* m_pSelection = nullptr;
    CPortVector* m_pFreqency = nullptr;
    CPortVector* m_pAmplify = nullptr;
    CPortInt* m_pOctaves = nullptr;
    CPortVector* m_pOffset = nullptr;
    CPortFloat* m_pGain = nullptr;
};
