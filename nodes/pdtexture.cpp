/*
 * Base device operations of a texture output: restore and invalidate only write a call trace, and
 * GetTexture hands out the current device's slot, or an empty handle when the device index falls
 * outside the slots.
 */
#include "nodes/pdtexture.h"

#include "app/log.h"
#include "nodes/renderdevice.h"

CPDTexture::~CPDTexture() = default;

bool CPDTexture::RestoreDevice(CRender*)
{
    CCallTrace trace("CPDTexture::RestoreDevice");
    return true;
}

void CPDTexture::InvalidateDevice(CRender*)
{
    CCallTrace trace("CPDTexture::InvalidateDevice");
}

CTexturePtr CPDTexture::GetTexture(CRender* render)
{
    CCallStackScope scope("CPDTexture::GetTexture");
    const int device = GetRenderDeviceIndex(render);
    if (device < 0 || device >= kDeviceCount)
        return CTexturePtr();
    return m_Textures[device];
}

void CPDTexture::SetTexture(CRender*, CTexturePtr) {}
