#include "nodes/renderdevice.h"

int GetRenderDeviceIndex(const CRender* render)
{
    (void)render;
    return 0;
}
