#pragma once
// The effect-file front end: reads the global parameters (type, semantic as
// written, default value, sampler_state), the techniques with their passes and
// state assignments, and the compile statements out of effect text and its
// includes. It also hands back each source with the technique blocks and the
// "= sampler_state { ... }" initialisers blanked out (line breaks kept), which is
// the text the shader compiler sees.
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace platform::fx {

// Includes nest at most this deep below the main text, and an effect reads at most
// kMaxIncludes of them; each name is read once (a second #include of it is empty).
// The parser and the shader compiler's includer keep the same rules.
constexpr int kMaxIncludeDepth = 8;
constexpr int kMaxIncludes = 64;

enum EBaseType {
    BT_Unknown,
    BT_Float,
    BT_Half,
    BT_Fixed,
    BT_Int,
    BT_Bool,
    BT_Sampler, // sampler (2D), sampler1D, sampler2D, sampler3D, samplerCUBE, samplerRECT
    BT_Texture,
    BT_String,
    BT_Struct,
};

enum ESamplerDim { SD_None = 0, SD_1D = 1, SD_2D = 2, SD_3D = 3, SD_Cube = 4, SD_Rect = 5 };

// One "Name = Value;" of a sampler_state block or a pass. Values are flattened:
// `BlendFunc = int2(SrcAlpha, One)` gives the atoms "SrcAlpha", "One".
struct StateAtom {
    bool isNumber = false;
    float number = 0.0f;
    std::string ident;
};

struct StateAssignment {
    std::string name;
    int index = 0; // the [n] after the name
    int line = 0;
    std::string file;
    std::vector<StateAtom> atoms;
    // VertexProgram = compile <profile> <entry>(<args>)
    bool isCompile = false;
    std::string profile;
    std::string entry;
    std::vector<std::vector<float>> args; // each argument flattened
};

struct Parameter {
    std::string name;
    std::string typeName; // as written (fixed4, float4x4, sampler2D, ...)
    std::string semantic; // as written; empty when none
    EBaseType base = BT_Unknown;
    ESamplerDim samplerDim = SD_None;
    int rows = 1;      // 1 for scalars and vectors
    int cols = 1;      // vector size, or matrix columns
    int arraySize = 0; // 0 when not an array
    bool hasDefault = false;
    std::vector<float> defaults; // in row order, flattened over the array
    std::vector<StateAssignment> samplerStates;
    int line = 0;
    std::string file;
};

struct Pass {
    std::string name;
    int line = 0;
    std::vector<StateAssignment> states;
};

struct Technique {
    std::string name;
    int line = 0;
    std::vector<Pass> passes;
};

struct Source {
    std::string name;    // "" for the main text, else the include name
    std::string blanked; // text for the shader compiler
};

struct Document {
    std::vector<Parameter> parameters; // uniform globals, in declaration order
    std::vector<Technique> techniques; // in text order
    std::vector<Source> sources;       // [0] the main text, then each include once
    // Function name -> names of its `uniform` parameters in order (the values that
    // `compile <profile> f(args)` binds).
    std::map<std::string, std::vector<std::string>> entryUniforms;
};

// Reads an include by name: fills the text and returns true, or returns false with
// a message. The parser guards depth and count; the reader guards the path.
using IncludeReader =
    std::function<bool(const std::string& name, std::string& text, std::string& error)>;

// Parses an effect. On failure returns false with messages in `listing`, each
// "ERROR: <file>:<line>: <text>" (file "effect" for the main text).
bool ParseEffect(const std::string& text, const IncludeReader& reader, Document& doc,
                 std::string& listing);

// Components of a type name: float4x3 -> BT_Float, 4 rows, 3 columns. Returns
// false for a name that is not a built-in type.
bool ParseTypeName(const std::string& name, EBaseType& base, int& rows, int& cols,
                   ESamplerDim& dim);

} // namespace platform::fx
