// The nesting that TinyXML will read, measured before it parses: never less than the
// parser goes, byte for byte, whatever hides closers or openers from a simpler scan.
#include "app/xmlnesting.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

namespace {

// The element levels of the tree the parser built (it keeps what it read before an
// error). Only called on shallow texts.
int TreeDepth(const TiXmlNode* node)
{
    int deepest = 0;
    for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling())
        deepest = std::max(deepest, TreeDepth(child));
    return deepest + (node->ToElement() ? 1 : 0);
}

int ParserDepth(const QByteArray& text)
{
    TiXmlDocument document;
    document.Parse(text.constData(), nullptr, TIXML_ENCODING_UTF8);
    return TreeDepth(&document);
}

// Reports exactly the parser's depth: deeper than one level less, not deeper than it.
void ExpectParserDepth(const QByteArray& text, const std::string& name)
{
    const int depth = ParserDepth(text);
    EXPECT_TRUE(NestsDeeperThan(text, depth - 1)) << name << ": the parser reads " << depth;
    EXPECT_FALSE(NestsDeeperThan(text, depth)) << name << ": the parser reads " << depth;
}

TEST(XmlNestingTest, EveryByteAfterALessThanSignIsReadAsTheParserReadsIt)
{
    // 127 (DEL) and every byte above start an element name for the parser.
    for (int byte = 1; byte < 256; ++byte) {
        QByteArray text = "<zqstats>";
        for (int i = 0; i < 40; ++i)
            text += '<' + QByteArray(1, char(byte)) + '>';
        ExpectParserDepth(text, "byte " + std::to_string(byte));
    }
    // Every byte before the quote of a value: white space the parser skips or not.
    for (int byte = 1; byte < 128; ++byte) {
        QByteArray text = "<zqstats>";
        for (int i = 0; i < 40; ++i)
            text += "<a x=" + QByteArray(1, char(byte)) + "\"></a>\">";
        ExpectParserDepth(text, "byte " + std::to_string(byte) + " before a quote");
    }
}

TEST(XmlNestingTest, WhatHidesMarkupFromAPlainScanIsReadAsTheParserReadsIt)
{
    const struct {
        const char* name;
        QByteArray unit; // repeated 40 times inside the root
    } cases[] = {
        {"plain", "<a>"},
        {"attributes in both quotes", "<a x=\"1\" y='2'>"},
        {"\"/>\" inside values", "<a x=\"/>\" y='/>'>"},
        {"closer inside a comment", "<a><!--</a>-->"},
        {"closer inside CDATA", "<a><![CDATA[</a>]]>"},
        {"closer inside a value", "<a x=\"</a>\">"},
        {"entity over the closing quote of a value", "<a x=\"&#x\"></a>x1;\">"},
        {"decimal entity over the closing quote", "<a x='&#'></a>#12;'>"},
        {"entity in text over a comment opener", "<a>&#x<!--x1;"},
        {"entity in text over a closer", "<a>&#</a>#1;"},
        {"malformed entity ends the read", "<a>&#x</a>g;"},
        {"named entities", "<a x=\"&quot;&apos;&amp;\">&lt;&gt;"},
        {"byte-order marks as white space", "<a x=\xEF\xBB\xBF\"></a>\">"},
        {"declaration ends at the first >", "<?xml a=\"><a>"},
        {"declaration values keep their quotes", "<?xml version=\"><a>\"?><a>"},
        {"unknown markup", "<!DOCTYPE </a>><a>"},
        {"end tags with blanks", "<a></a ><a>"},
        {"UTF-8 names and text", "<\xC3\xA9>\xE2\x82\xAC"},
        {"self-closing", "<a/>"},
        {"closed at once", "<a></a>"},
        {"element inside a value", "<b x=\"<a>\"/>"},
        {"element inside a comment", "<!--<a>-->"},
        {"space after the less-than sign", "< a>"},
    };
    for (const auto& c : cases) {
        QByteArray text = "<zqstats>";
        for (int i = 0; i < 40; ++i)
            text += c.unit;
        ExpectParserDepth(text, c.name);
    }
}

TEST(XmlNestingTest, AStatisticsFileIsShallow)
{
    const QByteArray text =
        "<zqstats installdate=\"2024-01-01\" opengl=\"a &lt;b&gt;, c\" c=\"1\">\n"
        "    <screensaver runcount=\"1\" />\n"
        "    <config runcount=\"2\" />\n"
        "</zqstats>\n";
    EXPECT_FALSE(NestsDeeperThan(text, 2));
    EXPECT_TRUE(NestsDeeperThan(text, 1));
    EXPECT_FALSE(NestsDeeperThan(QByteArray(), 0));
}

} // namespace
