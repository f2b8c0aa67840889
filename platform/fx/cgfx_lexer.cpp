/*
 * Splits effect text into tokens in one forward pass. It keeps a 1-based line counter and a flag
 * that stays true until something other than a blank appears on the current line. Blanks and both
 * comment styles produce no tokens. A '#' at the start of a line takes the rest of that line,
 * across backslash continuations, as one directive. Identifiers, numbers, strings and one- or
 * two-character punctuation are stored as views into the input, so the source must outlive the
 * tokens. On success a TOK_End token at offset n is always appended last.
 */
#include "platform/fx/cgfx_lexer.h"

#include <cctype>
#include <cstring>

namespace platform::fx {

namespace {

bool IsIdentStart(char c)
{
    // ASCII letters only, independent of locale; any other byte that is not a digit, quote or
    // blank becomes a one-character punctuation token.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsIdentChar(char c)
{
    return IsIdentStart(c) || IsDigit(c);
}

// Only pairs are matched, tried in this order before falling back to one character, so "<<=" lexes
// as "<<" then "=".
const char* const kTwoCharPuncts[] = {"==", "!=", "<=", ">=", "&&", "||", "++", "--",
                                      "+=", "-=", "*=", "/=", "::", "<<", ">>", "->"};

} // namespace

bool Tokenize(std::string_view s, std::vector<Token>& tokens, std::string& error, int& errorLine)
{
    tokens.clear();
    size_t i = 0;
    const size_t n = s.size();
    int line = 1;
    bool lineStart = true; // only blanks since the last line break
    while (i < n) {
        const char c = s[i];
        if (c == '\n') {
            ++line;
            ++i;
            lineStart = true;
            continue;
        }
        // '\r' counts as a blank, so a CRLF line break advances the line once, through its '\n'.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        // Stops before the '\n' so the newline branch still counts the line and sets lineStart
        // again.
        if (c == '/' && i + 1 < n && s[i + 1] == '/') {
            while (i < n && s[i] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            const int startLine = line;
            i += 2;
            while (i + 1 < n && !(s[i] == '*' && s[i + 1] == '/')) {
                if (s[i] == '\n')
                    ++line;
                ++i;
            }
            if (i + 1 >= n) {
                error = "unterminated comment";
                errorLine = startLine;
                return false;
            }
            i += 2;
            continue;
        }
        Token t;
        t.offset = i;
        t.line = line;
        // A continuation advances the line so later tokens keep correct line numbers; the final
        // '\n' is left for the main loop.
        if (c == '#' && lineStart) {
            size_t j = i;
            while (j < n && s[j] != '\n') {
                if (s[j] == '\\' && j + 1 < n && s[j + 1] == '\n') {
                    ++line;
                    j += 2;
                    continue;
                }
                if (s[j] == '\\' && j + 2 < n && s[j + 1] == '\r' && s[j + 2] == '\n') {
                    ++line;
                    j += 3;
                    continue;
                }
                ++j;
            }
            t.kind = TOK_Directive;
            t.text = s.substr(i, j - i);
            tokens.push_back(t);
            i = j;
            continue;
        }
        // Any real token ends the line start, so a '#' later on the same line lexes as
        // punctuation.
        lineStart = false;
        if (IsIdentStart(c)) {
            size_t j = i + 1;
            while (j < n && IsIdentChar(s[j]))
                ++j;
            t.kind = TOK_Identifier;
            t.text = s.substr(i, j - i);
            tokens.push_back(t);
            i = j;
            continue;
        }
        // A leading dot followed by a digit starts a number, so ".5" is one token.
        if (IsDigit(c) || (c == '.' && i + 1 < n && IsDigit(s[i + 1]))) {
            size_t j = i;
            if (c == '0' && j + 1 < n && (s[j + 1] == 'x' || s[j + 1] == 'X')) {
                j += 2;
                while (j < n && std::isxdigit(static_cast<unsigned char>(s[j])))
                    ++j;
            } else {
                // Digits and dots are taken greedily, so "1.2.3" is one token; its value is
                // checked when the parser reads it.
                while (j < n && (IsDigit(s[j]) || s[j] == '.'))
                    ++j;
                // The exponent is taken only when digits follow it: in "2e+" the number is "2",
                // and "e" and "+" become separate tokens.
                if (j < n && (s[j] == 'e' || s[j] == 'E')) {
                    size_t k = j + 1;
                    if (k < n && (s[k] == '+' || s[k] == '-'))
                        ++k;
                    if (k < n && IsDigit(s[k])) {
                        j = k;
                        while (j < n && IsDigit(s[j]))
                            ++j;
                    }
                }
            }
            // One suffix: f, h, x (fixed), or u / l.
            if (j < n && s[j] != '\0' && std::strchr("fFhHxX", s[j]) != nullptr)
                ++j;
            else
                while (j < n && s[j] != '\0' && std::strchr("uUlL", s[j]) != nullptr)
                    ++j;
            t.kind = TOK_Number;
            t.text = s.substr(i, j - i);
            tokens.push_back(t);
            i = j;
            continue;
        }
        if (c == '"') {
            size_t j = i + 1;
            // A backslash skips the next character, so \" does not close the string; a newline
            // ends the scan unclosed.
            while (j < n && s[j] != '"' && s[j] != '\n') {
                if (s[j] == '\\' && j + 1 < n)
                    ++j;
                ++j;
            }
            // The error names the line where the scan stopped, which is the string's own line
            // because a newline stops it.
            if (j >= n || s[j] != '"') {
                error = "unterminated string";
                errorLine = line;
                return false;
            }
            t.kind = TOK_String;
            // The token text keeps both quote marks.
            t.text = s.substr(i, j + 1 - i);
            tokens.push_back(t);
            i = j + 1;
            continue;
        }
        t.kind = TOK_Punct;
        t.text = s.substr(i, 1);
        if (i + 1 < n) {
            for (const char* two : kTwoCharPuncts) {
                if (s[i] == two[0] && s[i + 1] == two[1]) {
                    t.text = s.substr(i, 2);
                    break;
                }
            }
        }
        tokens.push_back(t);
        // Advances by one or two characters, matching the punctuation chosen above.
        i += t.text.size();
    }
    // Gives the cursor a sentinel: lookahead past the last real token lands on this End token.
    Token end;
    end.kind = TOK_End;
    end.offset = n;
    end.line = line;
    tokens.push_back(end);
    return true;
}

} // namespace platform::fx
