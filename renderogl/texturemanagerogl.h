#pragma once
// CTextureManagerOGL: the pool of GL textures and render targets (see CTextureManager).
#include "render/texturemanager.h"

#include <QSet>
#include <QString>

class CTextureManagerOGL : public CTextureManager {
public:
    explicit CTextureManagerOGL(CRenderContext* context) : CTextureManager(context) {}
    CTexturePtr GetTexture(int width, int height, int depth, int format, int kind) override;
    CRenderTargetPtr GetRenderTarget(int width, int height, int colorFormat, int depthFormat,
                                     const QString& name) override;

    // The text logged for a framebuffer status other than complete.
    static const char* FramebufferStatusText(unsigned int status);

    // Largest system-memory copy a texture may have; larger requests get a null handle.
    static constexpr long long kMaxCopyBytes = 256ll << 20;

    // GL objects made so far (a pooled hand-out makes none).
    int m_TexturesCreated = 0;
    int m_RenderTargetsCreated = 0;

private:
    // Whether the line of a render target refused for its size is due (then marked logged).
    bool TakeSizeRefusalLine(const QString& name, int width, int height);
    // The render-target sizes already refused and logged ("name WxH") for requests without
    // a requester's stretch; a size that changes at every frame could grow the set without
    // end, so it starts over past this many.
    static constexpr int kMaxSizeRefusalsKept = 256;
    QSet<QString> m_SizeRefusalsLogged;
};
