#pragma once
// CFxOGL: an effect of the OpenGL back end; samplers read GL textures.
#include "render/fx.h"

class CFxOGL : public CFx {
public:
    explicit CFxOGL(CFxManager* manager) : CFx(manager) {}

    // The sampler reads the texture's GL name (none for a null handle or a texture of
    // another back end); filtering and wrapping come from its sampler_state.
    void SetSampler(CFxParam param, CTexturePtr texture) override;
};
