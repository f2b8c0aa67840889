// Bitmap fonts: reading .fnt files (the test font and malformed files), text layout
// into the quad batch (positions, kerning, spacing, lines, the glyph callback), the
// page texture and drawing through an in-memory renderer.
#include "render/font.h"

#include "logcapture.h"
#include "queueinstances.h"
#include "render/camera.h"
#include "render/rendercontext.h"
#include "render/texturemanager.h"
#include "tests/support/fakerender.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using testnodes::CFakeRender;
using testnodes::CFakeVertexBuffer;

namespace {

const std::string kFontPath = std::string(GLIMRA_TEST_DATA_DIR) + "/render/testfont.fnt";

// Little-endian builders for hand-made font files.
struct CBytes {
    // Bytes accumulate in s, and each builder returns *this so that a whole file can be written as
    // one chained expression.
    std::string s;
    CBytes& U8(int v)
    {
        // char(v) keeps only the low byte of v, so U8(0x1FF) appends 0xFF.
        s += char(v);
        return *this;
    }
    CBytes& U32(uint32_t v)
    {
        // The least significant byte goes first; for example, 0x01020304 is written as 04 03 02
        // 01.
        for (int i = 0; i < 4; ++i)
            s += char((v >> (8 * i)) & 0xFF);
        return *this;
    }
    CBytes& I16(int v)
    {
        // Only the two low bytes are written, so a negative value comes out in two's complement;
        // for example, -2 is written as FE FF.
        s += char(v & 0xFF);
        s += char((v >> 8) & 0xFF);
        return *this;
    }
    CBytes& F32(float f)
    {
        // memcpy copies the float's in-memory bit pattern without breaking aliasing rules, and U32
        // then writes that pattern little-endian.
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return U32(bits);
    }
    CBytes& Raw(const std::string& raw)
    {
        s += raw;
        return *this;
    }
    // Writes a one-byte type, a four-byte payload length, then the payload. The "truncated block"
    // and "huge block size" cases skip this helper so they can write a length that disagrees with
    // the bytes that follow.
    CBytes& Block(int type, const CBytes& payload)
    {
        return U8(type).U32(uint32_t(payload.s.size())).Raw(payload.s);
    }
};

// Only the first field varies between cases. The record is 15 bytes: five 16-bit fields and five
// single bytes.
CBytes Common(int lineHeight)
{
    return CBytes().I16(lineHeight).I16(8).I16(32).I16(32).I16(1).U8(0).U8(0).U8(0).U8(0).U8(0);
}

// Builds a 34-byte glyph record: a 32-bit id, seven floats with xadvance as the seventh, and two
// bytes. The "partial record" case appends 10 bytes, which is less than one record.
CBytes Char(uint32_t id, float xadvance)
{
    return CBytes().U32(id).F32(1).F32(2).F32(3).F32(4).F32(0).F32(0).F32(xadvance).U8(0).U8(4);
}

CBytes Kerning(uint32_t first, uint32_t second, float amount)
{
    // Builds a 12-byte kerning record: two 32-bit glyph ids followed by the amount as a float.
    return CBytes().U32(first).U32(second).F32(amount);
}

// The explicit length keeps exactly the four signature bytes.
const std::string kSignature = std::string("BMF\3", 4);

TEST(FontLoad, ReadsTheTestFont)
{
    CFont font;
    // Load returns 0 on success. Its second argument sets how many quads the batch reserves, which
    // is why the next lines expect 16 quads and room for at least 64 vertices, four per quad.
    EXPECT_EQ(font.Load(kFontPath.c_str(), 16), 0);
    EXPECT_EQ(font.m_LineHeight, 20);
    EXPECT_EQ(font.m_Base, 16);
    EXPECT_EQ(font.m_ScaleW, 64);
    EXPECT_EQ(font.m_ScaleH, 32);
    // The scale is 1 / line height, so layout works in lines: a metric of 2 texels becomes 2 / 20
    // = 0.1.
    EXPECT_FLOAT_EQ(font.m_Scale, 1.0f / 20.0f);
    EXPECT_EQ(font.m_Quads.m_QuadCount, 16);
    EXPECT_GE(font.m_Quads.m_Vertices.m_Capacity, 64);
    ASSERT_NE(font.m_Chars['A'], nullptr);
    const CFontChar& a = *font.m_Chars['A'];
    EXPECT_EQ(a.width, 8.0f);
    EXPECT_EQ(a.xoffset, 1.0f);
    EXPECT_EQ(a.yoffset, 2.0f);
    EXPECT_EQ(a.xadvance, 10.0f);
    EXPECT_EQ(a.channel, 0); // channel 15 is no single channel
    // The fallback glyph supplies the advance of 6 texels for characters the font lacks, such as
    // '#' in the width cases.
    EXPECT_EQ(font.m_Fallback.xadvance, 6.0f);
    EXPECT_EQ(font.m_Chars['q'], nullptr); // its kerning pair was dropped
    int glyphs = 0;
    for (const CFontChar* c : font.m_Chars)
        glyphs += c != nullptr;
    // Counts the non-null slots of m_Chars, which gives the number of glyphs the file actually
    // stored.
    EXPECT_EQ(glyphs, 5);
    // Kerning is scaled like every other metric (-2 / 20) and depends on order: the pair A, V has
    // an amount but V, A does not.
    EXPECT_FLOAT_EQ(font.GetKerning('A', 'V'), -2.0f / 20.0f);
    EXPECT_EQ(font.GetKerning('V', 'A'), 0.0f);
    // '#' has no glyph, so no pair that starts with it can exist.
    EXPECT_EQ(font.GetKerning('#', 'A'), 0.0f);
}

TEST(FontLoad, MalformedFilesAreRefusedWithALogLine)
{
    // One 'a' glyph plus a glyph with id 0xFFFFFFFF. The expected glyph count of 1 shows that the
    // out-of-range id is not stored.
    const CBytes chars = CBytes().Raw(Char('a', 7).s).Raw(Char(0xFFFFFFFFu, 3).s);
    // Each case lists the file bytes, the expected Load result, a log fragment, the line height
    // left afterwards, the number of stored glyphs and whether 'a' keeps its kerning.
    struct {
        const char* name;
        std::string bytes;
        int result;
        const char* logLine; // null: no line expected
        int lineHeight;
        int glyphs;
        // When true, 'a' must end up with two kerning entries from its single 'a','a' pair. The
        // "kerning before chars" case shows that pairs read before their glyph exists are dropped.
        bool kerning;
    } cases[] = {
        {"complete",
         (CBytes()
              .Raw(kSignature)
              .Block(2, Common(10))
              .Block(4, chars)
              .Block(5, CBytes().Raw(Kerning('a', 'a', 1).s)))
             .s,
         0, nullptr, 10, 1, true},
        {"kerning before chars",
         (CBytes()
              .Raw(kSignature)
              .Block(2, Common(10))
              .Block(5, CBytes().Raw(Kerning('a', 'a', 1).s))
              .Block(4, chars))
             .s,
         0, nullptr, 10, 1, false},
        {"bad signature", "BMF\2....", -1, "bad signature.fnt", 0, 0, false},
        {"empty", "", -1, "empty.fnt", 0, 0, false},
        {"other block type",
         (CBytes().Raw(kSignature).Block(2, Common(10)).Block(9, chars).Block(4, chars)).s, -1,
         "Unexpected block type (9)", 10, 0, false},
        {"truncated block",
         (CBytes().Raw(kSignature).Block(2, Common(10)).U8(4).U32(1000).Raw(chars.s)).s, -1,
         "Truncated font file", 10, 0, false},
        {"huge block size", (CBytes().Raw(kSignature).U8(4).U32(0xFFFFFFF0u).Raw(chars.s)).s, -1,
         "Truncated font file", 0, 0, false},
        {"cut inside a size", (CBytes().Raw(kSignature).Block(4, chars).U8(4).U8(1)).s, -1,
         "Truncated font file", 0, 1, false},
        {"partial record",
         (CBytes().Raw(kSignature).Block(4, CBytes().Raw(chars.s).Raw("0123456789"))).s, 0, nullptr,
         0, 1, false},
        {"short common block", (CBytes().Raw(kSignature).Block(2, CBytes().I16(10))).s, 0, nullptr,
         0, 0, false},
    };
    // QTemporaryDir deletes the directory and every case file when the test ends.
    QTemporaryDir dir;
    for (const auto& c : cases) {
        // The file is named after its case, so the expected log lines "bad signature.fnt" and
        // "empty.fnt" can match the path that Load reports.
        const std::string path = dir.path().toStdString() + "/" + c.name + ".fnt";
        // The temporary stream is flushed and closed at the end of this statement, so the whole
        // file exists before Load reads it.
        std::ofstream(path, std::ios::binary) << c.bytes;
        // A fresh capture for each case ensures that a case is judged only on the log lines its
        // own Load writes.
        CLogCapture log;
        CFont font;
        EXPECT_EQ(font.Load(path.c_str(), 4), c.result) << c.name;
        if (c.logLine) {
            EXPECT_TRUE(log.Contains(c.logLine)) << c.name << ": " << log.Text();
        } else {
            // Successful loads must log nothing, including "partial record" and "short common
            // block", whose leftover bytes are ignored silently.
            EXPECT_EQ(log.Text(), "") << c.name;
        }
        // Fields read before a failure are kept; for example, "truncated block" still reports line
        // height 10.
        EXPECT_EQ(font.m_LineHeight, c.lineHeight) << c.name;
        int glyphs = 0;
        for (const CFontChar* g : font.m_Chars)
            glyphs += g != nullptr;
        EXPECT_EQ(glyphs, c.glyphs) << c.name;
        // 'a' is dereferenced only when a glyph was stored, because m_Chars['a'] is null
        // otherwise.
        if (c.glyphs) {
            EXPECT_EQ(font.m_Chars['a']->kerning.size(), c.kerning ? 2u : 0u) << c.name;
        }
        // Without a line height the units stay unscaled rather than infinite.
        EXPECT_FLOAT_EQ(font.m_Scale, c.lineHeight > 0 ? 1.0f / float(c.lineHeight) : 1.0f)
            << c.name;
        // Layout must work after any load outcome. 'b' is never in these files, so it always goes
        // through the fallback glyph.
        font.AddText(0, 0, 0, "ab", 2, 0); // lays out without trouble
    }
}

TEST(FontLoad, MissingFileAndRepeatedPathsOnlyReserve)
{
    CLogCapture log;
    CFont font;
    // A missing file is not an error: Load returns 0 and still reserves the batch.
    EXPECT_EQ(font.Load("/nonexistent/font.fnt", 2), 0);
    EXPECT_EQ(font.Load("/nonexistent/font.fnt", 5), 0);
    const std::string text = log.Text();
    const std::string line = "Unable to load font \"/nonexistent/font.fnt\"";
    ASSERT_NE(text.find(line), std::string::npos) << text;
    // The second search starts just past the first match. Finding no second match shows that the
    // repeated path was not tried, or logged, again.
    EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << "tried twice";
    // The reservation follows the latest call: 5 quads and room for at least 20 vertices.
    EXPECT_EQ(font.m_Quads.m_QuadCount, 5);
    EXPECT_GE(font.m_Quads.m_Vertices.m_Capacity, 20);
    // With no line height read, the scale stays exactly 1.
    EXPECT_EQ(font.m_Scale, 1.0f);
    // Empty font: text lays out with the all-zero fallback glyph.
    font.AddText(1, 2, 3, "ab", 2, 0);
    EXPECT_EQ(font.GetLaidOutCount(), 2);
    // Vertex 7 is the last corner of the second quad. The all-zero fallback never moves the pen or
    // offsets the quad, so its x stays at the start x of 1.
    EXPECT_EQ(font.m_Quads.m_Vertices[7].x, 1.0f);

    CFont loaded;
    ASSERT_EQ(loaded.Load(kFontPath.c_str(), 1), 0);
    // m_Base works as a marker: if the second Load read the file again, it would reset m_Base to
    // 16.
    loaded.m_Base = 99; // a second load of the same path does not read the file again
    EXPECT_EQ(loaded.Load(kFontPath.c_str(), 3), 0);
    EXPECT_EQ(loaded.m_Base, 99);
    // Even without a second read, the call still changes the reservation, from 1 quad to 3.
    EXPECT_EQ(loaded.m_Quads.m_QuadCount, 3);
}

class FontLayout : public ::testing::Test {
protected:
    // Reserves 8 quads, which is the limit TextBeyondTheReservedBatchIsDropped runs into.
    void SetUp() override { ASSERT_EQ(m_Font.Load(kFontPath.c_str(), 8), 0); }
    // Quad q starts at vertex 4 * q in the batch's vertex array.
    const SVertexPNTBTC* Quad(int q) { return &m_Font.m_Quads.m_Vertices[4 * q]; }
    CFont m_Font;
};

TEST_F(FontLayout, QueuesOneRecordPerInstance)
{
    m_Font.AddText(0, 0, 0, "AV", 2, 0);
    CKeyEffect effect;
    CCamera camera;
    SQueueInstances fill;
    // Queueing hangs one drawing record under each of the two instances that SQueueInstances
    // prepared.
    m_Font.AddToRenderQueue(&fill.queue, &fill.instances, &camera, &effect);
    fill.ExpectOneRecordEach(&m_Font, &effect, &camera);
    EXPECT_EQ(m_Font.GetLaidOutCount(), 2); // queueing leaves the text alone
}

TEST_F(FontLayout, TextWidthCountsAdvancesKerningAndFallback)
{
    struct {
        const char* text;
        int length;
        // The width is in lines, meaning texel advances divided by the line height of 20.
        float width;
    } cases[] = {
        {"AV", 0, 0.9f},  // (10 + 10 - 2) / 20
        {"AV", 1, 0.5f},  // no kerning after the last character
        {"VA", -1, 1.0f}, // no pair V, A
        {"A#", 2, 0.8f},  // '#' advances by the fallback glyph's 6
        {"", 0, 0.0f},
        {"A\0V", 3, 1.3f}, // an explicit length reads past a zero byte (fallback 6)
    };
    // A length of -1 measures up to the terminator, as the (10 + 10) / 20 = 1.0 result for "VA"
    // shows.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(m_Font.GetTextWidth(c.text, c.length), c.width) << c.text;
}

TEST_F(FontLayout, AddTextWritesOneQuadPerCharacter)
{
    // The pen starts at x 1 and y 2, and every vertex of the text gets z 3.
    m_Font.AddText(1, 2, 3, "AV", 2, 0);
    ASSERT_EQ(m_Font.GetLaidOutCount(), 2);
    // 'A': pen (1, 2 + 16/20); left = pen + 1/20, top = pen - 2/20, 8 x 12 texels.
    const float left = 1.05f, top = 2.7f, w = 0.4f, h = 0.6f;
    // The page is 64 x 32 texels and 'A' starts at its texel origin, so its right edge is at u
    // 8/64 and its bottom at v 12/32.
    const float uR = 8.0f / 64.0f, vB = 12.0f / 32.0f;
    // Corner order is top-right, top-left, bottom-right, bottom-left. y grows upward, so the
    // bottom row is at top - h.
    const float expected[4][4] = {{left + w, top, uR, 0},
                                  {left, top, 0, 0},
                                  {left + w, top - h, uR, vB},
                                  {left, top - h, 0, vB}};
    for (int i = 0; i < 4; ++i) {
        const SVertexPNTBTC& v = Quad(0)[i];
        EXPECT_FLOAT_EQ(v.x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(v.y, expected[i][1]) << i;
        EXPECT_EQ(v.z, 3.0f);
        EXPECT_FLOAT_EQ(v.u, expected[i][2]) << i;
        EXPECT_FLOAT_EQ(v.v, expected[i][3]) << i;
        // All four colour channels are 255, so the glyph colour is opaque white.
        EXPECT_EQ(v.r & v.g & v.b & v.a, 255);
        // Every glyph vertex has a normal along -z, a tangent along +x and a binormal along -y.
        EXPECT_EQ(v.nz, -1.0f);
        EXPECT_EQ(v.tx, 1.0f);
        EXPECT_EQ(v.by, -1.0f);
    }
    // 'V' starts after A's advance and the kerning pair: 1 + 0.5 - 0.1, offset 0.
    EXPECT_FLOAT_EQ(Quad(1)[1].x, 1.4f);
    // 'V' starts in the page right after A's 8 texels.
    EXPECT_FLOAT_EQ(Quad(1)[1].u, 8.0f / 64.0f);
}

TEST_F(FontLayout, ExtraSpaceWidensOnlySpaces)
{
    // Both calls add to the same batch: the first fills quads 0-2 and the second quads 3-5.
    m_Font.AddText(0, 0, 0, "x y", 3, 0);
    m_Font.AddText(0, 0, 0, "x y", 3, 0.5f);
    ASSERT_EQ(m_Font.GetLaidOutCount(), 6);
    // The extra 0.5 is added after the space's own advance, so only the glyph after the space
    // (quad 5 compared with quad 2) shifts.
    EXPECT_FLOAT_EQ(Quad(5)[1].x - Quad(2)[1].x, 0.5f);
    EXPECT_FLOAT_EQ(Quad(4)[1].x, Quad(1)[1].x); // the space itself does not move
}

TEST_F(FontLayout, LinesBreakAlignAndSkipEmptyLines)
{
    // Length -1 reads the whole string. The blank middle line produces no quad, and the assertion
    // below requires the two quads to sit exactly one line height apart.
    m_Font.AddTextLines(0, 0, 0, "x\n\ny", -1, 0);
    ASSERT_EQ(m_Font.GetLaidOutCount(), 2);
    EXPECT_FLOAT_EQ(Quad(0)[1].y - Quad(1)[1].y, 1.0f);

    struct {
        int align;
        float left; // of "AV" (width 0.9) at x = 2, plus A's offset 0.05
    } cases[] = {{0, 2.05f}, {1, 2.05f - 0.45f}, {2, 2.05f - 0.9f}, {7, 2.05f}};
    for (const auto& c : cases) {
        // The batch is emptied before each run, so Quad(0) is always this run's first glyph.
        m_Font.ResetLaidOut();
        // The trailing newline adds no quad, so only the two glyphs are counted.
        m_Font.AddTextLines(2, 0, 0, "AV\n", 3, c.align);
        ASSERT_EQ(m_Font.GetLaidOutCount(), 2);
        EXPECT_FLOAT_EQ(Quad(0)[1].x, c.left) << c.align;
    }
    m_Font.ResetLaidOut();
    // A length of 0 lays out nothing, unlike -1, which reads up to the terminator.
    m_Font.AddTextLines(0, 0, 0, "AV", 0, 0);
    EXPECT_EQ(m_Font.GetLaidOutCount(), 0);
}

TEST_F(FontLayout, TextBeyondTheReservedBatchIsDropped)
{
    // Twelve characters go into a batch reserved for 8 quads: the first 8 are kept and the rest
    // are dropped without error.
    m_Font.AddText(0, 0, 0, "AVAVAVAVAVAV", 12, 0);
    EXPECT_EQ(m_Font.GetLaidOutCount(), 8);
    m_Font.AddText(0, 0, 0, "A", 1, 0);
    EXPECT_EQ(m_Font.GetLaidOutCount(), 8);
}

struct SCallbackState {
    // The callback identifies 'V' only by being the second call, so the tests that use it lay out
    // "AVA" or a single "A".
    int calls = 0;
    int mode = 0; // 0 skip 'V', 1 write own quad for 'V', else move every glyph up by 1
};

// Gets the write position, the glyph index, a reserved value that must be 0, the pen position and
// the top-left UV. A null return skips the glyph. Returning vertex lets the font write its quad
// there, using any changed position or UV. Returning vertex + 4 keeps a quad the callback wrote
// itself.
SVertexPNTBTC* Callback(void* user, SVertexPNTBTC* vertex, int index, int reserved,
                        CVector3* position, float, float, float* uvTopLeft, float*)
{
    auto* state = static_cast<SCallbackState*>(user);
    EXPECT_EQ(reserved, 0);
    ++state->calls;
    const bool isV = state->calls == 2;
    if (state->mode == 0)
        return isV ? nullptr : vertex;
    if (state->mode == 1 && isV) {
        for (int i = 0; i < 4; ++i)
            vertex[i] = SVertexPNTBTC{};
        // The expected value of 43 shows that 'V' arrives with index 1.
        vertex[0].x = 42.0f + float(index);
        return vertex + 4;
    }
    // Changing the pen position and the UV here moves and retextures the quad that the font then
    // writes.
    position->y += 1.0f;
    uvTopLeft[0] = 0.5f;
    return vertex;
}

TEST_F(FontLayout, GlyphCallbackSkipsReplacesOrAdjustsQuads)
{
    SCallbackState state;
    m_Font.m_pGlyphCallback = Callback;
    m_Font.m_pGlyphUser = &state;

    state.mode = 0;
    m_Font.AddText(0, 0, 0, "AVA", 3, 0);
    EXPECT_EQ(state.calls, 3);
    ASSERT_EQ(m_Font.GetLaidOutCount(), 2);
    // A skipped glyph still advances the pen and applies its kerning. The third glyph's left edge
    // is 0.05 + 0.5 - 0.1 + 0.5.
    EXPECT_FLOAT_EQ(Quad(1)[1].x, 0.05f + 0.5f - 0.1f + 0.5f); // third glyph, second quad

    m_Font.ResetLaidOut();
    state = SCallbackState();
    state.mode = 1;
    m_Font.AddText(0, 0, 0, "AVA", 3, 0);
    ASSERT_EQ(m_Font.GetLaidOutCount(), 3);
    EXPECT_EQ(Quad(1)[0].x, 43.0f);
    // After the callback writes its own quad, the third glyph lands where normal layout would put
    // it: 0.05 + 0.9.
    EXPECT_FLOAT_EQ(Quad(2)[1].x, 0.05f + 0.9f);

    m_Font.ResetLaidOut();
    state = SCallbackState();
    state.mode = 2;
    m_Font.AddText(0, 0, 0, "A", 1, 0);
    // The top edge is base 0.8 minus yoffset 0.1, plus the 1 that the callback added.
    EXPECT_FLOAT_EQ(Quad(0)[1].y, 0.8f - 0.1f + 1.0f);
    EXPECT_EQ(Quad(0)[1].u, 0.5f);
}

// A texture manager handing out textures with a memory copy.
class CMemTexture : public CTexture {
public:
    using CTexture::CTexture;
    unsigned char* Lock() override
    {
        // The buffer is resized to four bytes per texel on every lock, and the texels stay
        // readable after Unlock.
        m_Texels.resize(size_t(m_Width) * size_t(m_Height) * 4);
        return m_Texels.data();
    }
    void Unlock(int) override { ++m_Uploads; }
    std::vector<unsigned char> m_Texels;
    int m_Uploads = 0;
};

class CMemTextureManager : public CTextureManager {
public:
    CMemTextureManager() : CTextureManager(nullptr) {}
    CTexturePtr GetTexture(int width, int height, int depth, int format, int kind) override
    {
        // Refusing drives RestoreDevice down its failure path, which MissingPageOrRefusedTexture
        // checks.
        if (m_Refuse)
            return CTexturePtr();
        return CTexturePtr(new CMemTexture(width, height, depth, format, kind));
    }
    CRenderTargetPtr GetRenderTarget(int, int, int, int, const QString&) override
    {
        return CRenderTargetPtr();
    }
    bool m_Refuse = false;
};

class FontDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Manager = new CMemTextureManager;
        m_Context.m_pTextureManager = m_Manager; // the context deletes it
        m_Render.m_pRenderContext = &m_Context;
    }
    // m_Render no longer points at the context when the fixture's members are destroyed.
    void TearDown() override { m_Render.m_pRenderContext = nullptr; }
    CRenderContext m_Context;
    CMemTextureManager* m_Manager = nullptr;
    CFakeRender m_Render;
};

TEST_F(FontDevice, PageBecomesWhiteTexelsWithTheGreyAsAlpha)
{
    CFont font;
    ASSERT_EQ(font.Load(kFontPath.c_str(), 4), 0);
    // Restoring the device builds the page texture from the image that belongs to the test font.
    ASSERT_TRUE(font.RestoreDevice(&m_Render));
    CTexturePtr texture = font.GetTexture(&m_Render);
    ASSERT_FALSE(texture.isNull());
    EXPECT_EQ(texture->m_Width, 64);
    EXPECT_EQ(texture->m_Height, 32);
    EXPECT_EQ(texture->m_Format, TF_A8R8G8B8);
    EXPECT_EQ(texture->m_Kind, TT_Normal);
    auto* mem = static_cast<CMemTexture*>(texture.data());
    // The page is uploaded once: exactly one Lock/Unlock pair.
    EXPECT_EQ(mem->m_Uploads, 1);
    // Top-left pixel 128; pixel (x, y) otherwise 4x.
    const unsigned char* t = mem->m_Texels.data();
    EXPECT_EQ(std::vector<int>(t, t + 4), (std::vector<int>{255, 255, 255, 128}));
    // The pixel at x 10, y 31 of the 64-wide page has alpha 4 * 10 = 40, so the grey value does
    // not depend on the row.
    const unsigned char* p = t + 4 * (64 * 31 + 10);
    EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{255, 255, 255, 40}));

    // Laid-out text draws from the batch; nothing laid out draws nothing.
    static_cast<CPDObject&>(font).Draw(&m_Render);
    // With nothing laid out, Draw issues no draw call at all.
    EXPECT_TRUE(m_Render.m_Log.m_Draws.empty());
    font.AddText(0, 0, 0, "AVx", -1, 0); // a negative length lays out nothing
    font.AddText(0, 0, 0, "AVx", 3, 0);
    static_cast<CPDObject&>(font).Draw(&m_Render);
    ASSERT_EQ(m_Render.m_Log.m_Draws, std::vector<std::string>{"5 12 16 0"});
    // The device vertex buffer holds a copy of the laid-out vertices, and a sample vertex is
    // compared with the batch.
    auto* vb = static_cast<CFakeVertexBuffer*>(font.m_Quads.m_DeviceObjects[0].m_VertexBuffer[0]);
    EXPECT_EQ(vb->Vertices()[1].x, font.m_Quads.m_Vertices[1].x);

    // Drops the test's reference so that only the font holds the texture when the device is
    // invalidated.
    texture.clear();
    font.InvalidateDevice(&m_Render);
    EXPECT_TRUE(font.GetTexture(&m_Render).isNull());
    EXPECT_EQ(m_Render.m_Log.m_Released, 4);
}

TEST_F(FontDevice, MissingPageOrRefusedTexture)
{
    QTemporaryDir dir;
    // A copy of the font in a fresh directory has no page image beside it. The inner scope closes
    // both streams before Load reads the copy.
    const std::string copy = dir.path().toStdString() + "/nopage.fnt";
    {
        std::ifstream in(kFontPath, std::ios::binary);
        std::ofstream(copy, std::ios::binary) << in.rdbuf();
    }
    {
        CLogCapture log;
        CFont font;
        font.Load(copy.c_str(), 4);
        // A missing page does not fail the restore: the texture stays null and the image path is
        // logged.
        EXPECT_TRUE(font.RestoreDevice(&m_Render));
        EXPECT_TRUE(font.GetTexture(&m_Render).isNull());
        EXPECT_TRUE(
            log.Contains("Unable to load image \"" + dir.path().toStdString() + "/nopage.png\""))
            << log.Text();
        // The text still draws, untextured.
        font.AddText(0, 0, 0, "A", 1, 0);
        static_cast<CPDObject&>(font).Draw(&m_Render);
        EXPECT_EQ(m_Render.m_Log.m_Draws.size(), 1u);
        font.InvalidateDevice(&m_Render);
    }
    {
        CLogCapture log;
        // From here on, every texture request fails, so RestoreDevice returns false and logs its
        // check line.
        m_Manager->m_Refuse = true;
        CFont font;
        font.Load(kFontPath.c_str(), 4);
        EXPECT_FALSE(font.RestoreDevice(&m_Render));
        EXPECT_TRUE(log.Contains("FAILED : \"!(dObjs->m_Texture = render->GetTextureManager()->"
                                 "GetTexture(width, height, 0, TF_A8R8G8B8, TT_Normal))\" in "
                                 "\"render\\font\"(182)"))
            << log.Text();
        font.InvalidateDevice(&m_Render);
    }
}

} // namespace
