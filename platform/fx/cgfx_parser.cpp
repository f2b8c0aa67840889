// The effect-file parser. Sections, in file order:
//   1. limits and number literals
//   2. class Parser: cursor, messages, blanking, bracket-depth and macro-size checks,
//      the uniform parameters of functions (for compile arguments)
//   3. sources and #include (ParseSource, Directive)
//   4. top level and declarations (TopLevel, Annotations, Declaration)
//   5. techniques, passes and state assignments (TechniqueBlock .. StateValue)
//   6. constant expressions for initialisers and arguments (Expr .. Primary)
//   7. type names and the entry point (ParseTypeName, ParseEffect)
#include "platform/fx/cgfx_parser.h"

#include "platform/fx/cgfx_lexer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace platform::fx {

namespace {

// Limits that keep hostile text from using unbounded time or memory.
constexpr int kMaxExprDepth = 64;
// Counts all open bracket kinds together across a whole source; CheckNesting enforces it before
// any parsing.
constexpr int kMaxNesting = 256;
// Prefix operators in a row ("- - - x", "!!!!x"): the shader compiler takes one
// recursion per operator.
constexpr int kMaxOperatorRun = 256;
// Counted in estimated tokens; held as a double so the products of large factors in the macro
// checks do not overflow an integer.
constexpr double kMaxMacroExpansion = 1 << 20;
// Largest array size a declaration may state; sixteen times it caps the components one brace list
// or constructor may gather.
constexpr size_t kMaxArraySize = 65536;
// Upper bound in bytes, applied to the main text and to each include separately.
constexpr size_t kMaxTextSize = 8u << 20;

// Suffixes are stripped first. For hex only u/l are stripped, because f is a hex digit: "0xFF"
// gives 255, while "1.5f" becomes "1.5". Hex values above 2^24 lose precision when converted to
// float.
bool ParseNumber(std::string_view text, float& value)
{
    std::string t(text);
    const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    while (!t.empty() && std::strchr(hex ? "uUlL" : "fFhHxXuUlL", t.back()) != nullptr)
        t.pop_back();
    if (hex) {
        unsigned long long v = 0;
        auto r = std::from_chars(t.data() + 2, t.data() + t.size(), v, 16);
        if (r.ec != std::errc())
            return false;
        value = static_cast<float>(v);
        return true;
    }
    // "1." is a valid literal; from_chars accepts it.
    double d = 0.0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), d);
    if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)
        return false;
    value = static_cast<float>(d);
    return true;
}

// One instance serves one ParseEffect call and writes into the caller's document and listing. Each
// error appends a line to the listing and sets m_Failed. That flag stays set for the rest of the
// run, stops TopLevel's loop, and makes every enclosing ParseSource return false.
class Parser {
public:
    Parser(const IncludeReader& reader, Document& doc, std::string& listing)
        : m_Reader(reader), m_Doc(doc), m_Listing(listing)
    {
    }

    // Parses one source (main text or include) and appends its blanked form.
    bool ParseSource(const std::string& name, const std::string& text, int depth);

private:
    // Peek past the end returns the last token, the TOK_End from the lexer, and Next never moves
    // beyond it. Repeated reads at the end therefore keep returning TOK_End. The token vector must
    // not be empty.
    struct Cursor {
        const std::vector<Token>* toks;
        size_t pos;
        const Token& Peek(size_t ahead = 0) const
        {
            size_t i = pos + ahead;
            return i < toks->size() ? (*toks)[i] : toks->back();
        }
        const Token& Next()
        {
            const Token& t = Peek();
            if (pos + 1 < toks->size())
                ++pos;
            return t;
        }
        bool Is(std::string_view text) const
        {
            const Token& t = Peek();
            // Only punctuation and identifiers can match, so a string or number token whose text
            // happens to be equal never does.
            return (t.kind == TOK_Punct || t.kind == TOK_Identifier) && t.text == text;
        }
        bool AtEnd() const { return Peek().kind == TOK_End; }
    };

    void Error(int line, const std::string& text)
    {
        // The main source has an empty name and is shown as "effect", for example "ERROR:
        // effect:12: ...".
        m_Listing += "ERROR: " + (m_File.empty() ? std::string("effect") : m_File) + ":" +
                     std::to_string(line) + ": " + text + "\n";
        m_Failed = true;
    }

    // Consumes the token only on a match; on a mismatch it reports and leaves the cursor where it
    // was.
    bool Expect(Cursor& c, std::string_view text)
    {
        if (c.Is(text)) {
            c.Next();
            return true;
        }
        Error(c.Peek().line, "'" + std::string(text) + "' expected, found '" +
                                 std::string(c.AtEnd() ? "end of text" : c.Peek().text) + "'");
        return false;
    }

    // Skips a balanced group that starts at the current opener; false at end of text.
    bool SkipBalanced(Cursor& c, std::string_view open, std::string_view close)
    {
        // The cursor must stand on the opener. The do-while consumes at least one token, then
        // counts depth until the matching closer: "( a ( b ) )" consumes all six tokens.
        int depth = 0;
        const int line = c.Peek().line;
        do {
            if (c.AtEnd()) {
                Error(line,
                      "'" + std::string(open) + "' without matching '" + std::string(close) + "'");
                return false;
            }
            const Token& t = c.Next();
            if (t.kind == TOK_Punct && t.text == open)
                ++depth;
            else if (t.kind == TOK_Punct && t.text == close)
                --depth;
        } while (depth > 0);
        return true;
    }

    // Skips to the ';' that ends the current declaration, over nested groups.
    bool SkipToSemicolon(Cursor& c)
    {
        // Semicolons inside brackets are passed over, so "struct S { float a; };" stops at the
        // final ';' after the closing brace.
        int depth = 0;
        while (!c.AtEnd()) {
            const Token& t = c.Next();
            if (t.kind != TOK_Punct)
                continue;
            if (t.text == "{" || t.text == "(" || t.text == "[")
                ++depth;
            else if (t.text == "}" || t.text == ")" || t.text == "]")
                --depth;
            else if (t.text == ";" && depth <= 0)
                return true;
        }
        Error(c.Peek().line, "';' expected at end of text");
        return false;
    }

    // Overwrites [from, to) of the current source's blanked copy with spaces but keeps line
    // breaks, so line numbers in later compiler messages still match. Offsets are token byte
    // offsets, clamped to the text size.
    void Blank(size_t from, size_t to)
    {
        for (size_t i = from; i < to && i < m_Blanked.size(); ++i) {
            if (m_Blanked[i] != '\n' && m_Blanked[i] != '\r')
                m_Blanked[i] = ' ';
        }
    }

    // One pass over all tokens of a source. The run counts consecutive prefix-looking operators
    // whether they are unary or binary, and any other token resets it. Bracket kinds are counted
    // together without being matched.
    bool CheckNesting(const std::vector<Token>& toks)
    {
        int depth = 0;
        int run = 0;
        for (const Token& t : toks) {
            const bool prefix =
                t.kind == TOK_Punct && (t.text == "-" || t.text == "+" || t.text == "!" ||
                                        t.text == "~" || t.text == "++" || t.text == "--");
            run = prefix ? run + 1 : 0;
            if (run > kMaxOperatorRun) {
                Error(t.line, "too many operators in a row");
                return false;
            }
            if (t.kind != TOK_Punct)
                continue;
            if (t.text == "(" || t.text == "[" || t.text == "{") {
                if (++depth > kMaxNesting) {
                    Error(t.line, "brackets nested too deeply");
                    return false;
                }
            } else if (t.text == ")" || t.text == "]" || t.text == "}") {
                --depth;
            }
        }
        return true;
    }
    // The `uniform` parameters of a function, in order, for compile arguments.
    void RecordUniformParameters(const std::string& function, const std::vector<Token>& toks,
                                 size_t from, size_t to)
    {
        if (m_Doc.entryUniforms.count(function) != 0)
            return; // the first definition of an overloaded name counts
        // The entry is created before the scan, so a function with no uniform parameters still
        // gets an empty list and later overloads are skipped.
        std::vector<std::string>& out = m_Doc.entryUniforms[function];
        int depth = 0;
        bool isUniform = false;
        std::string lastName;
        bool nameDone = false;
        // The range runs from the first token after '(' through the closing ')', which acts as the
        // last separator. In "(float4 p : POSITION, uniform float k = 1)" only "k" is recorded.
        for (size_t i = from; i <= to && i < toks.size(); ++i) {
            const Token& t = toks[i];
            const bool end = i == to;
            if (t.kind == TOK_Punct && (t.text == "(" || t.text == "[" || t.text == "{"))
                ++depth;
            if (t.kind == TOK_Punct && (t.text == ")" || t.text == "]" || t.text == "}"))
                --depth;
            // Only commas at depth 0 separate parameters; commas inside an array size or bracket
            // do not.
            if (end || (depth == 0 && t.kind == TOK_Punct && t.text == ",")) {
                if (isUniform && !lastName.empty())
                    out.push_back(lastName);
                isUniform = false;
                lastName.clear();
                nameDone = false;
                continue;
            }
            if (depth != 0)
                continue;
            if (t.kind == TOK_Identifier && t.text == "uniform")
                isUniform = true;
            else if (t.kind == TOK_Punct && (t.text == ":" || t.text == "="))
                nameDone = true;
            else if (t.kind == TOK_Identifier && !nameDone)
                lastName = std::string(t.text);
        }
    }
    void Directive(const Token& t, int depth);
    void TopLevel(Cursor& c, int depth);
    void TechniqueBlock(Cursor& c);
    bool PassBlock(Cursor& c, Pass& pass);
    bool StateList(Cursor& c, std::vector<StateAssignment>& out, bool allowCompile);
    bool StateValue(Cursor& c, StateAssignment& sa, bool allowCompile);
    void Declaration(Cursor& c);
    bool Annotations(Cursor& c);
    // Constant expressions for initialisers and compile arguments.
    bool Expr(Cursor& c, std::vector<float>& out, int depth);
    bool Term(Cursor& c, std::vector<float>& out, int depth);
    bool Unary(Cursor& c, std::vector<float>& out, int depth);
    bool Primary(Cursor& c, std::vector<float>& out, int depth);

    const IncludeReader& m_Reader;
    Document& m_Doc;
    std::string& m_Listing;
    std::string m_File;    // name of the source being parsed
    std::string m_Blanked; // its blanked copy
    bool m_Failed = false;
    int m_IncludeCount = 0;
    std::set<std::string> m_Included;
    std::set<std::string> m_ParamNames;

public:
    // Macro expansion is the shader compiler's, but a chain of definitions that
    // doubles at every step would keep it busy for hours: the size each macro
    // expands to is estimated and a definition beyond kMaxMacroExpansion refused.
    bool CheckMacroSizes()
    {
        std::map<std::string, double> size;
        std::set<std::string> visiting;
        // Size is the sum over the body's identifiers (a macro's own estimated size, or 1 for
        // anything else) plus its other tokens, memoised by name. With "#define A x x", "#define B
        // A A" and each further level doubling, level k estimates 2^k, so the 21st level exceeds
        // the limit.
        std::function<double(const std::string&)> sizeOf = [&](const std::string& name) {
            auto known = size.find(name);
            if (known != size.end())
                return known->second;
            if (visiting.count(name) != 0)
                return 1.0; // a macro does not expand inside itself
            visiting.insert(name);
            double n = 0;
            const Macro& m = m_Macros[name];
            for (const std::string& id : m.identifiers) {
                // A parameter with the same name as a macro counts as 1, since inside the body it
                // stands for its argument.
                n += m_Macros.count(id) != 0 && m.params.count(id) == 0 ? sizeOf(id) : 1.0;
                // Stops adding once the estimate is far beyond the limit, so long chains cannot
                // push the double towards infinity.
                if (n > 1e12)
                    break;
            }
            n += m.otherTokens;
            visiting.erase(name);
            size[name] = n;
            return n;
        };
        // Macros are visited in name order, and the first one over the limit is reported.
        for (const auto& entry : m_Macros) {
            if (sizeOf(entry.first) > kMaxMacroExpansion) {
                Error(entry.second.line, "macro '" + entry.first + "' expands too far");
                return false;
            }
        }
        return true;
    }

private:
    // A function-like macro that uses a parameter k times, called inside itself n
    // deep, expands to k^n copies.
    void CheckNestedMacroCalls(const std::vector<Token>& toks)
    {
        // Each '(' pushes a factor: the maxParamUses of the macro named just before it, or 1. The
        // product of the open factors estimates the copies made at that depth. F(a) using a twice,
        // nested 21 deep, gives 2^21 and is refused.
        std::vector<double> stack;
        double product = 1.0;
        for (size_t i = 0; i < toks.size(); ++i) {
            const Token& t = toks[i];
            if (t.kind == TOK_Punct && t.text == "(") {
                double factor = 1.0;
                // Only macros recorded so far count, including those from includes already parsed.
                // Directive lines are single tokens, so their parentheses are never seen here.
                if (i > 0 && toks[i - 1].kind == TOK_Identifier) {
                    auto m = m_Macros.find(std::string(toks[i - 1].text));
                    if (m != m_Macros.end())
                        factor = std::max(1.0, m->second.maxParamUses);
                }
                stack.push_back(factor);
                product *= factor;
                if (product > kMaxMacroExpansion) {
                    Error(t.line, "nested macro calls expand too far");
                    return;
                }
            } else if (t.kind == TOK_Punct && t.text == ")" && !stack.empty()) {
                product /= stack.back();
                stack.pop_back();
            }
        }
    }

    // Summary of one #define. maxParamUses is the most times any single parameter appears in the
    // body, identifiers lists every body identifier in order including parameters, and otherTokens
    // counts the rest.
    struct Macro {
        double maxParamUses = 0;
        std::vector<std::string> identifiers; // in the body
        std::set<std::string> params;
        double otherTokens = 0;
        int line = 0;
    };

    // Receives the directive text after "define" and tokenizes it on its own, so the offsets here
    // are relative to that text.
    void RecordMacro(std::string_view rest, int line)
    {
        std::vector<Token> toks;
        std::string err;
        int errLine = 0;
        if (!Tokenize(rest, toks, err, errLine) || toks.empty() || toks[0].kind != TOK_Identifier)
            return; // the shader compiler reports malformed directives
        Macro m;
        m.line = line;
        size_t i = 1;
        // A parameter list only when '(' follows the name directly.
        if (toks.size() > 1 && toks[1].kind == TOK_Punct && toks[1].text == "(" &&
            toks[1].offset == toks[0].offset + toks[0].text.size()) {
            // Every identifier up to ')' is a parameter; the increment below then steps past the
            // ')'.
            for (i = 2; i < toks.size() && !(toks[i].kind == TOK_Punct && toks[i].text == ")");
                 ++i) {
                if (toks[i].kind == TOK_Identifier)
                    m.params.insert(std::string(toks[i].text));
            }
            ++i;
        }
        std::map<std::string, double> uses;
        for (; i < toks.size(); ++i) {
            if (toks[i].kind == TOK_Identifier) {
                m.identifiers.push_back(std::string(toks[i].text));
                if (m.params.count(m.identifiers.back()) != 0)
                    m.maxParamUses = std::max(m.maxParamUses, ++uses[m.identifiers.back()]);
            } else if (toks[i].kind != TOK_End) {
                m.otherTokens += 1;
            }
        }
        // A redefinition replaces the earlier entry.
        m_Macros[std::string(toks[0].text)] = std::move(m);
    }

    std::map<std::string, Macro> m_Macros;
};

bool Parser::ParseSource(const std::string& name, const std::string& text, int depth)
{
    std::vector<Token> toks;
    std::string err;
    int errLine = 0;
    // Directive calls ParseSource again for includes in the middle of a parse, so the current file
    // name and blanked copy are saved here and restored at the end.
    const std::string savedFile = m_File;
    std::string savedBlanked;
    savedBlanked.swap(m_Blanked);
    m_File = name;
    m_Blanked = text;
    // The slot is an index, not a reference, because nested includes push more sources while this
    // one is parsed. Sources are listed in the order they start: the main text first, then each
    // include where it is reached.
    const size_t slot = m_Doc.sources.size();
    m_Doc.sources.push_back(Source{name, std::string()});
    if (!Tokenize(text, toks, err, errLine)) {
        Error(errLine, err);
    } else if (!CheckNesting(toks)) {
        // The shader compiler parses recursively; deep nesting or long runs of prefix
        // operators would exhaust its stack.
    } else {
        Cursor c{&toks, 0};
        TopLevel(c, depth);
        if (!m_Failed)
            CheckNestedMacroCalls(toks);
    }
    // The blanked copy is stored even after a failure.
    m_Doc.sources[slot].blanked.swap(m_Blanked);
    m_Blanked.swap(savedBlanked);
    m_File = savedFile;
    // The flag is shared, so a failure inside an include also makes its includer return false.
    return !m_Failed;
}

void Parser::Directive(const Token& t, int depth)
{
    // #include "name" or <name>; other directives are the shader compiler's.
    std::string_view d = t.text.substr(1);
    size_t i = 0;
    while (i < d.size() && (d[i] == ' ' || d[i] == '\t'))
        ++i;
    if (d.substr(i, 6) == "define") {
        RecordMacro(d.substr(i + 6), t.line);
        return;
    }
    if (d.substr(i, 7) != "include")
        return;
    i += 7;
    while (i < d.size() && (d[i] == ' ' || d[i] == '\t'))
        ++i;
    if (i >= d.size() || (d[i] != '"' && d[i] != '<')) {
        Error(t.line, "#include expects \"name\"");
        return;
    }
    // The name runs to the first closing mark: #include <a.fxh> gives "a.fxh".
    const char close = d[i] == '"' ? '"' : '>';
    const size_t end = d.find(close, i + 1);
    if (end == std::string_view::npos) {
        Error(t.line, "#include name is not terminated");
        return;
    }
    const std::string name(d.substr(i + 1, end - i - 1));
    // A name seen before is skipped without counting against the limits, which also stops include
    // cycles.
    if (m_Included.count(name) != 0)
        return; // each include is read and parsed once
    // depth is the nesting level, 0 for the main text.
    if (depth >= kMaxIncludeDepth || m_IncludeCount >= kMaxIncludes) {
        Error(t.line, "too many nested or repeated includes at \"" + name + "\"");
        return;
    }
    std::string text;
    std::string error;
    // An unset reader is reported like a read failure.
    if (!m_Reader || !m_Reader(name, text, error)) {
        Error(t.line, "cannot open include \"" + name + "\"" + (error.empty() ? "" : ": " + error));
        return;
    }
    if (text.size() > kMaxTextSize) {
        Error(t.line, "include \"" + name + "\" is too large");
        return;
    }
    m_Included.insert(name);
    ++m_IncludeCount;
    // The return value is not needed; m_Failed carries any failure and ends the includer's
    // TopLevel loop.
    ParseSource(name, text, depth + 1);
}

// Dispatches each top-level item until the end of the text or the first error. Only directives
// reached at this level are handled, because SkipBalanced and SkipToSemicolon pass over any inside
// skipped groups.
void Parser::TopLevel(Cursor& c, int depth)
{
    while (!c.AtEnd() && !m_Failed) {
        const Token& t = c.Peek();
        if (t.kind == TOK_Directive) {
            c.Next();
            Directive(t, depth);
            continue;
        }
        // Stray semicolons, including the one after a cbuffer's closing brace, are dropped here.
        if (c.Is(";")) {
            c.Next();
            continue;
        }
        if (t.kind == TOK_Identifier &&
            (t.text == "technique" || t.text == "technique10" || t.text == "technique11")) {
            TechniqueBlock(c);
            continue;
        }
        if (t.kind == TOK_Identifier &&
            (t.text == "struct" || t.text == "typedef" || t.text == "cbuffer" ||
             t.text == "tbuffer" || t.text == "interface")) {
            // Type definitions; a struct-typed global declared with them is not a
            // parameter this layer can set.
            if (t.text == "cbuffer" || t.text == "tbuffer") {
                // Skips the keyword, the name and any register binding up to '{', then the body,
                // so variables inside constant buffers never become parameters.
                c.Next();
                while (!c.AtEnd() && !c.Is("{"))
                    c.Next();
                SkipBalanced(c, "{", "}");
                continue;
            }
            SkipToSemicolon(c);
            continue;
        }
        // A number, string or punctuation mark cannot start a declaration.
        if (t.kind != TOK_Identifier) {
            Error(t.line, "unexpected '" + std::string(t.text) + "'");
            return;
        }
        Declaration(c);
    }
}

// The cursor must stand on '<'. The first '>' outside braces ends the list; string values are
// single tokens, so a '>' inside one does not.
bool Parser::Annotations(Cursor& c)
{
    // < type name = value; ... >: skipped, they carry nothing the layer uses.
    const int line = c.Peek().line;
    c.Next();
    while (!c.AtEnd()) {
        if (c.Is(">")) {
            c.Next();
            return true;
        }
        if (c.Is("{")) {
            if (!SkipBalanced(c, "{", "}"))
                return false;
            continue;
        }
        c.Next();
    }
    Error(line, "annotation without closing '>'");
    return false;
}

void Parser::Declaration(Cursor& c)
{
    // Kept so a texture declaration can be blanked from its first qualifier through its ';'.
    const size_t declStart = c.Peek().offset;
    bool isStatic = false;
    bool isConst = false;
    static const char* const kQualifiers[] = {
        "uniform", "extern", "shared", "volatile", "inline",          "row_major",  "column_major",
        "precise", "in",     "out",    "inout",    "nointerpolation", "groupshared"};
    // static and const are remembered, and the other listed qualifiers are consumed and ignored;
    // the first other identifier is the type.
    for (;;) {
        const Token& t = c.Peek();
        if (t.kind != TOK_Identifier)
            break;
        if (t.text == "static") {
            isStatic = true;
        } else if (t.text == "const") {
            isConst = true;
        } else {
            bool q = false;
            for (const char* k : kQualifiers)
                q = q || t.text == k;
            if (!q)
                break;
        }
        c.Next();
    }
    const Token typeTok = c.Peek();
    if (typeTok.kind != TOK_Identifier) {
        Error(typeTok.line, "type name expected");
        return;
    }
    c.Next();
    std::string typeName(typeTok.text);
    // "unsigned int" is read as "int".
    if (typeName == "unsigned" && c.Peek().kind == TOK_Identifier) {
        typeName = std::string(c.Next().text);
    }
    if (c.Is("<")) { // vector<float, 4> and the like
        if (!SkipBalanced(c, "<", ">"))
            return;
    }
    EBaseType base = BT_Unknown;
    int rows = 1;
    int cols = 1;
    ESamplerDim dim = SD_None;
    const bool builtin = ParseTypeName(typeName, base, rows, cols, dim);
    // Any name that is not a built-in type is taken as a struct name.
    if (!builtin)
        base = BT_Struct;

    // One pass per declarator: "float a, b;" loops twice with the same type and qualifiers.
    for (;;) {
        const Token nameTok = c.Peek();
        if (nameTok.kind != TOK_Identifier) {
            Error(nameTok.line, "name expected after '" + typeName + "'");
            return;
        }
        c.Next();
        if (c.Is("(")) {
            // A function: parameter list, optional semantic, body or ';'.
            const size_t paramsStart = c.pos;
            if (!SkipBalanced(c, "(", ")"))
                return;
            RecordUniformParameters(std::string(nameTok.text), *c.toks, paramsStart + 1, c.pos - 1);
            // Each ':' is followed by one token, such as a semantic, plus an optional
            // parenthesised argument list.
            while (c.Is(":")) {
                c.Next();
                c.Next();
                if (c.Is("("))
                    SkipBalanced(c, "(", ")");
            }
            if (c.Is("{"))
                SkipBalanced(c, "{", "}");
            else
                Expect(c, ";");
            return;
        }
        Parameter p;
        p.name = std::string(nameTok.text);
        p.typeName = typeName;
        p.base = base;
        p.rows = rows;
        p.cols = cols;
        p.samplerDim = dim;
        p.line = nameTok.line;
        p.file = m_File;
        // Each bracket pair is one dimension. "[]" marks the array to be sized from its
        // initialiser, and a second pair is refused. The negated test rejects NaN as well as
        // values below 1, and the cast truncates, so a size of 2.5 becomes 2.
        while (c.Is("[")) {
            c.Next();
            std::vector<float> v;
            if (c.Is("]")) {
                p.arraySize = -1; // sized by the initialiser
            } else if (!Expr(c, v, 0) || v.size() != 1 || !(v[0] >= 1.0f) ||
                       v[0] > static_cast<float>(kMaxArraySize)) {
                Error(nameTok.line, "bad array size for '" + p.name + "'");
                return;
            } else if (p.arraySize != 0) {
                Error(nameTok.line, "multi-dimensional array '" + p.name + "' is not supported");
                return;
            } else {
                p.arraySize = static_cast<int>(v[0]);
            }
            if (!Expect(c, "]"))
                return;
        }
        // A register(...) or packoffset(...) binding is skipped without setting the semantic; the
        // last plain semantic wins.
        while (c.Is(":")) {
            c.Next();
            const Token& s = c.Next();
            if (s.kind != TOK_Identifier) {
                Error(s.line, "semantic expected after ':'");
                return;
            }
            if (c.Is("(")) { // register(c0), packoffset(...)
                if (!SkipBalanced(c, "(", ")"))
                    return;
            } else {
                p.semantic = std::string(s.text);
            }
        }
        if (c.Is("<") && !Annotations(c))
            return;
        if (c.Is("=")) {
            const size_t eqOffset = c.Peek().offset;
            c.Next();
            // The states are parsed with compile disallowed. The whole region from '=' through '}'
            // is then blanked, so the compiler sees a plain sampler declaration.
            if (c.Is("sampler_state")) {
                c.Next();
                if (p.base != BT_Sampler) {
                    Error(nameTok.line, "sampler_state for '" + p.name + "', which is no sampler");
                    return;
                }
                if (!Expect(c, "{"))
                    return;
                if (!StateList(c, p.samplerStates, false))
                    return;
                // Taken before Expect consumes the brace; the token vector does not change, so the
                // reference stays valid.
                const Token& close = c.Peek();
                if (!Expect(c, "}"))
                    return;
                Blank(eqOffset, close.offset + 1);
            } else {
                std::vector<float> v;
                const size_t start = c.pos;
                // Defaults are a flat list of components: "float2 v = {1, 2}" gives {1, 2}.
                if (Expr(c, v, 0)) {
                    p.hasDefault = true;
                    p.defaults = std::move(v);
                } else {
                    // Not a constant the layer can evaluate: the compiler keeps its
                    // own view of it; the parameter starts at zero.
                    c.pos = start;
                    int depth = 0;
                    while (!c.AtEnd()) {
                        if (c.Is("(") || c.Is("{") || c.Is("["))
                            ++depth;
                        else if (c.Is(")") || c.Is("}") || c.Is("]"))
                            --depth;
                        else if (depth <= 0 && (c.Is(",") || c.Is(";")))
                            break;
                        c.Next();
                    }
                }
            }
        }
        if (p.arraySize < 0) {
            const size_t per = static_cast<size_t>(p.rows * p.cols);
            // Element count is components divided by rows*cols: "float4 a[] = {1,2,3,4,5,6,7,8}"
            // gives 8 / 4 = 2. Leftover components are dropped by the integer division, and fewer
            // than one element's worth is an error.
            p.arraySize = static_cast<int>(per ? p.defaults.size() / per : 0);
            if (p.arraySize <= 0) {
                Error(nameTok.line, "cannot size array '" + p.name + "'");
                return;
            }
        }
        // Only globals that are neither static, const nor strings become settable parameters.
        const bool isUniformGlobal = !isStatic && !isConst && base != BT_String;
        if (isUniformGlobal) {
            // The name set spans the main text and every include, so a name declared in two
            // sources is a redefinition.
            if (!m_ParamNames.insert(p.name).second) {
                Error(nameTok.line, "redefinition of '" + p.name + "'");
                return;
            }
            m_Doc.parameters.push_back(std::move(p));
        }
        if (c.Is(",")) {
            c.Next();
            continue;
        }
        // Computed before Expect consumes the ';', so the blank covers it; nothing is blanked if
        // the ';' is missing.
        const size_t end = c.Peek().offset + 1;
        if (Expect(c, ";") && base == BT_Texture)
            Blank(declStart, end); // the shader compiler has no texture objects
        return;
    }
}

void Parser::TechniqueBlock(Cursor& c)
{
    // Kept so the whole technique can be blanked after it parses successfully.
    const size_t start = c.Peek().offset;
    Technique tech;
    tech.line = c.Peek().line;
    c.Next();
    if (c.Peek().kind == TOK_Identifier)
        tech.name = std::string(c.Next().text);
    if (c.Is("<") && !Annotations(c))
        return;
    if (!Expect(c, "{"))
        return;
    // Only pass blocks may appear inside a technique.
    while (!c.AtEnd() && !c.Is("}")) {
        if (!c.Is("pass")) {
            Error(c.Peek().line, "'pass' expected in technique '" + tech.name + "', found '" +
                                     std::string(c.Peek().text) + "'");
            return;
        }
        Pass pass;
        if (!PassBlock(c, pass))
            return;
        tech.passes.push_back(std::move(pass));
    }
    // The blank ends after the closing brace, or after a following ';' if there is one.
    size_t end = c.Peek().offset + 1;
    if (!Expect(c, "}"))
        return;
    if (c.Is(";")) {
        end = c.Peek().offset + 1;
        c.Next();
    }
    // The shader compiler never sees techniques; the technique is stored only after all its passes
    // have parsed.
    Blank(start, end);
    m_Doc.techniques.push_back(std::move(tech));
}

bool Parser::PassBlock(Cursor& c, Pass& pass)
{
    pass.line = c.Peek().line;
    c.Next();
    if (c.Peek().kind == TOK_Identifier)
        pass.name = std::string(c.Next().text);
    if (c.Is("<") && !Annotations(c))
        return false;
    if (!Expect(c, "{"))
        return false;
    // Compile statements are allowed only here, inside passes.
    if (!StateList(c, pass.states, true))
        return false;
    if (!Expect(c, "}"))
        return false;
    if (c.Is(";"))
        c.Next();
    return true;
}

bool Parser::StateList(Cursor& c, std::vector<StateAssignment>& out, bool allowCompile)
{
    // Stops at '}' without consuming it; the caller expects it.
    while (!c.AtEnd() && !c.Is("}")) {
        if (c.Is(";")) {
            c.Next();
            continue;
        }
        const Token& nameTok = c.Peek();
        if (nameTok.kind != TOK_Identifier) {
            Error(nameTok.line, "state name expected, found '" + std::string(nameTok.text) + "'");
            return false;
        }
        c.Next();
        StateAssignment sa;
        sa.name = std::string(nameTok.text);
        sa.line = nameTok.line;
        sa.file = m_File;
        // An index, as in "Texture[1] = <t>;", must evaluate to one value from 0 to 1024; the cast
        // truncates fractions.
        if (c.Is("[")) {
            c.Next();
            std::vector<float> v;
            if (!Expr(c, v, 0) || v.size() != 1 || v[0] < 0.0f || v[0] > 1024.0f) {
                Error(nameTok.line, "bad index for state '" + sa.name + "'");
                return false;
            }
            sa.index = static_cast<int>(v[0]);
            if (!Expect(c, "]"))
                return false;
        }
        if (!Expect(c, "="))
            return false;
        if (!StateValue(c, sa, allowCompile))
            return false;
        out.push_back(std::move(sa));
    }
    // Expr can fail quietly, so the shared flag decides the result.
    return !m_Failed;
}

// A state value takes one of three shapes: a compile statement, a single "<name>" reference, or a
// flattened list of atoms.
bool Parser::StateValue(Cursor& c, StateAssignment& sa, bool allowCompile)
{
    if (c.Is("compile")) {
        if (!allowCompile) {
            Error(sa.line, "compile statement outside a pass");
            return false;
        }
        c.Next();
        const Token& prof = c.Next();
        // "compile vs_2_0 VS(1, float2(0, 1))" stores profile vs_2_0, entry VS and the arguments
        // {1} and {0, 1}.
        const Token& entry = c.Next();
        if (prof.kind != TOK_Identifier || entry.kind != TOK_Identifier) {
            Error(sa.line, "'compile <profile> <entry>(...)' expected for '" + sa.name + "'");
            return false;
        }
        sa.isCompile = true;
        sa.profile = std::string(prof.text);
        sa.entry = std::string(entry.text);
        if (!Expect(c, "("))
            return false;
        // Each argument must be a constant expression; a trailing comma before ')' is accepted.
        while (!c.AtEnd() && !c.Is(")")) {
            std::vector<float> v;
            if (!Expr(c, v, 0)) {
                Error(sa.line, "compile arguments of '" + sa.entry + "' must be constants");
                return false;
            }
            sa.args.push_back(std::move(v));
            if (c.Is(","))
                c.Next();
            else
                break;
        }
        if (!Expect(c, ")"))
            return false;
        // Unlike other values, a compile statement must end with ';'.
        return Expect(c, ";");
    }
    if (c.Is("<")) { // Texture = <tex>;
        c.Next();
        // The token inside the angle brackets is taken as the name whatever its kind.
        const Token& t = c.Next();
        StateAtom a;
        a.ident = std::string(t.text);
        sa.atoms.push_back(a);
        if (!Expect(c, ">"))
            return false;
        return Expect(c, ";");
    }
    // Flatten constructors, braces and parentheses into atoms.
    int depth = 0;
    // Each '-' toggles negation for the next number: "- -1" gives 1. An identifier atom clears the
    // flag without applying it.
    bool negate = false;
    while (!c.AtEnd()) {
        const Token& t = c.Peek();
        if (t.kind == TOK_Punct) {
            if (t.text == ";" && depth == 0)
                break;
            if (t.text == "}" && depth == 0)
                break; // a missing ';' before the end of the block is tolerated
            // Brackets and braces only group: "float4(1, 0, 0, 1)" yields four number atoms, and
            // "RED | GREEN" yields two identifier atoms.
            if (t.text == "(" || t.text == "{")
                ++depth;
            else if (t.text == ")" || t.text == "}")
                --depth;
            else if (t.text == "-")
                negate = !negate;
            else if (t.text != "," && t.text != "+" && t.text != "|") {
                Error(t.line,
                      "unexpected '" + std::string(t.text) + "' in state '" + sa.name + "'");
                return false;
            }
            // A '}' at depth 0 has already ended the value, so only a surplus ')' can reach here.
            if (depth < 0) {
                Error(t.line, "unbalanced ')' in state '" + sa.name + "'");
                return false;
            }
            c.Next();
            continue;
        }
        if (t.kind == TOK_Identifier && c.Peek(1).kind == TOK_Punct && c.Peek(1).text == "(") {
            c.Next(); // constructor name: float4(...), int2(...)
            continue;
        }
        StateAtom a;
        if (t.kind == TOK_Number) {
            a.isNumber = true;
            if (!ParseNumber(t.text, a.number)) {
                Error(t.line, "bad number '" + std::string(t.text) + "'");
                return false;
            }
            if (negate)
                a.number = -a.number;
        } else if (t.kind == TOK_Identifier) {
            // true and false become numbers and also keep their name as ident.
            if (t.text == "true" || t.text == "false") {
                a.isNumber = true;
                a.number = t.text == "true" ? 1.0f : 0.0f;
            }
            a.ident = std::string(t.text);
        } else {
            a.ident = std::string(t.text);
        }
        negate = false;
        sa.atoms.push_back(std::move(a));
        c.Next();
    }
    if (depth != 0) {
        Error(sa.line, "unbalanced value of state '" + sa.name + "'");
        return false;
    }
    if (sa.atoms.empty()) {
        Error(sa.line, "state '" + sa.name + "' has no value");
        return false;
    }
    // The ';' is optional here because a value may end at the block's closing brace.
    if (c.Is(";"))
        c.Next();
    return true;
}

// Constant expressions: numbers, true/false, + - * /, parentheses, casts,
// constructors (float4(...)) and brace lists, evaluated per component with scalars
// broadcast. Anything else fails quietly (the caller decides).
bool Parser::Expr(Cursor& c, std::vector<float>& out, int depth)
{
    // The depth grows by one per grammar level, so kMaxExprDepth bounds the recursion whatever the
    // input.
    if (depth > kMaxExprDepth)
        return false;
    if (!Term(c, out, depth + 1))
        return false;
    while (c.Is("+") || c.Is("-")) {
        const bool minus = c.Is("-");
        c.Next();
        std::vector<float> r;
        if (!Term(c, r, depth + 1))
            return false;
        // A scalar is broadcast to the other side's size: float3(1,2,3) + 1 gives {2,3,4}. Two
        // vectors of different sizes fail.
        if (r.size() == 1 && out.size() > 1)
            r.assign(out.size(), r[0]);
        if (out.size() == 1 && r.size() > 1)
            out.assign(r.size(), out[0]);
        if (r.size() != out.size())
            return false;
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = minus ? out[i] - r[i] : out[i] + r[i];
    }
    return true;
}

bool Parser::Term(Cursor& c, std::vector<float>& out, int depth)
{
    if (!Unary(c, out, depth + 1))
        return false;
    while (c.Is("*") || c.Is("/")) {
        const bool div = c.Is("/");
        c.Next();
        std::vector<float> r;
        if (!Unary(c, r, depth + 1))
            return false;
        // The same broadcasting as in Expr: float3(1,2,3) * 2 gives {2,4,6}. Division by zero
        // gives an infinity, following float arithmetic.
        if (r.size() == 1 && out.size() > 1)
            r.assign(out.size(), r[0]);
        if (out.size() == 1 && r.size() > 1)
            out.assign(r.size(), out[0]);
        if (r.size() != out.size())
            return false;
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = div ? out[i] / r[i] : out[i] * r[i];
    }
    return true;
}

bool Parser::Unary(Cursor& c, std::vector<float>& out, int depth)
{
    if (depth > kMaxExprDepth)
        return false;
    // One recursion per sign, bounded by the depth limit: "- - 3" gives 3.
    if (c.Is("-") || c.Is("+")) {
        const bool minus = c.Is("-");
        c.Next();
        if (!Unary(c, out, depth + 1))
            return false;
        if (minus)
            for (float& v : out)
                v = -v;
        return true;
    }
    return Primary(c, out, depth + 1);
}

bool Parser::Primary(Cursor& c, std::vector<float>& out, int depth)
{
    if (depth > kMaxExprDepth)
        return false;
    // out is cleared first, so callers may pass a vector that already holds data.
    out.clear();
    const Token& t = c.Peek();
    if (t.kind == TOK_Number) {
        float v = 0.0f;
        if (!ParseNumber(t.text, v))
            return false;
        c.Next();
        out.push_back(v);
        return true;
    }
    if (t.kind == TOK_Identifier && (t.text == "true" || t.text == "false")) {
        out.push_back(t.text == "true" ? 1.0f : 0.0f);
        c.Next();
        return true;
    }
    // Any identifier directly followed by '(' is taken as a constructor, and the components of its
    // elements are concatenated: float4(float2(1,2), 3, 4) gives {1,2,3,4}.
    if (c.Is("{") ||
        (t.kind == TOK_Identifier && c.Peek(1).kind == TOK_Punct && c.Peek(1).text == "(")) {
        // Brace list or constructor: the components of every element in turn.
        const bool brace = c.Is("{");
        if (!brace)
            c.Next();
        c.Next();
        const std::string_view close = brace ? "}" : ")";
        // A trailing comma is accepted, as in "{1, 2,}".
        while (!c.AtEnd() && !c.Is(close)) {
            std::vector<float> e;
            if (!Expr(c, e, depth + 1))
                return false;
            if (out.size() + e.size() > kMaxArraySize * 16)
                return false;
            out.insert(out.end(), e.begin(), e.end());
            if (c.Is(","))
                c.Next();
            else
                break;
        }
        if (!c.Is(close))
            return false;
        c.Next();
        return true;
    }
    if (c.Is("(")) {
        c.Next();
        // A cast: (float3) x.
        EBaseType b;
        int r, k;
        ESamplerDim d;
        // A cast is recognised only as "(name)" where ParseTypeName knows the name. It leaves the
        // values as they are: "(float3) 2" gives {2}.
        if (c.Peek().kind == TOK_Identifier && c.Peek(1).kind == TOK_Punct &&
            c.Peek(1).text == ")" && ParseTypeName(std::string(c.Peek().text), b, r, k, d)) {
            c.Next();
            c.Next();
            return Unary(c, out, depth + 1);
        }
        if (!Expr(c, out, depth + 1))
            return false;
        if (!c.Is(")"))
            return false;
        c.Next();
        return true;
    }
    return false;
}

} // namespace

bool ParseTypeName(const std::string& name, EBaseType& base, int& rows, int& cols, ESamplerDim& dim)
{
    // The outputs are reset first, so they hold 1, 1 and SD_None for every name that is not a
    // sampler, vector or matrix.
    rows = 1;
    cols = 1;
    dim = SD_None;
    struct Sampler {
        const char* name;
        ESamplerDim dim;
    };
    // A plain "sampler" counts as two-dimensional.
    static const Sampler kSamplers[] = {{"sampler", SD_2D},       {"sampler1D", SD_1D},
                                        {"sampler2D", SD_2D},     {"sampler3D", SD_3D},
                                        {"samplerCUBE", SD_Cube}, {"samplerRECT", SD_Rect}};
    for (const Sampler& s : kSamplers) {
        if (name == s.name) {
            base = BT_Sampler;
            dim = s.dim;
            return true;
        }
    }
    if (name == "texture" || name == "texture1D" || name == "texture2D" || name == "texture3D" ||
        name == "textureCUBE" || name == "Texture") {
        base = BT_Texture;
        return true;
    }
    if (name == "string") {
        base = BT_String;
        return true;
    }
    struct Scalar {
        const char* name;
        EBaseType base;
    };
    static const Scalar kScalars[] = {{"float", BT_Float},  {"half", BT_Half}, {"fixed", BT_Fixed},
                                      {"double", BT_Float}, {"int", BT_Int},   {"uint", BT_Int},
                                      {"dword", BT_Int},    {"bool", BT_Bool}};
    // A name matches a scalar type by prefix, followed by an optional size: "float" is 1x1,
    // "float3" has cols 3, "float2x3" has rows 2 and cols 3. "float5" matches no entry.
    for (const Scalar& s : kScalars) {
        const size_t len = std::strlen(s.name);
        if (name.compare(0, len, s.name) != 0)
            continue;
        const std::string rest = name.substr(len);
        if (rest.empty()) {
            base = s.base;
            return true;
        }
        if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') {
            base = s.base;
            cols = rest[0] - '0';
            return true;
        }
        if (rest.size() == 3 && rest[0] >= '1' && rest[0] <= '4' && rest[1] == 'x' &&
            rest[2] >= '1' && rest[2] <= '4') {
            base = s.base;
            rows = rest[0] - '0';
            cols = rest[2] - '0';
            return true;
        }
    }
    base = BT_Unknown;
    return false;
}

bool ParseEffect(const std::string& text, const IncludeReader& reader, Document& doc,
                 std::string& listing)
{
    // The document is reset first, so results never mix with an earlier parse.
    doc = Document();
    if (text.size() > kMaxTextSize) {
        listing += "ERROR: effect:1: effect text is too large\n";
        return false;
    }
    Parser parser(reader, doc, listing);
    // The main text has an empty name. The macro-size check runs only when the parse succeeded,
    // and after it, so it sees every #define from every source.
    return parser.ParseSource(std::string(), text, 0) && parser.CheckMacroSizes();
}

} // namespace platform::fx
