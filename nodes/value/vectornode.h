#pragma once
// CVectorNode ("Vector", group 10): Vector = (x, y, z) exactly as read. Stateless;
// updated on every pull.
#include "nodes/node.h"

class CNodeInfo;
class CPortFloat;
class CPortVector;

class CVectorNode : public CNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;

private:
    CPortFloat* m_pX = nullptr;
    CPortFloat* m_pY = nullptr;
    CPortFloat* m_pZ = nullptr;
    CPortVector* m_pVector = nullptr;
};
