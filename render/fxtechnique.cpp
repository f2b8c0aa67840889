/*
 * Wraps the effect layer's technique and pass handles. GetPass returns a new record, but FirstPass
 * and NextPass walk the passes by rewriting the technique's single m_Pass record and returning its
 * address, so every holder of that pointer sees the walk move.
 */
#include "render/fxtechnique.h"

void CFxPass::SetState() const
{
    if (m_Pass)
        cgSetPassState(m_Pass);
}

void CFxPass::ResetState() const
{
    if (m_Pass)
        cgResetPassState(m_Pass);
}

CFxTechnique::CFxTechnique(CFx* fx, CGtechnique technique)
    : m_pFx(fx), m_Pass(this, nullptr), m_Technique(technique)
{
}

bool CFxTechnique::IsValid() const
{
    return m_Technique && cgIsTechniqueValidated(m_Technique);
}

CFxPass CFxTechnique::GetPass(const char* name)
{
    return CFxPass(this, cgGetNamedPass(m_Technique, name));
}

CFxPass* CFxTechnique::FirstPass()
{
    CGpass pass = cgGetFirstPass(m_Technique);
    if (!pass)
        return nullptr;
    // Any pointer returned earlier now refers to the first pass.
    m_Pass.m_Pass = pass;
    return &m_Pass;
}

CFxPass* CFxTechnique::NextPass()
{
    // Before FirstPass the record holds no pass, so there is nothing to step from.
    if (!m_Pass.m_Pass)
        return nullptr;
    CGpass pass = cgGetNextPass(m_Pass.m_Pass);
    if (!pass)
        return nullptr;
    m_Pass.m_Pass = pass;
    return &m_Pass;
}
