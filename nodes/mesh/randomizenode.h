#pragma once
// CRandomizeNode ("Randomize", group 3): displaces the vertices at random, in all three
// axes or along the normal, from a generator re-seeded at every build. Vertices at one
// position move together.
#include "nodes/mesh/meshnode.h"
#include "util/random.h"

class CPortBool;
class CPortFloat;
class CPortInt;
class CPortString;
class CPortVector;

class CRandomizeNode : public CMeshNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    bool CreateMesh(CPDMesh* target) override;

private:
    CPortMesh* m_pMesh = nullptr;
    CPortInt* m_pSelection = nullptr;
    CPortInt* m_pDirection = nullptr;
    CPortFloat* m_pAmount = nullptr;
    CPortInt* m_pRandomSeed = nullptr;
    CRandom m_Random;
};
