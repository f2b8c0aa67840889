/*
 * Returns the renderer's device index, or 0 without a renderer.
 */
#include "nodes/renderdevice.h"

#include "render/render.h"

int GetRenderDeviceIndex(const CRender* render)
{
    return render ? render->GetDeviceIndex() : 0;
}
