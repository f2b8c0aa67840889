#pragma once
// The render-device index that selects a node's per-device records and dirty bit.
#include "render/render.h"

// The renderer's current device index; 0 without a renderer (this renderer only
// ever has device 0).
inline int GetRenderDeviceIndex(const CRender* render)
{
    return render ? render->GetDeviceIndex() : 0;
}
