#pragma once
// BuildUserShaderSource: turns the Cg text a scene author typed into a Shader port into a
// compiled effect. The author writes VS_Program(VSInput) and PS_Program (and, for the
// Shader node, may bring techniques of their own); the composition puts in front of it
// the noise samplers, the include "shader.cgh", declarations of the engine-supplied
// uniforms the text uses, sampler declarations for the connected texture inputs and the
// vertex-input structure, and appends a default technique.
//
// One composition serves every node type that compiles author text; what differs per
// caller is a variant (the literal sets below). Main thread only; BuildUserShaderSource
// needs the renderer's GL context current.
#include <QString>

class CFx;
class CFxTechnique;
class CPortTexture;
class CRender;

// One engine-supplied uniform: declared when the author's text uses the name.
struct SUserShaderDeclaration {
    const char* name;
    const char* declaration; // ends in a line feed
};

enum EUserShaderTechniqueRule {
    USTR_WhenMissing,    // appended only when the text nowhere contains "technique"
    USTR_ByRendererKind, // always; the GLSL text for renderer kind 2, else shader model 4
    USTR_Always,         // always the GLSL text
};

struct SUserShaderVariant {
    const char* fastNoiseSampler; // declared when a fast-noise function is used
    const char* permutation1dSampler;
    const char* permutation2dSampler;
    const SUserShaderDeclaration* declarations;
    int declarationCount;
    const char* fixedText;   // after the sampler declarations; null for none
    const char* vertexInput; // the VSInput structure (no line feed at its end)
    EUserShaderTechniqueRule techniqueRule;
    bool localEncodingRoundTrip; // the text goes through the local 8-bit encoding
};

// The variants of the Shader node, the CopyTexture node, the Clock node and the
// TextWriter node.
const SUserShaderVariant& GetShaderNodeShaderVariant();
const SUserShaderVariant& GetCopyTextureShaderVariant();
const SUserShaderVariant& GetClockShaderVariant();
const SUserShaderVariant& GetTextWriterShaderVariant();

// A texture input: the sampler name the text uses and the node's input port (may be
// null or unconnected).
struct SUserShaderTexture {
    const char* samplerName;
    const CPortTexture* port;
};

// The default techniques (each begins with a line feed).
extern const char* const g_UserShaderTechniqueGLSL;
extern const char* const g_UserShaderTechniqueSM4;

// The composed text (steps up to the technique); an empty text stays empty. dimensions
// (may be null) receives, per texture input, what AppendSamplerDeclaration returned (0
// for an unconnected input).
QString ComposeUserShaderSource(const QString& text, const SUserShaderVariant& variant,
                                const SUserShaderTexture* textures, int textureCount,
                                int rendererKind, int* dimensions);

enum EUserShaderResult {
    USR_Empty,          // empty text: nothing made, which counts as success
    USR_Ok,             // effect and technique made
    USR_CompileFailed,  // the effect manager logged "CG Error: %s"; no effect
    USR_NoTechnique,    // the effect is made and handed out, no technique validates
    USR_NoEffectManager // the renderer has no effect manager
};

// What a node remembers of its last compile, to ask again once a failure may have passed:
// a program put off by a spent compile budget or stopped by an end request (after the
// next frame shown), a compiler that failed to start. A text with an error, or one that
// ended the compiler, is not compiled again while nothing changed.
struct SUserShaderRetry {
    bool failed = false;          // the last compile failed
    unsigned long long count = 0; // CFxManager::RetryableFailures() before it
    // True when the last compile failed and may pass now: the node composes and compiles
    // its text again at its next update.
    bool Due() const;
};

// Compiles a composed text with the renderer's effect manager (results as below); `retry`
// (may be null) is told how the compile went.
EUserShaderResult CompileUserShaderSource(const QString& composed, CRender* render, CFx** fx,
                                          CFxTechnique** technique,
                                          SUserShaderRetry* retry = nullptr);

// Composes the text and compiles it with the renderer's effect manager. On USR_Ok the
// caller owns *fx and *technique; on USR_NoTechnique it owns *fx (technique null);
// otherwise both are null.
EUserShaderResult BuildUserShaderSource(const QString& text, CRender* render,
                                        const SUserShaderVariant& variant,
                                        const SUserShaderTexture* textures, int textureCount,
                                        int* dimensions, CFx** fx, CFxTechnique** technique,
                                        SUserShaderRetry* retry = nullptr);
