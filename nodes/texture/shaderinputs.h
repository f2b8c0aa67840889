#pragma once
// What the node types that run author shaders or GPU filters share: their common port
// prototypes, the rebuild test of a texture input, the noise samplers, and the pass
// set-up of full-screen filter passes. Main thread only.
#include "render/fxparam.h"
#include "render/fxtechnique.h"
#include "render/rendertarget.h"
#include "render/texture.h"
#include "render/texturemanager.h"

class CCamera;
class CFx;
class CFxManager;
class CPortColor;
class CPortInt;
class CPortTexture;
class CPortVector;
class CRender;

// Names of the blend factors 0..10 on a SrcBlend / DstBlend port; returns the port.
CPortInt* AddBlendNames(CPortInt* port);
// Names of the Format port of the Bloom and Streak nodes.
void AddFilterFormatNames(CPortInt* port);
// "In<k>": "Input vector <k>", (0, 0, 0), step 0.001, -10000 .. 10000.
CPortVector* MakeInputVectorPort(int k);
// "Color<k>": "Input color <k>", (1, 1, 1, 1), 0 .. 1.
CPortColor* MakeInputColorPort(int k);

// True when a connected texture input asks for a new composition: its changed flag is
// set, or its source's data is present with a dimension count other than the recorded
// one. An unconnected port never does.
bool TextureInputNeedsRebuild(const CPortTexture* port, int recordedDimension);

// Binds the render context's noise volume and permutation textures to the samplers that
// are present.
void BindNoiseSamplers(CRender* render, CFx* fx, const CFxParam& fastNoise,
                       const CFxParam& permutation1d, const CFxParam& permutation2d);

// The source texture of a texture input (null when unconnected or without data).
CTexturePtr GetInputTexture(const CPortTexture* port, CRender* render);

// Render-target colour formats (8-bit RGBA and the three float formats); nodes refuse
// any other (GetFilterTarget) and draw nothing.
bool IsRenderTargetFormat(int format);

// The camera of full-screen passes: field of view 60, near 0, far 1000, orthographic.
CCamera MakeFullscreenCamera();

// Render states of full-screen passes: no depth test or writes, One / Zero, no culling.
void SetFullscreenPassStates(CRender* render);

// Sets the pass state (when there is a pass), the matrix parameters, draws the quad and
// resets the pass state.
void DrawFullscreenPass(CRender* render, CFx* fx, const CFxPass& pass);

// A pooled render target without depth buffer for a filter pass: null when the format
// is not one targets can have or the texture manager gives none (a size the device
// lacks, memory the budget refused: asked for again only once it could come). The first
// refusal of a node is logged; *requests remembers it and the refused request.
CRenderTargetPtr GetFilterTarget(CRender* render, int width, int height, int format,
                                 const char* name, CTargetRequests* requests);

// Loads a filter's effect file through the manager into *fx and replaces *technique
// with the effect's best technique; false when either is missing.
bool LoadFilterEffect(CFxManager* manager, const char* file, CFx** fx, CFxTechnique** technique);

// The half-size step of the Bloom and Streak filters ("nodedata/downscale2.cgfx"): the
// effect (borrowed from the manager), its technique, parameters and two passes.
struct SDownscaleEffect {
    SDownscaleEffect() = default;
    SDownscaleEffect(const SDownscaleEffect&) = delete;
    SDownscaleEffect& operator=(const SDownscaleEffect&) = delete;
    ~SDownscaleEffect() { Release(); }

    // Loads the effect and looks up what the filters use; false when the effect or its
    // technique is missing.
    bool Load(CFxManager* manager);
    // Deletes the technique (the effect stays with the manager).
    void Release();

    CFx* fx = nullptr; // borrowed
    CFxTechnique* technique = nullptr;
    CFxParam src, halfTexel, threshold;
    CFxPass mainPass, thresholdPass;
};
