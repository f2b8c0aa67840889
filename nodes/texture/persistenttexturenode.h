#pragma once
// CPersistentTextureNode ("PersistentTexture", group 4): holds the texture its input
// gives in a frame for the rest of that frame and hands it on. Two slots alternate:
// the frame's updates fill slot 1 - t and publish it; FrameFinished moves t on and
// empties the slot just shown, so no reference survives into the next frame (a held
// reference keeps a pooled texture or render target out of the pool).
// Main thread only.
#include "nodes/node.h"
#include "nodes/pdtexture.h"

class CNodeInfo;
class CPortTexture;

// One slot: a held texture handle (may be empty) with the source's flags.
class CPTTexture : public CPDTexture {
public:
    // A new reference to the held handle; the renderer is not used.
    CTexturePtr GetTexture(CRender* render) override;

    CTexturePtr m_Held;
};

class CPersistentTextureNode : public CNode {
public:
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    void FrameFinished() override;
    // The held references survive a device reset.
    bool RestoreDevice(CRender*) override { return true; }
    void InvalidateDevice(CRender*) override {}

    int GetToggle() const { return m_Toggle; }
    const CPTTexture& GetSlot(int i) const { return m_Slots[i]; }

private:
    CPortTexture* m_pInput = nullptr;
    CPortTexture* m_pOutput = nullptr;
    int m_Toggle = 0;
    CPTTexture m_Slots[2];
};
