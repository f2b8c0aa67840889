/*
 * Turns the manager's stored render states into GL calls for culling, blending, depth and alpha
 * testing. Activate works on a copy of m_States, so replacing an unknown blend factor never
 * changes the stored states. SafeBlend picks the factor values, and BlendFactor and FrontFace
 * translate them into GL enums. Every state is set or cleared on each call, so nothing depends on
 * what a previous draw left enabled. The one piece of shared state is m_UnknownBlendLogged, which
 * keeps the unsupported-factor line to one per manager.
 */
#include "renderogl/renderstatemanagerogl.h"

#include "app/log.h"
#include "render/rendercontext.h"
#include "renderogl/gl.h"

unsigned int CRenderStateManagerOGL::FrontFace(int cullMode, bool framebufferBound)
{
    switch (cullMode) {
    case CULL_CCW:
        // Traced: CULL_CCW gives GL_CCW while a framebuffer object is bound and GL_CW on the
        // default framebuffer; CULL_CW is the mirror case.
        return framebufferBound ? GL_CCW : GL_CW;
    case CULL_CW:
        return framebufferBound ? GL_CW : GL_CCW;
    default:
        return 0;
    }
}

unsigned int CRenderStateManagerOGL::BlendFactor(int blend)
{
    static const GLenum kFactors[BLEND_Count] = {GL_ZERO,
                                                 GL_ONE,
                                                 GL_SRC_COLOR,
                                                 GL_DST_COLOR,
                                                 GL_ONE_MINUS_SRC_COLOR,
                                                 GL_ONE_MINUS_DST_COLOR,
                                                 GL_SRC_ALPHA,
                                                 GL_DST_ALPHA,
                                                 GL_ONE_MINUS_SRC_ALPHA,
                                                 GL_ONE_MINUS_DST_ALPHA,
                                                 GL_SRC_ALPHA_SATURATE};
    // The table is indexed by the BLEND_ value, so its order must match the BLEND_ enumeration.
    return (blend >= 0 && blend < BLEND_Count) ? kFactors[blend] : GL_ONE;
}

int CRenderStateManagerOGL::SafeBlend(int blend, int fallback)
{
    // kNotSet passes through unchanged and is not logged; only values outside the table and not
    // kNotSet fall back.
    if ((blend >= 0 && blend < BLEND_Count) || blend == CRenderStates::kNotSet)
        return blend;
    // Scene files may hold 11 (the ports allow one value past the table): no factor of
    // its own, so the draw goes unblended, logged once per manager.
    if (!m_UnknownBlendLogged) {
        m_UnknownBlendLogged = true;
        CLog::Log("Blend factor %d is not supported; drawn without blending", blend);
    }
    return fallback;
}

void CRenderStateManagerOGL::Activate()
{
    CRenderStates s = m_States;
    s.m_SrcBlend = SafeBlend(s.m_SrcBlend, BLEND_One);
    s.m_DstBlend = SafeBlend(s.m_DstBlend, BLEND_Zero);
    // Without a render context, drawing is treated as going to the default framebuffer.
    bool fbo = m_pRenderContext && m_pRenderContext->m_BoundFramebuffer != 0;
    if (s.m_CullMode == CULL_CCW || s.m_CullMode == CULL_CW) {
        glEnable(GL_CULL_FACE);
        glFrontFace(FrontFace(s.m_CullMode, fbo));
    } else {
        // Any other value (including "not set") draws both faces.
        glDisable(GL_CULL_FACE);
    }
    // Source One with destination Zero writes the source colour unchanged, so blending is switched
    // off rather than computed.
    if (s.m_SrcBlend == BLEND_One && s.m_DstBlend == BLEND_Zero) {
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(BlendFactor(s.m_SrcBlend), BlendFactor(s.m_DstBlend));
    }
    // GL's depth clear obeys this mask too, so it is set whether or not depth testing is on.
    glDepthMask((s.m_Flags & RS_DepthWrite) ? GL_TRUE : GL_FALSE);
    if (s.m_Flags & RS_DepthTest) {
        glDepthFunc(GL_LESS);
        glEnable(GL_DEPTH_TEST);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    if (s.m_Flags & RS_AlphaTest) {
        // Fragments with alpha at or below 0.01 are discarded and write neither colour nor depth.
        glAlphaFunc(GL_GREATER, 0.01f);
        glEnable(GL_ALPHA_TEST);
    } else {
        glDisable(GL_ALPHA_TEST);
    }
}
