#pragma once
// CFont: text drawn from a bitmap font, a binary ".fnt" description of the glyphs (see
// CFontLoaderBinaryFormat) and one page image beside it (<name>.png). Text is 8-bit:
// codes 0..255 index the glyph table directly; codes without a glyph use the fallback
// glyph (id 0xFFFFFFFF in the file; all zero when the file has none).
//
// The owner resets the laid-out count, lays its text out into the quad batch with
// AddText / AddTextLines every update and queues the font; the quads are drawn with the
// owner's effect, which samples the page texture from GetTexture. Font units are
// multiplied by the scale (1 / line height after a load, so one line is 1.0 high).
// Main thread only.
#include "nodes/pdobject.h"
#include "render/renderquads.h"
#include "render/texture.h"
#include "util/vector.h"

#include <string>
#include <vector>

class CCamera;
class CPDEffect;
class CRender;
class CRenderItemList;
class CRenderQueue;

struct CFontChar {
    float x = 0, y = 0, width = 0, height = 0; // rectangle in the page image, texels
    float xoffset = 0, yoffset = 0;            // pen position -> top-left corner
    float xadvance = 0;                        // pen advance
    short page = 0;
    int channel = 0;            // channel mask (1 << 16 red ... 1 << 24 alpha), not used
    std::vector<float> kerning; // pairs (second code, amount) in file order
};

// Intercepts the quad of every glyph: called with the user data, the next free vertex,
// the laid-out count, 0, the quad's top-left position (left, top, z), its width and
// height and the texture coordinates of its top-left and bottom-right corners (all
// three may be changed). Returning null skips the glyph; the vertex given asks for the
// standard quad; any other pointer means the callback wrote its own quad and writing
// continues there.
typedef SVertexPNTBTC* (*FFontGlyphCallback)(void* user, SVertexPNTBTC* vertex, int index,
                                             int reserved, CVector3* position, float width,
                                             float height, float* uvTopLeft, float* uvBottomRight);

class CFont : public CPDObject {
public:
    CFont();
    ~CFont() override;
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    // Reserves the batch for maxQuads quads (grow-only), then reads the file unless it
    // is the one already named (a path that failed is not retried). Returns 0 when the
    // font was already loaded or the file cannot be opened, else the reader's result
    // (0 complete, -1 refused part-way).
    int Load(const char* path, int maxQuads);

    // Width of one line in scaled units; length 0 or less: up to the terminating zero.
    float GetTextWidth(const char* text, int length) const;
    // Amount of the pair (first, second) times the scale; 0 without one.
    float GetKerning(int first, int second) const;
    // One quad per character of one line, appended to the batch, the pen starting at
    // (x, y + base); extraSpace is added after each space. Quads beyond the batch's
    // storage are dropped.
    void AddText(float x, float y, float z, const char* text, int length, float extraSpace);
    // Lines split at '\n' (empty lines vanish), each 1 line height below the one before;
    // align 0 left, 1 centred, 2 right. Length below 0: up to the terminating zero.
    void AddTextLines(float x, float y, float z, const char* text, int length, int align);

    // The page texture of the current device (a new reference; null without one).
    CTexturePtr GetTexture(CRender* render) const;

    // Draws the laid-out quads.
    void Draw(CRender* render) override;
    // One drawing record per instance (its matrix and colour, this font, the effect, the
    // camera); the frame draws the quads laid out by then.
    virtual void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances, CCamera* camera,
                                  CPDEffect* effect);
    // Loads the page image into a texture (white texels, alpha from the image) and
    // makes the batch's buffers. A missing image is logged and leaves the font without
    // texture (true); a refused texture request gives the FAILED line and false.
    virtual bool RestoreDevice(CRender* render);
    virtual void InvalidateDevice(CRender* render);

    // The glyph of a code, or the fallback glyph.
    const CFontChar& GetChar(int code) const;
    int GetLaidOutCount() const { return m_LaidOut; }
    void ResetLaidOut() { m_LaidOut = 0; }

    struct SDeviceObjects {
        CTexturePtr m_Texture;
    };

    FFontGlyphCallback m_pGlyphCallback = nullptr;
    void* m_pGlyphUser = nullptr;
    short m_LineHeight = 0;
    short m_Base = 0;
    short m_ScaleW = 0;
    short m_ScaleH = 0;
    CFontChar* m_Chars[256] = {};
    CFontChar m_Fallback;
    bool m_Packed = false;
    float m_Scale = 1.0f;
    std::string m_FileName;
    int m_LaidOut = 0;    // quads laid out since the owner's last reset
    CRenderQuads m_Quads; // the batch; m_QuadCount is the reserved quad count
    SDeviceObjects m_DeviceObjects[1];
};
