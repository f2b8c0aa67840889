#pragma once
// CPDEffect: output data of Effect ports: anything the render queue can shade with. Node
// types derive from it in second place (or third, beside their own output data).
//
// Calling order of a draw (the render queue's): store the renderer in m_pRender; Begin;
// for each pass BeginPass, then per item SetColor, SetTransform, Commit and the draw, then
// EndPass and NextPass; End (also after a Begin that returned 0). Pass handles are opaque
// words; for effects built on CFx they are the CFxPass pointers that
// CFxTechnique::FirstPass / NextPass return. Main thread only, GL context current.
//
// Also here: the functions with which node types compose effect text around a user's
// shader source, adding declarations only for what the source uses.
#include <QString>

#include <cstdint>

class CPortTexture;
class CRender;

class CPDEffect {
public:
    virtual ~CPDEffect() = default;
    // Binds inputs and textures; the first pass handle, 0 when there is nothing to draw.
    virtual uintptr_t Begin() = 0;
    // Sets the pass's render state.
    virtual void BeginPass(uintptr_t pass) = 0;
    // The next pass handle, 0 after the last.
    virtual uintptr_t NextPass(uintptr_t pass) = 0;
    // Resets the pass's render state.
    virtual void EndPass(uintptr_t pass) = 0;
    // Releases what Begin took.
    virtual void End() = 0;
    // Colour of the next item: four floats r, g, b, a.
    virtual void SetColor(const float* rgba) = 0;
    // World matrix (16 floats, row-major, row vectors) of the next item when kind is 0.
    virtual void SetTransform(int kind, const float* matrix) = 0;
    // Uploads the per-item values (colour and, with CFx::SetMatrixParameters, the matrices).
    virtual void Commit(CRender* render) = 0;

    CRender* m_pRender = nullptr; // the renderer of the current draw; set before Begin
};

// Appends `declaration` to `output` once when `source` uses `identifier` at or after
// `start`: an occurrence (case-sensitive) counts when the character after it is not an
// ASCII letter or digit (the end of the text counts as such; '_' is a separator; the
// character before is not looked at). An empty identifier is never used.
void AppendDeclarationIfUsed(const QString& source, QString& output, const QString& identifier,
                             const QString& declaration, int start);

// The sampler declaration for the texture behind a Texture input, appended when the
// source uses samplerName and does not declare "<samplerName> = sampler_state" itself.
// Returns the texture's dimension count (1, 2, 3, or -1 for a cube map), also when
// nothing was appended; 0 when the port is unconnected or its source has no texture data.
// Filtering: LinearMipMapLinear with mipmaps (flag 0x8), else Linear; addressing
// ClampToEdge with flag 0x4 or 0x20, else Repeat.
int AppendSamplerDeclaration(const QString& source, QString& output, const CPortTexture* port,
                             const QString& samplerName);

// The noise textures' samplers that generated effect text offers: identifier and
// declaration (ending in a line break), for AppendDeclarationIfUsed.
struct SSamplerDeclaration {
    const char* identifier;
    const char* declaration;
};
constexpr int kNoiseSamplerCount = 3;
extern const SSamplerDeclaration g_NoiseSamplerDeclarations[kNoiseSamplerCount];

// AppendDeclarationIfUsed (start 0) for each of the three noise samplers, in table order.
void AppendNoiseSamplerDeclarations(const QString& source, QString& output);
