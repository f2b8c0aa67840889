/*
 * Points an effect's sampler at a texture's GL name, or at none.
 */
#include "renderogl/fxogl.h"

#include "renderogl/textureogl.h"

void CFxOGL::SetSampler(CFxParam param, CTexturePtr texture)
{
    const auto* gl = dynamic_cast<const CTextureOGL*>(texture.data());
    cgGLSetupSampler(param.m_Param, gl ? gl->m_Texture : 0);
}
