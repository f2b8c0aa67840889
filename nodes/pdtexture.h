#pragma once
// CPDTexture: output data of Texture ports: one texture per render device, with the
// flags and dimension count that tell consumers how to sample it. A producing node
// keeps the flags and dimension count up to date, stores its texture in the current
// device's slot, and implements RestoreDevice / InvalidateDevice with its node's own
// device operations (one override serves both bases). Main thread only.
#include "render/texture.h"

class CRender;

class CPDTexture {
public:
    CPDTexture() = default;
    // Drops the handles (the last one returns its texture to the pool).
    virtual ~CPDTexture();
    virtual bool RestoreDevice(CRender* render);
    virtual void InvalidateDevice(CRender* render);
    // A new handle sharing the texture of the renderer's current device; null when
    // there is none (consumers check).
    virtual CTexturePtr GetTexture(CRender* render);
    // Drops the handle it is given; nothing calls it.
    virtual void SetTexture(CRender* render, CTexturePtr texture);

    static constexpr int kDeviceCount = 1; // the renderer has one device

    int m_Flags = 0;      // texture flags: 8 mipmapped; 4 or 0x20 clamp to the edge
    int m_Dimensions = 2; // 1, 2 or 3; -1 for a cube map
    CTexturePtr m_Textures[kDeviceCount];
};
