// The texture node types' records: factory order, groups, descriptions and the port
// tables scenes and editors rely on.
#include "nodes/node.h"
#include "nodes/nodefactory.h"
#include "nodes/nodeinfo.h"
#include "nodes/texture/texturenodes.h"
#include "ports/portdata.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "ports/types/portrect.h"

#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <vector>

namespace {

// One expected port: its name, type and description, the default value as GetValueString prints
// it, and the limits. A null value means the default is not compared, as for texture ports. The
// limits are held as doubles so that both int and float bounds fit, and CheckPorts reads them only
// for Int and Float ports.
struct SPortRow {
    const char* name;
    int type;
    const char* desc;
    const char* value; // GetValueString; null for object ports
    double min, max;   // Int and Float only
};

// One expected node type record: the type name, its description, and the input and output rows in
// the order the record lists its ports.
struct STypeRow {
    const char* type;
    const char* desc;
    std::vector<SPortRow> in;
    std::vector<SPortRow> out;
};

// The %1 placeholder is filled by Arg with a component letter, so the four noise ports differ only
// in that letter.
const char* kNoiseDesc = "Type of noise to place in the %1 component of the texture";

// QString::arg replaces %1 with the value; for example, "R" gives "...place in the R component of
// the texture".
std::string Arg(const char* text, const char* value)
{
    return QString(text).arg(value).toStdString();
}

// Builds the expected records in the order RegisterTextureNodes must produce them, because the
// first test pairs records and rows by index. SPortRow keeps descriptions as const char*, so every
// description built at run time lives in a static string and its c_str pointer stays valid after
// the function returns.
std::vector<STypeRow> Table()
{
    // Every type except PersistentTexture shares this single texture output; it is an object port,
    // so it has no default value or limits.
    const SPortRow texOut = {"Texture", EPT_Texture, "Texture", nullptr, 0, 0};
    // These are static so that the c_str pointers stored in the NoiseTexture rows outlive this
    // call.
    static const std::string noiseDesc[4] = {Arg(kNoiseDesc, "R"), Arg(kNoiseDesc, "G"),
                                             Arg(kNoiseDesc, "B"), Arg(kNoiseDesc, "A")};
    // CheckPorts compares descriptions character for character, so this text must match the
    // registered one exactly, spelling and the double full stop included.
    static const std::string expressionDesc =
        "Expression to be evaluated. Inputs are x,y,z,in1,in2,in3,in4,in5,perm (Not reset for "
        "the life of the node. Initial value 0) and permrand (Not reset for the life of the "
        "node. Initial value 0.0-1.0).. Outputs are named col.r,col.g,col.b and col.a. Please "
        "see the website for detailed description of this port. Some of the allowed values are "
        "abs, mod, min, max, sqrt, sin, cos, tan, atan, log, lb, exp, ceil, floor, deg, rad, if, "
        "select, equal, above, below, clip, clamp, and, or, not.";
    std::vector<STypeRow> rows;
    rows.push_back({"FileTexture",
                    "Loads in a texture from disk. Handles various formats including but not "
                    "limited to jpeg, png, bmp, gif, tga.",
                    {{"Filename", EPT_String, "Filename of the texture we should use",
                      "data/marbletiled.dds", 0, 0}},
                    {texOut}});
    // NoiseR has a lower limit of 1, while NoiseG, NoiseB and NoiseA go down to 0; the second test
    // checks that only NoiseG carries a "None" label at 0.
    rows.push_back(
        {"NoiseTexture",
         "Creates a noise texture in up to 3 dimensions. Each component (R,G,B,A) of the texture "
         "can be a different noise function. The created textures are tilable.",
         {{"Width", EPT_Int, "Width of texture", "256", 1, 4096},
          {"Height", EPT_Int, "Height of texture", "256", 1, 4096},
          {"Depth", EPT_Int, "Depth of texture", "1", 1, 4096},
          {"NoiseR", EPT_Int, noiseDesc[0].c_str(), "2", 1, 17},
          {"NoiseG", EPT_Int, noiseDesc[1].c_str(), "3", 0, 17},
          {"NoiseB", EPT_Int, noiseDesc[2].c_str(), "4", 0, 17},
          {"NoiseA", EPT_Int, noiseDesc[3].c_str(), "5", 0, 17},
          {"Offset", EPT_Vector, "Position offset of the generated noise", "0 0 0", 0, 0}},
         {texOut}});
    // Count defaults to 0, so CountRel's 10 percent applies by default; Rect defaults to the whole
    // texture, "0 0 1 1".
    rows.push_back(
        {"RandomTexture",
         "A texture with random values",
         {{"Width", EPT_Int, "Width of texture", "256", 1, 4096},
          {"Height", EPT_Int, "Height of texture", "256", 1, 4096},
          {"Seed", EPT_Int, "Seed value to use for the pseudo randomizer", "1", 1, 100000},
          {"Count", EPT_Int,
           "Number of values to randomize. If this value is 0 then CountRel will be used instead",
           "0", 0, 1000000},
          {"CountRel", EPT_Float,
           "Relative number of pixels to randomize as a percent of total texture area. Count "
           "must be 0 to use this value",
           "10", 0, 100},
          {"BackgroundColor", EPT_Color,
           "The whole texture will be filled with this color. It ignores the Rect value", "0 0 0 1",
           0, 0},
          {"Color1", EPT_Color, "A random color will be picked between color1 and color2",
           "0 0 0 1", 0, 0},
          {"Color2", EPT_Color, "A random color will be picked between color1 and color2",
           "1 1 1 1", 0, 0},
          {"Rect", EPT_Rect, "Region of texture to cover", "0 0 1 1", 0, 0}},
         {texOut}});
    // Unlike NoiseTexture, ExpressionTexture's Height defaults to 1 and not 256.
    std::vector<SPortRow> expressionIn = {{"Width", EPT_Int, "Width of texture", "256", 1, 4096},
                                          {"Height", EPT_Int, "Height of texture", "1", 1, 4096},
                                          {"Depth", EPT_Int, "Depth of texture", "1", 1, 4096}};
    static const char* inNames[5] = {"In1", "In2", "In3", "In4", "In5"};
    static const char* inDescs[5] = {"Input value 1", "Input value 2", "Input value 3",
                                     "Input value 4", "Input value 5"};
    // The five float inputs follow the sizes, each with the range -10000 to 10000 and a default of
    // "0".
    for (int k = 0; k < 5; ++k)
        expressionIn.push_back({inNames[k], EPT_Float, inDescs[k], "0", -10000, 10000});
    // RandomSeed and then Expression close the input list; since ports are matched by position,
    // this order is part of what is checked.
    expressionIn.push_back({"RandomSeed", EPT_Int,
                            "Random seed to be used by the rand() and srand() functions", "1", 1,
                            100000});
    expressionIn.push_back({"Expression", EPT_String, expressionDesc.c_str(),
                            "out.r = out.g = out.b = out.a = 1.0", 0, 0});
    rows.push_back(
        {"ExpressionTexture", "Uses a expression to create a texture", expressionIn, {texOut}});
    // Gradient's Height also defaults to 1, and GradientType runs from 0 to 3, matching the four
    // labels checked in the second test.
    std::vector<SPortRow> gradientIn = {
        {"Width", EPT_Int, "Width of texture", "256", 1, 4096},
        {"Height", EPT_Int, "Height of texture", "1", 1, 4096},
        {"GradientType", EPT_Int, "Gradient type", "0", 0, 3},
        {"Angle", EPT_Float, "Rotation angle in degress", "0", -10000, 10000},
        {"CenterX", EPT_Float, "Center position X", "0.5", -100, 100},
        {"CenterY", EPT_Float, "Center position Y", "0.5", -100, 100}};
    static const char* peakNames[5] = {"Color1Peak", "Color2Peak", "Color3Peak", "Color4Peak",
                                       "Color5Peak"};
    static const char* colorNames[5] = {"Color1", "Color2", "Color3", "Color4", "Color5"};
    // These are static for the same pointer lifetime reason as noiseDesc.
    static std::string peakDescs[5], colorDescs[5];
    // Peaks and colours interleave: Color1Peak, Color1, Color2Peak, Color2, and so on. Only the
    // first pair defaults to a peak of 0 and colour "0 0 0 0"; the rest default to 1 and "1 1 1
    // 1".
    for (int k = 0; k < 5; ++k) {
        // arg with an int prints the number, so k = 0 gives "color 1".
        peakDescs[k] = QString("Where in the gradient the color %1 has it's peak value")
                           .arg(k + 1)
                           .toStdString();
        colorDescs[k] = QString("Input color %1").arg(k + 1).toStdString();
        gradientIn.push_back(
            {peakNames[k], EPT_Float, peakDescs[k].c_str(), k == 0 ? "0" : "1", 0, 1});
        gradientIn.push_back({colorNames[k], EPT_Color, colorDescs[k].c_str(),
                              k == 0 ? "0 0 0 0" : "1 1 1 1", 0, 0});
    }
    // BackgroundColor comes after all five pairs, as the last Gradient input.
    gradientIn.push_back({"BackgroundColor", EPT_Color, "Background color", "0 0 0 0", 0, 0});
    rows.push_back(
        {"Gradient", "Creates a texture with a specific gradient on it", gradientIn, {texOut}});
    rows.push_back({"TuringPattern",
                    "Turing pattern generator. Think petri dish simulator",
                    {{"Width", EPT_Int, "Width of texture", "256", 1, 4096},
                     {"Height", EPT_Int, "Height of texture", "256", 1, 4096}},
                    {texOut}});
    rows.push_back(
        {"SoundTexture",
         "Creates a texture with the sound spectrum or waveform of the left and right channel in "
         "the g and b color component and the mono in the r component. Middle point is 0.5 for "
         "the waveform.",
         {{"SoundType", EPT_Int, "The type of sound we should add to the texture", "0", 0, 1},
          {"History", EPT_Int,
           "Number of historical values to keep. This is the height of the texture", "256", 1,
           4096},
          {"SpectrumAmplification", EPT_Float,
           "How much to amplifying the spectrum before adding it to the texture", "1", 0, 100}},
         {texOut}});
    // Both ports are textures, so neither has a default value compared.
    rows.push_back({"PersistentTexture",
                    "Stores the sent in texture and allow the texture stored during the previous "
                    "update to be used",
                    {{"Texture", EPT_Texture, "Texture", nullptr, 0, 0}},
                    {{"Texture", EPT_Texture, "The texture we got as input the previous frame",
                      nullptr, 0, 0}}});
    return rows;
}

// Checks that a port list matches the rows position by position: name, type, description, the
// default when the row gives one, and the limits for Int and Float ports.
void CheckPorts(const CPortList& ports, const std::vector<SPortRow>& rows)
{
    // A size mismatch ends this helper before the loop, so ports[i] is never read past the end.
    ASSERT_EQ(ports.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const SPortRow& row = rows[i];
        CPort* port = ports[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(port->m_Name.toStdString(), row.name);
        EXPECT_EQ(port->m_Type, row.type);
        EXPECT_EQ(port->m_Desc.toStdString(), row.desc);
        if (row.value) {
            EXPECT_EQ(port->GetValueString().toStdString(), row.value);
        }
        // The port is cast according to the row's type so that the typed m_Min and m_Max can be
        // read.
        if (row.type == EPT_Int) {
            auto* p = static_cast<CPortInt*>(port);
            EXPECT_EQ(p->m_Min, row.min);
            EXPECT_EQ(p->m_Max, row.max);
        } else if (row.type == EPT_Float) {
            auto* p = static_cast<CPortFloat*>(port);
            // The rows hold doubles, so the limits are narrowed to float before comparing with the
            // float port's fields.
            EXPECT_EQ(p->m_Min, float(row.min));
            EXPECT_EQ(p->m_Max, float(row.max));
        }
    }
}

// Every texture record must sit in group 4 and match Table() entry by entry in type, description
// and both port lists.
TEST(TextureNodeRecords, PortTablesDescriptionsAndGroup)
{
    std::vector<CNodeInfo*> records;
    RegisterTextureNodes(records);
    const std::vector<STypeRow> table = Table();
    // This stops the test when the counts differ, because the loop indexes both vectors.
    ASSERT_EQ(records.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].type);
        EXPECT_EQ(records[i]->m_Type.toStdString(), table[i].type);
        EXPECT_EQ(records[i]->m_Group, 4);
        EXPECT_EQ(records[i]->m_Desc.toStdString(), table[i].desc);
        CheckPorts(records[i]->m_InPorts, table[i].in);
        CheckPorts(records[i]->m_OutPorts, table[i].out);
    }
}

// Checks the int ports that carry value labels, the total label counts of two ports, and the
// sub-port limits of the Rect port and the Offset default.
TEST(TextureNodeRecords, NamedValuesAndLimitsOfTheOddPorts)
{
    std::vector<CNodeInfo*> records;
    RegisterTextureNodes(records);
    // Returns the first input port with that name in the first record of that type, or null when
    // there is none.
    auto find = [&](const char* type, const char* port) -> CPort* {
        for (CNodeInfo* info : records)
            if (info->m_Type == type)
                for (CPort* p : info->m_InPorts)
                    if (p->m_Name == port)
                        return p;
        return nullptr;
    };
    struct {
        const char* type;
        const char* port;
        int value;
        // A row with a null label passes only if the port has no label map or the map lacks that
        // value. For example, NoiseR has no label at 0 but NoiseG is labelled "None".
        const char* label; // null: no label
    } labels[] = {
        {"NoiseTexture", "Width", 1, "1"},
        {"NoiseTexture", "Depth", 4096, "4096"},
        {"NoiseTexture", "NoiseR", 0, nullptr},
        {"NoiseTexture", "NoiseG", 0, "None"},
        {"NoiseTexture", "NoiseR", 1, "Noise frequency 1"},
        {"NoiseTexture", "NoiseA", 7, "Noise frequency 64"},
        {"NoiseTexture", "NoiseB", 8, "Fractal sum 2"},
        {"NoiseTexture", "NoiseB", 12, "Fractal sum 6"},
        {"NoiseTexture", "NoiseB", 13, "Turbulence 2"},
        {"NoiseTexture", "NoiseB", 17, "Turbulence 6"},
        {"TuringPattern", "Width", 2, nullptr},
        {"TuringPattern", "Width", 4, "4"},
        {"TuringPattern", "Height", 4096, "4096"},
        {"Gradient", "GradientType", 0, "Linear"},
        {"Gradient", "GradientType", 1, "Radial"},
        {"Gradient", "GradientType", 2, "Conical"},
        {"Gradient", "GradientType", 3, "Square"},
        {"Gradient", "Height", 2, "2"},
        {"RandomTexture", "Height", 1024, "1024"},
        {"ExpressionTexture", "Depth", 16, "16"},
        {"SoundTexture", "SoundType", 0, "Spectrum"},
        {"SoundTexture", "SoundType", 1, "Waveform"},
        {"SoundTexture", "History", 256, nullptr},
    };
    for (const auto& c : labels) {
        SCOPED_TRACE(testing::Message() << c.type << "." << c.port << " " << c.value);
        auto* port = static_cast<CPortInt*>(find(c.type, c.port));
        ASSERT_NE(port, nullptr);
        // has is false both when m_pLabels is null and when the value is absent, so the null-label
        // rows cover both cases.
        const bool has = port->m_pLabels && port->m_pLabels->count(c.value);
        ASSERT_EQ(has, c.label != nullptr);
        if (c.label) {
            EXPECT_EQ(port->m_pLabels->at(c.value).toStdString(), c.label);
        }
    }
    // The whole label maps are counted here: 11 entries for TuringPattern's Width and 13 for
    // NoiseTexture's Height.
    auto* tw = static_cast<CPortInt*>(find("TuringPattern", "Width"));
    EXPECT_EQ(tw->m_pLabels->size(), 11u);
    auto* nw = static_cast<CPortInt*>(find("NoiseTexture", "Height"));
    EXPECT_EQ(nw->m_pLabels->size(), 13u);

    // X and Y run from 0 to 1 in steps of 0.01, while W and H run up to 2 in steps of 0.02; every
    // part has a minimum of 0.
    auto* rect = static_cast<CPortRect*>(find("RandomTexture", "Rect"));
    ASSERT_NE(rect, nullptr);
    const CPortFloat* parts[4] = {&rect->m_X, &rect->m_Y, &rect->m_W, &rect->m_H};
    const float maxima[4] = {1, 1, 2, 2};
    const float steps[4] = {0.01f, 0.01f, 0.02f, 0.02f};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(parts[k]->m_Min, 0.0f);
        EXPECT_EQ(parts[k]->m_Max, maxima[k]);
        EXPECT_EQ(parts[k]->m_Step, steps[k]);
    }
    // The x component of Offset reads "0", matching its "0 0 0" default.
    auto* offset = find("NoiseTexture", "Offset");
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(offset->GetComponentString("x").toStdString(), "0");
}

// Each registered type must appear in the factory's type order at an index strictly above the
// previous one, so registration follows that order.
TEST(TextureNodeRecords, RegisteredInTheFactorysOrder)
{
    const QStringList& order = CNodeFactory::GetTypeOrder();
    std::vector<CNodeInfo*> records;
    RegisterTextureNodes(records);
    // Starting at -1 lets the first type pass at index 0. A type missing from the order gets -1
    // from indexOf and fails ASSERT_GE.
    int last = -1;
    for (CNodeInfo* info : records) {
        const int at = order.indexOf(info->m_Type);
        ASSERT_GE(at, 0) << info->m_Type.toStdString();
        EXPECT_GT(at, last) << info->m_Type.toStdString();
        last = at;
    }
}

// After Init, every texture record must be among the factory's group 4 types, and CreateNode must
// give a node with as many inputs as the record and with m_OncePerStep set.
TEST(TextureNodeRecords, TheFactoryCreatesEveryType)
{
    CNodeFactory* factory = CNodeFactory::GetInstance();
    factory->Init();
    // These are the group 4 type names the initialised factory knows, gathered before the
    // separately built records are checked against them.
    QStringList registered;
    for (const CNodeInfo* info : factory->GetNodeInfos())
        if (info->m_Group == 4)
            registered << info->m_Type;
    std::vector<CNodeInfo*> records;
    RegisterTextureNodes(records);
    for (CNodeInfo* info : records) {
        SCOPED_TRACE(info->m_Type.toStdString());
        EXPECT_TRUE(registered.contains(info->m_Type));
        std::unique_ptr<CNode> node(factory->CreateNode(info->m_Type));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->m_InPorts.size(), info->m_InPorts.size());
        EXPECT_TRUE(node->m_OncePerStep);
    }
    // This undoes the Init at the start of the test.
    factory->Release();
}

} // namespace
