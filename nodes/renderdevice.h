#pragma once
// The render-device index that selects a node's per-device records and dirty bit.
class CRender;

// The renderer's current device index; 0 without a renderer (this renderer only
// ever has device 0).
int GetRenderDeviceIndex(const CRender* render);
