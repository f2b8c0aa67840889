// Connection rules, connecting and disconnecting, and pulls with conversion.
#include "ports/portdata.h"
#include "ports/types/portbool.h"
#include "ports/types/portcolor.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "ports/types/portrect.h"
#include "ports/types/portstring.h"
#include "ports/types/portvector.h"
#include "tests/support/portfixture.h"
#include "tests/support/qtprint.h"

#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using testnodes::CPortFixture;

// CanConnect takes plain ints, so out-of-range numbers such as EPT_Count and -1 can be checked
// too. In these cases the Bool, Int and Float pairs connect, every other kind connects only to
// itself, and None never connects.
TEST(PortConnection, RulesByTypeNumber)
{
    struct Case {
        int out, in;
        bool allowed;
    };
    const Case cases[] = {
        {EPT_Int, EPT_Float, true},     {EPT_Float, EPT_Int, true},
        {EPT_Bool, EPT_Float, true},    {EPT_Float, EPT_Bool, true},
        {EPT_Bool, EPT_Int, true},      {EPT_Float, EPT_Float, true},
        {EPT_Color, EPT_Color, true},   {EPT_String, EPT_String, true},
        {EPT_Rect, EPT_Rect, true},     {EPT_Vector, EPT_Vector, true},
        {EPT_Render, EPT_Render, true}, {EPT_Object, EPT_Object, true},
        {EPT_Effect, EPT_Effect, true}, {EPT_Texture, EPT_Texture, true},
        {EPT_Mesh, EPT_Mesh, true},     {EPT_Color, EPT_Float, false},
        {EPT_Float, EPT_Color, false},  {EPT_String, EPT_Float, false},
        {EPT_Int, EPT_String, false},   {EPT_Vector, EPT_Color, false},
        {EPT_Rect, EPT_Float, false},   {EPT_Float, EPT_Rect, false},
        {EPT_Texture, EPT_Mesh, false}, {EPT_Render, EPT_Object, false},
        {EPT_Object, EPT_Mesh, false},  {EPT_None, EPT_None, false},
        {EPT_Float, EPT_Count, false},  {-1, -1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPort::CanConnect(c.out, c.in), c.allowed) << c.out << " -> " << c.in;
}

TEST(PortConnection, TypeNamesAndCloneRange)
{
    const char* names[] = {"None",   "Bool",   "Int",    "Float",  "Color",   "String", "Rect",
                           "Render", "Vector", "Object", "Effect", "Texture", "Mesh"};
    for (int type = 0; type < EPT_Count; ++type)
        EXPECT_STREQ(CPort::GetTypeName(type), names[type]);
    // A type number past the last name yields null.
    EXPECT_EQ(CPort::GetTypeName(13), nullptr);
    // Cloning null yields null.
    EXPECT_EQ(CPort::Clone(nullptr), nullptr);
}

TEST(PortConnection, NewSourceReplacesOldOnBothSides)
{
    CPortFixture f;
    auto* first = f.AddOut(new CPortFloat("First", "", 1, 0, 0, 10));
    auto* second = f.AddOut(new CPortFloat("Second", "", 2, 0, 0, 10));
    auto* in = f.AddIn(new CPortFloat("In", "", 0, 0, 0, 10));
    // An input has a single source. Connecting it to a second output takes it off the first
    // output's list, so both sides agree.
    in->ConnectTo(first);
    in->ConnectTo(second);
    EXPECT_TRUE(first->GetConnections().isEmpty());
    ASSERT_EQ(in->GetConnections().size(), 1);
    EXPECT_EQ(in->GetSource(), second);
    EXPECT_EQ(second->GetConnections(), QList<CPort*>{in});
    // The source node is the owner of the current source port, here the fixture's source node.
    EXPECT_EQ(in->GetSourceNode(), &f.m_Source);
}

TEST(PortConnection, OutputFeedsManyAndBreaksOne)
{
    CPortFixture f;
    auto* out = f.AddOut(new CPortFloat("Out", "", 1, 0, 0, 10));
    auto* a = f.AddIn(new CPortFloat("A", "", 0, 0, 0, 10));
    auto* b = f.AddIn(new CPortInt("B", "", 0, 0, 10));
    auto* c = f.AddIn(new CPortBool("C", "", false));
    a->ConnectTo(out);
    b->ConnectTo(out);
    c->ConnectTo(out);
    // An output keeps its inputs in the order they connected.
    EXPECT_EQ(out->GetConnections(), (QList<CPort*>{a, b, c}));

    b->Disconnect(nullptr); // breaks b's connection on both sides
    EXPECT_EQ(out->GetConnections(), (QList<CPort*>{a, c}));
    EXPECT_FALSE(b->IsConnected());
    EXPECT_EQ(b->GetSourceNode(), nullptr);

    out->Disconnect(a); // one side only, as the scene's two-step break does
    EXPECT_EQ(out->GetConnections(), QList<CPort*>{c});
    EXPECT_TRUE(a->IsConnected());
    a->Disconnect(nullptr); // the source no longer lists it: nothing else changes
    EXPECT_FALSE(a->IsConnected());

    CPortFloat lonely("Lonely", "", 0, 0, 0, 1);
    lonely.Disconnect(nullptr); // empty list: nothing happens
    EXPECT_FALSE(lonely.IsConnected());
}

TEST(PortConnection, DeletedPortLeavesNoDanglingPointer)
{
    CPortFixture f;
    auto* out = f.AddOut(new CPortFloat("Out", "", 1, 0, 0, 10));
    auto* kept = f.AddIn(new CPortFloat("Kept", "", 0, 0, 0, 10));
    auto* doomed = new CPortFloat("Doomed", "", 0, 0, 0, 10);
    kept->ConnectTo(out);
    doomed->ConnectTo(out);
    // Deleting a connected input takes it off its source's list, so the output never points at
    // freed memory.
    delete doomed;
    EXPECT_EQ(out->GetConnections(), QList<CPort*>{kept});

    auto* source = new CPortFloat("Source", "", 0, 0, 0, 10);
    // Set by hand because this port was not added through the fixture.
    source->m_pOwner = &f.m_Source;
    kept->ConnectTo(source);
    // Deleting a source disconnects the input that was fed by it.
    delete source;
    EXPECT_FALSE(kept->IsConnected());
    kept->Pull(0.0f); // an unconnected value port keeps its value
    EXPECT_EQ(kept->m_Value, 0.0f);
}

TEST(PortPull, NumericConversions)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        int sourceType;
        double sourceValue; // Bool: != 0; Int: converted exactly
        int inputType;
        double expected;
    };
    // Float to Bool uses a threshold of 0.5 (0.5 gives 1, 0.49 gives 0), and any non-zero Int is
    // true. Float to Int truncates towards zero (-2.7 gives -2), maps NaN to 0 and saturates at
    // INT_MIN and INT_MAX. A pulled value is not clamped to the input's maximum of 10.
    const Case cases[] = {
        {"bool from 0.5", EPT_Float, 0.5, EPT_Bool, 1},
        {"bool from 0.49", EPT_Float, 0.49, EPT_Bool, 0},
        {"bool from int 0", EPT_Int, 0, EPT_Bool, 0},
        {"bool from int -3", EPT_Int, -3, EPT_Bool, 1},
        {"bool from bool", EPT_Bool, 1, EPT_Bool, 1},
        {"int from -2.7", EPT_Float, -2.7, EPT_Int, -2},
        {"int from 2.7", EPT_Float, 2.7, EPT_Int, 2},
        {"int past its max of 10", EPT_Int, 25, EPT_Int, 25},
        {"int from bool", EPT_Bool, 1, EPT_Int, 1},
        {"int from NaN", EPT_Float, nan, EPT_Int, 0},
        {"int from 1e30", EPT_Float, 1e30, EPT_Int, INT_MAX},
        {"int from -1e30", EPT_Float, -1e30, EPT_Int, INT_MIN},
        {"float from true", EPT_Bool, 1, EPT_Float, 1.0},
        {"float from false", EPT_Bool, 0, EPT_Float, 0.0},
        {"float from int", EPT_Int, 16777217, EPT_Float, 16777216.0},
        {"float past its max of 10", EPT_Float, 99.5, EPT_Float, 99.5},
    };
    for (const Case& c : cases) {
        CPortFixture f;
        CPort* out = nullptr;
        switch (c.sourceType) {
        case EPT_Bool:
            out = f.AddOut(new CPortBool("Out", "", c.sourceValue != 0));
            break;
        case EPT_Int:
            out = f.AddOut(new CPortInt("Out", "", int(c.sourceValue), INT_MIN, INT_MAX));
            break;
        default:
            out = f.AddOut(new CPortFloat("Out", "", 0, 0, 0, 1));
            // The value is written directly, past the port's 0..1 range, so NaN, 1e30 and 99.5
            // reach the pull unchanged.
            static_cast<CPortFloat*>(out)->m_Value = float(c.sourceValue);
            break;
        }
        double got = 0;
        switch (c.inputType) {
        case EPT_Bool: {
            // The Bool input starts at the opposite of the expected value, so a pull that changed
            // nothing fails the check.
            auto* in = f.AddIn(new CPortBool("In", "", c.expected == 0));
            in->ConnectTo(out);
            in->Pull(0.0f);
            got = in->m_Value;
            break;
        }
        case EPT_Int: {
            // It starts at 5, a value no Int case expects, so an unchanged value shows up as a
            // failure.
            auto* in = f.AddIn(new CPortInt("In", "", 5, 0, 10));
            in->ConnectTo(out);
            in->Pull(0.0f);
            got = in->m_Value;
            break;
        }
        default: {
            // It starts at 5, a value no Float case expects.
            auto* in = f.AddIn(new CPortFloat("In", "", 5, 0, 0, 10));
            in->ConnectTo(out);
            in->Pull(0.0f);
            got = in->m_Value;
            break;
        }
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(PortPull, ChangedFlagFollowsSourceOnFloatOnly)
{
    CPortFixture f;
    auto* out = f.AddOut(new CPortFloat("Out", "", 3, 0, 0, 10));
    auto* asFloat = f.AddIn(new CPortFloat("F", "", 0, 0, 0, 10));
    auto* asInt = f.AddIn(new CPortInt("I", "", 0, 0, 10));
    asFloat->ConnectTo(out);
    asInt->ConnectTo(out);
    // The source is marked unchanged, and both inputs start marked changed.
    out->m_Changed = false;
    asFloat->m_Changed = true;
    asInt->m_Changed = true;
    asFloat->Pull(0.0f);
    asInt->Pull(0.0f);
    // The Float input copied false from its source, clearing its own flag.
    EXPECT_FALSE(asFloat->m_Changed); // a Float input ends with its source's flag
    EXPECT_TRUE(asInt->m_Changed);    // others only ever raise theirs

    out->m_Changed = true;
    asInt->m_Changed = false;
    // When the source is marked changed, a pull raises the Int input's flag.
    asInt->Pull(0.0f);
    EXPECT_TRUE(asInt->m_Changed);
}

TEST(PortPull, OtherValueTypesCopyTheirOwnKindOnly)
{
    CPortFixture f;
    auto* color =
        f.AddOut(new CPortColor("C", "", {0.1f, 0.2f, 0.3f, 0.4f}, {0, 0, 0, 0}, {1, 1, 1, 1}));
    auto* vector =
        f.AddOut(new CPortVector("V", "", {1, 2, 3}, {1, 1, 1}, {-9, -9, -9}, {9, 9, 9}));
    auto* text = f.AddOut(new CPortString("S", "", "hello"));
    auto* colorIn = f.AddIn(new CPortColor("Ci", "", {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}));
    auto* vectorIn = f.AddIn(new CPortVector("Vi", "", {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}));
    auto* textIn = f.AddIn(new CPortString("Si", "", "before"));
    auto* floatIn = f.AddIn(new CPortFloat("Fi", "", 0.25f, 0, 0, 1));
    colorIn->ConnectTo(color);
    vectorIn->ConnectTo(vector);
    textIn->ConnectTo(text);
    // The Float input fed by a colour keeps its 0.25, as the check after the pull shows.
    floatIn->ConnectTo(color); // the port itself does not check types
    for (CPort* in : f.m_Sink.m_InPorts)
        in->Pull(0.0f);
    EXPECT_EQ(colorIn->GetValueString(), "0.1 0.2 0.3 0.4");
    EXPECT_EQ(vectorIn->GetValueString(), "1 2 3"); // not clamped to 0..1
    EXPECT_EQ(textIn->GetValue(), "hello");
    EXPECT_EQ(floatIn->m_Value, 0.25f);

    // A colour input wrongly fed by a vector keeps its value.
    colorIn->ConnectTo(vector);
    // Linking to the vector replaces the source. The pull then copies nothing, and the colour from
    // the earlier pull stays.
    colorIn->Pull(0.0f);
    EXPECT_EQ(colorIn->GetValueString(), "0.1 0.2 0.3 0.4");
}

TEST(PortPull, RectPullsItsSubPorts)
{
    CPortFixture f;
    auto* x = f.AddOut(new CPortFloat("X", "", 0.25f, 0, 0, 1));
    auto* h = f.AddOut(new CPortInt("H", "", 3, 0, 10));
    auto* rect = f.AddIn(new CPortRect("Viewport", "", {0, 0, 1, 1}, {0.01f, 0.01f, 0.02f, 0.02f},
                                       {0, 0, 0, 0}, {1, 1, 2, 2}));
    // The rect's sub-ports "x" and "H" are connected to the two outputs; the other sub-ports keep
    // their defaults.
    rect->SetOwner(&f.m_Sink);
    rect->GetSubPort("x")->ConnectTo(x);
    rect->GetSubPort("H")->ConnectTo(h);
    // Pulling the rect pulls each connected sub-port: x becomes 0.25 from the Float, y and width
    // keep 0 and 1, and H becomes 3 from the Int.
    rect->Pull(0.0f);
    // A height of 3 is above the rect's maximum of 2 and is not clamped.
    EXPECT_EQ(rect->GetValueString(), "0.25 0 1 3");
}

TEST(PortPull, ObjectPortsTakeTheSourcePointer)
{
    CPortFixture f;
    auto* meshOut = f.AddOut(new CPortMesh("MeshOut", ""));
    auto* textureOut = f.AddOut(new CPortTexture("TexOut", ""));
    auto* meshIn = f.AddIn(new CPortMesh("MeshIn", ""));
    auto* data = reinterpret_cast<CPDMesh*>(&f); // any address: it is never dereferenced

    meshIn->m_pData = data;
    // An unconnected object port drops whatever pointer it held.
    meshIn->Pull(0.0f);
    EXPECT_EQ(meshIn->m_pData, nullptr); // unconnected: no data

    meshIn->ConnectTo(meshOut);
    meshOut->m_pData = data;
    meshIn->Pull(0.0f);
    EXPECT_EQ(meshIn->m_pData, data);
    meshOut->m_pData = nullptr;
    meshIn->Pull(0.0f);
    EXPECT_EQ(meshIn->m_pData, nullptr); // also a null source pointer is copied

    meshIn->ConnectTo(textureOut); // wrong kind of object: never reinterpreted
    meshIn->Pull(0.0f);
    EXPECT_EQ(meshIn->m_pData, nullptr);

    EXPECT_EQ(meshIn->GetValueString(), "<Missing>");
    // Object ports have no text form: setting one is ignored and reading it back still shows
    // "<Missing>".
    meshIn->SetValueString("1 2 3");
    EXPECT_EQ(meshIn->GetValueString(), "<Missing>");
}

TEST(PortClone, CopiesValuesButNotConnections)
{
    CPortFixture f;
    auto* out = f.AddOut(new CPortFloat("Out", "", 1, 0, 0, 10));
    auto* in = f.AddIn(new CPortFloat("In", "Desc", 4.5f, 0.5f, -1, 9));
    in->ConnectTo(out);
    // Cleared on the original, to show the clone's flag does not come from it.
    in->m_Changed = false;
    std::unique_ptr<CPort> copy(CPort::Clone(in));
    ASSERT_NE(copy, nullptr);
    auto* clone = static_cast<CPortFloat*>(copy.get());
    EXPECT_EQ(clone->m_Type, EPT_Float);
    EXPECT_EQ(clone->m_Name, "In");
    EXPECT_EQ(clone->m_Desc, "Desc");
    EXPECT_TRUE(clone->m_Input);
    // The clone is marked changed even though the original was not.
    EXPECT_TRUE(clone->m_Changed);
    EXPECT_EQ(clone->m_Value, 4.5f);
    EXPECT_EQ(clone->m_Step, 0.5f);
    EXPECT_EQ(clone->m_Min, -1.0f);
    EXPECT_EQ(clone->m_Max, 9.0f);
    // The clone has no source, and the output still lists only the original input.
    EXPECT_FALSE(clone->IsConnected());
    EXPECT_EQ(out->GetConnections().size(), 1);
}
