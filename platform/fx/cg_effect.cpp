// Techniques, passes and parameters of a created effect.
#include "platform/fx/fx_internal.h"

#include <algorithm>
#include <cstring>

using namespace platform::fx;

namespace {

// The four checks raise their invalid-handle error with a null context, since a dead handle has no
// context to name, and tell the caller to stop.
bool CheckTechnique(CGtechnique t)
{
    if (IsLiveHandle(t, HK_Technique))
        return true;
    RaiseError(nullptr, CG_INVALID_TECHNIQUE_HANDLE_ERROR);
    return false;
}

bool CheckPass(CGpass p)
{
    if (IsLiveHandle(p, HK_Pass))
        return true;
    RaiseError(nullptr, CG_INVALID_PASS_HANDLE_ERROR);
    return false;
}

bool CheckEffect(CGeffect e)
{
    if (IsLiveHandle(e, HK_Effect))
        return true;
    RaiseError(nullptr, CG_INVALID_EFFECT_HANDLE_ERROR);
    return false;
}

bool CheckParam(CGparameter p)
{
    if (IsLiveHandle(p, HK_Parameter))
        return true;
    RaiseError(nullptr, CG_INVALID_PARAM_HANDLE_ERROR);
    return false;
}

// Only for handles already checked: it follows the parameter's effect pointer without a check.
CGcontext ContextOf(CGparameter p)
{
    return p->effect->context;
}

// After a value changed: a pass of the effect that is set now sees it at once.
void Publish(CGparameter p)
{
    // Nothing is uploaded unless a pass is set and its program is linked; a later cgSetPassState
    // uploads every value anyway.
    _CGpass* pass = p->effect->activePass;
    if (pass == nullptr || !pass->program || !pass->program->linked)
        return;
    // One parameter may map to several GL uniforms of the pass's program, listed by parameter
    // index; each gets the parameter's whole value array.
    for (const GlUniform& u : pass->paramUniforms[p->index])
        UploadUniform(u, p->values);
}

bool CheckNumeric(CGparameter p)
{
    if (!CheckParam(p))
        return false;
    // A parameter without value slots takes no numbers.
    if (p->values.empty()) {
        RaiseError(ContextOf(p), CG_INVALID_PARAMETER_ERROR);
        return false;
    }
    return true;
}

void SetValues(CGparameter p, const float* v, size_t n)
{
    if (!CheckNumeric(p))
        return;
    if (v == nullptr) {
        RaiseError(ContextOf(p), CG_INVALID_PARAMETER_ERROR);
        return;
    }
    // Too many values raise an error, but the ones that fit are still stored: four values for a
    // float3 keep the first three. Fewer than the size change only the first n.
    if (n > p->values.size()) {
        RaiseError(ContextOf(p), CG_ARRAY_SIZE_MISMATCH_ERROR);
        n = p->values.size();
    }
    std::copy(v, v + n, p->values.begin());
    Publish(p);
}

// The texture a sampler reads: its own, else that of the texture object its
// sampler_state names.
GLuint SamplerTexture(const _CGparameter* p)
{
    // A sampler with no texture of its own falls back to the texture parameter that its
    // sampler_state names.
    if (p->texture == 0 && p->textureParam != nullptr)
        return p->textureParam->texture;
    return p->texture;
}

void BindSamplers(_CGpass* pass)
{
    _CGeffect* e = pass->technique->effect;
    // The active unit is saved and restored, so binding several units leaves the host's
    // glActiveTexture choice as it was.
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    for (const auto& [index, unit] : pass->samplerUnits) {
        const _CGparameter* p = e->parameters[index].get();
        // Unit 2 becomes GL_TEXTURE0 + 2; the texture, its target and the sampler object all go to
        // the same unit number.
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(p->textureTarget, SamplerTexture(p));
        glBindSampler(static_cast<GLuint>(unit), p->samplerObject);
    }
    glActiveTexture(static_cast<GLenum>(active));
}

void SetTexture(CGparameter p, unsigned int texture, bool allowTextureObject)
{
    if (!CheckParam(p))
        return;
    // Texture parameters are accepted only through cgGLSetTextureParameter; cgGLSetupSampler
    // passes false and takes samplers alone.
    const bool isTexture = p->decl.base == BT_Texture && allowTextureObject;
    if (p->decl.base != BT_Sampler && !isTexture) {
        RaiseError(ContextOf(p), CG_NOT_SAMPLER_PARAM_ERROR);
        return;
    }
    p->texture = texture;
    // With a pass set, every sampler of the pass is rebound, so the new texture is read at once.
    _CGpass* pass = p->effect->activePass;
    if (pass != nullptr)
        BindSamplers(pass);
}

} // namespace

CGtechnique cgGetFirstTechnique(CGeffect effect)
{
    if (!CheckEffect(effect))
        return nullptr;
    // An effect without techniques gives null.
    return effect->techniques.empty() ? nullptr : effect->techniques.front().get();
}

CGtechnique cgGetNextTechnique(CGtechnique t)
{
    if (!CheckTechnique(t))
        return nullptr;
    auto& list = t->effect->techniques;
    // index is the technique's position in its effect's list, so the last technique gives null.
    return t->index + 1 < list.size() ? list[t->index + 1].get() : nullptr;
}

CGtechnique cgGetNamedTechnique(CGeffect effect, const char* name)
{
    // A null name gives null without raising an error; the first technique of that name in text
    // order wins.
    if (!CheckEffect(effect) || name == nullptr)
        return nullptr;
    for (auto& t : effect->techniques) {
        if (t->name == name)
            return t.get();
    }
    return nullptr;
}

const char* cgGetTechniqueName(CGtechnique t)
{
    return CheckTechnique(t) ? t->name.c_str() : nullptr;
}

CGeffect cgGetTechniqueEffect(CGtechnique t)
{
    return CheckTechnique(t) ? t->effect : nullptr;
}

CGbool cgValidateTechnique(CGtechnique t)
{
    if (!CheckTechnique(t))
        return CG_FALSE;
    // Every pass must be valid, and a technique with no passes validates as true. The result is
    // kept for cgIsTechniqueValidated.
    bool ok = true;
    for (auto& p : t->passes)
        ok = ok && p->valid;
    t->validated = ok;
    return ok ? CG_TRUE : CG_FALSE;
}

CGbool cgIsTechniqueValidated(CGtechnique t)
{
    return CheckTechnique(t) && t->validated ? CG_TRUE : CG_FALSE;
}

CGpass cgGetFirstPass(CGtechnique t)
{
    if (!CheckTechnique(t))
        return nullptr;
    return t->passes.empty() ? nullptr : t->passes.front().get();
}

CGpass cgGetNextPass(CGpass p)
{
    if (!CheckPass(p))
        return nullptr;
    auto& list = p->technique->passes;
    return p->index + 1 < list.size() ? list[p->index + 1].get() : nullptr;
}

CGpass cgGetNamedPass(CGtechnique t, const char* name)
{
    if (!CheckTechnique(t) || name == nullptr)
        return nullptr;
    for (auto& p : t->passes) {
        if (p->name == name)
            return p.get();
    }
    return nullptr;
}

const char* cgGetPassName(CGpass p)
{
    return CheckPass(p) ? p->name.c_str() : nullptr;
}

CGtechnique cgGetPassTechnique(CGpass p)
{
    return CheckPass(p) ? p->technique : nullptr;
}

void cgSetPassState(CGpass pass)
{
    if (!CheckPass(pass))
        return;
    _CGeffect* e = pass->technique->effect;
    // Only one pass per effect is set at a time: another pass that is set is reset first.
    if (e->activePass != nullptr && e->activePass != pass)
        cgResetPassState(e->activePass);
    if (pass->stateSet) // set twice: undo the first so the saved state stays the host's
        cgResetPassState(pass);
    // An invalid pass raises the error after the resets above, so the effect is left with no pass
    // set.
    if (!pass->valid) {
        RaiseError(e->context, CG_INVALID_STATE_ERROR);
        return;
    }
    // Saved so that cgResetPassState can restore the host's program.
    glGetIntegerv(GL_CURRENT_PROGRAM, &pass->previousProgram);
    if (pass->program && pass->program->linked) {
        glUseProgram(pass->program->program);
        // The program may be shared with other effects: every value goes up again.
        for (auto& p : e->parameters) {
            for (const GlUniform& u : pass->paramUniforms[p->index])
                UploadUniform(u, p->values);
        }
        // Uniform values fixed by the pass's compile arguments go up after the parameters.
        for (const auto& [u, values] : pass->compileArguments)
            UploadUniform(u, values);
        BindSamplers(pass);
    }
    // Even without a linked program the state assignments run; each one applies itself and pushes
    // its undo step onto the pass's list.
    pass->undo.clear();
    for (const PassState& s : pass->states)
        s.apply(pass->undo);
    pass->stateSet = true;
    e->activePass = pass;
}

void cgResetPassState(CGpass pass)
{
    if (!CheckPass(pass))
        return;
    _CGeffect* e = pass->technique->effect;
    // A pass that is not set is a quiet no-op.
    if (!pass->stateSet)
        return;
    // Undo runs newest first, so when two assignments touched the same state, the host's value is
    // the one left.
    for (auto it = pass->undo.rbegin(); it != pass->undo.rend(); ++it)
        (*it)();
    pass->undo.clear();
    // Sampler objects are unbound from the pass's units; the textures bound there are left in
    // place.
    for (const auto& su : pass->samplerUnits)
        glBindSampler(static_cast<GLuint>(su.second), 0);
    glUseProgram(static_cast<GLuint>(pass->previousProgram));
    pass->stateSet = false;
    if (e->activePass == pass)
        e->activePass = nullptr;
}

CGparameter cgGetFirstEffectParameter(CGeffect effect)
{
    if (!CheckEffect(effect))
        return nullptr;
    return effect->parameters.empty() ? nullptr : effect->parameters.front().get();
}

CGparameter cgGetNextParameter(CGparameter p)
{
    if (!CheckParam(p))
        return nullptr;
    auto& list = p->effect->parameters;
    return p->index + 1 < list.size() ? list[p->index + 1].get() : nullptr;
}

CGparameter cgGetNamedEffectParameter(CGeffect effect, const char* name)
{
    if (!CheckEffect(effect) || name == nullptr)
        return nullptr;
    for (auto& p : effect->parameters) {
        // Matched by exact string compare, so case matters; the first match in declaration order
        // wins.
        if (p->decl.name == name)
            return p.get();
    }
    return nullptr;
}

CGparameter cgGetEffectParameterBySemantic(CGeffect effect, const char* semantic)
{
    if (!CheckEffect(effect) || semantic == nullptr)
        return nullptr;
    for (auto& p : effect->parameters) {
        // Also an exact compare: the case of the semantic matters, and a parameter without a
        // semantic never matches a non-empty one.
        if (p->decl.semantic == semantic)
            return p.get();
    }
    return nullptr;
}

const char* cgGetParameterName(CGparameter p)
{
    return CheckParam(p) ? p->decl.name.c_str() : nullptr;
}

const char* cgGetParameterSemantic(CGparameter p)
{
    return CheckParam(p) ? p->decl.semantic.c_str() : nullptr;
}

CGtype cgGetParameterNamedType(CGparameter p)
{
    return CheckParam(p) ? p->namedType : CG_UNKNOWN_TYPE;
}

CGtype cgGetParameterType(CGparameter p)
{
    if (!CheckParam(p))
        return CG_UNKNOWN_TYPE;
    // An array reports CG_ARRAY; its element type stays in namedType, which
    // cgGetParameterNamedType gives.
    return p->decl.arraySize > 0 ? CG_ARRAY : p->namedType;
}

int cgGetParameterRows(CGparameter p)
{
    return CheckParam(p) ? p->decl.rows : 0;
}

int cgGetParameterColumns(CGparameter p)
{
    return CheckParam(p) ? p->decl.cols : 0;
}

int cgGetArraySize(CGparameter p, int dimension)
{
    if (!CheckParam(p))
        return 0;
    // Only one dimension exists: any other asks for 0.
    return dimension == 0 ? p->decl.arraySize : 0;
}

CGeffect cgGetParameterEffect(CGparameter p)
{
    return CheckParam(p) ? p->effect : nullptr;
}

const char* cgGetTypeString(CGtype type)
{
    // Names only these types; CG_FLOAT3x4, CG_INT2, CG_HALF and every other value give "unknown".
    switch (type) {
    case CG_FLOAT:
        return "float";
    case CG_FLOAT2:
        return "float2";
    case CG_FLOAT3:
        return "float3";
    case CG_FLOAT4:
        return "float4";
    case CG_FLOAT2x2:
        return "float2x2";
    case CG_FLOAT3x3:
        return "float3x3";
    case CG_FLOAT4x4:
        return "float4x4";
    case CG_INT:
        return "int";
    case CG_BOOL:
        return "bool";
    case CG_SAMPLER:
        return "sampler";
    case CG_SAMPLER1D:
        return "sampler1D";
    case CG_SAMPLER2D:
        return "sampler2D";
    case CG_SAMPLER3D:
        return "sampler3D";
    case CG_SAMPLERCUBE:
        return "samplerCUBE";
    case CG_STRUCT:
        return "struct";
    case CG_ARRAY:
        return "array";
    default:
        return "unknown";
    }
}

void cgSetParameter1f(CGparameter p, float x)
{
    SetValues(p, &x, 1);
}

void cgSetParameter2f(CGparameter p, float x, float y)
{
    const float v[2] = {x, y};
    SetValues(p, v, 2);
}

void cgSetParameter3f(CGparameter p, float x, float y, float z)
{
    const float v[3] = {x, y, z};
    SetValues(p, v, 3);
}

void cgSetParameter4f(CGparameter p, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    SetValues(p, v, 4);
}

void cgSetParameter1fv(CGparameter p, const float* v)
{
    SetValues(p, v, 1);
}
void cgSetParameter2fv(CGparameter p, const float* v)
{
    SetValues(p, v, 2);
}
void cgSetParameter3fv(CGparameter p, const float* v)
{
    SetValues(p, v, 3);
}
void cgSetParameter4fv(CGparameter p, const float* v)
{
    SetValues(p, v, 4);
}

void cgSetParameter1i(CGparameter p, int x)
{
    // Stored as a float like every value, so integers larger than 2^24 in size lose their low
    // bits.
    const float v = static_cast<float>(x);
    SetValues(p, &v, 1);
}

void cgSetParameterValuefr(CGparameter p, int n, const float* values)
{
    // A negative count raises an error on a live handle only; a dead one has already raised in
    // CheckParam.
    if (n < 0) {
        if (CheckParam(p))
            RaiseError(ContextOf(p), CG_INVALID_PARAMETER_ERROR);
        return;
    }
    SetValues(p, values, static_cast<size_t>(n));
}

void cgSetParameterValuefc(CGparameter p, int n, const float* values)
{
    if (!CheckNumeric(p))
        return;
    // Falls back to row order for non-matrices, matrix arrays, fewer values than rows times
    // columns, or null values, which SetValues then refuses.
    if (!p->isMatrix || p->decl.arraySize > 0 || n < p->decl.rows * p->decl.cols ||
        values == nullptr) {
        cgSetParameterValuefr(p, n, values);
        return;
    }
    cgSetMatrixParameterfc(p, values);
}

int cgGetParameterValuefr(CGparameter p, int n, float* values)
{
    // Bad input returns 0 with no error. The count is the smaller of n and the slots: n of 16 on a
    // float3 copies 3.
    if (!CheckParam(p) || values == nullptr || n <= 0)
        return 0;
    const size_t count = std::min(p->values.size(), static_cast<size_t>(n));
    std::copy(p->values.begin(), p->values.begin() + static_cast<std::ptrdiff_t>(count), values);
    return static_cast<int>(count);
}

void cgSetMatrixParameterfr(CGparameter p, const float* m)
{
    if (!CheckNumeric(p))
        return;
    if (!p->isMatrix) {
        RaiseError(ContextOf(p), CG_NOT_MATRIX_PARAM_ERROR);
        return;
    }
    // Reads rows times columns values, such as 12 for a float3x4.
    SetValues(p, m, static_cast<size_t>(p->decl.rows * p->decl.cols));
}

void cgSetMatrixParameterfc(CGparameter p, const float* m)
{
    if (!CheckNumeric(p))
        return;
    if (!p->isMatrix) {
        RaiseError(ContextOf(p), CG_NOT_MATRIX_PARAM_ERROR);
        return;
    }
    if (m == nullptr) {
        RaiseError(ContextOf(p), CG_INVALID_PARAMETER_ERROR);
        return;
    }
    const int rows = p->decl.rows;
    const int cols = p->decl.cols;
    // Rows and columns are at most 4 here, since 16 floats hold the result.
    float t[16];
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            t[r * cols + c] = m[c * rows + r];
    SetValues(p, t, static_cast<size_t>(rows * cols));
}

void cgGLSetupSampler(CGparameter p, unsigned int texture)
{
    SetTexture(p, texture, false);
}

void cgGLSetTextureParameter(CGparameter p, unsigned int texture)
{
    SetTexture(p, texture, true);
}

unsigned int cgGLGetTextureParameter(CGparameter p)
{
    // Returns only the parameter's own texture; the fallback to its texture parameter applies only
    // when binding.
    return CheckParam(p) ? p->texture : 0;
}
