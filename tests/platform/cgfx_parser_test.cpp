// The effect-file front end on its own (no GL): constant expressions in
// initialisers and compile arguments, type names, array sizes and include depth.
#include "platform/fx/cgfx_parser.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

using namespace platform::fx;

namespace {

struct Parsed {
    bool ok = false;
    Document doc;
    std::string listing;
};

// Runs ParseEffect over the text and serves each #include from the in-memory map, looked up by the
// exact name written in the directive. A name not in the map fails with "no such file", so no test
// here reads the disk.
Parsed Parse(const std::string& text, const std::map<std::string, std::string>& files = {})
{
    Parsed p;
    // The reader captures the map by reference; this is sound because ParseEffect uses it only
    // during this call, while the caller's map is alive.
    auto reader = [&files](const std::string& name, std::string& out, std::string& error) {
        auto it = files.find(name);
        if (it == files.end()) {
            error = "no such file";
            return false;
        }
        out = it->second;
        return true;
    };
    p.ok = ParseEffect(text, reader, p.doc, p.listing);
    return p;
}

// Linear search over the parsed parameters; it returns the first one with the name, or null when
// none has it.
const Parameter* Find(const Document& doc, const std::string& name)
{
    for (const Parameter& p : doc.parameters)
        if (p.name == name)
            return &p;
    return nullptr;
}

} // namespace

TEST(CgfxParser, ConstantInitialisersEvaluateEveryOperator)
{
    struct Case {
        const char* declaration;
        std::vector<float> expected;
    };
    // Each expected vector holds one value per component. A scalar combined with a vector applies
    // to every component: float4(1, 2, 3, 4) - 1 gives (0, 1, 2, 3). Grouping 10 - 4 - 3 from the
    // right would give 9 instead of 3.
    const Case cases[] = {
        {"float a = 5 - 2;", {3}},
        {"float a = 2 + 3 * 4;", {14}},
        {"float a = 10 - 4 - 3;", {3}}, // left to right
        {"float a = 1 - 6 / 2;", {-2}},
        {"float4 a = float4(1, 2, 3, 4) - 1;", {0, 1, 2, 3}},
        {"float2 a = 1 + float2(2, 3);", {3, 4}},
        {"float a = - -3;", {3}}, // two minus signs cancel
        {"float a = - - -3;", {-3}},
        {"float a = -(-3);", {3}},
        {"float a = -(2 - 5);", {3}},
    };
    for (const Case& c : cases) {
        const Parsed p = Parse(c.declaration);
        ASSERT_TRUE(p.ok) << c.declaration << "\n" << p.listing;
        const Parameter* a = Find(p.doc, "a");
        ASSERT_NE(a, nullptr) << c.declaration;
        EXPECT_TRUE(a->hasDefault) << c.declaration;
        EXPECT_EQ(a->defaults, c.expected) << c.declaration;
    }
}

TEST(CgfxParser, CompileArgumentsAndStateValuesKeepTheirSigns)
{
    // The compile arguments evaluate to 1 - 3 = -2, 2 + 2 = 4 and - -5 = 5, each kept as its own
    // vector. DepthBias = - -1 must give +1 and PolygonOffset = -2 must keep its sign.
    const Parsed p = Parse("float4 vs(uniform float a, uniform float b, uniform float c) : "
                           "POSITION { return float4(a, b, c, 1); }\n"
                           "technique T { pass P {\n"
                           "  VertexProgram = compile arbvp1 vs(1 - 3, 2 + 2, - -5);\n"
                           "  DepthBias = - -1;\n"
                           "  PolygonOffset = -2;\n"
                           "} }\n");
    ASSERT_TRUE(p.ok) << p.listing;
    ASSERT_EQ(p.doc.techniques.size(), 1u);
    const std::vector<StateAssignment>& states = p.doc.techniques[0].passes.at(0).states;
    // There are three states, in the order written: the VertexProgram compile, then DepthBias,
    // then PolygonOffset.
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0].args, (std::vector<std::vector<float>>{{-2}, {4}, {5}}));
    ASSERT_EQ(states[1].atoms.size(), 1u);
    EXPECT_EQ(states[1].atoms[0].number, 1.0f);
    ASSERT_EQ(states[2].atoms.size(), 1u);
    EXPECT_EQ(states[2].atoms[0].number, -2.0f);
}

TEST(CgfxParser, BuiltInTypeNames)
{
    struct Case {
        const char* name;
        bool builtin;
        int rows, cols;
    };
    // Only the digits 1 to 4 make a type. A bare name counts as 1x1, a single digit is one row of
    // that many columns, and NxM gives N rows and M columns, so half3x2 has 3 rows and 2 columns.
    // For names that are rejected, rows and cols are not checked.
    const Case cases[] = {
        {"float", true, 1, 1},    {"float1", true, 1, 1},    {"float4", true, 1, 4},
        {"half3x2", true, 3, 2},  {"int4x4", true, 4, 4},    {"float5", false, 1, 1},
        {"float0", false, 1, 1},  {"float5x4", false, 1, 1}, {"float4x5", false, 1, 1},
        {"float4x", false, 1, 1}, {"floaty", false, 1, 1},
    };
    for (const Case& c : cases) {
        EBaseType base;
        int rows = 0, cols = 0;
        ESamplerDim dim;
        EXPECT_EQ(ParseTypeName(c.name, base, rows, cols, dim), c.builtin) << c.name;
        if (c.builtin) {
            EXPECT_EQ(rows, c.rows) << c.name;
            EXPECT_EQ(cols, c.cols) << c.name;
        }
    }
}

TEST(CgfxParser, ArraySizesUpToTheLimit)
{
    // 65536 is the largest size accepted. 65537 fails with a listing line naming the parameter,
    // and a size of 0 fails too.
    const Parsed largest = Parse("float a[65536];");
    ASSERT_TRUE(largest.ok) << largest.listing;
    EXPECT_EQ(Find(largest.doc, "a")->arraySize, 65536);

    const Parsed tooLarge = Parse("float a[65537];");
    EXPECT_FALSE(tooLarge.ok);
    EXPECT_NE(tooLarge.listing.find("bad array size for 'a'"), std::string::npos)
        << tooLarge.listing;
    EXPECT_FALSE(Parse("float a[0];").ok);
}

TEST(CgfxParser, IncludesNestEightDeep)
{
    // inc1 includes inc2 ... each file one level deeper than the one including it.
    auto chain = [](int length) {
        // Builds the files inc1 to incN. File i declares v<i> = i, and every file except the last
        // first includes inc<i+1>, so the main text plus inc1 leads N levels deep.
        std::map<std::string, std::string> files;
        for (int i = 1; i <= length; ++i) {
            std::string text = "float v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
            if (i < length)
                text = "#include \"inc" + std::to_string(i + 1) + "\"\n" + text;
            files["inc" + std::to_string(i)] = text;
        }
        return files;
    };
    // With eight files the deepest declaration, v8, is parsed. With nine, the parse fails and the
    // error names inc9, the include that would be the ninth level.
    const Parsed eight = Parse("#include \"inc1\"\n", chain(8));
    ASSERT_TRUE(eight.ok) << eight.listing;
    EXPECT_NE(Find(eight.doc, "v8"), nullptr);

    const Parsed nine = Parse("#include \"inc1\"\n", chain(9));
    EXPECT_FALSE(nine.ok);
    EXPECT_NE(nine.listing.find("too many nested or repeated includes at \"inc9\""),
              std::string::npos)
        << nine.listing;
}
