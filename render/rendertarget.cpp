#include "render/rendertarget.h"

CRenderTarget::CRenderTarget() = default;

CRenderTarget::~CRenderTarget() = default;

CTexturePtr CRenderTarget::GetColorTexture()
{
    if (CTexturePtr live = m_ColorTextureHandle.toStrongRef())
        return live;
    if (!m_pColorTexture)
        return CTexturePtr();
    // This handle keeps the target itself in use until the last colour handle goes.
    CTexturePtr handle(m_pColorTexture, [](CTexture* t) { t->m_Owner.clear(); });
    m_ColorTextureHandle = handle;
    m_pColorTexture->m_Owner = m_Self.toStrongRef();
    return handle;
}
