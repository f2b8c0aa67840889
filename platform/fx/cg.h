#pragma once
// The Cg-effect layer: the effect runtime calls the renderer and the node types
// make, with the meaning they have in the Cg runtime and its OpenGL layer.
//
// Effects (".cgfx" files and effect text built at run time) are parsed by our own
// front end (cgfx_parser.h); each program goes through glslang's HLSL front end to
// SPIR-V and through SPIRV-Cross to GLSL, which GL compiles and links.
//
// Handles are opaque and stay valid until their effect or context is destroyed.
// Every call checks its handle: a null or dead handle raises CG_INVALID_*_HANDLE
// through the error handler and is otherwise ignored, never a crash.
//
// Threads: main thread only. Calls that touch GL (effect creation, pass state,
// parameter setters while a pass is set, cgGLSetupSampler) need the GL context
// current that the context was created under.
#include <cstddef>

typedef struct _CGcontext* CGcontext;
typedef struct _CGeffect* CGeffect;
typedef struct _CGtechnique* CGtechnique;
typedef struct _CGpass* CGpass;
typedef struct _CGparameter* CGparameter;
typedef int CGbool;

#define CG_FALSE 0
#define CG_TRUE 1

enum CGerror {
    CG_NO_ERROR = 0,
    CG_COMPILER_ERROR = 1,
    CG_INVALID_PARAMETER_ERROR = 2,
    CG_FILE_READ_ERROR = 11,
    CG_INVALID_CONTEXT_HANDLE_ERROR = 16,
    CG_INVALID_PARAM_HANDLE_ERROR = 21,
    CG_NOT_MATRIX_PARAM_ERROR = 22,
    CG_ARRAY_SIZE_MISMATCH_ERROR = 37,
    CG_INVALID_EFFECT_HANDLE_ERROR = 41,
    CG_INVALID_TECHNIQUE_HANDLE_ERROR = 43,
    CG_INVALID_PASS_HANDLE_ERROR = 44,
    CG_NOT_SAMPLER_PARAM_ERROR = 46,
    CG_INVALID_STATE_ERROR = 48,
    CG_LINK_ERROR = 60,
    CG_INVALID_INCLUDE_ERROR = 61,
};

// Named types. Numeric values: a scalar, then its vectors, then its matrices
// 1x1 .. 4x4 row by row, so float4x4 is 1064.
enum CGtype {
    CG_UNKNOWN_TYPE = 0,
    CG_STRUCT = 1,
    CG_ARRAY = 2,
    CG_STRING = 1135,
    CG_TEXTURE = 1137,
    CG_SAMPLER = 1140,
    CG_SAMPLER1D = 1065,
    CG_SAMPLER2D = 1066,
    CG_SAMPLER3D = 1067,
    CG_SAMPLERRECT = 1068,
    CG_SAMPLERCUBE = 1069,
    CG_FLOAT = 1045,
    CG_FLOAT2 = 1046,
    CG_FLOAT3 = 1047,
    CG_FLOAT4 = 1048,
    CG_FLOAT1x1 = 1049,
    CG_FLOAT2x2 = 1054,
    CG_FLOAT3x3 = 1059,
    CG_FLOAT3x4 = 1060,
    CG_FLOAT4x3 = 1063,
    CG_FLOAT4x4 = 1064,
    CG_HALF = 1001,  // half types: the same layout from 1001
    CG_FIXED = 1023, // fixed types: the same layout from 1023
    CG_INT = 1093,
    CG_INT2 = 1094,
    CG_INT3 = 1095,
    CG_INT4 = 1096,
    CG_BOOL = 1114,
    CG_BOOL2 = 1115,
    CG_BOOL3 = 1116,
    CG_BOOL4 = 1117,
};

typedef void (*CGerrorHandlerFunc)(CGcontext context, CGerror error, void* data);

// Errors. The handler is process-wide and runs for every error, with the context
// the failing call belonged to (null when there was none). cgGetError returns the
// last error and clears it.
void cgSetErrorHandler(CGerrorHandlerFunc func, void* data);
CGerrorHandlerFunc cgGetErrorHandler(void** data);
CGerror cgGetError();
const char* cgGetErrorString(CGerror error);
// The compiler's messages of the last effect creation in the context (glslang's
// "ERROR: <file>:<line>: ..." lines, front-end and GL link messages); null when the
// last creation produced none.
const char* cgGetLastListing(CGcontext context);

// Contexts.
CGcontext cgCreateContext();
void cgDestroyContext(CGcontext context);
CGbool cgIsContext(CGcontext context);
void cgSetContextBehavior(CGcontext context, int behavior);
int cgGetContextBehavior(CGcontext context);
// `#include "name"` in effect text reads this file. Names without a registration
// are looked up in the folder of the registered files (or of the effect file) and
// must stay inside it: absolute names, "..", and links out of it are refused.
void cgSetCompilerIncludeFile(CGcontext context, const char* name, const char* filename);
void cgSetCompilerIncludeString(CGcontext context, const char* name, const char* source);

// Effects. args: compiler options (null); the layer takes none and ignores them.
// A text that does not parse or compile gives null; the handler gets
// CG_COMPILER_ERROR and cgGetLastListing the messages. The messages name the text
// "effect"; for an effect file they name the file as `filename` gives it. A program
// whose compile an end request stopped gives null without an error: the shader
// compiler tells all such programs in one line (SayStoppedCompiles, shader_compiler.h),
// at the latest when the context is destroyed.
CGeffect cgCreateEffect(CGcontext context, const char* source, const char** args);
CGeffect cgCreateEffectFromFile(CGcontext context, const char* filename, const char** args);
void cgDestroyEffect(CGeffect effect);
CGbool cgIsEffect(CGeffect effect);
CGcontext cgGetEffectContext(CGeffect effect);

// Techniques and passes, in text order.
CGtechnique cgGetFirstTechnique(CGeffect effect);
CGtechnique cgGetNextTechnique(CGtechnique technique);
CGtechnique cgGetNamedTechnique(CGeffect effect, const char* name);
const char* cgGetTechniqueName(CGtechnique technique);
CGeffect cgGetTechniqueEffect(CGtechnique technique);
// True when every pass has its programs compiled and linked for this driver.
CGbool cgValidateTechnique(CGtechnique technique);
CGbool cgIsTechniqueValidated(CGtechnique technique);
CGpass cgGetFirstPass(CGtechnique technique);
CGpass cgGetNextPass(CGpass pass);
CGpass cgGetNamedPass(CGtechnique technique, const char* name);
const char* cgGetPassName(CGpass pass);
CGtechnique cgGetPassTechnique(CGpass pass);
// Binds the pass's program with the effect's current parameter values and
// textures, and applies its state assignments. Parameters set afterwards reach
// the program at once. cgResetPassState puts back every GL state the pass set.
void cgSetPassState(CGpass pass);
void cgResetPassState(CGpass pass);

// Parameters: the effect's global uniform parameters that some program uses, in
// declaration order (a declared parameter that no program reads does not exist).
CGparameter cgGetFirstEffectParameter(CGeffect effect);
CGparameter cgGetNextParameter(CGparameter param);
CGparameter cgGetNamedEffectParameter(CGeffect effect, const char* name);
CGparameter cgGetEffectParameterBySemantic(CGeffect effect, const char* semantic);
const char* cgGetParameterName(CGparameter param);
// The semantic as written (case kept); "" when the parameter has none.
const char* cgGetParameterSemantic(CGparameter param);
CGtype cgGetParameterNamedType(CGparameter param);
CGtype cgGetParameterType(CGparameter param);
int cgGetParameterRows(CGparameter param);
int cgGetParameterColumns(CGparameter param);
// Elements of a one-dimensional array parameter; 0 when it is not an array.
int cgGetArraySize(CGparameter param, int dimension);
CGeffect cgGetParameterEffect(CGparameter param);
const char* cgGetTypeString(CGtype type);

void cgSetParameter1f(CGparameter param, float x);
void cgSetParameter2f(CGparameter param, float x, float y);
void cgSetParameter3f(CGparameter param, float x, float y, float z);
void cgSetParameter4f(CGparameter param, float x, float y, float z, float w);
void cgSetParameter1fv(CGparameter param, const float* v);
void cgSetParameter2fv(CGparameter param, const float* v);
void cgSetParameter3fv(CGparameter param, const float* v);
void cgSetParameter4fv(CGparameter param, const float* v);
void cgSetParameter1i(CGparameter param, int x);
// n values in row order (matrices row by row, arrays element by element); n may
// be less than the parameter holds, then only the first n change.
void cgSetParameterValuefr(CGparameter param, int n, const float* values);
// The same in column order for matrices.
void cgSetParameterValuefc(CGparameter param, int n, const float* values);
// Reads back up to n values in row order; returns how many were written.
int cgGetParameterValuefr(CGparameter param, int n, float* values);
// A 16-float (rows x columns) matrix read as rows, respectively as columns.
void cgSetMatrixParameterfr(CGparameter param, const float* matrix);
void cgSetMatrixParameterfc(CGparameter param, const float* matrix);

// OpenGL layer.
void cgGLRegisterStates(CGcontext context);
void cgGLSetManageTextureParameters(CGcontext context, CGbool flag);
CGbool cgGLGetManageTextureParameters(CGcontext context);
// The GL texture name (0 = none) that the sampler parameter reads; the filtering
// and wrapping come from its sampler_state block.
void cgGLSetupSampler(CGparameter param, unsigned int texture);
void cgGLSetTextureParameter(CGparameter param, unsigned int texture);
unsigned int cgGLGetTextureParameter(CGparameter param);
