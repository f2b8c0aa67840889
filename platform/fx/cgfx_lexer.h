#pragma once
// Tokens of effect text (Cg/HLSL with the effect-file additions). Comments are
// dropped; a preprocessor line (from '#' at the start of a line to its end, with
// backslash continuations) is one Directive token, since the preprocessor itself
// runs later in the shader compiler.
#include <string>
#include <string_view>
#include <vector>

namespace platform::fx {

enum ETokenKind { TOK_End, TOK_Identifier, TOK_Number, TOK_String, TOK_Punct, TOK_Directive };

struct Token {
    ETokenKind kind = TOK_End;
    std::string_view text; // view into the lexed source
    size_t offset = 0;     // byte offset of the first character
    int line = 1;          // 1-based line of the first character
};

// Splits the whole source into tokens. Returns false with a message (and the
// line) for an unterminated comment or string; tokens then hold what came before.
bool Tokenize(std::string_view source, std::vector<Token>& tokens, std::string& error,
              int& errorLine);

} // namespace platform::fx
