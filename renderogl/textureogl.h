#pragma once
// CTextureOGL: a GL texture with its system-memory copy (R, G, B, A bytes per texel; one
// byte for TF_R8). TT_RenderTarget textures have storage of their format and no copy.
#include "render/texture.h"

class CTextureOGL : public CTexture {
public:
    CTextureOGL(CTextureManager* manager, int width, int height, int depth, int format, int kind);
    // Deletes the copy only (the GL name goes with Free).
    ~CTextureOGL() override;
    unsigned char* Lock() override;
    // Uploads the whole copy (one face of a cube map: 1..6).
    void Unlock(int face = 0) override;
    void GenerateMipmaps() override;
    void Free() override;

    // Bytes of the copy: texels of one image (1D width, 2D and cube w x h, 3D w x h x d)
    // times the bytes per texel.
    static long long CopySize(int width, int height, int depth, int format);
    unsigned int GetTarget() const;

    unsigned int m_Texture = 0;
    unsigned char* m_Data = nullptr;
};
