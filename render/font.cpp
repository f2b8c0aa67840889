/*
 * CFont loads a binary font description through CFontLoaderBinaryFormat into glyph records indexed
 * by the low byte of a character code. It lays strings out into the quad batch m_Quads at four
 * vertices per glyph, with m_LaidOut counting the placed quads. Measurements are multiplied by
 * m_Scale, one over the line height, so one line is one unit tall. For each render device it keeps
 * a texture made from the PNG beside the font file; RestoreDevice builds it, InvalidateDevice
 * clears it, and Draw submits only the quads laid out.
 */
#include "render/font.h"

#include "app/image.h"
#include "app/log.h"
#include "app/path.h"
#include "render/fontloader.h"
#include "render/render.h"
#include "render/renderlines.h"
#include "render/texturemanager.h"

#include <cstdio>
#include <cstring>

CFont::CFont() = default;

CFont::~CFont()
{
    // The glyph records are owned by the font and deleted here.
    for (CFontChar*& c : m_Chars) {
        delete c;
        c = nullptr;
    }
}

int CFont::Load(const char* path, int maxQuads)
{
    // The reservation happens even for a null or repeated path, so the quad capacity can change
    // without a reload.
    m_Quads.Reserve(maxQuads);
    // A path equal to the one stored returns 0 without reloading.
    if (!path || m_FileName == path)
        return 0;
    // Named before opening, so a failed path is not tried again.
    m_FileName = path;
    FILE* file = fopen(path, "rb");
    if (!file) {
        CLog::Log("Unable to load font \"%s\"", path);
        return 0;
    }
    CFontLoader* loader = new CFontLoaderBinaryFormat(file, this, m_FileName);
    const int result = loader->Load();
    delete loader;
    // Without a line height (no common block) the units stay unscaled rather than
    // becoming infinite.
    m_Scale = m_LineHeight > 0 ? 1.0f / float(m_LineHeight) : 1.0f;
    return result;
}

const CFontChar& CFont::GetChar(int code) const
{
    // Only the low byte is used, so code 0x141 finds the glyph for 0x41; an empty slot gives
    // m_Fallback.
    const CFontChar* c = m_Chars[code & 0xFF];
    return c ? *c : m_Fallback;
}

float CFont::GetKerning(int first, int second) const
{
    const CFontChar* c = m_Chars[first & 0xFF];
    if (!c)
        return 0.0f;
    const float key = float(second & 0xFF);
    // The kerning list is flat pairs of second character and amount; an odd trailing entry is
    // never read.
    for (size_t i = 0; i + 1 < c->kerning.size(); i += 2)
        if (c->kerning[i] == key)
            return c->kerning[i + 1] * m_Scale;
    return 0.0f;
}

float CFont::GetTextWidth(const char* text, int length) const
{
    // A length of zero or less means measuring up to the terminating zero.
    if (length <= 0)
        length = text ? int(std::strlen(text)) : 0;
    if (length <= 0)
        return 0.0f;
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
    float width = 0.0f;
    for (int i = 0; i < length; ++i) {
        width += GetChar(t[i]).xadvance * m_Scale;
        // Kerning is added between neighbours only, never after the last character.
        if (i + 1 < length)
            width += GetKerning(t[i], t[i + 1]);
    }
    return width;
}

namespace {

void SetGlyphVertex(SVertexPNTBTC* v, float x, float y, float z, float u, float t)
{
    // Glyphs face the viewer: normal -z, tangent +x, binormal -y; opaque white.
    SetVertexPNTBTC(*v, {x, y, z}, 0xFFFFFFFFu, u, t, {0.0f, 0.0f, -1.0f}, {1.0f, 0.0f, 0.0f},
                    {0.0f, -1.0f, 0.0f});
}

} // namespace

void CFont::AddText(float x, float y, float z, const char* text, int length, float extraSpace)
{
    SVertexPNTBTC* storage = m_Quads.m_Vertices.GetData();
    // The capacity counts vertices, four per quad.
    const int maxQuads = m_Quads.m_Vertices.m_Capacity / 4;
    const float s = m_Scale;
    const float sw = float(m_ScaleW), sh = float(m_ScaleH);
    float penX = x;
    // The pen starts on the baseline below y; y grows upward, so the glyph top is at penY minus
    // its yoffset.
    const float penY = y + float(m_Base) * s;
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
    for (int i = 0; i < length && text; ++i) {
        const CFontChar& g = GetChar(t[i]);
        // Past the capacity, glyphs still advance the pen but add no quads.
        if (m_LaidOut < maxQuads) {
            float uvTL[2] = {g.x / sw, g.y / sh};
            float uvBR[2] = {(g.x + g.width) / sw, (g.y + g.height) / sh};
            CVector3 pos = {penX + g.xoffset * s, penY - g.yoffset * s, z};
            const float w = g.width * s, h = g.height * s;
            SVertexPNTBTC* next = storage + 4 * m_LaidOut;
            SVertexPNTBTC* result = next;
            // The callback may adjust pos, w, h and the uv corners and return next to get the
            // default quad, return another non-null pointer to count a quad it wrote itself, or
            // return null to drop the glyph.
            if (m_pGlyphCallback)
                result = m_pGlyphCallback(m_pGlyphUser, next, m_LaidOut, 0, &pos, w, h, uvTL, uvBR);
            if (result == next) {
                // The vertex order is top-right, top-left, bottom-right, bottom-left.
                SetGlyphVertex(next + 0, pos.x + w, pos.y, pos.z, uvBR[0], uvTL[1]);
                SetGlyphVertex(next + 1, pos.x, pos.y, pos.z, uvTL[0], uvTL[1]);
                SetGlyphVertex(next + 2, pos.x + w, pos.y - h, pos.z, uvBR[0], uvBR[1]);
                SetGlyphVertex(next + 3, pos.x, pos.y - h, pos.z, uvTL[0], uvBR[1]);
                ++m_LaidOut;
            } else if (result) {
                ++m_LaidOut;
            }
        }
        penX += g.xadvance * s;
        if (t[i] == ' ')
            penX += extraSpace;
        if (i + 1 < length)
            penX += GetKerning(t[i], t[i + 1]);
    }
}

void CFont::AddTextLines(float x, float y, float z, const char* text, int length, int align)
{
    if (length == 0 || !text)
        return;
    if (length < 0)
        length = int(std::strlen(text));
    const std::string copy(text, size_t(length));
    size_t start = 0;
    // The loop uses <= so the segment after the last newline is still handled; empty lines are
    // skipped without moving y, so in "a\n\nb" the b sits directly under the a.
    while (start <= copy.size()) {
        size_t end = copy.find('\n', start);
        if (end == std::string::npos)
            end = copy.size();
        if (end > start) {
            const char* line = copy.c_str() + start;
            const int lineLength = int(end - start);
            float lineX = x;
            // Align 1 centres the line on x, align 2 ends it at x, and any other value starts it
            // at x.
            if (align == 1)
                lineX = x - GetTextWidth(line, lineLength) / 2.0f;
            else if (align == 2)
                lineX = x - GetTextWidth(line, lineLength);
            AddText(lineX, y, z, line, lineLength, 0.0f);
            y -= float(m_LineHeight) * m_Scale;
        }
        start = end + 1;
    }
}

CTexturePtr CFont::GetTexture(CRender* render) const
{
    return m_DeviceObjects[render->GetDeviceIndex()].m_Texture;
}

void CFont::Draw(CRender* render)
{
    // Nothing laid out draws nothing (the batch would take 0 as "every reserved quad").
    if (m_LaidOut > 0)
        m_Quads.Draw(render, m_LaidOut);
}

bool CFont::RestoreDevice(CRender* render)
{
    SDeviceObjects* dObjs = &m_DeviceObjects[render->GetDeviceIndex()];
    const CPath fontPath(m_FileName.c_str());
    const QString imagePath = fontPath.GetDirectory() + fontPath.GetBaseName() + ".png";
    CImage image;
    if (!image.Load(imagePath)) {
        CLog::LogError("Unable to load image \"%s\"", imagePath.toUtf8().constData());
        // Clearing the texture means a missing image leaves no stale texture on this device.
        dObjs->m_Texture.clear();
        // The text still draws, untextured.
        m_Quads.RestoreDevice(render);
        return true;
    }
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    CTextureManager* manager = render->GetTextureManager();
    // When no texture can be had, the function returns false before the quads are restored.
    if (!manager ||
        !(dObjs->m_Texture = manager->GetTexture(width, height, 0, TF_A8R8G8B8, TT_Normal))) {
        CLog::LogCheckFailed("!(dObjs->m_Texture = render->GetTextureManager()->GetTexture("
                             "width, height, 0, TF_A8R8G8B8, TT_Normal))",
                             "render\\font", 182);
        return false;
    }
    unsigned char* texels = dObjs->m_Texture->Lock();
    if (texels) {
        image.CopyPixels(texels, width * 4);
        // White texels whose alpha is the page's blue channel (the grey level of a grey
        // page).
        const size_t count = size_t(width) * size_t(height);
        for (size_t i = 0; i < count; ++i) {
            unsigned char* p = texels + 4 * i;
            // The alpha is read before p[2] is overwritten with white.
            const unsigned char alpha = p[2];
            p[0] = p[1] = p[2] = 255;
            p[3] = alpha;
        }
        dObjs->m_Texture->Unlock();
    }
    return m_Quads.RestoreDevice(render);
}

void CFont::InvalidateDevice(CRender* render)
{
    m_DeviceObjects[render->GetDeviceIndex()].m_Texture.clear();
    // Both the texture and the quad buffers belong to the given device only.
    m_Quads.InvalidateDevice(render);
}

void CFont::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances, CCamera* camera,
                             CPDEffect* effect)
{
    QueueDrawingRecords(queue, instances, camera, effect, this);
}
