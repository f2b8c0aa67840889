/*
 * Gives the state manager its default record on construction; Free only opens a call-stack scope.
 */
#include "render/renderstates.h"

#include "app/log.h"

CRenderStates::~CRenderStates()
{
    Free();
}

void CRenderStates::Free()
{
    CCallStackScope scope("CRenderStates::Free");
}

CRenderStateManager::CRenderStateManager(CRenderContext* context) : m_pRenderContext(context)
{
    SetDefaultStates();
}

void CRenderStateManager::SetDefaultStates()
{
    // Assigns the flags rather than adding to them, so alpha test and any other flag set before
    // are cleared.
    m_States.m_Flags = RS_DepthTest | RS_DepthWrite;
    m_States.m_SrcBlend = BLEND_One;
    m_States.m_DstBlend = BLEND_Zero;
    m_States.m_CullMode = CULL_CW;
}
