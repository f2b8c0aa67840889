#pragma once
// CBevelNode ("Bevel", group 3): chamfers the hard edges of its input by Amount; the
// face selection is ignored (and replaced by the new strips and corners).
#include "nodes/mesh/meshnode.h"

class CPortFloat;

class CBevelNode : public CMeshNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    bool CreateMesh(CPDMesh* target) override;

private:
    CPortMesh* m_pMesh = nullptr;
    CPortFloat* m_pAmount = nullptr;
};
