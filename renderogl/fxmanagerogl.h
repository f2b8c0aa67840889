#pragma once
// CFxManagerOGL: the effect manager of the OpenGL back end (the effect layer's GL states,
// textures managed by the layer) and the one that the OpenGL renderer puts into its
// render context.
#include "render/fxmanager.h"

class CFxManagerOGL : public CFxManager {
public:
    explicit CFxManagerOGL(CRenderContext* renderContext) : CFxManager(renderContext) {}
    // Frees first: the cached effects, then the context.
    ~CFxManagerOGL() override;

    // CFxManager::Init, then the GL states of the effect framework and managed texture
    // parameters; an error of these steps is logged ("CG Error: %s"). True in every case.
    bool Init() override;
    // Deletes the cached effects, then CFxManager::Free.
    void Free() override;
    CFx* ParseEffect(const QString& text) override;
    CFx* LoadEffect(const QString& name, bool cache) override;

    // Makes the OpenGL renderer create, initialise and own a CFxManagerOGL for its render
    // context (CRenderOGLBase::s_pCreateFxManager). The renderer's constructor calls it.
    static void Register();
    // The hook itself: the manager goes into the context with its deleter; Init's result.
    static bool CreateInContext(CRenderContext* context);
};
