// Effect text around a user's shader: declarations appear only for what the source uses.
#include "nodes/pdeffect.h"
#include "nodes/pdtexture.h"
#include "ports/portdata.h"

#include <gtest/gtest.h>

namespace {

TEST(AppendDeclarationIfUsed, CountsAnOccurrenceFollowedByANonAlphanumeric)
{
    struct Case {
        const char* source;
        const char* identifier;
        int start;
        bool appended;
    };
    // Each row searches source from start for identifier. A match counts only if it is followed by
    // a non-alphanumeric character or the end of the text. A start past the end finds nothing,
    // while -4 still finds the match at 0.
    const Case cases[] = {
        {"c = tex2D(tex1, uv);", "tex1", 0, true},
        {"c = tex2D(tex10, uv);", "tex1", 0, false},
        {"c = xtex1;", "tex1", 0, true}, // the character before is not looked at
        {"tex1", "tex1", 0, true},       // the end of the text is a separator
        {"tex1a tex1b tex1.x", "tex1", 0, true},
        {"tex1A tex1Z tex19", "tex1", 0, false},
        {"gTimeScale * 2", "gTime", 0, false},
        {"gTime_2 + 1", "gTime", 0, true}, // '_' separates
        {"Tex1;", "tex1", 0, false},       // case-sensitive
        {"tex1; tex10", "tex1", 1, false}, // searched from the start index
        {"tex10; tex1", "tex1", 3, true},
        {"tex1;", "tex1", 99, false},
        {"tex1;", "tex1", -4, true},
        {"anything", "", 0, false},
        {"", "tex1", 0, false},
        {"tex1\xc3\xa9", "tex1", 0, true}, // a non-ASCII letter is not A-Z or a-z
    };
    for (const Case& c : cases) {
        // out starts with text of its own, so the test shows that the declaration is appended
        // after it and does not replace it.
        QString out = "head;";
        AppendDeclarationIfUsed(QString::fromUtf8(c.source), out, c.identifier, "DECL\n", c.start);
        EXPECT_EQ(out, c.appended ? "head;DECL\n" : "head;")
            << c.source << " / " << c.identifier << " from " << c.start;
    }
}

TEST(AppendDeclarationIfUsed, AppendsOnceForManyOccurrences)
{
    QString out;
    // Three occurrences still give a single copy of the declaration.
    AppendDeclarationIfUsed("tex1 + tex1 + tex1", out, "tex1", "D;", 0);
    EXPECT_EQ(out, "D;");
}

// AppendSamplerDeclaration reads the texture through the input port's connection, so the input is
// connected to an output carrying m_Texture.
class SamplerDeclarationTest : public ::testing::Test {
protected:
    SamplerDeclarationTest() : m_Output("Texture", ""), m_Input("Texture", "")
    {
        m_Output.m_pData = &m_Texture;
        m_Input.ConnectTo(&m_Output);
    }

    // Returns whatever AppendSamplerDeclaration returns, which the tests compare with the
    // texture's dimension count.
    int Append(const QString& source, QString* out, const QString& name = "tex1")
    {
        return AppendSamplerDeclaration(source, *out, &m_Input, name);
    }

    CPDTexture m_Texture;
    CPortTexture m_Output;
    CPortTexture m_Input;
};

TEST_F(SamplerDeclarationTest, DeclarationFollowsTheTexturesShapeAndFlags)
{
    struct Case {
        int dimensions;
        int flags;
        const char* declaration;
    };
    // The dimension count picks sampler1D, 2D or 3D, and -1 picks samplerCUBE with an extra
    // AddressW. In this table the mipmapped minification filter appears with 0x8 set, except in
    // the cube row.
    const Case cases[] = {
        {2, 0x8,
         "sampler2D tex1 = sampler_state { MinFilter = LinearMipMapLinear; MagFilter = Linear; "
         "AddressU = Repeat; AddressV = Repeat; };\n"},
        {2, 0,
         "sampler2D tex1 = sampler_state { MinFilter = Linear; MagFilter = Linear; AddressU = "
         "Repeat; AddressV = Repeat; };\n"},
        {1, 0x4,
         "sampler1D tex1 = sampler_state { MinFilter = Linear; MagFilter = Linear; AddressU = "
         "ClampToEdge; AddressV = ClampToEdge; };\n"},
        {3, 0x20 | 0x8,
         "sampler3D tex1 = sampler_state { MinFilter = LinearMipMapLinear; MagFilter = Linear; "
         "AddressU = ClampToEdge; AddressV = ClampToEdge; };\n"},
        {-1, 0x8,
         "samplerCUBE tex1 = sampler_state { MinFilter = Linear; MagFilter = Linear; AddressU = "
         "ClampToEdge; AddressV = ClampToEdge;  AddressW = ClampToEdge; };\n"},
    };
    for (const Case& c : cases) {
        m_Texture.m_Dimensions = c.dimensions;
        m_Texture.m_Flags = c.flags;
        QString out;
        // The return value is the texture's dimension count, including -1 for the cube.
        EXPECT_EQ(Append("float4 c = tex2D(tex1, uv);", &out), c.dimensions);
        EXPECT_EQ(out.toStdString(), c.declaration) << c.dimensions << " / " << c.flags;
    }
}

TEST_F(SamplerDeclarationTest, NothingIsAppendedWhenTheSourceDoesNotNeedIt)
{
    m_Texture.m_Dimensions = 3;
    struct Case {
        const char* source;
        int result;
    };
    // Neither row appends anything: the first because the source already declares tex1 with its
    // own sampler_state, the second because tex1 occurs only as part of tex10.
    const Case cases[] = {
        // The user's own sampler_state stays the only declaration.
        {"sampler3D tex1 = sampler_state { MinFilter = Point; };\n c = tex3D(tex1, p);", 3},
        // Unused: the dimension still comes back.
        {"c = tex3D(tex10, p);", 3},
    };
    for (const Case& c : cases) {
        QString out;
        EXPECT_EQ(Append(c.source, &out), c.result) << c.source;
        EXPECT_TRUE(out.isEmpty()) << c.source;
    }

    // No texture data behind the connection, or no connection at all.
    QString out;
    // Missing texture data, a disconnected input and a null port all return 0 and append nothing.
    m_Output.m_pData = nullptr;
    EXPECT_EQ(Append("tex1", &out), 0);
    m_Output.m_pData = &m_Texture;
    m_Input.DisconnectAll();
    EXPECT_EQ(Append("tex1", &out), 0);
    EXPECT_EQ(AppendSamplerDeclaration("tex1", out, nullptr, "tex1"), 0);
    EXPECT_TRUE(out.isEmpty());
}

TEST(NoiseSamplerDeclarations, OfferedOnlyWhenUsed)
{
    const char* volume = "sampler3D gFastPerlinNoiseSampler = sampler_state { MinFilter = "
                         "Linear; MagFilter = Linear; WrapS = Repeat; WrapT = Repeat; WrapR = "
                         "Repeat; };\n";
    const char* perm1 = "sampler1D gPermutation1dSampler = sampler_state { MinFilter = Point; "
                        "MagFilter = Point; WrapS = Repeat; };\n";
    const char* perm2 = "sampler2D gPermutation2dSampler = sampler_state { MinFilter = Point; "
                        "MagFilter = Point; WrapS = Repeat; WrapT = Repeat; };\n";
    struct Case {
        const char* source;
        std::string expected;
    };
    // Each noise sampler is declared only when its exact name appears. Output always follows the
    // order volume, 1D, 2D, whatever the order in the source, and names with a suffix do not
    // match.
    const Case cases[] = {
        {"float n = tex3D(gFastPerlinNoiseSampler, p).r;", volume},
        {"tex2D(gPermutation2dSampler, uv) + tex1D(gPermutation1dSampler, x)",
         std::string(perm1) + perm2},
        {"gPermutation1dSamplerX; gFastPerlinNoiseSamplers", ""},
        {"gFastPerlinNoiseSampler gPermutation1dSampler gPermutation2dSampler",
         std::string(volume) + perm1 + perm2},
    };
    for (const Case& c : cases) {
        QString out;
        AppendNoiseSamplerDeclarations(c.source, out);
        EXPECT_EQ(out.toStdString(), c.expected) << c.source;
    }
}

} // namespace
