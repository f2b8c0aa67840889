#pragma once
// CRenderStateManagerOGL: applies the current render states to GL in full on every call
// (before every draw and by a depth clear); no state is cached.
#include "render/renderstates.h"

class CRenderStateManagerOGL : public CRenderStateManager {
public:
    explicit CRenderStateManagerOGL(CRenderContext* context) : CRenderStateManager(context) {}
    void Activate() override;

    // The GL front face for a cull mode: the table swaps while a render target is bound,
    // where the projection flips y. 0 for CULL_None (culling off).
    static unsigned int FrontFace(int cullMode, bool framebufferBound);
    // The GL factor of a BLEND_ value; GL_ONE for a value outside the table.
    static unsigned int BlendFactor(int blend);
    // The factor Activate uses: `blend` when it is in the table (or not set), else
    // `fallback` (One for the source, Zero for the destination: no blending), with one
    // log line the first time.
    int SafeBlend(int blend, int fallback);

private:
    bool m_UnknownBlendLogged = false;
};
