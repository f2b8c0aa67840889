#pragma once
// CSelectMeshNode ("SelectMesh", group 3): sets vertex or face selection weights from a
// box or ball in space, from the current weights, or all at once, optionally thinned at
// random. Its generator is re-seeded from RandomSeed at every build, so equal inputs
// give equal selections.
#include "nodes/mesh/meshnode.h"
#include "util/random.h"

class CPortBool;
class CPortFloat;
class CPortInt;
class CPortString;
class CPortVector;

class CSelectMeshNode : public CMeshNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    bool CreateMesh(CPDMesh* target) override;

private:
    CPortMesh* m_pMesh = nullptr;
    CPortInt* m_pSelectionType = nullptr;
    CPortVector* m_pPos = nullptr;
    CPortVector* m_pRot = nullptr;
    CPortVector* m_pScale = nullptr;
    CPortInt* m_pLogic = nullptr;
    CPortBool* m_pInvert = nullptr;
    CPortInt* m_pOutput = nullptr;
    CPortFloat* m_pRandomFactor = nullptr;
    CPortInt* m_pRandomSeed = nullptr;
    CRandom m_Random;
    CArray<float> m_Values; // per-vertex working values, kept between builds
};
