// The shader and filter node types without a renderer: their type records in the
// registry, and the Shader node's update (inputs through the expression, render-state
// masks, random seeds and the triggers that rebuild its effect).
#include "nodes/nodefactory.h"
#include "nodes/pdtexture.h"
#include "nodes/texture/copytexturenode.h"
#include "nodes/texture/shadernode.h"
#include "nodes/texture/streaknode.h"
#include "ports/portdata.h"
#include "render/renderstates.h"
#include "tests/nodes/nodemaker.h"
#include "tests/render/logcapture.h"
#include "tests/support/passclock.h"
#include "tests/support/qtprint.h"
#include "tests/support/testnodes.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace testnodes;

namespace {

// One row per node type: the factory must register each type under this name and group and with
// this description, and PortNames of a created node must yield exactly these strings, so the order
// and count of the names matter as well as the names themselves.
struct TypeRow {
    const char* type;
    int group;
    const char* desc;
    const char* inputs;
    const char* outputs;
};

// In registration order.
const TypeRow kTypes[] = {
    {"Blur", 4, "Blurs a texture", "Dir Width Brightness Texture", "Texture"},
    {"RenderToTexture", 4, "Converts a render port to a texture port.",
     "Format Width Height WidthCustom HeightCustom CreateMipMaps ColorNextSwapTime Effect Render",
     "Color ColorNext"},
    {"CopyTexture", 4, "Copies one texture to another",
     "TextureSize CreateMipMaps In1 In2 In3 Color1 Color2 Shader Texture Texture2 Texture3",
     "Texture"},
    {"Shader", 5, "A customer cgfx shader",
     "DepthTest DepthWrite SrcBlend DstBlend CullMode In1 In2 In3 Color1 Color2 Shader "
     "RandomSeed Expression Texture1 Texture2 Texture3",
     "Effect"},
    {"PoissonSolver", 4, "Solves poisson's equation in the form Ax=b.",
     "Alpha Beta Iterations RightHandSide InitalGuess", "Texture"},
    {"Bloom", 4,
     "Applies a bloom/glow effect. It simulates the effect that happens when watching very "
     "bright lights that overwhelm the camera/eye.",
     "Format BlurIterations WeightScale Weight1 Weight2 Weight3 Weight4 Weight5 Threshold Texture",
     "Texture"},
    {"Streak", 4, "Applies a streak effect.",
     "Format Iterations NumStarLines StarRotation StarLineLength StarLineAttenuation "
     "ChromaticAberration Threshold Texture",
     "Texture"},
};

using testnodes::PortNames;

// Reads port templates from the factory's node info without creating a node, so defaults, limits,
// labels and descriptions are checked as registered.
class ShaderNodeRegistry : public testnodes::CFactoryTest {
protected:
    // Searches the input list by default and the output list when input is false. The result is
    // cast with static_cast unchecked, so the caller must name the port's real class; a name
    // FindPort does not find gives null, which the tables below stop on with ASSERT_NE.
    template <class T> const T* Port(const char* type, const char* name, bool input = true)
    {
        CNodeInfo* info = m_pFactory->FindNodeInfo(type);
        EXPECT_NE(info, nullptr) << type;
        return static_cast<const T*>(
            CNode::FindPort(input ? info->m_InPorts : info->m_OutPorts, name));
    }
};

} // namespace

TEST_F(ShaderNodeRegistry, RegistersTheTypesInTheFactoryOrderWithTheirPorts)
{
    // expected keeps the table's order; registered walks the factory's own order and keeps only
    // these seven types, so the equality checks their relative registration order while other
    // types may sit between them.
    QStringList expected, registered;
    for (const TypeRow& row : kTypes)
        expected << row.type;
    for (const CNodeInfo* info : m_pFactory->GetNodeInfos())
        for (const TypeRow& row : kTypes)
            if (info->m_Type == row.type)
                registered << info->m_Type;
    EXPECT_EQ(registered, expected);
    for (const TypeRow& row : kTypes) {
        SCOPED_TRACE(row.type);
        // The unique_ptr deletes each created node at the end of its iteration.
        std::unique_ptr<CNode> node(m_pFactory->CreateNode(row.type));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetInfo()->m_Group, row.group);
        EXPECT_EQ(node->GetInfo()->m_Desc, row.desc);
        EXPECT_EQ(PortNames(node->m_InPorts), row.inputs);
        EXPECT_EQ(PortNames(node->m_OutPorts), row.outputs);
        // Every one of the seven types must be marked to run once per step.
        EXPECT_TRUE(node->m_OncePerStep);
    }
}

TEST_F(ShaderNodeRegistry, IntPortsHaveTheirDefaultsLimitsAndNames)
{
    // labelValue is the key looked up in the port's label table; it need not be the default value,
    // e.g. SrcBlend defaults to 1 but its label for 10 is checked.
    struct {
        const char* type;
        const char* port;
        int value, minimum, maximum;
        int labelValue;
        const char* label; // null: no label checked
    } table[] = {
        {"Shader", "SrcBlend", 1, 0, 11, 10, "Source Alpha Saturate"},
        {"Shader", "DstBlend", 0, 0, 11, 5, "Inverse Destination Color"},
        {"Shader", "CullMode", 2, 0, 2, 1, "Cull forward facing polygons"},
        {"Shader", "RandomSeed", 1, 1, 100000, 0, nullptr},
        {"CopyTexture", "TextureSize", 2, 1, 6, 5, "3.125% of source size"},
        {"RenderToTexture", "Format", 1, 1, 6, 6, "RGB R11,G11,B10 bit float"},
        {"RenderToTexture", "Width", 0, -1, 5, -1, "Custom size in pixels"},
        {"RenderToTexture", "Height", 0, -1, 5, 3, "12.5% of render size"},
        {"RenderToTexture", "WidthCustom", 256, 1, 4096, 0, nullptr},
        {"RenderToTexture", "HeightCustom", 256, 2, 4096, 0, nullptr},
        {"Blur", "Dir", 2, 0, 3, 2, "Both"},
        {"Blur", "Width", 6, 1, 1000, 18, "18 pixels"},
        {"Bloom", "Format", 5, 0, 6, 0, "Keep source format"},
        {"Bloom", "BlurIterations", 3, 1, 5, 0, nullptr},
        {"Streak", "Format", 5, 0, 6, 4, "RGBA 32bit float"},
        {"Streak", "Iterations", 2, 1, 3, 0, nullptr},
        {"Streak", "NumStarLines", 4, 1, 10, 0, nullptr},
        {"PoissonSolver", "Iterations", 20, 1, 10000, 0, nullptr},
    };
    // Port values and limits are compared exactly; the label only when a row gives one.
    for (const auto& c : table) {
        SCOPED_TRACE(testing::Message() << c.type << "." << c.port);
        const CPortInt* port = Port<CPortInt>(c.type, c.port);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->m_Value, c.value);
        EXPECT_EQ(port->m_Min, c.minimum);
        EXPECT_EQ(port->m_Max, c.maximum);
        if (c.label) {
            EXPECT_EQ(port->m_pLabels->at(c.labelValue), c.label);
        }
    }
    // SrcBlend's range reaches 11 (its row above) yet no label is registered for 11, the factor
    // the render-state layer answers without blending.
    EXPECT_EQ(Port<CPortInt>("Shader", "SrcBlend")->m_pLabels->count(11), 0u);
}

// Floats are compared with EXPECT_EQ, not a tolerance, so each default, limit and step must equal
// the registered float exactly.
TEST_F(ShaderNodeRegistry, FloatPortsHaveTheirDefaultsLimitsAndSteps)
{
    struct {
        const char* type;
        const char* port;
        float value, minimum, maximum, step;
    } table[] = {
        {"Blur", "Brightness", 1.0f, 0, 1000, 0.1f},
        {"Bloom", "WeightScale", 1.0f, 0, 100000, 0.1f},
        {"Bloom", "Weight5", 1.0f, 0, 100000, 0.1f},
        {"Bloom", "Threshold", 0.0f, 0, 100000, 0.1f},
        {"Streak", "StarRotation", 25.0f, -100000, 100000, 0.1f},
        {"Streak", "StarLineLength", 1.0f, 0, 1, 0.01f},
        {"Streak", "StarLineAttenuation", 0.95f, 0, 100000, 0.01f},
        {"Streak", "ChromaticAberration", 0.5f, 0, 100000, 0.01f},
        {"PoissonSolver", "Alpha", 1.0f, -1000, 1000, 0.001f},
        {"PoissonSolver", "Beta", 0.25f, -1000, 1000, 0.001f},
        {"RenderToTexture", "ColorNextSwapTime", 0.0f, 0, 10, 0.001f},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(testing::Message() << c.type << "." << c.port);
        const CPortFloat* port = Port<CPortFloat>(c.type, c.port);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->m_Value, c.value);
        EXPECT_EQ(port->m_Min, c.minimum);
        EXPECT_EQ(port->m_Max, c.maximum);
        EXPECT_EQ(port->m_Step, c.step);
    }
    // Vector and colour ports are checked one component each: In3's value 0, lower limit -10000,
    // upper limit 10000 and step 0.001.
    const CPortVector* in3 = Port<CPortVector>("Shader", "In3");
    EXPECT_EQ(in3->m_Value[0], 0.0f);
    EXPECT_EQ(in3->m_Min[1], -10000.0f);
    EXPECT_EQ(in3->m_Max[2], 10000.0f);
    EXPECT_EQ(in3->m_Step[0], 0.001f);
    const CPortColor* color2 = Port<CPortColor>("CopyTexture", "Color2");
    EXPECT_EQ(color2->m_Value[3], 1.0f);
    EXPECT_EQ(color2->m_Max[0], 1.0f);
    // The CreateMipMaps default differs by type: false for CopyTexture, true for RenderToTexture.
    EXPECT_EQ(Port<CPortBool>("CopyTexture", "CreateMipMaps")->m_Value, false);
    EXPECT_EQ(Port<CPortBool>("RenderToTexture", "CreateMipMaps")->m_Value, true);
    EXPECT_EQ(Port<CPortBool>("Shader", "DepthWrite")->m_Value, true);
}

// Byte for byte, including the \r\n line ends and the tabs, so any whitespace edit to a registered
// default text or description fails here.
TEST_F(ShaderNodeRegistry, TextsAreByteExact)
{
    EXPECT_EQ(Port<CPortString>("Shader", "Shader")->m_Value,
              "struct PSInput\r\n{\r\n\tfloat4 hpos : POSITION;\r\n\tfloat4 diffuse : "
              "COLOR0;\r\n\tfloat2 tex : TEXCOORD0;\r\n};\r\n\r\nPSInput VS_Program(VSInput vi) "
              "\r\n{\r\n\tPSInput pi;\r\n\tpi.hpos\t\t= mul( gWVP, float4(vi.pos.xyz, "
              "1.0));\r\n\tpi.tex\t\t= vi.tex;\r\n\tpi.diffuse = "
              "vi.col*color1*color;\r\n\treturn pi;\r\n}\r\n\r\nfloat4 PS_Program(PSInput pi) : "
              "COLOR\r\n{\r\n\tfloat2 p = pi.tex*2.0 - 1.0;\r\n\t// return tex2D(tex1, "
              "pi.tex)*pi.diffuse;\r\n\treturn pi.diffuse*(1.0-length(p));\r\n}");
    EXPECT_EQ(Port<CPortString>("CopyTexture", "Shader")->m_Value,
              "struct PSInput\r\n{\r\n\tfloat4 hpos : POSITION;\r\n\tfloat4 diffuse : "
              "COLOR0;\r\n\tfloat2 tex : TEXCOORD0;\r\n};\r\n\r\nPSInput VS_Program(VSInput vi) "
              "\r\n{\r\n\tPSInput pi;\r\n\tpi.hpos\t\t= mul( gWVP, float4(vi.pos.xyz, "
              "1.0));\r\n\tpi.tex\t\t= vi.tex;\r\n\tpi.diffuse = vi.col*color1;\r\n\treturn "
              "pi;\r\n}\r\n\r\nfloat4 PS_Program(PSInput pi) : COLOR\r\n{\r\n\t//float2 p = "
              "pi.tex*2.0 - 1.0;\r\n\treturn tex2D(tex1, pi.tex);\r\n}");
    EXPECT_EQ(
        Port<CPortString>("Shader", "Shader")->m_Desc,
        "Cgfx shader to be used.\n\t\t\t\t\t\tCommon matrices are "
        "gW,gWVP,gWIT,gVI,gV,gP,gWV,gVP,gWT,gVT,gPT,gWVPT,gWVT,gVPT. So gWVP is the "
        "WorldViewProjection matrix.\n\t\t\t\t\t\tThere is also "
        "time,in1.x/y/z,in2.x/y/z,in3.x/y/z,color1,color2,tex1,tex2,tex3,tex1size,tex2size,"
        "tex3size,targetsize,znear and zfar.\n\t\t\t\t\t\tVSInput contains "
        "pos,col,tex,normal,tangent,binormal\n\t\t\t\t\t\tAll size variables store width "
        "and height in xy and 1.0/width, 1.0/height in zw.\n\t\t\t\t\t\tFast noise: "
        "_noisefast,_noisegradientfast,_fbmfast,_turbulencefast,_ridgedmffast,_voronoi\n\t\t\t"
        "\t\t\tDetailed noise: _noise,_fbm,_turbulence,_ridgedmf\n\t\t\t\t\t\tHelpers: "
        "_bump,_cubicpulse");
    EXPECT_EQ(Port<CPortString>("Shader", "Expression")->m_Desc,
              "Preprocessing expression. Inputs are the same as the node inputs in1.x, in2.y and "
              "so on. There is also time,deltatime,perm (Not reset for the life of the node. "
              "Initial value 0) and permrand (Not reset for the life of the node. Initial value "
              "0.0-1.0). Before the input values will be set they can be changed using this "
              "expression. Use this to moving an expression like 'sin(time)' from the "
              "vertex/pixel shader. Please see the website for detailed description of this "
              "port.");
    EXPECT_EQ(Port<CPortString>("CopyTexture", "Shader")->m_Desc,
              "Cgfx shader to be used.\n\t\t\t\t\t\tThere is also "
              "time,in1.x/y/z,in2.x/y/z,in3.x/y/z,color1,color2,tex1,tex2,tex3,tex1size,tex2size,"
              "tex3size.\n\t\t\t\t\t\tVSInput contains pos,col,tex,normal,tangent,binormal");
    // The Expression port starts empty, so a new Shader node hands its inputs to the shader
    // unchanged.
    EXPECT_TRUE(Port<CPortString>("Shader", "Expression")->m_Value.isEmpty());
    EXPECT_EQ(Port<CPortInt>("Streak", "NumStarLines")->m_Desc,
              "Number of start lines.\nThey will be spread out evenly around the star");
    EXPECT_EQ(Port<CPortTexture>("RenderToTexture", "ColorNext", false)->m_Desc,
              "The next color texture we are going to render to. Use this texture before its "
              "overwritten/reused in the next frame");
}

namespace {

// A Shader node updated without a renderer (its effect is never made here).
class ShaderNodeUpdate : public ::testing::Test {
protected:
    // Built from CShaderNode's node info with no renderer, so the dirty mask is only read here and
    // never acted on.
    void SetUp() override { m_Node = MakeNodeOf(CShaderNode::GetNodeInfo()); }
    // The static_cast holds because SetUp made the node from CShaderNode's own info.
    CShaderNode* Node() { return static_cast<CShaderNode*>(m_Node.get()); }
    // Update alone, so the dirty mask shows what this update decided.
    uint32_t UpdateAndTakeDirty(float time = 0.0f)
    {
        // Cleared first so that the value read afterwards holds only the bits this one Update set,
        // not bits left from earlier updates.
        m_Node->m_DeviceDirty = 0;
        Node()->Update(time, &m_Frame);
        const uint32_t dirty = m_Node->m_DeviceDirty;
        // The pass is closed after each update; RebuildTriggers relies on a second update in a row
        // reporting 0.
        EndPass(m_Node.get());
        return dirty;
    }
    // Marking the port changed makes the next update take up the new text.
    void SetExpression(const char* text)
    {
        auto* port = In<CPortString>(m_Node.get(), "Expression");
        port->m_Value = text;
        port->m_Changed = true;
    }
    // The frame counter and Dt set on this frame become the node's frame number and the
    // expression's deltatime.
    CFrameInfo m_Frame;
    std::unique_ptr<CNode> m_Node;
};

} // namespace

// The set mask holds the flags whose port is true and the clear mask those whose port is false;
// e.g. DepthTest false with DepthWrite true sets RS_DepthWrite and clears RS_DepthTest.
TEST_F(ShaderNodeUpdate, RenderStateMasksFollowDepthTestAndDepthWrite)
{
    struct {
        bool test, write;
        int set, clear;
    } cases[] = {{true, true, RS_DepthTest | RS_DepthWrite, 0},
                 {false, true, RS_DepthWrite, RS_DepthTest},
                 {true, false, RS_DepthTest, RS_DepthWrite},
                 {false, false, 0, RS_DepthTest | RS_DepthWrite}};
    for (const auto& c : cases) {
        In<CPortBool>(m_Node.get(), "DepthTest")->m_Value = c.test;
        In<CPortBool>(m_Node.get(), "DepthWrite")->m_Value = c.write;
        UpdateAndTakeDirty();
        EXPECT_EQ(Node()->GetSetMask(), c.set) << c.test << c.write;
        EXPECT_EQ(Node()->GetClearMask(), c.clear) << c.test << c.write;
    }
}

TEST_F(ShaderNodeUpdate, InputsPassThroughTheExpressionWithARepeatableSeed)
{
    In<CPortVector>(m_Node.get(), "In2")->m_Value[1] = 3.0f;
    In<CPortColor>(m_Node.get(), "Color2")->m_Value[0] = 0.5f;
    m_Frame.m_FrameCounter = 12;
    m_Frame.m_Dt = 0.25f;
    // Without an expression the inputs arrive as the ports hold them.
    UpdateAndTakeDirty(2.0f);
    // GetIn and GetColorInput count from 0: GetIn(1) is In2 and GetColorInput(1) is Color2.
    EXPECT_EQ(Node()->GetIn(1)[1], 3.0f);
    EXPECT_EQ(Node()->GetColorInput(1)[0], 0.5f);
    EXPECT_EQ(Node()->GetTime(), 2.0f);
    EXPECT_EQ(Node()->GetFrameNr(), 12.0f);

    // Trace at time 2 with Dt 0.25: in1.y = 3 x 2 = 6, col1.g = 0.5 + 0.25 = 0.75, time = 2.25,
    // and in3.z reads perm 0 before perm becomes 1.
    SetExpression("in1.x=rand();in1.y=in2.y*2;col1.g=col2.r+0.25;time=time+deltatime;"
                  "in3.z=perm;perm=perm+1");
    In<CPortInt>(m_Node.get(), "RandomSeed")->m_Value = 5;
    UpdateAndTakeDirty(2.0f);
    const float firstRand = Node()->GetIn(0)[0];
    EXPECT_EQ(Node()->GetIn(0)[1], 6.0f);
    EXPECT_EQ(Node()->GetColorInput(0)[1], 0.75f);
    EXPECT_EQ(Node()->GetTime(), 2.25f);
    EXPECT_EQ(Node()->GetIn(2)[2], 0.0f);
    // The same seed gives the same draw in every update; perm keeps counting.
    UpdateAndTakeDirty(3.0f);
    // The rand() result is the same at time 3 as at time 2, so the generator starts again from
    // RandomSeed in every update.
    EXPECT_EQ(Node()->GetIn(0)[0], firstRand);
    EXPECT_EQ(Node()->GetIn(2)[2], 1.0f);
    UpdateAndTakeDirty(4.0f);
    EXPECT_EQ(Node()->GetIn(2)[2], 2.0f);
    In<CPortInt>(m_Node.get(), "RandomSeed")->m_Value = 6;
    UpdateAndTakeDirty(4.0f);
    // Seed 6 gives a different draw from seed 5.
    EXPECT_NE(Node()->GetIn(0)[0], firstRand);
    // A new text keeps counting where perm stood.
    SetExpression("in3.z=perm;perm=perm+10");
    UpdateAndTakeDirty(4.0f);
    EXPECT_EQ(Node()->GetIn(2)[2], 4.0f);
    EXPECT_EQ(Node()->GetPerm(), 14.0);

    // A text that does not parse leaves the inputs as the ports hold them.
    SetExpression("in1.x=(");
    // With the text unparsed, in1.x returns to the port's 0 and time is the raw 5.
    UpdateAndTakeDirty(5.0f);
    EXPECT_EQ(Node()->GetIn(0)[0], 0.0f);
    EXPECT_EQ(Node()->GetTime(), 5.0f);
}

// An update whose expression is stopped (the step's count of expression work spent, an
// end request such as the last frame of a movie ended by SIGTERM, or the text's own
// budget) hands the shader the expression's last values, not the raw port values; the
// step's line names the node, and an end request logs nothing.
TEST_F(ShaderNodeUpdate, AStoppedExpressionKeepsItsLastValues)
{
    CLogCapture log;
    testclock::CPassClock clock;
    // The name appears in the logged line checked below.
    m_Node->m_Name = "Shader1";
    In<CPortColor>(m_Node.get(), "Color1")->m_Value[0] = 1.0f;
    SetExpression("col1.r = 0.25 + time / 100; in1.x = 7; time = time * 2");
    clock.StartPass();
    UpdateAndTakeDirty(1.0f);
    // At time 1 the text gives col1.r 0.26, in1.x 7 and time 2; a full run at time 3 would give
    // col1.r 0.28 and time 6, so unchanged values show that the last results were kept.
    const auto expressed = [&] {
        return Node()->GetColorInput(0)[0] == float(0.25 + 1.0 / 100) &&
               Node()->GetIn(0)[0] == 7.0f && Node()->GetTime() == 2.0f;
    };
    ASSERT_TRUE(expressed());

    // This pass starts with its expression work already spent.
    clock.StartSpentPass();
    UpdateAndTakeDirty(3.0f);
    EXPECT_TRUE(expressed()) << "the step's work was spent";
    EXPECT_TRUE(log.Contains("Expressions used up the work of this step in node Shader1"))
        << log.Text();

    clock.StartPass();
    // The end request is cleared right after the update so that later passes run normally.
    WorkClock::RequestEnd();
    UpdateAndTakeDirty(4.0f);
    WorkClock::ClearEndRequest();
    EXPECT_TRUE(expressed()) << "an end was requested";
    const std::string lines = log.Text();
    // Searching again past the first match finds nothing, so only the spent pass logged the line
    // and the end request added none.
    EXPECT_EQ(lines.find("Expressions used up", lines.find("Expressions used up") + 1),
              std::string::npos)
        << lines;

    // A text past its own budget assigned part of its variables: the last whole values
    // stay.
    QString text = "1,0";
    for (int i = 0; i < 26; ++i)
        text = "length(" + text + "),0";
    text.chop(2);
    // in1.x = 9 is assigned before the abort, yet expressed() still expects 7: the values of the
    // last whole run stay.
    In<CPortString>(m_Node.get(), "Expression")->m_Value = "in1.x = 9; col1.r = " + text;
    In<CPortString>(m_Node.get(), "Expression")->m_Changed = true;
    clock.StartPass();
    UpdateAndTakeDirty(5.0f);
    EXPECT_TRUE(expressed()) << "the text's own budget";
    EXPECT_TRUE(log.Contains("Expression aborted")) << log.Text();

    clock.StartPass();
    SetExpression("col1.r = 0.5");
    // A text that runs in full replaces the kept values; since it no longer assigns time, the
    // shader gets the raw 6.
    UpdateAndTakeDirty(6.0f);
    EXPECT_EQ(Node()->GetColorInput(0)[0], 0.5f);
    EXPECT_EQ(Node()->GetTime(), 6.0f);
}

TEST_F(ShaderNodeUpdate, PermRandIsDrawnOncePerNode)
{
    std::unique_ptr<CNode> other = MakeNodeOf(CShaderNode::GetNodeInfo());
    // Each node draws its own value in [0, 1) when created; two nodes drawing the same value fails
    // the test.
    const double a = Node()->GetPermRand();
    const double b = static_cast<CShaderNode*>(other.get())->GetPermRand();
    EXPECT_GE(a, 0.0);
    EXPECT_LT(a, 1.0);
    EXPECT_NE(a, b);
    SetExpression("in1.x=permrand");
    UpdateAndTakeDirty();
    // EXPECT_FLOAT_EQ because the double passes through the float input.
    EXPECT_FLOAT_EQ(Node()->GetIn(0)[0], float(a));
}

TEST_F(ShaderNodeUpdate, RebuildTriggers)
{
    // The source port carries data that the test owns on the stack; the port only points to it.
    CPDTexture data;
    CPortTexture source("Texture", "");
    source.m_pData = &data;
    auto* texture2 = In<CPortTexture>(m_Node.get(), "Texture2");

    EXPECT_NE(UpdateAndTakeDirty(), 0u) << "the text is new at creation";
    EXPECT_EQ(UpdateAndTakeDirty(), 0u) << "nothing changed";
    In<CPortString>(m_Node.get(), "Shader")->m_Changed = true;
    EXPECT_NE(UpdateAndTakeDirty(), 0u) << "text changed";

    texture2->ConnectTo(&source);
    EXPECT_NE(UpdateAndTakeDirty(), 0u) << "a new connection";
    // Recorded 0 while unconnected: a source of dimension 2 differs.
    source.m_Changed = false;
    EXPECT_NE(UpdateAndTakeDirty(), 0u) << "dimension 2 against the recorded 0";

    // An unconnected port never counts, whatever it holds.
    texture2->Disconnect(nullptr);
    EXPECT_EQ(UpdateAndTakeDirty(), 0u);
}

TEST(StreakSamples, ColourTableAndWeights)
{
    float rgba[4];
    // Row 2 has the ratio 1: grey whatever the aberration.
    for (int s = 0; s < 8; ++s) {
        // Row 2 gives 0.63 in red and blue for every sample s at aberration 0.5, with alpha 0.
        CStreakNode::TableColor(2, s, 0.5f, rgba);
        EXPECT_FLOAT_EQ(rgba[0], 0.63f);
        EXPECT_FLOAT_EQ(rgba[2], 0.63f);
        EXPECT_EQ(rgba[3], 0.0f);
        CStreakNode::TableColor(0, s, 0.0f, rgba); // no aberration: grey
        EXPECT_FLOAT_EQ(rgba[1], 0.63f);
    }
    // 0.63 + 0.37 = 1 and 0.63 - 0.43 = 0.2, so at aberration 1 this sample moves two thirds of
    // the way from grey 0.63 toward the base (1, 0.2, 0.2): red about 0.877, green about 0.343.
    CStreakNode::TableColor(0, 2, 1.0f, rgba); // base (1, 0.2, 0.2), ratio 1/3
    EXPECT_FLOAT_EQ(rgba[0], 0.63f + (2.0f / 3.0f) * 0.37f);
    EXPECT_FLOAT_EQ(rgba[1], 0.63f - (2.0f / 3.0f) * 0.43f);

    // Room for eight samples: four weights (RGBA) and two offsets (x, y) each.
    float weights[32], offsets[16];
    const float step[2] = {0.0f, 0.125f};
    // The last of two iterations: row 0, gain (j + 1) x 0.5 = 1, divided by 4 lines.
    CStreakNode::PassSamples(1, 2, 4, step, 2.0f, 0.5f, 0.0f, weights, offsets);
    for (int k = 0; k < 8; ++k) {
        const bool dropped = k * 0.125f >= 0.9f;
        // E.g. k = 0 gives 0.63 / 4 = 0.1575 and k = 1 gives 0.63 x 0.25 / 4 = 0.039375; alpha
        // weights stay 0.
        const float expected = dropped ? 0.0f : 0.63f * float(std::pow(0.5, 2.0 * k)) / 4.0f;
        EXPECT_FLOAT_EQ(weights[k * 4], expected) << k;
        EXPECT_EQ(weights[k * 4 + 3], 0.0f);
        // The step (0, 0.125) puts every offset on y at k x 0.125, with x always 0.
        EXPECT_FLOAT_EQ(offsets[k * 2 + 1], dropped ? 0.0f : k * 0.125f) << k;
        EXPECT_EQ(offsets[k * 2], 0.0f);
    }
}

TEST(CopyTextureUpdate, RebuildTriggers)
{
    std::unique_ptr<CNode> node = MakeNodeOf(CCopyTextureNode::GetNodeInfo());
    CFrameInfo frame;
    // Same pattern as UpdateAndTakeDirty: clear the mask, update, read the mask, end the pass.
    auto dirtyAfterUpdate = [&]() {
        node->m_DeviceDirty = 0;
        node->Update(0.0f, &frame);
        const uint32_t dirty = node->m_DeviceDirty;
        EndPass(node.get());
        return dirty;
    };
    CPDTexture first, second;
    CPortTexture firstOut("Texture", ""), secondOut("Texture", "");
    firstOut.m_pData = &first;
    secondOut.m_pData = &second;
    EXPECT_NE(dirtyAfterUpdate(), 0u) << "the text is new at creation";
    EXPECT_EQ(dirtyAfterUpdate(), 0u);

    In<CPortTexture>(node.get(), "Texture")->ConnectTo(&firstOut);
    EXPECT_NE(dirtyAfterUpdate(), 0u) << "a new connection of the first input";
    firstOut.m_Changed = false;
    // The first input's dimension count is not recorded: only its changed flag counts.
    first.m_Dimensions = 3;
    EXPECT_EQ(dirtyAfterUpdate(), 0u);

    // Connecting Texture3 marks the node dirty, like a new connection on the first input.
    In<CPortTexture>(node.get(), "Texture3")->ConnectTo(&secondOut);
    EXPECT_NE(dirtyAfterUpdate(), 0u);
    secondOut.m_Changed = false;
    // Texture3's recorded dimension is still 0 (nothing recomposed here): it differs.
    EXPECT_NE(dirtyAfterUpdate(), 0u);
}
