#include "app/xmlnesting.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// One walk over the text: a position and the parser's small grammar, with the element
// levels counted instead of recursed into. Every step returns false where the parser
// would stop reading (an error or the end of the text).
class CNestingWalk {
public:
    explicit CNestingWalk(const QByteArray& text) : m_pText(text.constData()), m_Size(text.size())
    {
    }

    bool Deeper(int limit)
    {
        m_Limit = limit;
        SkipWhiteSpace();
        // The document: markup after markup; text outside every element ends the read.
        while (More() && At(0) == '<') {
            if (!Node() || m_Deeper)
                return m_Deeper;
            while (m_Depth > 0) {
                if (!Content() || m_Deeper)
                    return m_Deeper;
            }
            SkipWhiteSpace();
        }
        return m_Deeper;
    }

private:
    bool More() const { return m_Pos < m_Size; }
    unsigned char At(int offset) const
    {
        return m_Pos + offset < m_Size ? static_cast<unsigned char>(m_pText[m_Pos + offset]) : 0;
    }
    bool StartsWith(const char* prefix, bool ignoreCase = false) const
    {
        const int n = int(std::strlen(prefix));
        if (m_Pos + n > m_Size)
            return false;
        for (int i = 0; i < n; ++i) {
            const unsigned char a = At(i);
            const unsigned char b = static_cast<unsigned char>(prefix[i]);
            if (ignoreCase ? std::tolower(a) != std::tolower(b) : a != b)
                return false;
        }
        return true;
    }
    // The parser's letters: ASCII letters, and every byte from 127 up.
    static bool IsAlpha(unsigned char c) { return c < 127 ? std::isalpha(c) != 0 : true; }
    static bool IsAlphaNum(unsigned char c) { return c < 127 ? std::isalnum(c) != 0 : true; }
    static bool IsWhiteSpace(unsigned char c)
    {
        return std::isspace(c) != 0 || c == '\n' || c == '\r';
    }
    static bool IsNameChar(unsigned char c)
    {
        return IsAlphaNum(c) || c == '_' || c == '-' || c == '.' || c == ':';
    }

    // White space, and the three byte-order-mark-like sequences the parser skips as such.
    void SkipWhiteSpace()
    {
        while (More()) {
            if (At(0) == 0xEF && At(1) == 0xBB && At(2) == 0xBF)
                m_Pos += 3;
            else if (At(0) == 0xEF && At(1) == 0xBF && (At(2) == 0xBE || At(2) == 0xBF))
                m_Pos += 3;
            else if (IsWhiteSpace(At(0)))
                ++m_Pos;
            else
                return;
        }
    }
    bool Find(const char* end)
    {
        const char* at = static_cast<const char*>(
            memmem(m_pText + m_Pos, size_t(m_Size - m_Pos), end, std::strlen(end)));
        if (!at) {
            m_Pos = m_Size;
            return false;
        }
        m_Pos = int(at - m_pText) + int(std::strlen(end));
        return true;
    }
    // A name: a letter or "_" first.
    bool Name()
    {
        if (!More() || !(IsAlpha(At(0)) || At(0) == '_'))
            return false;
        while (More() && IsNameChar(At(0)))
            ++m_Pos;
        return More();
    }
    // One character of text or of a quoted value: a whole UTF-8 sequence, or an entity.
    // A numeric entity runs to the first ";" and is taken when the characters just
    // before it are digits back to a "#" (or hexadecimal digits back to an "x"),
    // whatever lies before those: quotes, "<" and markup included.
    bool Char()
    {
        const unsigned char c = At(0);
        int length = 1;
        if (c >= 0xC2 && c < 0xE0)
            length = 2;
        else if (c >= 0xE0 && c < 0xF0)
            length = 3;
        else if (c >= 0xF0 && c < 0xF5)
            length = 4;
        if (length > 1 || c != '&') {
            m_Pos = std::min(m_Pos + length, m_Size);
            return true;
        }
        if (At(1) == '#' && At(2) != 0) {
            const bool hex = At(2) == 'x';
            if (hex && At(3) == 0)
                return false;
            const int from = m_Pos + (hex ? 3 : 2);
            const char* semicolon =
                static_cast<const char*>(std::memchr(m_pText + from, ';', size_t(m_Size - from)));
            if (!semicolon)
                return false;
            const char stop = hex ? 'x' : '#';
            for (const char* q = semicolon - 1; *q != stop; --q) {
                const bool digit = hex ? std::isxdigit(static_cast<unsigned char>(*q)) != 0
                                       : (*q >= '0' && *q <= '9');
                if (!digit)
                    return false;
            }
            m_Pos = int(semicolon - m_pText) + 1;
            return true;
        }
        for (const char* entity : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
            if (StartsWith(entity)) {
                m_Pos += int(std::strlen(entity));
                return true;
            }
        }
        ++m_Pos;
        return true;
    }
    // name = value; the value quoted (entities read) or bare up to white space, "/" or ">".
    bool Attribute()
    {
        SkipWhiteSpace();
        if (!Name())
            return false;
        SkipWhiteSpace();
        if (!More() || At(0) != '=')
            return false;
        ++m_Pos;
        SkipWhiteSpace();
        if (!More())
            return false;
        const unsigned char quote = At(0);
        if (quote == '"' || quote == '\'') {
            ++m_Pos;
            while (More() && At(0) != quote) {
                if (!Char())
                    return false;
            }
            ++m_Pos;
            return More();
        }
        while (More() && !IsWhiteSpace(At(0)) && At(0) != '/' && At(0) != '>') {
            if (At(0) == '"' || At(0) == '\'')
                return false;
            ++m_Pos;
        }
        return true;
    }
    // "<?xml": only the version, encoding and standalone values are read as attributes
    // (quotes kept); anything else is passed over up to white space or ">".
    bool Declaration()
    {
        m_Pos += 5;
        while (More()) {
            if (At(0) == '>') {
                ++m_Pos;
                return true;
            }
            SkipWhiteSpace();
            if (StartsWith("version", true) || StartsWith("encoding", true) ||
                StartsWith("standalone", true)) {
                if (!Attribute())
                    return false;
            } else {
                while (More() && At(0) != '>' && !IsWhiteSpace(At(0)))
                    ++m_Pos;
            }
        }
        return false;
    }
    // An element: one level more from its start tag on (the parser keeps an element whose
    // tag breaks off), one less again when the tag closes it at once ("/>").
    bool Element()
    {
        if (++m_Depth > m_Limit)
            m_Deeper = true;
        ++m_Pos;
        if (!Name())
            return false;
        for (;;) {
            SkipWhiteSpace();
            if (!More())
                return false;
            if (At(0) == '/') {
                if (At(1) != '>')
                    return false;
                m_Pos += 2;
                --m_Depth;
                return true;
            }
            if (At(0) == '>') {
                ++m_Pos;
                return true;
            }
            if (!Attribute())
                return false;
        }
    }
    // A node that starts at "<", told apart as the parser does.
    bool Node()
    {
        if (StartsWith("<?xml", true))
            return Declaration();
        if (StartsWith("<!--")) {
            Find("-->");
            return More();
        }
        if (StartsWith("<![CDATA[")) {
            m_Pos += 9;
            return Find("]]>") && More();
        }
        if (!StartsWith("<!") && (IsAlpha(At(1)) || At(1) == '_'))
            return Element();
        // Unknown markup, "<!DOCTYPE ...>" among it, runs to the next ">".
        Find(">");
        return true;
    }
    // The content of the innermost open element up to one step: text, a node, or its
    // end tag (which closes it when the name matches; otherwise the parser stops).
    bool Content()
    {
        SkipWhiteSpace();
        if (!More())
            return false;
        if (At(0) != '<') {
            while (More() && At(0) != '<') {
                if (!Char())
                    return false;
            }
            return More();
        }
        if (StartsWith("</")) {
            m_Pos += 2;
            while (More() && !IsWhiteSpace(At(0)) && At(0) != '>')
                ++m_Pos;
            SkipWhiteSpace();
            if (!More() || At(0) != '>')
                return false;
            ++m_Pos;
            --m_Depth;
            return true;
        }
        return Node();
    }

    const char* m_pText;
    int m_Size;
    int m_Pos = 0;
    int m_Depth = 0;
    int m_Limit = 0;
    bool m_Deeper = false;
};

} // namespace

bool NestsDeeperThan(const QByteArray& text, int limit)
{
    return CNestingWalk(text).Deeper(limit);
}
