// The TextWriter and Clock nodes without a renderer: typing, restarts, the glyph
// expression, the layout of the alignments, the clock's text for given times, the fonts
// and the composed effect text.
#include "nodes/object/clocknode.h"
#include "nodes/object/textwriternode.h"
#include "nodes/pdtexture.h"
#include "nodes/usershadersource.h"
#include "ports/portdata.h"

#include "objectsimfixture.h"
#include "tests/render/logcapture.h"
#include "tests/support/passclock.h"
#include "util/memorybudget.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace {

// The fonts are read relative to the application folder: the source tree's nodedata/.
struct SFontFolder {
    SFontFolder() : previous(QDir::currentPath()) { QDir::setCurrent(GLIMRA_SOURCE_DIR); }
    ~SFontFolder() { QDir::setCurrent(previous); }
    QString previous;
};

class TextWriterTest : public ObjectSimNodeTest<CTextWriterNode> {
protected:
    void SetUp() override
    {
        m_Folder = std::make_unique<SFontFolder>();
        ObjectSimNodeTest::SetUp();
    }
    void TearDown() override
    {
        ObjectSimNodeTest::TearDown();
        m_Folder.reset();
    }
    void Text(const char* text)
    {
        In<CPortString>("TextLines")->SetValue(text);
        In<CPortString>("TextLines")->m_Changed = true;
    }
    void Expression(const char* text)
    {
        In<CPortString>("Expression")->SetValue(text);
        In<CPortString>("Expression")->m_Changed = true;
    }
    // Quad q's x range and top.
    void QuadBox(int q, float& left, float& right, float& top)
    {
        const SVertexPNTBTC* v = m_N->GetFont().m_Quads.m_Vertices.m_pItems + 4 * q;
        left = std::min({v[0].x, v[1].x, v[2].x, v[3].x});
        right = std::max({v[0].x, v[1].x, v[2].x, v[3].x});
        top = std::max({v[0].y, v[1].y, v[2].y, v[3].y});
    }
    std::unique_ptr<SFontFolder> m_Folder;
};

TEST_F(TextWriterTest, FontIsLoadedAndLinesAreOneUnitHigh)
{
    EXPECT_GT(m_N->GetFont().m_LineHeight, 0);
    EXPECT_FLOAT_EQ(m_N->GetFont().m_Scale * m_N->GetFont().m_LineHeight, 1.0f);
}

TEST_F(TextWriterTest, AlignmentsPlaceEachLine)
{
    Expression("col.a = 1;");
    Text("Hi\nworld");
    In<CPortBool>("UseCharsPerSec")->m_Value = false;
    CPortVector* pos = In<CPortVector>("Pos");
    pos->m_Value[0] = 0.5f;
    pos->m_Value[1] = 0.25f;
    const float pad = -m_N->GetFont().GetChar('H').xoffset * m_N->GetFont().m_Scale;
    struct SCase {
        int align;
        int anchor; // 0 left edge, 1 centre, 2 right edge of every line at x = 0.5
    };
    const SCase cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.align);
        In<CPortInt>("TextAlign")->m_Value = c.align;
        Step(0.1f);
        // "Hi" and "world": 7 glyphs, the line feed is none.
        ASSERT_EQ(m_N->GetFont().GetLaidOutCount(), 7);
        const int lines[2][2] = {{0, 2}, {2, 7}};
        float tops[2] = {};
        for (int l = 0; l < 2; ++l) {
            float left = 1e9f, right = -1e9f, top = 0;
            for (int q = lines[l][0]; q < lines[l][1]; ++q) {
                float a, b, t;
                QuadBox(q, a, b, t);
                left = std::min(left, a);
                right = std::max(right, b);
                top = t;
            }
            const float edges[3] = {left + pad, (left + right) / 2, right - pad};
            EXPECT_NEAR(edges[c.anchor], 0.5f, 1e-4f) << "line " << l;
            tops[l] = top;
        }
        // The pen starts at the baseline below y; lines are one unit apart.
        EXPECT_NEAR(tops[0], 0.25f + m_N->GetFont().m_Base * m_N->GetFont().m_Scale, 1e-4f);
        EXPECT_NEAR(tops[0] - tops[1], 1.0f, 1e-4f);
    }
}

TEST_F(TextWriterTest, TypingRateAndRestart)
{
    Expression("col.a = 1;");
    Text("abcdefghij");
    In<CPortFloat>("CharsPerSec")->m_Value = 7;
    In<CPortFloat>("ResetDelay")->m_Value = 1;
    // 7 a second at 30 steps a second: one character every 5 steps.
    std::vector<float> written;
    for (int i = 0; i < 10; ++i) {
        Step(1.0f / 30);
        written.push_back(m_N->GetWritten());
    }
    EXPECT_EQ(written[3], 0.0f);
    EXPECT_EQ(written[4], 1.0f);
    EXPECT_EQ(written[9], 2.0f);
    // Glyph k shows once written >= k: at written 2, glyphs 0, 1 and 2.
    EXPECT_EQ(m_N->GetFont().GetLaidOutCount(), 3);
    for (int i = 0; i < 60 && m_N->GetWritten() < 10.0f; ++i)
        Step(1.0f / 30);
    EXPECT_EQ(m_N->GetWritten(), 10.0f);
    EXPECT_EQ(m_N->GetFont().GetLaidOutCount(), 10);
    for (int i = 0; i < 25; ++i)
        Step(1.0f / 30);
    EXPECT_EQ(m_N->GetWritten(), 10.0f) << "complete text held for the reset delay";
    for (int i = 0; i < 10; ++i)
        Step(1.0f / 30);
    EXPECT_LT(m_N->GetWritten(), 10.0f) << "then it starts over";

    In<CPortFloat>("CharsPerSec")->m_Value = 0.5f;
    Text("abc");
    for (int i = 0; i < 90; ++i)
        Step(1.0f / 30);
    EXPECT_EQ(m_N->GetWritten(), 0.0f) << "below one character a second nothing is typed";
}

TEST_F(TextWriterTest, ExpressionShapesYoungGlyphsAndFreezesThem)
{
    Expression("width = width * age; rot.z = 90 * age;");
    Text("A");
    In<CPortBool>("UseCharsPerSec")->m_Value = false;
    In<CPortFloat>("CharExpressionTime")->m_Value = 1;
    In<CPortFloat>("ResetDelay")->m_Value = -1;
    Step(0.5f);
    // Laid out before its age grew: age 0 gives zero width.
    EXPECT_EQ(m_N->GetChars()[0].halfWidth, 0.0f);
    for (int i = 0; i < 5; ++i)
        Step(0.5f);
    const CTextWriterChar c = m_N->GetChars()[0];
    EXPECT_TRUE(c.frozen);
    EXPECT_FLOAT_EQ(c.rot[2], 90.0f);
    EXPECT_GT(c.halfWidth, 0.0f);
    Step(0.5f);
    EXPECT_EQ(m_N->GetChars()[0].halfWidth, c.halfWidth) << "frozen: no more evaluations";
}

// Once an evaluation of a step is stopped (here: the step's expression work was spent
// before the node updates), the glyphs keep what their last evaluation gave instead of
// what the stopped text left; the next step evaluates them again.
TEST_F(TextWriterTest, AStoppedStepKeepsTheGlyphsAsTheyWere)
{
    testclock::CPassClock clock;
    Expression("pos.y = 7; col.r = 0.5;");
    Text("AB");
    In<CPortBool>("UseCharsPerSec")->m_Value = false;
    In<CPortFloat>("CharExpressionTime")->m_Value = 100;
    Step(0.5f);
    const CTextWriterChar first = m_N->GetChars()[1];
    EXPECT_EQ(first.pos[1], 7.0f);
    clock.StartSpentPass();
    Step(0.5f);
    EXPECT_EQ(m_N->GetChars()[1].pos[1], 7.0f);
    EXPECT_EQ(m_N->GetChars()[1].color, first.color);
    EXPECT_FALSE(m_N->GetChars()[1].frozen);
    Expression("pos.y = 9;");
    clock.StartPass();
    Step(0.5f);
    EXPECT_EQ(m_N->GetChars()[1].pos[1], 9.0f);
}

TEST_F(TextWriterTest, EmptyExpressionFreezesTheWriter)
{
    Expression("");
    Step(0.5f);
    EXPECT_EQ(m_N->GetWritten(), 0.0f);
    EXPECT_EQ(m_N->GetFont().GetLaidOutCount(), 0);
}

TEST_F(TextWriterTest, CarriageReturnIsAGlyph)
{
    Expression("col.a = 1;");
    In<CPortBool>("UseCharsPerSec")->m_Value = false;
    Step(0.1f); // the default "Hello" CR LF "world!"
    EXPECT_EQ(m_N->GetFont().GetLaidOutCount(), 12);
}

class ClockTest : public ObjectSimNodeTest<CClockNode> {
protected:
    void SetUp() override
    {
        m_Folder = std::make_unique<SFontFolder>();
        ObjectSimNodeTest::SetUp();
    }
    void TearDown() override
    {
        ObjectSimNodeTest::TearDown();
        m_Folder.reset();
    }
    std::unique_ptr<SFontFolder> m_Folder;
};

TEST(ClockText, FormatsForGivenTimes)
{
    struct SCase {
        int h, m, s, format;
        const char* text;
    };
    const SCase cases[] = {
        {0, 5, 9, 0, "00:05"},        {0, 5, 9, 1, "00:05:09"},    {0, 5, 9, 2, "12:05 AM"},
        {0, 5, 9, 3, "12:05:09 AM"},  {12, 30, 0, 2, "12:30 PM"},  {23, 59, 59, 3, "11:59:59 PM"},
        {23, 59, 59, 4, "23:59:59"},  {11, 59, 59, 2, "11:59 AM"}, {13, 1, 2, 3, "01:01:02 PM"},
        {22, 31, 42, -1, "22:31:42"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(CClockNode::FormatTime(c.format, c.h, c.m, c.s).toStdString(), c.text);
}

TEST_F(ClockTest, TextIsCentredAndTheFontsScaleTheGlyphs)
{
    m_N->m_TimeOverride = QTime(10, 31, 42);
    In<CPortInt>("DigitalFormat")->m_Value = 3;
    Step(0.1f);
    EXPECT_EQ(m_N->GetText().toStdString(), "10:31:42 AM");
    EXPECT_EQ(m_N->GetFont().GetLaidOutCount(), 11);
    // Digital Led: a glyph as tall as the font measures 0.7.
    EXPECT_NEAR(m_N->GetFont().m_Scale * m_N->GetFont().m_LineHeight, 0.7f, 1e-6f);
    const SVertexPNTBTC* v = m_N->GetFont().m_Quads.m_Vertices.m_pItems;
    const int n = m_N->GetFont().GetLaidOutCount();
    float left = 1e9f, right = -1e9f;
    for (int i = 0; i < 4 * n; ++i) {
        left = std::min(left, v[i].x);
        right = std::max(right, v[i].x);
    }
    EXPECT_NEAR(left + right, 0.0f, 1e-4f) << "centred on the origin";

    In<CPortInt>("Font")->m_Value = 0;
    In<CPortInt>("Font")->m_Changed = true;
    Step(0.1f);
    EXPECT_NE(m_N->GetFont().m_FileName.find("font1.fnt"), std::string::npos);
    EXPECT_NEAR(m_N->GetFont().m_Scale * m_N->GetFont().m_LineHeight, 1.0f, 1e-6f);
}

TEST_F(ClockTest, FontsHoldTheClockCharacters)
{
    for (int font : {0, 1}) {
        In<CPortInt>("Font")->m_Value = font;
        In<CPortInt>("Font")->m_Changed = true;
        Step(0.1f);
        for (char c : std::string("0123456789: AMP")) {
            EXPECT_NE(m_N->GetFont().m_Chars[int(c)], nullptr) << font << " '" << c << "'";
        }
    }
}

TEST(TextShaderSource, DeclaresWhatTheTextUses)
{
    // The Clock and TextWriter nodes compose through the shared composition with their own
    // variants and the two texture inputs tex1 and tex2.
    for (const SUserShaderVariant* variant :
         {&GetClockShaderVariant(), &GetTextWriterShaderVariant()}) {
        const CPortTexture* none = nullptr;
        const SUserShaderTexture textures[2] = {{"tex1", none}, {"tex2", none}};
        int dims[2] = {7, 7};
        EXPECT_TRUE(ComposeUserShaderSource("", *variant, textures, 2, 2, dims).isEmpty());
        EXPECT_EQ(dims[0], 0);
        EXPECT_EQ(dims[1], 0);
        const QString text =
            "float4 PS_Program() : COLOR { return color2 + color1x + _fbmfast(time); }";
        const QString out = ComposeUserShaderSource(text, *variant, textures, 2, 2, dims);
        EXPECT_TRUE(out.startsWith("sampler3D gFastPerlinNoiseSampler"));
        EXPECT_TRUE(out.contains("float4 color2;\n"));
        EXPECT_TRUE(out.contains("float time;\n"));
        EXPECT_FALSE(out.contains("float4 color1;")) << "color1x is not a use of color1";
        EXPECT_FALSE(out.contains("float4 color;")) << "nor of color";
        EXPECT_TRUE(out.contains("#include \"shader.cgh\"\n"));
        EXPECT_TRUE(out.contains(
            "struct VSInput{float3 pos:ATTR0;float4 col:ATTR3;float2 tex:ATTR8;};" + text));
        EXPECT_TRUE(out.endsWith("\ntechnique Tech1{pass Pass1{VertexShader = compile glslv "
                                 "VS_Program();PixelShader = compile glslf PS_Program();}};"));
    }
}

} // namespace

namespace {

// A Texture output whose data reports a dimension count.
class CTextureSource : public CNode, public CPDTexture {
public:
    CTextureSource()
    {
        auto* out = new CPortTexture("Texture", "Texture");
        out->m_pOwner = this;
        out->m_pData = this;
        m_OutPorts.push_back(out);
    }
};

TEST(TextEffect, RebuildsForNewTextAndOtherTextureDimensions)
{
    SFontFolder folder;
    std::unique_ptr<CNode> node = testnodes::MakeNodeOf(CClockNode::GetNodeInfo());
    auto* shader = testnodes::In<CPortString>(node.get(), "Shader");
    auto* texture1 = testnodes::In<CPortTexture>(node.get(), "Texture1");
    auto* texture2 = testnodes::In<CPortTexture>(node.get(), "Texture2");
    CTextEffect effect;
    EXPECT_TRUE(effect.NeedsRebuild(shader, texture1, texture2)) << "a new node's text";
    testnodes::EndPass(node.get());
    EXPECT_FALSE(effect.NeedsRebuild(shader, texture1, texture2)) << "nothing connected";

    CTextureSource source;
    ASSERT_TRUE(node->Connect("Texture1", &source, "Texture"));
    texture1->m_Changed = false;
    effect.m_TextureDimensions[0] = 2; // composed for a 2D texture
    EXPECT_FALSE(effect.NeedsRebuild(shader, texture1, texture2));
    source.m_Dimensions = 3;
    EXPECT_TRUE(effect.NeedsRebuild(shader, texture1, texture2)) << "2D to 3D";
    source.m_Dimensions = 2;
    texture1->m_Changed = true;
    EXPECT_TRUE(effect.NeedsRebuild(shader, texture1, texture2)) << "the input changed";
    node->DisconnectFrom(&source);
}

} // namespace

namespace {

TEST_F(TextWriterTest, DefaultsTypeTheDefaultText)
{
    // The default expression parses (noise2, age, charnr) and the writer types
    // "Hello" CR LF "world!" at 2 characters a second.
    for (int i = 0; i < 30; ++i)
        Step(1.0f / 30);
    EXPECT_TRUE(m_N->GetEvaluator().m_Valid);
    EXPECT_EQ(m_N->GetWritten(), 2.0f);
}

} // namespace

namespace {

// A text past the size budget (one quad of 256 bytes per character: 2^20 characters)
// is refused with one log line; the writer writes nothing and allocates nothing for it,
// and a shorter text afterwards is written again.
TEST_F(TextWriterTest, TextPastTheSizeBudgetWritesNothing)
{
    CLogCapture log;
    Expression("col.a = 1;");
    In<CPortBool>("UseCharsPerSec")->m_Value = false;
    In<CPortString>("TextLines")->SetValue(QString((1 << 20) + 1, QLatin1Char('a')));
    In<CPortString>("TextLines")->m_Changed = true;
    Step(0.1f);
    Step(0.1f);
    EXPECT_EQ(m_N->GetFont().GetLaidOutCount(), 0);
    EXPECT_LT(m_N->GetChars().m_Capacity, 1 << 20);
    EXPECT_LT(m_N->GetFont().m_Quads.m_Vertices.m_Capacity, 1 << 20);
    const std::string text = log.Text();
    const std::string line = "TextWriter: text of 1048577 characters refused";
    const size_t first = text.find(line);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << "one line";

    Text("abc");
    Step(0.1f);
    EXPECT_EQ(m_N->GetFont().GetLaidOutCount(), 3);
}

// A text within the size budget whose records and quads would cross the memory budget
// across the scene's nodes is refused alike, with a line of its own.
TEST_F(TextWriterTest, TextPastTheMemoryBudgetWritesNothing)
{
    CLogCapture log;
    Expression("col.a = 1;");
    In<CPortBool>("UseCharsPerSec")->m_Value = false;
    const int64_t taken = kMemoryBudgetBytes - MemoryBudget::HeldBytes() - (1 << 20);
    MemoryBudget::AddTextureBytes(taken);
    Text(std::string(100000, 'a').c_str());
    Step(0.1f);
    Step(0.1f);
    MemoryBudget::AddTextureBytes(-taken);
    EXPECT_EQ(m_N->GetFont().GetLaidOutCount(), 0);
    EXPECT_LT(m_N->GetChars().m_Capacity, 100000);
    EXPECT_LT(m_N->GetFont().m_Quads.m_Vertices.m_Capacity, 100000);
    const std::string text = log.Text();
    const std::string line =
        "TextWriter: text of 100000 characters refused: above the memory budget of the scene";
    const size_t first = text.find(line);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("refused", first + line.size()), std::string::npos) << "one line";

    Text("abc");
    Step(0.1f);
    EXPECT_EQ(m_N->GetFont().GetLaidOutCount(), 3);
}

} // namespace
