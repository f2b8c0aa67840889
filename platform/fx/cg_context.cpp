// Contexts, errors, handles and includes; effects are built in effect_builder.cpp.
#include "platform/fx/fx_internal.h"
#include "platform/fx/shader_compiler.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>

namespace platform::fx {

namespace {

// The error handler and its data are shared by every context, and the last error raised is kept
// here until cgGetError hands it out once.
CGerrorHandlerFunc g_Handler = nullptr;
void* g_HandlerData = nullptr;
CGerror g_LastError = CG_NO_ERROR;
// Holds every live handle's address with its kind. A handle is live from RegisterHandle until
// UnregisterHandle, so freed objects and handles of the wrong kind both fail IsLiveHandle.
std::unordered_map<const void*, EHandleKind>& LiveHandles()
{
    static std::unordered_map<const void*, EHandleKind> handles;
    return handles;
}

// Unregisters the parameters, passes, techniques and the effect itself, and deletes the
// parameters' GL sampler objects, so the GL context must be current; no memory is freed here.
void DestroyEffectObjects(_CGeffect* e)
{
    for (auto& p : e->parameters) {
        if (p->samplerObject != 0)
            glDeleteSamplers(1, &p->samplerObject);
        UnregisterHandle(p.get());
    }
    for (auto& t : e->techniques) {
        for (auto& p : t->passes)
            UnregisterHandle(p.get());
        UnregisterHandle(t.get());
    }
    UnregisterHandle(e);
}

} // namespace

// glDeleteProgram is compared to null, so it is a loaded function pointer; while it is null, the
// program name is left alone.
GlProgram::~GlProgram()
{
    if (program != 0 && glDeleteProgram != nullptr)
        glDeleteProgram(program);
}

// Reads the kind from the object's first bytes, so every handle type must begin with its
// EHandleKind; registering an address again overwrites its kind.
void RegisterHandle(void* p)
{
    LiveHandles()[p] = *static_cast<EHandleKind*>(p);
}

void UnregisterHandle(void* p)
{
    LiveHandles().erase(p);
}

// Null is never live; otherwise the address must be registered, and with the kind asked for.
bool IsLiveHandle(const void* p, EHandleKind kind)
{
    if (p == nullptr)
        return false;
    auto it = LiveHandles().find(p);
    return it != LiveHandles().end() && it->second == kind;
}

// Stores the error for cgGetError, overwriting an earlier one not yet read, then calls the handler
// at once; callers pass a null context when the handle check itself failed.
void RaiseError(CGcontext context, CGerror error)
{
    g_LastError = error;
    if (g_Handler != nullptr)
        g_Handler(context, error, g_HandlerData);
}

// Resets the active pass first, so the GL state the effect set is put back while its passes still
// exist; then the handles die, the effect leaves its context's list, and it is freed.
void DestroyEffect(_CGeffect* e)
{
    if (e->activePass != nullptr)
        cgResetPassState(e->activePass);
    DestroyEffectObjects(e);
    auto& list = e->context->effects;
    list.erase(std::remove(list.begin(), list.end(), e), list.end());
    delete e;
}

} // namespace platform::fx

using namespace platform::fx;

void cgSetErrorHandler(CGerrorHandlerFunc func, void* data)
{
    g_Handler = func;
    g_HandlerData = data;
}

CGerrorHandlerFunc cgGetErrorHandler(void** data)
{
    if (data != nullptr)
        *data = g_HandlerData;
    return g_Handler;
}

// Reads and clears the error, so a second call with no new error returns CG_NO_ERROR.
CGerror cgGetError()
{
    const CGerror e = g_LastError;
    g_LastError = CG_NO_ERROR;
    return e;
}

const char* cgGetErrorString(CGerror error)
{
    switch (error) {
    case CG_NO_ERROR:
        return "CG_NO_ERROR";
    case CG_COMPILER_ERROR:
        return "The compile returned an error.";
    case CG_INVALID_PARAMETER_ERROR:
        return "The parameter used is invalid.";
    case CG_FILE_READ_ERROR:
        return "Unable to read the file.";
    case CG_INVALID_CONTEXT_HANDLE_ERROR:
        return "Invalid context handle.";
    case CG_INVALID_PARAM_HANDLE_ERROR:
        return "Invalid parameter handle.";
    case CG_NOT_MATRIX_PARAM_ERROR:
        return "The parameter is not a matrix.";
    case CG_ARRAY_SIZE_MISMATCH_ERROR:
        return "More values were given than the parameter holds.";
    case CG_INVALID_EFFECT_HANDLE_ERROR:
        return "Invalid effect handle.";
    case CG_INVALID_TECHNIQUE_HANDLE_ERROR:
        return "Invalid technique handle.";
    case CG_INVALID_PASS_HANDLE_ERROR:
        return "Invalid pass handle.";
    case CG_NOT_SAMPLER_PARAM_ERROR:
        return "The parameter is not a sampler.";
    case CG_INVALID_STATE_ERROR:
        return "The call is not allowed in this state.";
    case CG_LINK_ERROR:
        return "The programs could not be linked.";
    case CG_INVALID_INCLUDE_ERROR:
        return "Invalid include name or file.";
    }
    // Values outside the enum land here.
    return "Unknown error.";
}

const char* cgGetLastListing(CGcontext context)
{
    if (!IsLiveHandle(context, HK_Context))
        return nullptr;
    // The pointer stays valid until the context's listing string changes or the context is
    // destroyed.
    return context->listing.empty() ? nullptr : context->listing.c_str();
}

CGcontext cgCreateContext()
{
    // The new context is registered before it is returned, so every call that takes it passes the
    // handle check.
    auto* ctx = new _CGcontext();
    RegisterHandle(ctx);
    return ctx;
}

void cgDestroyContext(CGcontext context)
{
    if (!IsLiveHandle(context, HK_Context)) {
        RaiseError(nullptr, CG_INVALID_CONTEXT_HANDLE_ERROR);
        return;
    }
    // DestroyEffect removes each effect from this list, so taking the last one each time empties
    // it.
    while (!context->effects.empty())
        DestroyEffect(context->effects.back());
    context->programCache.clear();
    UnregisterHandle(context);
    delete context;
    // The player's end: the programs its end request stopped are told now, in one line.
    SayStoppedCompiles();
}

CGbool cgIsContext(CGcontext context)
{
    return IsLiveHandle(context, HK_Context);
}

void cgSetContextBehavior(CGcontext context, int behavior)
{
    if (!IsLiveHandle(context, HK_Context)) {
        RaiseError(nullptr, CG_INVALID_CONTEXT_HANDLE_ERROR);
        return;
    }
    context->behavior = behavior;
}

int cgGetContextBehavior(CGcontext context)
{
    // A dead handle gives 0 without raising an error, unlike the setter.
    return IsLiveHandle(context, HK_Context) ? context->behavior : 0;
}

void cgSetCompilerIncludeFile(CGcontext context, const char* name, const char* filename)
{
    if (!IsLiveHandle(context, HK_Context)) {
        RaiseError(nullptr, CG_INVALID_CONTEXT_HANDLE_ERROR);
        return;
    }
    // A missing or empty name is refused, as is a missing file name.
    if (name == nullptr || filename == nullptr || *name == '\0') {
        RaiseError(context, CG_INVALID_INCLUDE_ERROR);
        return;
    }
    std::string path = filename;
    // Backslashes become slashes, so "fx\a.h" is stored as "fx/a.h".
    std::replace(path.begin(), path.end(), '\\', '/');
    // A name registered again replaces its earlier file.
    context->includeFiles[name] = path;
}

void cgSetCompilerIncludeString(CGcontext context, const char* name, const char* source)
{
    if (!IsLiveHandle(context, HK_Context)) {
        RaiseError(nullptr, CG_INVALID_CONTEXT_HANDLE_ERROR);
        return;
    }
    if (name == nullptr || source == nullptr || *name == '\0') {
        RaiseError(context, CG_INVALID_INCLUDE_ERROR);
        return;
    }
    // Registering the same name again replaces its text.
    context->includeStrings[name] = source;
}

CGeffect cgCreateEffect(CGcontext context, const char* source, const char**)
{
    if (!IsLiveHandle(context, HK_Context)) {
        RaiseError(nullptr, CG_INVALID_CONTEXT_HANDLE_ERROR);
        return nullptr;
    }
    if (source == nullptr) {
        RaiseError(context, CG_INVALID_PARAMETER_ERROR);
        return nullptr;
    }
    // An empty folder and an empty file name tell BuildEffect that the source is text, not a file.
    return BuildEffect(context, source, std::filesystem::path(), std::string());
}

CGeffect cgCreateEffectFromFile(CGcontext context, const char* filename, const char**)
{
    if (!IsLiveHandle(context, HK_Context)) {
        RaiseError(nullptr, CG_INVALID_CONTEXT_HANDLE_ERROR);
        return nullptr;
    }
    std::string text;
    std::string error;
    // A null name and an unreadable file both fail here; the listing then holds one line, such as
    // "ERROR: a.cgfx: cannot read" when the reader gave no message.
    if (filename == nullptr || !ReadEffectFile(filename, text, error)) {
        context->listing = std::string("ERROR: ") + (filename ? filename : "(null)") + ": " +
                           (error.empty() ? "cannot read" : error) + "\n";
        RaiseError(context, CG_FILE_READ_ERROR);
        return nullptr;
    }
    // The file's folder becomes the base for its includes; the name is passed as given, for the
    // messages.
    return BuildEffect(context, text, std::filesystem::path(filename).parent_path(), filename);
}

void cgDestroyEffect(CGeffect effect)
{
    if (!IsLiveHandle(effect, HK_Effect)) {
        RaiseError(nullptr, CG_INVALID_EFFECT_HANDLE_ERROR);
        return;
    }
    DestroyEffect(effect);
}

CGbool cgIsEffect(CGeffect effect)
{
    return IsLiveHandle(effect, HK_Effect);
}

CGcontext cgGetEffectContext(CGeffect effect)
{
    if (!IsLiveHandle(effect, HK_Effect)) {
        RaiseError(nullptr, CG_INVALID_EFFECT_HANDLE_ERROR);
        return nullptr;
    }
    return effect->context;
}

void cgGLRegisterStates(CGcontext context)
{
    if (!IsLiveHandle(context, HK_Context)) {
        RaiseError(nullptr, CG_INVALID_CONTEXT_HANDLE_ERROR);
        return;
    }
    // Only sets the context's flag.
    context->statesRegistered = true;
}

void cgGLSetManageTextureParameters(CGcontext context, CGbool flag)
{
    if (!IsLiveHandle(context, HK_Context)) {
        RaiseError(nullptr, CG_INVALID_CONTEXT_HANDLE_ERROR);
        return;
    }
    // Any nonzero flag counts as true.
    context->manageTextures = flag != CG_FALSE;
}

CGbool cgGLGetManageTextureParameters(CGcontext context)
{
    return IsLiveHandle(context, HK_Context) && context->manageTextures;
}
