// Text and XML forms of the value ports: formatting, clamping, labels, round trips,
// and independence from the user's locale.
#include "ports/portdata.h"
#include "ports/types/portbool.h"
#include "ports/types/portcolor.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "ports/types/portrect.h"
#include "ports/types/portstring.h"
#include "ports/types/portvector.h"
#include "tests/support/qtprint.h"

#include <QLocale>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The port written as <Port ...> with or without its definition.
QString WritePort(CPort& port, bool withDefinition)
{
    QString text;
    QXmlStreamWriter writer(&text);
    // Serialize writes into a Port element that is already open, so its attributes land on that
    // element; the Attribute and AttributeNames helpers below read them from this root element.
    writer.writeStartElement("Port");
    port.Serialize(&writer, withDefinition);
    writer.writeEndElement();
    return text;
}

// Reads a <Port> element into the port as the node reader does; true when the
// reader then stands on the port element's end.
bool ReadPort(CPort& port, const QString& xml)
{
    QXmlStreamReader reader(xml);
    // An empty or malformed document returns false here, before Deserialize is ever called.
    if (!reader.readNextStartElement())
        return false;
    port.Deserialize(&reader);
    // If Deserialize left the reader on the Port start itself, as a reader of attributes alone
    // would, the skip moves it to the Port end and the check below passes. If it stopped on a
    // child's start, the skip ends on that child's end and the check fails.
    if (reader.isStartElement())
        reader.skipCurrentElement();
    return reader.isEndElement() && reader.name() == QLatin1String("Port");
}

// Attribute names of the root element in document order. The definition tests compare whole lists
// with it, which pins the order in which Serialize writes attributes.
QStringList AttributeNames(const QString& xml)
{
    QXmlStreamReader reader(xml);
    reader.readNextStartElement();
    QStringList names;
    for (const QXmlStreamAttribute& attribute : reader.attributes())
        names << attribute.name().toString();
    return names;
}

// An absent attribute gives an empty string, the same as an attribute that is present but empty.
QString Attribute(const QString& xml, const char* name)
{
    QXmlStreamReader reader(xml);
    reader.readNextStartElement();
    return reader.attributes().value(QLatin1String(name)).toString();
}

using Rgba = float[4];
using Xyz = float[3];

// The Screen node's viewport: corners (0,0,1,1), steps (0.01,0.01,0.02,0.02),
// minimum (0,0,0,0), maximum (1,1,2,2).
CPortRect MakeViewport()
{
    return CPortRect("Viewport", "Viewport", {0, 0, 1, 1}, {0.01f, 0.01f, 0.02f, 0.02f},
                     {0, 0, 0, 0}, {1, 1, 2, 2});
}

// Every value type's text form survives SetValueString and a trip through XML
// (value only, then with the definition).
void ExpectRoundTrips()
{
    // Each case builds its port through make, so the XML copy starts from the constructor's value
    // and not from the text under test.
    struct Case {
        std::function<std::unique_ptr<CPort>()> make;
        QString text;
    };
    // The cases cover exponent output, four-number colours and rectangles, three-number vectors,
    // and a string with markup characters, a newline and a comma. The comma matters in the
    // decimal-comma run.
    const Case cases[] = {
        {[] { return std::make_unique<CPortBool>("B", "", false); }, "On"},
        {[] { return std::make_unique<CPortInt>("I", "", 0, -100, 100); }, "-42"},
        {[] { return std::make_unique<CPortFloat>("F", "", 0, 0.1f, -1e9f, 1e9f); }, "-1234.5"},
        {[] { return std::make_unique<CPortFloat>("F", "", 0, 0.1f, -1e9f, 1e9f); }, "1.5e-07"},
        {[] {
             return std::make_unique<CPortColor>("C", "", Rgba{0, 0, 0, 0}, Rgba{0, 0, 0, 0},
                                                 Rgba{1, 1, 1, 1});
         },
         "0.25 0.5 0.75 1"},
        {[] { return std::make_unique<CPortString>("S", "", ""); }, "a <b> & c\nd 1,5"},
        {[] {
             return std::make_unique<CPortRect>("R", "", Rgba{0, 0, 1, 1}, Rgba{0, 0, 0, 0},
                                                Rgba{-10, -10, -10, -10}, Rgba{10, 10, 20, 20});
         },
         "1.5 -2.25 3 4"},
        {[] {
             return std::make_unique<CPortVector>("V", "", Xyz{0, 0, 0}, Xyz{1, 1, 1},
                                                  Xyz{-100, -100, -100}, Xyz{100, 100, 100});
         },
         "0.5 -1.5 12.125"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CPort> port = c.make();
        // The type name is attached to every failure, so a failing case can be told apart.
        SCOPED_TRACE(CPort::GetTypeName(port->m_Type));
        port->SetValueString(c.text);
        EXPECT_EQ(port->GetValueString(), c.text);
        // With false only the value is written; with true the definition is written as well.
        // Reading either form into a fresh port must give back the same text.
        for (bool withDefinition : {false, true}) {
            std::unique_ptr<CPort> copy = c.make();
            EXPECT_TRUE(ReadPort(*copy, WritePort(*port, withDefinition)));
            EXPECT_EQ(copy->GetValueString(), c.text) << "definition " << withDefinition;
        }
    }
}

} // namespace

TEST(PortText, RoundTripsInTheCLocale)
{
    // This is the baseline. It runs the same round trips as the locale test below, without
    // touching any locale.
    ExpectRoundTrips();
}

// A user locale with a decimal comma must change neither the text written nor
// the text read (C's printf/strtod and Qt's default locale alike).
TEST(PortText, RoundTripsUnderADecimalCommaLocale)
{
#ifdef GLIMRA_TEST_LOCPATH
    // LOCPATH is where glibc looks for compiled locales. The directory is used only when the build
    // defines it.
    setenv("LOCPATH", GLIMRA_TEST_LOCPATH, 1);
#endif
    // Systems spell the UTF-8 suffix differently. The first name that setlocale accepts is used.
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"};
    const char* chosen = nullptr;
    for (const char* name : names) {
        if (std::setlocale(LC_ALL, name)) {
            chosen = name;
            break;
        }
    }
    // A machine with none of these locales skips the test instead of failing it.
    if (!chosen)
        GTEST_SKIP() << "no locale with a decimal comma is available";
    char probe[16];
    // The probe proves that the chosen locale really prints 1.5 as "1,5". Without it, the test
    // could pass under a locale that still uses a point.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5") << chosen;
    // A default-constructed QLocale is Qt's current default, saved here so it can be restored at
    // the end.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    ExpectRoundTrips();
    CPortFloat f("F", "", 0, 0.1f, -100, 100);
    // Parsing takes the point as the decimal mark even under this locale. With "12,5" parsing
    // stops at the comma, giving 12, which is written back as "12" with no fraction.
    f.SetValueString("12.5");
    EXPECT_EQ(f.m_Value, 12.5f);
    f.SetValueString("12,5"); // the comma ends the number
    EXPECT_EQ(f.m_Value, 12.0f);
    EXPECT_EQ(f.GetValueString(), "12");
    CPortVector v("V", "", {0, 0, 0}, {1, 1, 1}, {-9, -9, -9}, {9, 9, 9});
    v.SetValueString("0.5 1.25 -2.5");
    // The second constructor array is the step, and it is written with spaces between the parts
    // and no commas.
    EXPECT_EQ(Attribute(WritePort(v, true), "Step"), "1 1 1");
    EXPECT_EQ(Attribute(WritePort(v, false), "Value"), "0.5 1.25 -2.5");

    // Qt's default goes back to the saved locale and C's goes to "C", so later tests in the
    // process don't inherit the comma.
    QLocale::setDefault(previous);
    std::setlocale(LC_ALL, "C");
}

TEST(PortText, FloatFormsAndClamping)
{
    struct Form {
        float value;
        const char* text;
    };
    // The expected texts follow the %g pattern: six significant digits, and exponent form when the
    // exponent is below −4 or at least 6. For example, 1234567 has exponent 6 and becomes
    // 1.23457e+06, while 100000 (exponent 5) stays plain.
    const Form forms[] = {{0.1f, "0.1"},
                          {100000.0f, "100000"},
                          {1234567.0f, "1.23457e+06"},
                          {0.00001f, "1e-05"},
                          {0.0001f, "0.0001"},
                          {-2.5f, "-2.5"},
                          {1000000.0f, "1e+06"},
                          {0.0f, "0"}};
    for (const Form& form : forms) {
        // The range ±1e9 keeps every form unclamped, so only formatting is checked.
        CPortFloat port("F", "", form.value, 0, -1e9f, 1e9f);
        EXPECT_EQ(port.GetValueString(), form.text);
    }

    struct Set {
        const char* text;
        float expected;
    };
    // With the range 0..100, "1e6", "inf" and "1e999" clamp to 100 and "-3" and "-inf" clamp to 0.
    // " 42abc" skips the leading space and stops at the letters. Text with no number, or "nan",
    // gives 0 rather than keeping the starting 50.
    const Set sets[] = {
        {"1e6", 100.0f},   {"12.5", 12.5f},   {"-3", 0.0f},    {"word", 0.0f},
        {"", 0.0f},        {"nan", 0.0f},     {"inf", 100.0f}, {"-inf", 0.0f},
        {"1e999", 100.0f}, {" 42abc", 42.0f}, {"+7", 7.0f},    {"100", 100.0f},
    };
    for (const Set& set : sets) {
        CPortFloat port("F", "", 50, 1, 0, 100);
        // The flag is cleared first, so the check below shows that SetValueString itself never
        // sets it.
        port.m_Changed = false;
        port.SetValueString(set.text);
        EXPECT_EQ(port.m_Value, set.expected) << set.text;
        EXPECT_FALSE(port.m_Changed) << "setting from text leaves the flag alone";
    }
}

TEST(PortText, FloatDefinitionAndReading)
{
    CPortFloat port("Speed", "How fast", 2.5f, 0.1f, 0, 10);
    // With m_Input set, the definition carries Input="1".
    port.m_Input = true;
    const QString xml = WritePort(port, true);
    EXPECT_EQ(AttributeNames(xml),
              (QStringList{"Type", "Name", "Desc", "Input", "Value", "Min", "Max", "Step"}));
    EXPECT_EQ(Attribute(xml, "Type"), "Float");
    EXPECT_EQ(Attribute(xml, "Input"), "1");
    EXPECT_EQ(Attribute(xml, "Step"), "0.1");
    EXPECT_EQ(AttributeNames(WritePort(port, false)), QStringList{"Value"});

    // A missing Value keeps the default, clamped; an out-of-range one is clamped.
    CPortFloat wide("W", "", 50, 1, 0, 10);
    // The constructor's 50 lies above Max 10, and after reading a Port with no Value attribute the
    // port holds 10.
    ReadPort(wide, "<Port Id=\"W\"/>");
    EXPECT_EQ(wide.m_Value, 10.0f);
    ReadPort(wide, "<Port Id=\"W\" Value=\"-4\"/>");
    EXPECT_EQ(wide.m_Value, 0.0f);
    // The value is already 0 here, so this only shows that NaN is never stored.
    ReadPort(wide, "<Port Id=\"W\" Value=\"NaN\"/>");
    EXPECT_EQ(wide.m_Value, 0.0f);
}

TEST(PortText, BoolTexts)
{
    struct Case {
        const char* text;
        bool expected;
    };
    // Matching is case-insensitive against "true", "on" and "1". Anything else is false, including
    // "yes", "2" and " on" with its leading space.
    const Case cases[] = {{"TRUE", true}, {"On", true},   {"on", true},   {"1", true},
                          {"tRuE", true}, {"off", false}, {"Off", false}, {"false", false},
                          {"yes", false}, {"", false},    {"2", false},   {" on", false}};
    for (const Case& c : cases) {
        // Each port starts at the opposite value, so every case must really set the value.
        CPortBool port("B", "", !c.expected);
        port.SetValueString(c.text);
        EXPECT_EQ(port.m_Value, c.expected) << c.text;
    }
    CPortBool port("B", "", true);
    EXPECT_EQ(port.GetValueString(), "On");
    // The XML attribute uses "true" while the text form says "On".
    EXPECT_EQ(Attribute(WritePort(port, false), "Value"), "true");
    port.m_Value = false;
    EXPECT_EQ(port.GetValueString(), "Off");
    ReadPort(port, "<Port Value=\"\"/>"); // empty keeps the value
    EXPECT_FALSE(port.m_Value);
}

TEST(PortText, IntLabelsAndClamping)
{
    CPortInt port("Mode", "", 0, 0, 1);
    port.AddNamedValue(0, "Off");
    port.AddNamedValue(1, "First");
    port.AddNamedValue(1, "Blend"); // replaces the earlier label
    struct Case {
        const char* text;
        int expected;
    };
    // "bLEND" matches a label in any case. "7" and the overflowing "99999999999" clamp to the
    // maximum 1, and "-3" clamps to 0. Text that is neither a label nor a number gives 0.
    const Case cases[] = {{"bLEND", 1},      {"off", 0}, {"First", 0} /* replaced: not a label */,
                          {"7", 1},          {"-3", 0},  {"neither", 0},
                          {"99999999999", 1}};
    for (const Case& c : cases) {
        // As with the bool cases, the value starts opposite to the expected result.
        port.m_Value = 1 - c.expected;
        port.SetValueString(c.text);
        EXPECT_EQ(port.m_Value, c.expected) << c.text;
    }

    CPortInt plain("Count", "", 5, 0, 10);
    plain.SetValueString("-3");
    EXPECT_EQ(plain.m_Value, 0);
    // GetValueString prints the stored value as it is, with no clamping on output.
    plain.m_Value = -5; // reached by a pull, not clamped
    EXPECT_EQ(plain.GetValueString(), "-5");

    // Labels are written after the limits, in ascending order of value.
    port.AddNamedValue(-1, "Auto");
    port.m_Input = true;
    const QString xml = WritePort(port, true);
    EXPECT_EQ(AttributeNames(xml),
              (QStringList{"Type", "Name", "Desc", "Input", "Value", "Min", "Max"}));
    QXmlStreamReader reader(xml);
    QStringList labels;
    // Each child Value element is collected as Name=Value, in the order the writer emitted them.
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement &&
            reader.name() == QLatin1String("Value"))
            labels << reader.attributes().value("Name").toString() + "=" +
                          reader.attributes().value("Value").toString();
    }
    // "First" is missing because it was replaced by "Blend" for the value 1.
    EXPECT_EQ(labels, (QStringList{"Auto=-1", "Off=0", "Blend=1"}));

    // A clone keeps its own copy of the labels.
    std::unique_ptr<CPort> clone(CPort::Clone(&port));
    // The original's label for 0 is changed after cloning, yet the clone still resolves "off" to 0
    // and still holds "Off".
    port.AddNamedValue(0, "Changed");
    clone->SetValueString("off");
    EXPECT_EQ(static_cast<CPortInt*>(clone.get())->m_Value, 0);
    EXPECT_EQ(static_cast<CPortInt*>(clone.get())->m_pLabels->at(0), "Off");

    CPortInt read("Mode", "", 0, 0, 1);
    read.AddNamedValue(1, "Blend");
    // A Value attribute read from XML goes through the same case-insensitive label lookup.
    ReadPort(read, "<Port Value=\"blend\"/>");
    EXPECT_EQ(read.m_Value, 1);
}

TEST(PortText, ColorTexts)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // The port starts at 0.5 in every channel, with range 0..1. Out-of-range channels clamp (2 to
    // 1, -1 to 0). Fewer than four numbers, or a NaN, leave all four channels unchanged. Words
    // after the fourth number are ignored, and tabs and newlines separate numbers like spaces.
    const Case cases[] = {
        {"2 0 0 1", "1 0 0 1"},
        {"1 0 0", "0.5 0.5 0.5 0.5"}, // three numbers: nothing changes
        {"1 0.5 0 1 word", "1 0.5 0 1"},
        {"nan 0 0 1", "0.5 0.5 0.5 0.5"}, // NaN is no number
        {"", "0.5 0.5 0.5 0.5"},
        {"-1 0.25\t0.75\n1", "0 0.25 0.75 1"},
    };
    for (const Case& c : cases) {
        CPortColor port("C", "", {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0, 0}, {1, 1, 1, 1});
        port.SetValueString(c.text);
        EXPECT_EQ(port.GetValueString(), c.expected) << c.text;
    }
    CPortColor port("C", "", {1, 0, 0, 1}, {0, 0, 0, 0}, {1, 1, 1, 1});
    // Unlike the float, the colour writes Min and Max before Value.
    EXPECT_EQ(AttributeNames(WritePort(port, true)),
              (QStringList{"Type", "Name", "Desc", "Input", "Min", "Max", "Value"}));
    EXPECT_EQ(Attribute(WritePort(port, true), "Max"), "1 1 1 1");
}

TEST(PortText, StringXml)
{
    // The text holds <, &&, quotes and newlines, which must survive escaping in both written
    // forms.
    const QString tricky = "if (a < b && c)\n  x = \"y\";\n";
    CPortString port("Shader", "", tricky);
    CPortString copy("Shader", "", "default");
    EXPECT_TRUE(ReadPort(copy, WritePort(port, false)));
    EXPECT_EQ(copy.GetValue(), tricky);
    EXPECT_TRUE(ReadPort(copy, WritePort(port, true)));
    EXPECT_EQ(copy.GetValue(), tricky);

    struct Case {
        const char* xml;
        const char* expected;
    };
    // An empty, self-closed or absent Value keeps the default, and so does a Value that is not the
    // first child. Text on both sides of a nested element is joined, and a second Value is
    // ignored. Each document still leaves the reader on the Port end.
    const Case cases[] = {
        {"<Port Id=\"S\"><Value></Value></Port>", "default"}, // no character data
        {"<Port Id=\"S\"><Value/></Port>", "default"},
        {"<Port Id=\"S\"/>", "default"},
        {"<Port Id=\"S\"><Other>x</Other><Value>y</Value></Port>", "default"},
        {"<Port Id=\"S\"><Value>a<b/>c</Value><Value>z</Value></Port>", "ac"},
    };
    for (const Case& c : cases) {
        CPortString s("S", "", "default");
        EXPECT_TRUE(ReadPort(s, c.xml)) << c.xml;
        EXPECT_EQ(s.GetValue(), c.expected) << c.xml;
    }

    port.m_Changed = false;
    // SetValueString leaves m_Changed alone, while SetValue sets it.
    port.SetValueString("x");
    EXPECT_FALSE(port.m_Changed);
    port.SetValue("y");
    EXPECT_TRUE(port.m_Changed);
}

TEST(PortText, RectFromCorners)
{
    CPortRect rect = MakeViewport();
    EXPECT_EQ(rect.m_SubPortCount, 4);
    EXPECT_EQ(rect.GetValueString(), "0 0 1 1");
    const QString xml = WritePort(rect, true);
    // The written Max and Step are not the constructor's last two arrays verbatim: w and h come
    // out with maximum 1 and step 0.01.
    EXPECT_EQ(Attribute(xml, "Min"), "0 0 0 0");
    EXPECT_EQ(Attribute(xml, "Max"), "1 1 1 1");
    EXPECT_EQ(Attribute(xml, "Step"), "0.01 0.01 0.01 0.01");
    EXPECT_EQ(AttributeNames(xml),
              (QStringList{"Type", "Name", "Desc", "Input", "Value", "Min", "Max", "Step"}));

    // Setting w and h to 2 clamps them to 1, which matches the written Max.
    rect.SetValueString("0.5 0.5 2 2");
    EXPECT_EQ(rect.GetValueString(), "0.5 0.5 1 1");
    // Three numbers leave all four parts unchanged.
    rect.SetValueString("0.1 0.1 0.1");
    EXPECT_EQ(rect.GetValueString(), "0.5 0.5 1 1");

    const char* names[] = {"x", "y", "w", "h"};
    const char* upper[] = {"X", "Y", "W", "H"};
    const char* subNames[] = {"Viewport.x", "Viewport.y", "Viewport.w", "Viewport.h"};
    const char* subDescs[] = {"Viewport(x)", "Viewport(y)", "Viewport(width)", "Viewport(height)"};
    // Each part is found by lower- or upper-case letter and by index. Its name and description are
    // derived from the rectangle's name.
    for (int i = 0; i < 4; ++i) {
        CPort* sub = rect.GetSubPortByIndex(i);
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(rect.GetSubPort(names[i]), sub);
        EXPECT_EQ(rect.GetSubPort(upper[i]), sub);
        EXPECT_EQ(sub->m_Name, subNames[i]);
        EXPECT_EQ(sub->m_Desc, subDescs[i]);
    }
    // An unknown letter, or an index outside 0..3, gives null.
    EXPECT_EQ(rect.GetSubPort("z"), nullptr);
    EXPECT_EQ(rect.GetSubPortByIndex(4), nullptr);
    EXPECT_EQ(rect.GetSubPortByIndex(-1), nullptr);

    std::unique_ptr<CPort> clone(CPort::Clone(&rect));
    EXPECT_EQ(clone->GetValueString(), "0.5 0.5 1 1");
    // The clone's w part carries the same step as the original's.
    EXPECT_EQ(static_cast<CPortRect*>(clone.get())->m_W.m_Step, rect.m_W.m_Step);
}

TEST(PortText, VectorComponents)
{
    CPortVector v("V", "", {1, 2, 3}, {0.1f, 0.1f, 0.1f}, {-1, -1, -1}, {1, 1, 10});
    // Component letters match in either case. An unknown letter gives an empty string.
    EXPECT_EQ(v.GetComponentString("Y"), "2");
    EXPECT_EQ(v.GetComponentString("x"), "1");
    EXPECT_EQ(v.GetComponentString("w"), "");
    v.SetComponentString("z", "5");
    EXPECT_EQ(v.m_Value[2], 5.0f);
    // The maximum for x is 1, so "5" clamps and x stays at 1, while z, with maximum 10, took 5.
    v.SetComponentString("x", "5");
    EXPECT_EQ(v.m_Value[0], 1.0f);
    // An unparsable text for y and an unknown letter both leave the vector unchanged, as the final
    // "1 2 5" shows.
    v.SetComponentString("y", "abc");
    v.SetComponentString("q", "0");
    EXPECT_EQ(v.GetValueString(), "1 2 5");

    // Every class but the vector ignores the component.
    CPortFloat f("F", "", 0, 0, 0, 10);
    // The range of f is 0..10, so 4 is stored as the whole value, and reading any component name
    // returns it.
    f.SetComponentString("z", "4");
    EXPECT_EQ(f.GetComponentString("anything"), "4");
}
